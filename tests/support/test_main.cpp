// The test executables' main: GoogleTest's run, and a verdict that ctest can
// read from the exit status alone. A run whose tests GoogleTest reports all
// skipped, with no failure anywhere, exits with BF_TEST_SKIPPED_STATUS, the
// skip return code its tests are registered with (discover_tests.cmake).
// What a test prints never decides it: a failure whose message quotes another
// run's "[  SKIPPED ]" line is a failure.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (status == 0 && !run.Failed() && run.test_to_run_count() > 0
        && run.skipped_test_count() == run.test_to_run_count())
        return BF_TEST_SKIPPED_STATUS;
    return status;
}
