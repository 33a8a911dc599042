# The dedicated server: end-to-end tests against real server processes.
bf_test(test_server_e2e VARIANT core-client
  SOURCES server_e2e_test.cpp testclient.cpp serverprocess.cpp
  LABELS e2e TIMEOUT 120)
add_dependencies(test_server_e2e server game_dir)
