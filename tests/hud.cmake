# Heads-up display: on the game scene of a real client window, in-process.
bf_test(test_hud VARIANT client SOURCES hud_test.cpp LIBS test_screen_png X11 WORKDIR ${BF_GAME_DIR}
  LABELS window)
add_dependencies(test_hud game_dir)

# A match through the display: the game scene in-process against a real
# server process with scripted players. Serial: its shots aim at where the
# snapshots put the target, which a starved machine lets drift.
bf_test(test_hud_e2e VARIANT client
  SUPPORT SOURCES hud_e2e_test.cpp
  LIBS test_screen_png X11 WORKDIR ${BF_GAME_DIR} LABELS window e2e TIMEOUT 180 SERIAL)
add_dependencies(test_hud_e2e server game_dir game_data)
