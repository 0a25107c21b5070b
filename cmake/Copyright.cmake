# Writes the package's machine-readable copyright file
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/): the project's own
# code under the licence of LICENSE, then the libraries whose code is compiled into the
# program (LIBRARIES: stand-alone licence paragraphs with the licence texts of their Debian
# packages' copyright files, whose comments name the headers the code comes from and its
# copyright holders: the format's Files patterns name paths of the source tree only), then
# the notices of the npm packages the page bundles, as the page build wrote them.
#
#   cmake -DLICENSE=LICENSE -DLIBRARIES=copyright-libraries -DNOTICES=page-notices.txt
#         -DCONTACT="name <address>" -DOUTPUT=copyright -P Copyright.cmake
# NOTICES may be empty (a tree without the page).
file(STRINGS ${LICENSE} license_lines)
# LICENSE: a title, the copyright line, then the licence's text.
set(holder "")
set(text "")
set(in_text FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder ${CMAKE_MATCH_1})
    set(in_text TRUE)
  elseif(in_text)
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(holder STREQUAL "")
  message(FATAL_ERROR "${LICENSE} has no line \"Copyright (c) YEAR HOLDER\"")
endif()
string(REGEX REPLACE "^ \\.\n" "" text "${text}")

set(out "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kestrin Configurator for v2
Upstream-Contact: ${CONTACT}
Comment: The program holds the code of the libraries of the licence paragraphs
 that name a Debian package (each says where the code comes from and whose it
 is), and embeds the page it shows, which bundles the npm packages of the
 paragraphs after those; their notices are those of their own packages.

Files: *
Copyright: ${holder}
License: Expat

")
file(READ ${LIBRARIES} libraries)
string(STRIP "${libraries}" libraries)
string(APPEND out "${libraries}\n\n")
if(NOTICES)
  file(READ ${NOTICES} notices)
  string(STRIP "${notices}" notices)
  string(APPEND out "${notices}\n\n")
endif()
string(APPEND out "License: Expat\n${text}")
file(WRITE ${OUTPUT} "${out}")
