# Both editors once a focused control lets go of the pointer or a scene switch
# lets go of what was held, and leaving the voxel editor: in-process through the window callbacks on an X server of its
# own, working in a copy of the runtime directory (its saves land there).
bf_test(test_editor_handback VARIANT client SOURCES editor_handback_test.cpp LIBS test_screen_png X11
  LABELS window TIMEOUT 300 COST 10)
add_dependencies(test_editor_handback game_data)
