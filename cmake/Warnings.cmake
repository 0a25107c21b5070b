# Project-wide compile flags: warnings, optional -Werror, sanitizers, fuzzing.
add_compile_options(-Wall -Wextra -Wpedantic)
if(KESTRIN_WERROR)
  add_compile_options(-Werror)
  # g++ 12 reports false "may be used uninitialized" warnings inside nlohmann's iterators
  # at -O2; keep them visible but not fatal.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=maybe-uninitialized)
  endif()
endif()

if(KESTRIN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KESTRIN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KESTRIN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KESTRIN_SANITIZE must be empty, address or thread")
endif()

if(KESTRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTRIN_FUZZ needs clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kestrin_fuzz_target(name source... LIBS lib...): a libFuzzer executable, built only with KESTRIN_FUZZ.
function(kestrin_fuzz_target name)
  if(NOT KESTRIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # Seed corpus: corpus/<name>/ beside the CMakeLists.txt that declares the target.
  set_property(GLOBAL APPEND PROPERTY KESTRIN_FUZZ_TARGETS "${name}=${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
endfunction()

# kestrin_test(name source... LIBS lib...): a GoogleTest executable registered with CTest.
function(kestrin_test name)
  if(NOT KESTRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  kestrin_test_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS native)
endfunction()

# kestrin_benchmark(name source... LIBS lib...): a Google Benchmark executable (not run by CTest).
function(kestrin_benchmark name)
  if(NOT KESTRIN_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
