bf_test(test_timer VARIANT core-server SOURCES timer_test.cpp)
