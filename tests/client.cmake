# Client platform: configuration, start-up, frame loop and the client process.
bf_test(test_configfile VARIANT client SOURCES configfile_test.cpp)

# A real window under the X server of the test run, from the runtime directory.
bf_test(test_run VARIANT client SOURCES run_test.cpp LIBS X11 WORKDIR ${BF_GAME_DIR}
  LABELS window)
add_dependencies(test_run game_dir)

# The client program itself, each run on an X server of its own.
bf_test(test_client_process VARIANT client SUPPORT SOURCES client_process_test.cpp LIBS X11
  LABELS window TIMEOUT 120)
add_dependencies(test_client_process client game_dir)

# Start-up from an empty directory: no config.txt, no data.
set(BF_CLIENT_BARE_DIR ${CMAKE_CURRENT_BINARY_DIR}/client_bare)
file(MAKE_DIRECTORY ${BF_CLIENT_BARE_DIR})
bf_test(test_run_bare VARIANT client SOURCES run_bare_test.cpp WORKDIR ${BF_CLIENT_BARE_DIR}
  LABELS window)
