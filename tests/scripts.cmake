# The test scripts' own logic: the many-rounds check's table.
bf_test(test_rounds_table VARIANT core-server SOURCES rounds_table_test.cpp)
