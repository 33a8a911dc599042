# The game scene's frame against its plain forms: the world pass and the
# ambient-occlusion pass compared pixel by pixel, images under tests/screens.
bf_test(test_frame VARIANT client
  SOURCES frame_test.cpp LIBS test_game_fixture
  WORKDIR ${BF_GAME_DIR} LABELS window drawing)
add_dependencies(test_frame game_dir game_data)
target_compile_definitions(test_frame PRIVATE BF_SCREENS_DIR="${CMAKE_CURRENT_BINARY_DIR}/screens")
