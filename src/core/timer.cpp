// The game clock: seconds since bf_init_time from a monotonic clock.
#include "timer.h"

#include <cstdint>
#include <sys/time.h>
#include <time.h>

// Written once by bf_init_time on the main thread before any reader.
static bool monotonic = false;
static double resolution = 1e-6;
static uint64_t timer_base = 0;

static uint64_t read_ticks()
{
    if (monotonic) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000ull + uint64_t(tv.tv_usec);
}

void bf_init_time()
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        monotonic = true;
        resolution = 1e-9;
    } else {
        monotonic = false;
        resolution = 1e-6;
    }
    timer_base = read_ticks();
}

double bf_get_time()
{
    uint64_t diff = read_ticks() - timer_base;
    return double(diff) * resolution;
}
