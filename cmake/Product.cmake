# The product build: what users install and what the Debian package holds.
#
#   cmake -S . -B build-package -G Ninja -DKESTRIN_PRODUCT_BUILD=ON
#
# A product build is a Release tree without tests, benchmarks, fuzzers or sanitizers, in which
# no test setting is honoured (plain HTTP to a loopback test server), compiled and linked with
# Debian's hardening flags (dpkg-buildflags, hardening=+all: stack protector, _FORTIFY_SOURCE,
# PIE, full RELRO), without debug information. Only a product build can be installed or packaged: in any other tree
# `cmake --install` and `cpack` stop with a message that says so, before anything is copied.
# The switch itself is declared at the top of CMakeLists.txt: in a product build the tests and
# benchmarks default to OFF, so that the line above configures as it stands.

set(kestrin_refusal "This tree is a test build (KESTRIN_PRODUCT_BUILD is OFF): its program honours test \
settings and lacks the hardening flags, so it is not installed or packaged as kestrin-configurator. \
Use `make install` or `make package`, which build the product in a tree of its own.")

if(NOT KESTRIN_PRODUCT_BUILD)
  # First of all install rules, so that nothing is copied before it stops. cpack installs
  # through the same rules; its project configuration file stops it before it builds anything.
  install(CODE "message(FATAL_ERROR [==[${kestrin_refusal}]==])")
  set(kestrin_cpack_refusal ${CMAKE_BINARY_DIR}/CPackRefusal.cmake)
  file(WRITE ${kestrin_cpack_refusal} "message(FATAL_ERROR [==[${kestrin_refusal}]==])\n")
  set(CPACK_PROJECT_CONFIG_FILE ${kestrin_cpack_refusal})
  return()
endif()

if(CMAKE_BUILD_TYPE STREQUAL "")
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
set(kestrin_product_conflicts)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND kestrin_product_conflicts "CMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} (a product build is Release)")
endif()
foreach(switch KESTRIN_TESTS KESTRIN_BENCH KESTRIN_FUZZ)
  if(${switch})
    list(APPEND kestrin_product_conflicts "${switch}=ON")
  endif()
endforeach()
if(KESTRIN_SANITIZE)
  list(APPEND kestrin_product_conflicts "KESTRIN_SANITIZE=${KESTRIN_SANITIZE}")
endif()
if(kestrin_product_conflicts)
  list(JOIN kestrin_product_conflicts ", " kestrin_product_conflicts)
  message(FATAL_ERROR "A product build (KESTRIN_PRODUCT_BUILD=ON) has no test settings; this tree has: "
          "${kestrin_product_conflicts}. Configure it with -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF "
          "-DKESTRIN_BENCH=OFF, or let `make package` or `make install` do it.")
endif()

# Debian's hardening flags, added to whatever the tree was given.
find_program(KESTRIN_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${KESTRIN_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE kestrin_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# Without their -g: the installed program is stripped and no debug package is made, so the
# debug information would only feed the Build ID, which is a hash of the unstripped link; and
# g++ 12's location lists in it change with the size of the environment the compiler ran in,
# so that two builds of one commit would give programs with other Build IDs.
foreach(kind CFLAGS CXXFLAGS)
  string(REGEX REPLACE "(^| )-g( |$)" " " kestrin_${kind} "${kestrin_${kind}}")
endforeach()
string(APPEND CMAKE_C_FLAGS " ${kestrin_CFLAGS} ${kestrin_CPPFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${kestrin_CXXFLAGS} ${kestrin_CPPFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${kestrin_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${kestrin_LDFLAGS}")
