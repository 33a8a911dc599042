# The game scene's world mesh: the default map drawn through it against the
# per-object drawing, pixel by pixel, and blocks changing under it.
bf_test(test_world_mesh VARIANT client
  SOURCES world_mesh_test.cpp LIBS test_game_fixture test_screen_png
  WORKDIR ${BF_GAME_DIR} LABELS window drawing COST 15)
add_dependencies(test_world_mesh game_dir game_data)
