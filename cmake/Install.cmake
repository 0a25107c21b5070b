# Installation and the Debian package: the application, its menu entry, icons, AppStream
# metainfo, manual page, copyright file with the page's notices, changelog, and the udev rule
# that lets the desktop user open the devices without root.
#
#   cmake --install build-package --prefix /usr/local   (or: make install)
#   cd build-package && cpack -G DEB              (or: make package)
#
# Everything installed is named after the application identifier, which is also the
# desktop-file id the metainfo launches and the icon name the menu entry shows. Only a
# product build (cmake/Product.cmake) installs or packages them.
include(GNUInstallDirs)
# Every folder the install or the package creates is 0755: with a strict umask (077) the menu
# entry and the icons would otherwise sit in folders the desktop user cannot read. (CPack's
# staging takes the same setting. CMake 3.25 still takes the umask off it when it creates a
# folder: `make install` and `make package` install and package under umask 022.)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(KESTRIN_APP_ID "kestrin.configurator.v2")
set(KESTRIN_DATA_DIR ${PROJECT_SOURCE_DIR}/data)

# The udev rule goes under the prefix, where udev reads it for the prefixes /usr (the
# package) and /usr/local (make install): a rule of `make install` and the package's are two
# files, and removing the package never takes the other one away.
set(kestrin_udev_help "Directory the udev rule is installed into (absolute, or relative to the prefix)")
set(KESTRIN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "${kestrin_udev_help}")
# Trees configured before kept the system folder, the package's, for every prefix.
if(KESTRIN_UDEV_RULES_DIR STREQUAL "/usr/lib/udev/rules.d")
  set(KESTRIN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "${kestrin_udev_help}" FORCE)
endif()
# The folders udev 252 reads rules from (udev(7)).
set(KESTRIN_UDEV_READS /etc/udev/rules.d /run/udev/rules.d /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d
    /lib/udev/rules.d)

# The application itself is built in src/; a tree without it still installs its data.
if(TARGET kestrin-configurator)
  install(TARGETS kestrin-configurator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${KESTRIN_DATA_DIR}/${KESTRIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KESTRIN_DATA_DIR}/${KESTRIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KESTRIN_DATA_DIR}/udev/70-kestrin.rules DESTINATION ${KESTRIN_UDEV_RULES_DIR})
# Where the prefix puts the rule out of udev's sight, the install says so and how to make it
# count (cmake/UdevNotice.cmake).
install(CODE "set(KESTRIN_UDEV_RULES_DIR [[${KESTRIN_UDEV_RULES_DIR}]])
set(KESTRIN_UDEV_READS [[${KESTRIN_UDEV_READS}]])
include([[${PROJECT_SOURCE_DIR}/cmake/UdevNotice.cmake]])")

# Icons: the drawing itself as the scalable icon, and fixed sizes rendered from it.
set(KESTRIN_ICON_SVG ${KESTRIN_DATA_DIR}/icons/${KESTRIN_APP_ID}.svg)
set(KESTRIN_ICON_SIZES 48 64 128 256 512)
install(FILES ${KESTRIN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(KESTRIN_RSVG_CONVERT rsvg-convert)
if(KESTRIN_RSVG_CONVERT)
  set(icon_pngs)
  foreach(size ${KESTRIN_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${KESTRIN_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${KESTRIN_RSVG_CONVERT} --width=${size} --height=${size} --format=png
              --output=${png} ${KESTRIN_ICON_SVG}
      DEPENDS ${KESTRIN_ICON_SVG}
      COMMENT "Rendering the ${size}x${size} icon"
      VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(kestrin_icons ALL DEPENDS ${icon_pngs})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
endif()

set(KESTRIN_PACKAGE_CONTACT "Kestrin Configurator maintainers <maintainers@kestrin.example>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

# The licence, the notices of the libraries compiled into the program and of what the page
# bundles, as a machine-readable copyright file, and the changelog compressed as Debian
# keeps it; both in the package's doc folder.
set(KESTRIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kestrin-configurator)
set(KESTRIN_COPYRIGHT ${PROJECT_BINARY_DIR}/doc/copyright)
set(KESTRIN_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/doc/changelog.gz)
set(copyright_notices "")
if(KESTRIN_PAGE_NOTICES)
  set(copyright_notices ${KESTRIN_PAGE_NOTICES})
endif()
add_custom_command(
  OUTPUT ${KESTRIN_COPYRIGHT}
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DLIBRARIES=${KESTRIN_DATA_DIR}/debian/copyright-libraries "-DNOTICES=${copyright_notices}"
          "-DCONTACT=${KESTRIN_PACKAGE_CONTACT}" -DOUTPUT=${KESTRIN_COPYRIGHT}
          -P ${PROJECT_SOURCE_DIR}/cmake/Copyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${KESTRIN_DATA_DIR}/debian/copyright-libraries
          ${PROJECT_SOURCE_DIR}/cmake/Copyright.cmake ${copyright_notices}
  COMMENT "Writing the copyright file with the page's notices"
  VERBATIM)
find_program(KESTRIN_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${KESTRIN_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  # -n: no name or time stamp, so that the same changelog gives the same bytes.
  COMMAND sh -c "${KESTRIN_GZIP} -9n -c \"$1\" > \"$2\"" sh ${KESTRIN_DATA_DIR}/debian/changelog ${KESTRIN_CHANGELOG_GZ}
  DEPENDS ${KESTRIN_DATA_DIR}/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
# The manual page, compressed the same way.
set(KESTRIN_MANPAGE_GZ ${PROJECT_BINARY_DIR}/doc/kestrin-configurator.1.gz)
add_custom_command(
  OUTPUT ${KESTRIN_MANPAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND sh -c "${KESTRIN_GZIP} -9n -c \"$1\" > \"$2\"" sh ${KESTRIN_DATA_DIR}/kestrin-configurator.1 ${KESTRIN_MANPAGE_GZ}
  DEPENDS ${KESTRIN_DATA_DIR}/kestrin-configurator.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(kestrin_doc ALL DEPENDS ${KESTRIN_COPYRIGHT} ${KESTRIN_CHANGELOG_GZ} ${KESTRIN_MANPAGE_GZ})
install(FILES ${KESTRIN_COPYRIGHT} ${KESTRIN_CHANGELOG_GZ} DESTINATION ${KESTRIN_DOC_DIR})
install(FILES ${KESTRIN_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package (cpack -G DEB from the build tree).
set(CPACK_PACKAGE_NAME "kestrin-configurator")
set(CPACK_PACKAGE_VENDOR "Kestrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configurator for the Kestrin analog keypads and the Zendra keyboard")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kestrin Configurator for v2 sets up the Kestrin family of USB devices with"
  "analog (Hall-effect) keys: the 4-key keypad Kestrin, the 3-key keypad"
  "Kestrin SE v2 and the 64-key keyboard Zendra. It changes their actuation"
  "points, key codes and lighting, keeps keyboard presets and updates their"
  "firmware. A udev rule lets the user logged in at the seat open the devices"
  "without root.")
set(CPACK_PACKAGE_CONTACT ${KESTRIN_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Dependencies are read off the installed binaries' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page's Chinese, Japanese and Korean texts need a font with all three scripts; without
# one they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KESTRIN_DATA_DIR}/debian/postinst ${KESTRIN_DATA_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
