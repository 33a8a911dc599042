// The client without any audio device: everything stays silent and nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "audio_files.h"
#include "audiomanager.h"
#include "configfile.h"

namespace {

// A driver list that names no backend that exists: no device can be opened.
class NoBackend : public ::testing::Environment
{
public:
    void SetUp() override { setenv("ALSOFT_DRIVERS", "no-such-driver", 1); }
};
const auto* const no_backend = ::testing::AddGlobalTestEnvironment(new NoBackend);

TEST(NoDeviceTest, ManagerGoesOnSilently)
{
    std::filesystem::path old_dir = std::filesystem::current_path();
    std::string dir = make_temp_dir();
    std::filesystem::current_path(dir);
    std::filesystem::create_directories("data/sounds");
    std::filesystem::create_directories("data/music");
    ASSERT_TRUE(write_ogg("data/sounds/beep.ogg", 4410, 1, 22050));
    ASSERT_TRUE(write_ogg("data/music/theme.ogg", 22050, 1, 22050));
    write_file("config.txt", "[client]\nmusic = true\n");
    ConfigFile config("config.txt");

    testing::internal::CaptureStderr();
    AudioManager* manager = new AudioManager(&config);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Device open failed\n");
    ASSERT_NE(global_device, nullptr);
    EXPECT_EQ(global_device->thread, nullptr);

    // OpenAL reports errors for calls without a context; they go to standard
    // error and change nothing.
    testing::internal::CaptureStderr();
    manager->play_music("theme", 0.5f);
    SoundBase* plain = manager->play_sample("beep", 1.0f);
    manager->play_sample("beep", glm::vec3(1, 2, 3), 1.0f);
    manager->play_event_sample("beep");
    SoundBase* rocket_loop = manager->play_sample("beep", glm::vec3(0, 0, 0), 0.7f);
    rocket_loop->set_loop(true);
    manager->hold_sound(rocket_loop);
    manager->set_listener(glm::vec3(0, 0, 0), 45.0f);
    EXPECT_EQ(plain->get_status(), SOUND_STOPPED);
    EXPECT_EQ(manager->music->get_status(), SOUND_STOPPED);

    manager->update(0.016f);
    // The held sound reads stopped but stays for its holder, who keeps moving it.
    ASSERT_EQ(manager->sounds.size(), 1u);
    EXPECT_EQ(manager->sounds[0], rocket_loop);
    EXPECT_EQ(manager->event_sound, nullptr);
    rocket_loop->set_position(5, 5, 5);
    rocket_loop->set_pitch(0.5f);
    manager->update(0.016f);
    EXPECT_EQ(manager->sounds.size(), 1u);
    manager->release_sound(rocket_loop);
    manager->update(0.016f);
    EXPECT_TRUE(manager->sounds.empty());
    manager->stop_music();
    delete manager;
    // Nothing but OpenAL's own error reports.
    std::istringstream lines(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("An internal OpenAL call failed in ", 0), 0u) << line;

    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

} // namespace
