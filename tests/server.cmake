# The dedicated server: in-process rule and script tests, and end-to-end tests
# against real server processes. ServerProcessTest.PortFromEnvironmentArgumentOrDefault
# binds the default port 7777 (DEFAULT_PORT in tests/CMakeLists.txt): the
# time-out leaves room for the wait for that port's lock and the test's run
# (FIXED_PORT_WAIT_SECONDS in tests/support/ports.h). ServerLoopTest times the
# server's loop and runs alone.
bf_test(test_server_rules VARIANT server
  SUPPORT SOURCES server_rules_test.cpp
  LABELS server TIMEOUT 120)
add_dependencies(test_server_rules server game_dir game_data)
bf_test(test_server_e2e VARIANT core-server
  SUPPORT SOURCES server_e2e_test.cpp
  LABELS e2e TIMEOUT 120
  DEFAULT_PORT ServerProcessTest.PortFromEnvironmentArgumentOrDefault
  SERIAL_ONLY ServerLoopTest.*)
add_dependencies(test_server_e2e server game_dir game_data)
bf_test(test_script VARIANT server
  SUPPORT SOURCES script_test.cpp
  LABELS server TIMEOUT 120)
add_dependencies(test_script server game_dir game_data)
bf_test(test_players_e2e VARIANT core-server
  SUPPORT SOURCES players_e2e_test.cpp
  LABELS e2e TIMEOUT 180)
add_dependencies(test_players_e2e server game_dir game_data)
# The test support's join check against a stand-in server in the process.
bf_test(test_join_check VARIANT core-server
  SUPPORT SOURCES join_check_test.cpp
  LABELS server TIMEOUT 60)
