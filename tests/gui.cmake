# GUI widgets and the editor camera.
bf_test(test_gui VARIANT client SOURCES gui_test.cpp)

# Every widget and the editor camera in a real client window on an X server of
# its own, from the runtime directory (font and images).
bf_test(test_gui_window VARIANT client
  SOURCES support/gui_window_fixture.cpp gui_window_test.cpp commoneditor_test.cpp
  LIBS X11 WORKDIR ${BF_GAME_DIR} LABELS window)
add_dependencies(test_gui_window game_dir game_data)
