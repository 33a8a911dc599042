// The main menu's music as the speakers would get it: OpenAL Soft's
// wave-file backend records the client's mix while the menu runs.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <physfs.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio.h"
#include "audiomanager.h"
#include "client_xserver.h"
#include "run.h"
#include "scene.h"
#include "scenes.h"
#include "timer.h"

namespace {

// Loudness of each 10 ms of the recorded mix (22050 Hz, stereo, 16-bit).
std::vector<double> recorded_levels(const std::string& path)
{
    std::string bytes = read_file(path);
    std::vector<double> levels;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::size_t end = std::min(bytes.size(), at + 8 + std::size_t(size));
            const std::size_t window = 2 * 2 * 220; // 10 ms of stereo 16-bit frames
            for (std::size_t w = at + 8; w + window <= end; w += window) {
                double sum = 0.0;
                for (std::size_t i = w; i < w + window; i += 2) {
                    std::int16_t sample = 0;
                    std::memcpy(&sample, bytes.data() + i, 2);
                    sum += double(sample) * sample;
                }
                levels.push_back(std::sqrt(sum / double(window / 2)));
            }
            break;
        }
        at += 8 + size;
    }
    return levels;
}

TEST(MenuMusic, PlaysWhileTheMenuIsShown)
{
    // The backend and its file are chosen before the audio device opens.
    char pattern[] = "/tmp/bf-menu-music-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string mix = dir + "/mix.wav";
    {
        std::ofstream conf(dir + "/alsoft.conf");
        conf << "[general]\nsample-type = int16\nchannels = stereo\nfrequency = 22050\n"
             << "[wave]\nfile = " << mix << "\n";
    }
    setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);

    use_private_display();
    PHYSFS_init(nullptr);
    GameManager* manager = new GameManager();
    ASSERT_NE(global_device, nullptr);
    ASSERT_NE(global_device->context, nullptr) << "no wave backend";

    manager->set_scene(main_menu_scene);
    double end = bf_get_time() + 3.0;
    while (bf_get_time() < end)
        manager->update();
    EXPECT_EQ(manager->audio->music_name, "Brackenfall");
    // Closing the device completes the recording; it wants no stream left.
    manager->audio->stop_samples();
    manager->audio->update(0.0f);
    manager->audio->stop_music();
    close_audio();

    std::vector<double> levels = recorded_levels(mix);
    ASSERT_GT(levels.size(), 200u);
    std::size_t loud = 0;
    for (double level : levels) {
        if (level > 100.0)
            ++loud;
    }
    // The music starts once the window and the assets are up; from then on
    // it plays to the end of the recording.
    EXPECT_GT(loud, levels.size() / 3) << loud << " of " << levels.size();
    std::filesystem::remove_all(dir);
}

} // namespace
