# Server projectiles and objectives, and the master-server link: end-to-end
# tests against real server processes and a stand-in master server. The
# end-to-end matches run alone: their walks and aimed rockets follow the
# snapshots in real time, which a machine busy with other tests lets drift.
# The master-server tests mostly wait (the link's 20 s retry) and run alongside.
bf_test(test_objectives_e2e VARIANT core-server
  SUPPORT SOURCES objectives_e2e_test.cpp
  LABELS e2e TIMEOUT 180 COST 20
  SERIAL_ONLY ObjectivesTest.MatchOnTheBundledRules:ObjectivesTest.CratesGiveRocketsThatBlastBlocksAndPlayers:ObjectivesTest.IntelDroppedWhereItsCarrierDies)
add_dependencies(test_objectives_e2e server game_dir game_data)
bf_test(test_objectives_rules VARIANT server
  SUPPORT SOURCES objectives_rules_test.cpp
  LABELS server TIMEOUT 180)
add_dependencies(test_objectives_rules server game_dir game_data)
