# How a GoogleTest executable becomes ctest tests: one ctest test per
# GoogleTest test, listed by the executable when ctest starts. Included by
# tests/CMakeLists.txt (bf_test) and by the small project that the rounds
# table's test builds and runs, so that both register their tests one way.
#
# bf_discover_tests(<target> [gtest_discover_tests options...]) links the
# tests' main (test_main.cpp) and registers the tests with
# gtest_discover_tests in its PRE_TEST mode.
#
# A test counts as skipped by its exit status only: the main exits with
# BF_TEST_SKIPPED_STATUS when GoogleTest itself reports the test skipped and
# nothing failed, and that is each test's skip return code. CMake's
# registration also marks each test skipped when its output matches
# "[  SKIPPED ]", and ctest takes that over a failed exit status: a test that
# failed while its message quoted another run's report (a child ctest or
# GoogleTest run's "[  SKIPPED ] Child.Test") was counted as skipped and the
# run stayed green. ctest adds an expression to those a test already has and
# never takes one away, so the tests file that CMake's discovery writes is
# mended before ctest reads it: the expression gives way to the skip return
# code (discover_tests_ctest.cmake.in).
include_guard(DIRECTORY)
include(GoogleTest)

set(BF_TEST_SKIPPED_STATUS 77)
set(BF_DISCOVER_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
# ctest runs that script with none of CMake's variables set: the path of
# CMake's own discovery script is written into it.
set(BF_CMAKE_DISCOVERY_SCRIPT ${_GOOGLETEST_DISCOVER_TESTS_SCRIPT})
set(BF_DISCOVERY_SCRIPT ${CMAKE_BINARY_DIR}/discover_tests_ctest.cmake)
configure_file(${BF_DISCOVER_TESTS_DIR}/discover_tests_ctest.cmake.in ${BF_DISCOVERY_SCRIPT} @ONLY)

function(bf_discover_tests target)
  if(NOT TARGET bf_test_main)
    add_library(bf_test_main STATIC ${BF_DISCOVER_TESTS_DIR}/test_main.cpp)
    target_link_libraries(bf_test_main PUBLIC GTest::gtest)
    target_compile_definitions(bf_test_main PRIVATE BF_TEST_SKIPPED_STATUS=${BF_TEST_SKIPPED_STATUS})
  endif()
  target_link_libraries(${target} PRIVATE bf_test_main)
  # Passed on as they came: the escaped semicolons in the caller's labels
  # stay as many as gtest_discover_tests expects.
  cmake_parse_arguments(PARSE_ARGV 1 D "" "" "")
  # gtest_discover_tests writes this script's path into the file that ctest
  # includes; ours runs CMake's discovery and mends what it wrote.
  set(_GOOGLETEST_DISCOVER_TESTS_SCRIPT ${BF_DISCOVERY_SCRIPT})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${D_UNPARSED_ARGUMENTS})
endfunction()
