# The game scene's world mesh: the default map drawn through it against the
# per-object drawing, pixel by pixel, and blocks changing under it.
bf_test(test_world_mesh VARIANT client
  SOURCES world_mesh_test.cpp support/game_fixture.cpp
  WORKDIR ${BF_GAME_DIR} LABELS window drawing)
add_dependencies(test_world_mesh game_dir game_data)
target_compile_definitions(test_world_mesh PRIVATE BF_SCREENS_DIR="${CMAKE_CURRENT_BINARY_DIR}/screens")
