// The game clock: seconds since bf_init_time from a monotonic clock.
#pragma once

// Starts the clock; call once at start-up, before the first bf_get_time.
void bf_init_time();

// Seconds since bf_init_time (nanosecond ticks, or microsecond ticks when the
// monotonic clock is missing and the time of day is used instead).
double bf_get_time();
