# The test scripts' own logic: the many-rounds check's table, also on the
# reports of a small project that it builds and runs with this CMake's ctest.
bf_test(test_rounds_table VARIANT core-server SOURCES rounds_table_test.cpp)
target_compile_definitions(test_rounds_table PRIVATE
  BF_CMAKE="${CMAKE_COMMAND}"
  BF_CTEST="${CMAKE_CTEST_COMMAND}"
  BF_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
  BF_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
