# The test scripts' own logic: the many-rounds check's table, also on the
# reports of a small project that it builds and runs with this CMake's ctest.
bf_test(test_rounds_table VARIANT core-server SOURCES rounds_table_test.cpp)
target_compile_definitions(test_rounds_table PRIVATE
  BF_CMAKE="${CMAKE_COMMAND}"
  BF_CTEST="${CMAKE_CTEST_COMMAND}"
  BF_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
  BF_CXX_COMPILER="${CMAKE_CXX_COMPILER}")

# The test command's own machinery: its test lists, its count check of each
# phase and the X server its phases start. display_churn opens and closes the
# X display from several processes at once.
add_executable(display_churn support/display_churn.cpp)
target_link_libraries(display_churn PRIVATE X11)
bf_test(test_test_command VARIANT core-server SOURCES test_command_test.cpp)
target_compile_definitions(test_test_command PRIVATE
  BF_CMAKE="${CMAKE_COMMAND}"
  BF_CTEST="${CMAKE_CTEST_COMMAND}"
  BF_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
  BF_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
  BF_DISPLAY_CHURN="$<TARGET_FILE:display_churn>")
add_dependencies(test_test_command display_churn)
