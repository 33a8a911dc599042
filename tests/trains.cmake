# Trains on the bundled maps, merged model shapes and the world's physics shortcuts.
# The test that times a map load runs alone.
bf_test(test_trains VARIANT core-server SOURCES trains_test.cpp LIBS test_chars_fixture_server
  SERIAL_ONLY MergedFloorTest.HugeFilledModelLoadsAsAPropAtOnce)
add_dependencies(test_trains game_data)
# The end-to-end train speeds are timed by the server's snapshots (one per
# 1/30 s of world time), not the test's clock: they hold on a busy machine and
# run alongside the others.
bf_test(test_trains_e2e VARIANT core-server
  SUPPORT SOURCES trains_e2e_test.cpp
  LABELS e2e TIMEOUT 120)
add_dependencies(test_trains_e2e server game_dir game_data)
