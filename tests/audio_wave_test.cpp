// What the speakers would get: OpenAL Soft's wave-file backend records the mix for the test to inspect.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio_files.h"
#include "audiomanager.h"
#include "configfile.h"

namespace {

std::string record_dir;

// The backend and its output file are chosen before the library reads its settings.
class WaveBackend : public ::testing::Environment
{
public:
    void SetUp() override
    {
        record_dir = make_temp_dir();
        write_file(record_dir + "/alsoft.conf",
            "[general]\nsample-type = int16\nchannels = stereo\nfrequency = 22050\n"
            "[wave]\nfile = "
                + record_dir + "/mix.wav\n");
        setenv("ALSOFT_CONF", (record_dir + "/alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    void TearDown() override { std::filesystem::remove_all(record_dir); }
};
const auto* const wave_backend = ::testing::AddGlobalTestEnvironment(new WaveBackend);

// Loudness of the recorded mix in 10 ms windows (22050 Hz stereo 16-bit).
std::vector<double> recorded_levels()
{
    std::string bytes = read_file(record_dir + "/mix.wav");
    std::vector<double> levels;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            size_t begin = at + 8;
            size_t end = std::min(bytes.size(), begin + size);
            const size_t window = 2205 * 2 / 10 * 2; // 10 ms of stereo, in bytes
            for (size_t w = begin; w + window <= end; w += window) {
                double sum = 0;
                for (size_t i = w; i < w + window; i += 2) {
                    int16_t s;
                    std::memcpy(&s, bytes.data() + i, 2);
                    sum += double(s) * s;
                }
                levels.push_back(std::sqrt(sum / double(window / 2)));
            }
            break;
        }
        at += 8 + size;
    }
    return levels;
}

class WaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        old_dir = std::filesystem::current_path();
        dir = make_temp_dir();
        std::filesystem::current_path(dir);
        std::filesystem::create_directories("data/music");
        ASSERT_TRUE(write_ogg("data/music/theme.ogg", 22050 * 2, 2, 22050)); // 2 s, looped
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }

    // Plays the music for a while with the frame loop's updates, then closes
    // the device so that the recording is complete.
    void record_music(bool music_on, double seconds)
    {
        write_file("config.txt", std::string("[client]\nmusic = ") + (music_on ? "true" : "false") + "\n");
        ConfigFile config("config.txt");
        AudioManager* manager = new AudioManager(&config);
        ASSERT_NE(global_device->context, nullptr) << "no wave backend";
        manager->play_music("theme", 1.0f);
        // Counted from the start of the music: the recording runs from the device's opening.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            manager->update(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        delete manager;
    }

    std::filesystem::path old_dir;
    std::string dir;
};

TEST_F(WaveTest, MusicStreamsPastItsBuffersWithoutGaps)
{
    record_music(true, 4.5);
    std::vector<double> levels = recorded_levels();
    ASSERT_GT(levels.size(), 300u);
    size_t first = 0;
    while (first < levels.size() && levels[first] < 100.0)
        ++first;
    ASSERT_LT(first, levels.size()) << "the music did not start";
    // More than three seconds: the streaming thread refilled and looped it.
    size_t last = levels.size() - 20; // the device may close mid-window
    ASSERT_GT(last, first + 300);
    for (size_t i = first; i < last; ++i)
        ASSERT_GT(levels[i], 100.0) << "silent at " << i * 10 << " ms";
}

TEST_F(WaveTest, MusicSwitchedOffRecordsSilence)
{
    record_music(false, 1.0);
    std::vector<double> levels = recorded_levels();
    ASSERT_GT(levels.size(), 50u);
    for (double level : levels)
        ASSERT_LT(level, 5.0); // dither only
}

} // namespace
