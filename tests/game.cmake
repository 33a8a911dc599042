# The game scene: server messages applied to the mirrored world, client
# effects, the ends of a game and end-to-end games against real servers. Each
# runs a real GameManager with a window from the runtime directory.
bf_test(test_game_messages VARIANT client
  SOURCES game_messages_test.cpp support/game_fixture.cpp
  WORKDIR ${BF_GAME_DIR} LABELS window)
add_dependencies(test_game_messages game_dir game_data)
