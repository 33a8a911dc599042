// Frames kept as PNG files under the build's tests/screens/ for people to look
// at, and the window's back buffer read for pixel checks.
#pragma once

#include <string>
#include <vector>

// The back buffer's RGB pixels, rows from the bottom as GL reads them.
std::vector<unsigned char> read_back_buffer_rgb(int width, int height);

// Writes tests/screens/<name>.png from rows given bottom first (GL's order),
// with 3 (RGB) or 4 (RGBA, alpha dropped) channels; false when it could not.
bool save_screen_png(
    const std::string& name, const unsigned char* bottom_up, int width, int height, int channels = 3);
