# Compile-time savings, on by default so that every tree (a developer's, CI's, the
# sanitizer and fuzz trees) builds the same way:
#   KESTRIN_UNITY  each target's sources are compiled in batches of eight, one compiler run
#                  per batch: the heavy headers (nlohmann/json, fmt, spdlog, gtest) are read
#                  and their templates instantiated once per batch instead of once per file.
#                  A target whose files define the same internal names opts out with
#                  kestrin_no_unity().
#   KESTRIN_PCH    the tests' heavy headers are precompiled; with g++ once for all test
#                  programs (their flags are the same), with clang once per program.
option(KESTRIN_UNITY "Compile each target's sources in batches (unity build)" ON)
option(KESTRIN_PCH "Precompile the heavy headers of the tests" ON)

if(KESTRIN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# kestrin_no_unity(target...): these targets compile file by file.
function(kestrin_no_unity)
  foreach(t ${ARGN})
    if(TARGET ${t})
      set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
endfunction()

set(KESTRIN_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h>)

# kestrin_test_pch(target): the test program `target` uses the tests' precompiled headers.
function(kestrin_test_pch target)
  if(NOT KESTRIN_PCH)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${KESTRIN_TEST_PCH_HEADERS})
    return()
  endif()
  # g++ takes a precompiled header built with the same options, and fails the build
  # (-Winvalid-pch under -Werror) where they differ, so the holder is a test program
  # itself: an empty one, linked like every test. -pthread (which defines _REENTRANT)
  # comes with some libraries' flags only, so every test program takes it.
  if(NOT TARGET kestrin_test_pch)
    set(src ${CMAKE_BINARY_DIR}/kestrin_test_pch.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Holds the tests' precompiled headers.\n")
    endif()
    add_executable(kestrin_test_pch ${src})
    target_link_libraries(kestrin_test_pch PRIVATE
      fmt::fmt nlohmann_json::nlohmann_json GTest::gmock GTest::gtest_main)
    target_compile_options(kestrin_test_pch PRIVATE -pthread)
    target_precompile_headers(kestrin_test_pch PRIVATE ${KESTRIN_TEST_PCH_HEADERS})
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM kestrin_test_pch)
endfunction()
