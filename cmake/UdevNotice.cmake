# Run by `cmake --install` after the udev rule is copied: where the rule's folder is not one
# that udev reads (a prefix such as /opt/kestrin or ~/.local), says so and how to make the rule
# count. KESTRIN_UDEV_RULES_DIR (absolute, or relative to the prefix) and KESTRIN_UDEV_READS
# (the folders udev reads) are set by the install script; CMAKE_INSTALL_PREFIX is the prefix
# being installed to (DESTDIR only stages it).
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)  # the install script itself sets no policies
set(rules_dir ${KESTRIN_UDEV_RULES_DIR})
if(NOT IS_ABSOLUTE "${rules_dir}")
  set(rules_dir "${CMAKE_INSTALL_PREFIX}/${rules_dir}")
endif()
cmake_path(NORMAL_PATH rules_dir)
string(REGEX REPLACE "(.)/+$" "\\1" rules_dir "${rules_dir}")
if(NOT rules_dir IN_LIST KESTRIN_UDEV_READS)
  list(JOIN KESTRIN_UDEV_READS ", " reads)
  message(NOTICE "The udev rule is installed to ${rules_dir}, which udev does not read: the devices open "
    "only as root until the rule is in one of the folders udev reads (${reads}), for example with\n"
    "  sudo ln -s ${rules_dir}/70-kestrin.rules /etc/udev/rules.d/70-kestrin.rules\n"
    "  sudo udevadm control --reload-rules\n"
    "  sudo udevadm trigger --subsystem-match=hidraw --action=change")
endif()
cmake_policy(POP)
