# The test support's ports and processes: reserved ports and their locks, the
# server's move off a taken port, programs that end with their test, sanitizer
# reports of started programs, and the window driver's typing (on an X server
# of its own, through a stand-in xdotool).
bf_test(test_ports VARIANT core-server SUPPORT SOURCES ports_test.cpp LIBS X11
  LABELS e2e TIMEOUT 180)
add_dependencies(test_ports server client game_dir game_data)
