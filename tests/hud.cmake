# Heads-up display: on the game scene of a real client window, in-process.
bf_test(test_hud VARIANT client SOURCES hud_test.cpp LIBS X11 WORKDIR ${BF_GAME_DIR}
  LABELS window)
target_compile_definitions(test_hud PRIVATE BF_SCREENS_DIR="${CMAKE_CURRENT_BINARY_DIR}/screens")
add_dependencies(test_hud game_dir)

