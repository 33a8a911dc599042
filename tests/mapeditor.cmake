# The map editor: in-process through the window callbacks on an X server of
# its own, working in a copy of the runtime directory (its saves land there).
bf_test(test_mapeditor VARIANT client SOURCES mapeditor_test.cpp LIBS X11 LABELS window TIMEOUT 300)
target_compile_definitions(test_mapeditor PRIVATE BF_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(test_mapeditor game_data)
