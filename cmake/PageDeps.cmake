# Runs `npm ci` in UI_DIR unless ui/node_modules already holds the packages of
# the current package-lock.json. Usage: cmake -DUI_DIR=... -DNODE_RUN=tools/node/run -P PageDeps.cmake
file(SHA256 ${UI_DIR}/package-lock.json lock_hash)
set(marker ${UI_DIR}/node_modules/.kestrin-lock-sha256)
file(LOCK ${UI_DIR}/.npm-ci.lock GUARD PROCESS TIMEOUT 900)
if(EXISTS ${marker})
  file(READ ${marker} installed)
  if(installed STREQUAL lock_hash)
    return()
  endif()
endif()
set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
execute_process(
  COMMAND ${NODE_RUN} npm ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${UI_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
endif()
file(WRITE ${marker} ${lock_hash})
