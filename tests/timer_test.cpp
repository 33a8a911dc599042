// The clock starts near zero and never runs backwards.
#include "timer.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

TEST(Clock, StartsNearZeroAndNeverDecreases)
{
    bf_init_time();
    double first = bf_get_time();
    // Seconds since the start, not since some epoch; far enough from zero
    // for a busy machine to hold up this thread between the two calls.
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 1.0);
    double last = first;
    for (int i = 0; i < 100000; ++i) {
        double now = bf_get_time();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Clock, MeasuresSeconds)
{
    bf_init_time();
    double start = bf_get_time();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double elapsed = bf_get_time() - start;
    // A sleep never ends early; the late bound leaves a busy machine 20 times
    // the sleep to wake this thread up.
    EXPECT_GE(elapsed, 0.049);
    EXPECT_LT(elapsed, 1.0);
}
