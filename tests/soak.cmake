# Soak: a real server, 31 scripted players and a hostile client for a bounded
# time (BF_SOAK_SECONDS, default 60; for longer soaks run the test directly or
# raise ctest's --timeout). Serial: its players keep their connections alive
# in real time, and in the sanitizer build beside the heaviest window tests and
# six busy loops its process got so little of the machine that the server
# rightly dropped nine of them.
bf_test(test_soak VARIANT core-server
  SUPPORT SOURCES soak_test.cpp
  LABELS soak e2e TIMEOUT 600 SERIAL)
add_dependencies(test_soak server game_dir game_data)

# Inputs the fuzz targets found (tests/fuzz/regressions/<target>/), replayed in
# the normal builds; the fuzz step replays them too.
bf_test(test_fuzz_regressions VARIANT core-server SOURCES fuzz/regressions_test.cpp)
