# The page (ui/): a Vite project built with npm into ${CMAKE_BINARY_DIR}/page.
#
# Output contract for the window, which embeds every file of the folder:
#   KESTRIN_PAGE_DIR    the folder holding them
#   KESTRIN_PAGE_FILES  index.html, app.js (the entry module), app.css (the one
#                       style sheet) and favicon.ico, in that folder; beside them the
#                       script chunks (NAME-HASH.js) of the views loaded when first shown
# A target that embeds them depends on the target kestrin_page and lists
# ${KESTRIN_PAGE_FILES} among its DEPENDS.
option(KESTRIN_PAGE "Build the page (ui/) with npm and run its tests" ON)
# How many workers each page test and journey runs (Vitest's, or chromium's): each such
# test declares as many CTest processors and is given the count in KESTRIN_WORKERS, so
# that a parallel run never starts more browsers than it has slots for.
set(KESTRIN_TEST_WORKERS 2 CACHE STRING "Workers of each page test and journey, and the CTest processors it takes")

if(NOT KESTRIN_PAGE)
  return()
endif()

# Every page build and test runs on the pinned Node.js and npm of tools/node (installed
# here when missing or out of date, with the machine's npm), never on a Node.js the machine
# may have: tools/node/run puts them first on PATH for the command and what it starts.
set(KESTRIN_NODE_RUN ${CMAKE_SOURCE_DIR}/tools/node/run)
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/node/install.sh
  RESULT_VARIABLE node_rc)
if(NOT node_rc EQUAL 0)
  message(FATAL_ERROR "The pinned Node.js (tools/node) could not be installed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tools/node/package-lock.json ${CMAKE_SOURCE_DIR}/tools/node/install.sh)
set(KESTRIN_NODE ${KESTRIN_NODE_RUN} node)
set(KESTRIN_NPM ${KESTRIN_NODE_RUN} npm)

set(KESTRIN_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KESTRIN_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(KESTRIN_PAGE_FILES
  ${KESTRIN_PAGE_DIR}/index.html
  ${KESTRIN_PAGE_DIR}/app.js
  ${KESTRIN_PAGE_DIR}/app.css
  ${KESTRIN_PAGE_DIR}/favicon.ico)
# The notices of the npm packages the page bundles, as paragraphs of the package's copyright
# file, written by the page build (ui/scripts/notices.ts) from exactly the bundled modules.
set(KESTRIN_PAGE_NOTICES ${CMAKE_BINARY_DIR}/page-notices.txt)

# npm ci runs when package-lock.json changed; the installed lock's hash is kept in
# ui/node_modules, so several build trees share one installation.
set(page_deps_stamp ${CMAKE_BINARY_DIR}/page-deps.stamp)
add_custom_command(
  OUTPUT ${page_deps_stamp}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${KESTRIN_UI_DIR} -DNODE_RUN=${KESTRIN_NODE_RUN}
          -P ${CMAKE_SOURCE_DIR}/cmake/PageDeps.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${page_deps_stamp}
  DEPENDS ${KESTRIN_UI_DIR}/package.json ${KESTRIN_UI_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/cmake/PageDeps.cmake
  COMMENT "Installing the page's npm packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
  ${KESTRIN_UI_DIR}/src/*
  ${KESTRIN_UI_DIR}/public/*)

# The build settings the page takes, as Vite reads them (VITE_*). They are written to a file
# that changes only when a setting does, so that a change rebuilds the page.
set(page_settings_file ${CMAKE_BINARY_DIR}/page-settings.txt)
file(CONFIGURE OUTPUT ${page_settings_file} CONTENT "VITE_MAKER_SITE=${KESTRIN_MAKER_SITE}\n")

# vue-tsc type-checks, then vite builds; the gzip weight is printed after.
add_custom_command(
  OUTPUT ${KESTRIN_PAGE_FILES} ${KESTRIN_PAGE_NOTICES}
  COMMAND ${CMAKE_COMMAND} -E env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 VITE_MAKER_SITE=${KESTRIN_MAKER_SITE}
          KESTRIN_NOTICES_FILE=${KESTRIN_PAGE_NOTICES}
          ${KESTRIN_NPM} run --silent build -- --outDir ${KESTRIN_PAGE_DIR} --emptyOutDir --logLevel warn
  COMMAND ${KESTRIN_NODE} ${KESTRIN_UI_DIR}/scripts/page-weight.mjs ${KESTRIN_PAGE_DIR}
  DEPENDS ${page_deps_stamp} ${page_sources} ${page_settings_file}
          ${KESTRIN_UI_DIR}/index.html ${KESTRIN_UI_DIR}/vite.config.ts ${KESTRIN_UI_DIR}/tsconfig.json
          ${KESTRIN_UI_DIR}/scripts/notices.ts
  WORKING_DIRECTORY ${KESTRIN_UI_DIR}
  COMMENT "Building the page (vue-tsc, vite)"
  VERBATIM)

add_custom_target(kestrin_page ALL DEPENDS ${KESTRIN_PAGE_FILES})

if(KESTRIN_TESTS)
  # Unit tests of the page's logic (Vitest, happy-dom).
  add_test(NAME page_unit
    COMMAND ${KESTRIN_NODE} node_modules/vitest/vitest.mjs run
            --minWorkers=1 --maxWorkers=${KESTRIN_TEST_WORKERS}
    WORKING_DIRECTORY ${KESTRIN_UI_DIR})
  # Browser tests against the built page and a fake shell (Debian's chromium).
  add_test(NAME page_browser
    COMMAND ${CMAKE_COMMAND} -E env
            KESTRIN_PAGE_DIR=${KESTRIN_PAGE_DIR}
            KESTRIN_E2E_OUT=${CMAKE_BINARY_DIR}/page-e2e
            KESTRIN_WORKERS=${KESTRIN_TEST_WORKERS}
            KESTRIN_MAKER_SITE=${KESTRIN_MAKER_SITE}
            PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
            ${KESTRIN_NODE} node_modules/@playwright/test/cli.js test
    WORKING_DIRECTORY ${KESTRIN_UI_DIR})
  # The built page stays within its weight (gzip).
  add_test(NAME page_weight
    COMMAND ${KESTRIN_NODE} ${KESTRIN_UI_DIR}/scripts/page-weight.mjs --check ${KESTRIN_PAGE_DIR})
  set_tests_properties(page_unit page_browser PROPERTIES TIMEOUT 600 PROCESSORS ${KESTRIN_TEST_WORKERS})
  # The browser suite checks the layout of every view in five languages: about seven minutes
  # with two workers on a busy machine, so its limit leaves room for a slower one.
  set_tests_properties(page_browser PROPERTIES TIMEOUT 2400)
  set_tests_properties(page_unit page_browser page_weight PROPERTIES LABELS page)
  # The longest tests start first (CTest runs higher costs first), so that a parallel
  # run does not end on one of them alone.
  set_tests_properties(page_browser PROPERTIES COST 1000)
  set_tests_properties(page_unit PROPERTIES COST 60)
endif()
