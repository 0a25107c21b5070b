# Style checks that run with the tests: clang-format over the native tree, ESLint and
# Prettier over the page. Each fails on any finding; `scripts/format.sh` fixes what the
# formatters can.
if(NOT KESTRIN_TESTS)
  return()
endif()

find_program(KESTRIN_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(KESTRIN_CLANG_FORMAT)
  add_test(NAME style_native
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-format.sh ${KESTRIN_CLANG_FORMAT}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(style_native PROPERTIES LABELS style)
endif()

if(KESTRIN_PAGE)
  add_test(NAME page_lint
    COMMAND ${KESTRIN_NODE} node_modules/eslint/bin/eslint.js --max-warnings 0 .
    WORKING_DIRECTORY ${KESTRIN_UI_DIR})
  add_test(NAME page_format
    COMMAND ${KESTRIN_NODE} node_modules/prettier/bin/prettier.cjs --check --log-level warn .
    WORKING_DIRECTORY ${KESTRIN_UI_DIR})
  set_tests_properties(page_lint page_format PROPERTIES LABELS "style;page" TIMEOUT 300)
endif()
