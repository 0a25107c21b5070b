# Writes the package's machine-readable copyright file
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/): the project's own
# code under the licence of LICENSE, then the notices of the npm packages the page bundles,
# as the page build wrote them.
#
#   cmake -DLICENSE=LICENSE -DNOTICES=page-notices.txt -DCONTACT="name <address>"
#         -DOUTPUT=copyright -P Copyright.cmake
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
Comment: The program embeds the page it shows, which bundles the npm packages of
 the paragraphs after the first; their notices are those of their own packages.

Files: *
Copyright: ${holder}
License: Expat

")
if(NOTICES)
  file(READ ${NOTICES} notices)
  string(STRIP "${notices}" notices)
  string(APPEND out "${notices}\n\n")
endif()
string(APPEND out "License: Expat\n${text}")
file(WRITE ${OUTPUT} "${out}")
