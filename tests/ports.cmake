# The test support's ports and processes: reserved ports and their locks, the
# server's move off a taken port, programs that end with their test, sanitizer
# reports of started programs, and the window driver's typing (on an X server
# of its own, through a stand-in xdotool).
bf_test(test_ports VARIANT core-server SUPPORT SOURCES ports_test.cpp LIBS X11
  LABELS e2e TIMEOUT 180)
add_dependencies(test_ports server client game_dir game_data)
# The runner's list of the tests, for the time-outs of those that take the
# default port: those executables built, so that their tests are listed.
target_compile_definitions(test_ports PRIVATE BF_CTEST_COMMAND="${CMAKE_CTEST_COMMAND}"
  BF_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_ports test_server_e2e test_menu_join)
