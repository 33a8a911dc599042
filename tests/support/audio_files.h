// Sound files for the audio tests: WAV bytes built by hand, short Ogg Vorbis tones encoded with libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read_file.h"

// A RIFF/WAVE file, field by field, so that tests can break any one of them.
struct WavLayout
{
    uint32_t tag = 1;
    uint32_t channels = 1;
    uint32_t sample_rate = 8000;
    uint32_t block_align = 0; // 0: channels x 2
    uint32_t bits = 16;
    uint32_t fmt_size = 16; // 18 adds a zero extension field
    bool has_fmt = true;
    bool has_data = true;
    bool data_before_fmt = false;
    std::string chunk_before_data; // complete chunk bytes (id, size, body)
    std::vector<int16_t> samples;
    int64_t data_size = -1; // the size the data chunk states; -1: the real one
};

std::string wav_bytes(const WavLayout& layout);

// Interleaved sine tone (440 Hz times the channel number), 16-bit.
std::vector<int16_t> tone(size_t frames, int channels, int sample_rate);

void write_file(const std::string& path, const std::string& bytes);

// Writes the tone as Ogg Vorbis; false when encoding fails.
bool write_ogg(const std::string& path, size_t frames, int channels, int sample_rate);

// A fresh directory under the system's temporary directory.
std::string make_temp_dir();

// Runs a step repeatedly until it returns true or the time is up; true when it did.
template<class F> bool wait_until(F condition, double seconds);

#include <chrono>
#include <thread>

template<class F> bool wait_until(F condition, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}
