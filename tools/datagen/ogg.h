// Ogg Vorbis output of the data generator.
#pragma once

#include <string>
#include <vector>

namespace datagen {

// Encodes interleaved samples in [-1, 1] (channels 1 or 2) with a fixed stream serial, so
// the same samples always give the same file. False (with a message) on failure.
bool write_ogg(const std::string& path, const std::vector<float>& samples, int channels, int rate,
    float quality, int serial);

} // namespace datagen
