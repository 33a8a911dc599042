// The steps of a test that drives real programs, one line each on standard
// error as the test reaches it ("[step 41.3 s] click at (880, 543)"), written
// at once: a test that the runner kills at its time-out leaves a log that ends
// at the step it was in. The seconds count from the start of the test process,
// which is where the runner's time-out counts from. Outside a test (the
// benchmarks start servers too) nothing is printed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

inline const std::chrono::steady_clock::time_point test_process_start = std::chrono::steady_clock::now();

inline void step(const std::string& what)
{
    if (testing::UnitTest::GetInstance()->current_test_info() == nullptr)
        return;
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - test_process_start).count();
    // The test's own output (the runner's "[ RUN ]" line) goes first.
    std::fflush(stdout);
    std::fprintf(stderr, "[step %.1f s] %s\n", seconds, what.c_str());
    std::fflush(stderr);
}

// Text for a step's line with every byte outside printable ASCII as \xNN (the
// tests type hostile text).
inline std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// A number of seconds for a step's line: "20 s", "0.4 s".
inline std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
