# cmake -DAPPSTREAMCLI=path -DMETAINFO=file -DLICENSE=file -P check_metainfo.cmake
# Fails unless appstreamcli validates the metainfo (without the network) and the metainfo
# names the licence that LICENSE carries (its first line, "MIT License"), an http(s) home
# page and a developer with a name.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${METAINFO}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate ${METAINFO} failed:\n${out}")
endif()

file(STRINGS ${LICENSE} first LIMIT_COUNT 1)
string(REGEX REPLACE " License$" "" licence "${first}")
file(READ ${METAINFO} text)
set(wanted
    "<project_license>${licence}</project_license>"
    "<url type=\"homepage\">https?://[^<]+</url>"
    "<developer id=\"[^\"]+\">[ \t\r\n]*<name>[^<]+</name>"
    "<developer_name>[^<]+</developer_name>")
foreach(pattern IN LISTS wanted)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${METAINFO} has nothing that matches ${pattern}")
  endif()
endforeach()
