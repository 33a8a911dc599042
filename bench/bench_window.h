// The benchmarks' GL window: the game's fixed state on an 800 x 600 window.
#pragma once

struct GLFWwindow;

constexpr int BENCH_WIDTH = 800, BENCH_HEIGHT = 600;

// Opens the window once per process (later calls return the same one), with
// vsync off, GLEW loaded and the game's fixed GL state; null without a display.
GLFWwindow* open_bench_window(const char* title);
