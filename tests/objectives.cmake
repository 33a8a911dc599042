# Server projectiles and objectives, and the master-server link: end-to-end
# tests against real server processes and a stand-in master server. The
# end-to-end matches run alone: their walks and aimed rockets follow the
# snapshots in real time, which a machine busy with other tests lets drift.
# The master link's retry runs alone too: it checks a 19.5-23 s window, and
# the server counts the 20 s in world updates, which a starved server makes
# late. The other master-server test only waits and runs alongside.
bf_test(test_objectives_e2e VARIANT core-server
  SUPPORT SOURCES objectives_e2e_test.cpp
  LABELS e2e TIMEOUT 180 COST 20
  SERIAL_ONLY ObjectivesTest.MatchOnTheBundledRules:ObjectivesTest.CratesGiveRocketsThatBlastBlocksAndPlayers:ObjectivesTest.IntelDroppedWhereItsCarrierDies:ObjectivesTest.MasterServerLink)
add_dependencies(test_objectives_e2e server game_dir game_data)
bf_test(test_objectives_rules VARIANT server
  SUPPORT SOURCES objectives_rules_test.cpp
  LABELS server TIMEOUT 180)
add_dependencies(test_objectives_rules server game_dir game_data)
