# Main menu: in-process with the game's data, its music through a recording
# audio backend, and the client program driven through the window system.
bf_test(test_menu VARIANT client SOURCES menu_test.cpp WORKDIR ${BF_GAME_DIR}
  LABELS window)
add_dependencies(test_menu game_dir game_data)

bf_test(test_menu_music VARIANT client SOURCES menu_music_test.cpp WORKDIR ${BF_GAME_DIR}
  LABELS window audio TIMEOUT 60)
add_dependencies(test_menu_music game_dir game_data)

# Each test runs the client on an X server of its own and drives it with
# xdotool; screenshots land in tests/screens of the build directory.
bf_test(test_menu_process VARIANT client SUPPORT SOURCES menu_process_test.cpp
  LABELS window e2e TIMEOUT 180 COST 15)
add_dependencies(test_menu_process client server game_dir game_data)

# The server buttons against real server processes on the default port 7777:
# the runner gives the port to one test at a time (DEFAULT_PORT in
# tests/CMakeLists.txt).
bf_test(test_menu_join VARIANT client SUPPORT SOURCES menu_join_test.cpp
  LABELS window e2e TIMEOUT 240 COST 40 DEFAULT_PORT "*")
add_dependencies(test_menu_join client server game_dir game_data)
