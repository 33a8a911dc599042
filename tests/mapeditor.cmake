# The map editor: in-process through the window callbacks on an X server of
# its own, working in a copy of the runtime directory (its saves land there).
bf_test(test_mapeditor VARIANT client SOURCES mapeditor_test.cpp LIBS test_screen_png X11 LABELS window TIMEOUT 300 COST 10)
add_dependencies(test_mapeditor game_data)

# A real client under an X server of its own, driven with xdotool, builds and
# saves a map that a real server then runs for scripted players. The sanitizer
# build's client takes about 200 s for it on a quiet machine and over 400 s
# beside busy neighbours (every step waits for a frame that shows its effect).
bf_test(test_mapeditor_process VARIANT core-server
  SUPPORT SOURCES mapeditor_process_test.cpp
  LABELS window e2e TIMEOUT 800 COST 60)
add_dependencies(test_mapeditor_process client server game_dir game_data)
