# The voxel editor: in-process through the window callbacks on an X server of
# its own, working in a copy of the runtime directory (its saves land there).
bf_test(test_voxeditor VARIANT client SOURCES voxeditor_test.cpp LIBS test_screen_png X11 LABELS window TIMEOUT 300 COST 10)
add_dependencies(test_voxeditor game_data)

# A real client under an X server of its own, driven with xdotool.
bf_test(test_voxeditor_process VARIANT client SUPPORT SOURCES voxeditor_process_test.cpp LIBS X11
  LABELS window TIMEOUT 240 COST 45)
target_compile_definitions(test_voxeditor_process PRIVATE
  CONTACTSHEET_EXE="$<TARGET_FILE:contactsheet>")
add_dependencies(test_voxeditor_process client contactsheet game_data)
