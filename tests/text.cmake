# Text from hostile players on the screen of the client program: a real server
# relays their names and chat lines to a real client watching on an X server of
# its own, driven with xdotool; screenshots under tests/screens. Serial: chat
# lines fade within seconds, which a busy machine would let pass unseen.
bf_test(test_text_process VARIANT core-server
  SUPPORT SOURCES text_process_test.cpp
  LABELS window e2e TIMEOUT 400 SERIAL)
add_dependencies(test_text_process client server game_dir game_data)
