# The physics world and its simple objects, in both builds of the core.
bf_test(test_world_server VARIANT core-server SOURCES world_test.cpp)
bf_test(test_world_client VARIANT core-client SOURCES world_test.cpp)
