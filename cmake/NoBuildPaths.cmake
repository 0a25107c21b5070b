# cmake -DBINARY=file -DNEEDLE=path -P NoBuildPaths.cmake: fails when the binary holds NEEDLE.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${NEEDLE}")
file(STRINGS "${BINARY}" hits REGEX "${pattern}")
if(hits)
  list(GET hits 0 first)
  message(FATAL_ERROR "${BINARY} holds the build machine's path ${NEEDLE}: ${first}")
endif()
