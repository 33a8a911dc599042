# Server projectiles and objectives, and the master-server link: end-to-end
# tests against real server processes and a stand-in master server.
bf_test(test_objectives_e2e VARIANT core-server
  SOURCES objectives_e2e_test.cpp support/testclient.cpp support/serverprocess.cpp support/masterlistener.cpp
  LABELS e2e TIMEOUT 180)
add_dependencies(test_objectives_e2e server game_dir game_data)
bf_test(test_objectives_rules VARIANT server
  SOURCES objectives_rules_test.cpp support/server_fixture.cpp support/testclient.cpp support/serverprocess.cpp
  LABELS server TIMEOUT 180)
add_dependencies(test_objectives_rules server game_dir game_data)
