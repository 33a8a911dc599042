// A screenshot of the X server's screen taken from outside the client (a
// binary PPM as written by import), for the tests that drive real clients.
#pragma once

#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <vector>

struct Screenshot
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool load(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::string magic;
        int max_value = 0;
        file >> magic >> width >> height >> max_value;
        file.get();
        if (!file || magic != "P6" || max_value != 255 || width <= 0 || height <= 0)
            return false;
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        file.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return static_cast<std::size_t>(file.gcount()) == rgb.size();
    }

    const unsigned char* pixel(int x, int y) const
    {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }

    // Pixels other than the black of the bare root window.
    std::size_t drawn_pixels() const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            if (rgb[i] != 0 || rgb[i + 1] != 0 || rgb[i + 2] != 0)
                ++count;
        }
        return count;
    }

    // Distinct colours inside the top-left w x h of the screen.
    std::size_t colours(int w, int h) const
    {
        std::set<unsigned int> seen;
        for (int y = 0; y < h && y < height; ++y) {
            for (int x = 0; x < w && x < width; ++x) {
                const unsigned char* p = pixel(x, y);
                seen.insert((unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]);
            }
        }
        return seen.size();
    }
};

// Writes a grabbed screen to path as PNG; false when it could not (the window
// driver's support code).
bool save_png(const Screenshot& shot, const std::string& path);
