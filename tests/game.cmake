# The game scene: server messages applied to the mirrored world, client
# effects, the ends of a game and end-to-end games against real servers. Each
# runs a real GameManager with a window from the runtime directory.
bf_test(test_game_messages VARIANT client
  SOURCES game_messages_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window)
add_dependencies(test_game_messages game_dir game_data)
bf_test(test_game_ends VARIANT client
  SUPPORT SOURCES game_ends_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window e2e TIMEOUT 400 COST 35)
add_dependencies(test_game_ends server game_dir game_data)
bf_test(test_game_e2e VARIANT client
  SUPPORT SOURCES game_e2e_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window e2e TIMEOUT 300 COST 20)
add_dependencies(test_game_e2e server game_dir game_data)
bf_test(test_game_effects VARIANT client
  SOURCES game_effects_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window)
add_dependencies(test_game_effects game_dir game_data)
bf_test(test_game_input VARIANT client
  SOURCES game_input_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window)
add_dependencies(test_game_input game_dir game_data)
# What the scene sends, over a loopback connection to the test's own host.
bf_test(test_game_sends VARIANT client
  SOURCES game_sends_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window)
add_dependencies(test_game_sends game_dir game_data)
# Pixels of the drawing, and screenshots of a game under tests/screens.
bf_test(test_game_draw VARIANT client
  SOURCES game_draw_test.cpp LIBS test_game_fixture test_screen_png
  WORKDIR ${BF_GAME_DIR} LABELS window COST 20)
add_dependencies(test_game_draw game_dir game_data)
# The client program itself in a game against a real server process, driven
# through the window system on an X server of its own; screenshots under
# tests/screens. Serial: it waits on what the server announces in real time.
bf_test(test_game_process VARIANT client
  SUPPORT SOURCES game_process_test.cpp
  LABELS window e2e TIMEOUT 400 SERIAL)
add_dependencies(test_game_process client server game_dir game_data)
