# A whole match between two real client processes, each on an X server of its
# own and driven with xdotool, against a real server process on the small map
# tests/data/duel.json. Run alone: its walks stop by what the snapshots show
# in real time, which a machine busy with other tests lets drift.
bf_test(test_match_e2e VARIANT core-server
  SUPPORT SOURCES match_e2e_test.cpp
  LABELS e2e window TIMEOUT 900 SERIAL)
add_dependencies(test_match_e2e client server game_dir game_data)
