// The audio manager against OpenAL Soft's null backend: music, cached samples, event sounds, held sounds, sound names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "audio_files.h"
#include "audiomanager.h"
#include "files.h"
#include "configfile.h"

namespace {

class NullBackend : public ::testing::Environment
{
public:
    // googletest runs this before any test, so the first device open already sees the null driver.
    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 1); }
};
const auto* const null_backend = ::testing::AddGlobalTestEnvironment(new NullBackend);

// A working directory with data/sounds and data/music, and a manager in it.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        old_dir = std::filesystem::current_path();
        dir = make_temp_dir();
        // The manager finds files relative to the working directory, for example
        // data/sounds/missing.ogg, so each test runs inside its own directory.
        std::filesystem::current_path(dir);
        std::filesystem::create_directories("data/sounds");
        std::filesystem::create_directories("data/music");
        ASSERT_TRUE(write_ogg("data/sounds/beep.ogg", 22050, 1, 22050)); // 1 s
        ASSERT_TRUE(write_ogg("data/sounds/blip.ogg", 3300, 1, 22050));  // 0.15 s
        ASSERT_TRUE(write_ogg("data/music/theme.ogg", 66150, 2, 22050)); // 3 s
        // A second music name, 1 s of mono.
        ASSERT_TRUE(write_ogg("data/music/other.ogg", 22050, 1, 22050));
    }
    void TearDown() override
    {
        // Tests that never call start leave both pointers null, and deleting null does nothing;
        // the manager goes before the config it was built from.
        delete manager;
        delete config;
        // The old working directory is restored before the temporary one is removed.
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }

    // Each test calls start itself so it can switch music on or off in the config before the
    // manager reads it; the manager's startup output is captured and dropped.
    void start(bool music = true)
    {
        write_file("config.txt", std::string("[client]\nmusic = ") + (music ? "true" : "false") + "\n");
        config = new ConfigFile("config.txt");
        testing::internal::CaptureStdout();
        manager = new AudioManager(config);
        testing::internal::GetCapturedStdout();
        // A null context means the null backend was not chosen.
        ASSERT_NE(global_device->context, nullptr) << "no null backend";
    }

    bool contains(SoundBase* sound)
    {
        // Checks the manager's live sound list by pointer.
        return std::find(manager->sounds.begin(), manager->sounds.end(), sound) != manager->sounds.end();
    }

    // Updates like the frame loop until the condition holds.
    template<class F> bool update_until(F condition, double seconds)
    {
        return wait_until(
            [&] {
                // Each poll runs one update with a 16 ms frame time, so conditions that depend on
                // update's cleanup can become true.
                manager->update(0.016f);
                return condition();
            },
            seconds);
    }

    std::filesystem::path old_dir;
    std::string dir;
    ConfigFile* config = nullptr;
    AudioManager* manager = nullptr;
};

TEST_F(ManagerTest, SameMusicContinuesAndOtherMusicReplacesIt)
{
    start();
    manager->play_music("theme", 0.3f);
    SoundStream* first = manager->music;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->music_name, "theme");
    EXPECT_EQ(first->get_status(), SOUND_PLAYING);
    EXPECT_TRUE(first->get_loop());
    // Music always loops and takes the volume given.
    EXPECT_FLOAT_EQ(first->get_volume(), 0.3f);

    manager->play_music("theme", 0.3f);
    manager->play_music("theme", 1.0f);
    EXPECT_EQ(manager->music, first);
    // Asking for the name already playing keeps the same stream and ignores the new volume: both
    // the stream and music_volume stay at 0.3.
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.3f);
    EXPECT_FLOAT_EQ(manager->music_volume, 0.3f);
    EXPECT_TRUE(manager->sounds.empty()); // music is not among the sounds

    manager->play_music("other", 0.5f);
    EXPECT_EQ(manager->music_name, "other");
    EXPECT_EQ(manager->music->get_status(), SOUND_PLAYING);
    // A different name replaces the stream, and the new one takes its own volume.
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.5f);

    manager->stop_music();
    EXPECT_EQ(manager->music, nullptr);
    // Stopping clears both the stream and its name.
    EXPECT_EQ(manager->music_name, "");
    // After a stop the same name starts again.
    manager->play_music("other", 0.5f);
    EXPECT_NE(manager->music, nullptr);
}

TEST_F(ManagerTest, MusicSwitchedOffPlaysNothing)
{
    start(false);
    manager->play_music("theme", 1.0f);
    EXPECT_EQ(manager->music, nullptr);
    EXPECT_EQ(manager->music_name, "");
    manager->stop_music();
    EXPECT_EQ(manager->music, nullptr);
    // With music off in the config, play_music builds no stream, so the device's stream list stays
    // empty.
    EXPECT_EQ(global_device->streams.size(), 0u);
}

TEST_F(ManagerTest, StoppedSoundsAreDeletedInTheNextUpdateAndHeldOnesKept)
{
    start();
    SoundBase* plain = manager->play_sample("beep", 1.0f);
    SoundBase* positional = manager->play_sample("beep", glm::vec3(100, 0, 0), 1.0f);
    // get_sample makes a sound without playing it, and it joins the sound list all the same.
    SoundBase* never_played = manager->get_sample("beep");
    SoundBase* held = manager->play_sample("beep", 1.0f);
    manager->hold_sound(held);
    held->set_loop(true);

    // One decoded sample shared by all four sounds.
    ASSERT_EQ(manager->samples.size(), 1u);
    // The cache maps the name to one decoded sample, whose sound list counts all four.
    EXPECT_EQ(manager->samples["beep"]->sounds.size(), 4u);
    EXPECT_EQ(positional->get_status(), SOUND_PLAYING);

    plain->stop();
    held->stop();
    manager->update(0.016f);
    EXPECT_FALSE(contains(plain));
    EXPECT_FALSE(contains(never_played));
    EXPECT_TRUE(contains(positional));
    // One update removes every stopped sound, including one never played, but keeps a held one
    // even when stopped.
    EXPECT_TRUE(contains(held));
    held->set_position(1, 2, 3); // still a live object

    // The positional 1 s sound ends by itself within 3 s of updates and is then removed.
    ASSERT_TRUE(update_until([&] { return !contains(positional); }, 3.0)); // ends by itself
    EXPECT_TRUE(contains(held));

    SoundBase* holder_pointer = held;
    manager->release_sound(holder_pointer);
    // release_sound takes the holder's pointer by reference and sets it to null, so the holder
    // cannot use it again.
    EXPECT_EQ(holder_pointer, nullptr);
    manager->release_sound(holder_pointer); // a second release is harmless
    manager->update(0.016f);
    EXPECT_TRUE(manager->sounds.empty());
    // Cleanup removes sounds only; decoded samples stay for the next request.
    EXPECT_EQ(manager->samples.size(), 1u); // samples stay cached
}

TEST_F(ManagerTest, LoopingHeldSoundOutlivesUpdatesUntilReleased)
{
    start();
    SoundBase* loop = manager->play_sample("blip", glm::vec3(0, 0, 0), 0.7f);
    loop->set_loop(true);
    manager->hold_sound(loop);
    // blip lasts 0.15 s, so after 400 ms only the loop keeps it playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // longer than the sample
    manager->update(0.016f);
    EXPECT_EQ(loop->get_status(), SOUND_PLAYING);
    manager->release_sound(loop);
    manager->update(0.016f);
    // Once released, the next update removes it.
    EXPECT_TRUE(manager->sounds.empty());
}

TEST_F(ManagerTest, EventSoundSilencesTheMusicUntilItEnds)
{
    start();
    manager->play_music("theme", 0.3f);
    SoundBase* first = manager->play_event_sample("blip");
    EXPECT_EQ(manager->event_sound, first);
    // An event sound drops the music to volume 0.
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.0f);

    // A second event stops the first; the music stays silent for the second.
    SoundBase* second = manager->play_event_sample("beep");
    EXPECT_EQ(first->get_status(), SOUND_STOPPED);
    manager->update(0.016f);
    // The first event is stopped at once and removed at the next update.
    EXPECT_FALSE(contains(first));
    EXPECT_EQ(manager->event_sound, second);
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.0f);

    // beep lasts 1 s; updates run until the event ends and event_sound is cleared.
    ASSERT_TRUE(update_until([&] { return manager->event_sound == nullptr; }, 3.0));
    // The music gets its 0.3 volume back and kept playing underneath.
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.3f);
    EXPECT_TRUE(manager->sounds.empty());
    EXPECT_EQ(manager->music->get_status(), SOUND_PLAYING);
}

TEST_F(ManagerTest, StopSamplesEmptiesTheListButKeepsTheMusic)
{
    start();
    manager->play_music("theme", 0.4f);
    manager->play_sample("beep", 1.0f)->set_loop(true);
    manager->play_sample("blip", glm::vec3(5, 5, 5), 1.0f);
    manager->play_event_sample("beep");
    manager->stop_samples();
    // One update clears the looping, positional and event sounds alike, and with the event gone
    // the music is back at 0.4.
    manager->update(0.016f);
    EXPECT_TRUE(manager->sounds.empty());
    EXPECT_EQ(manager->event_sound, nullptr);
    EXPECT_FLOAT_EQ(manager->music->get_volume(), 0.4f);
    EXPECT_EQ(manager->music->get_status(), SOUND_PLAYING);
}

TEST_F(ManagerTest, LargeFilesStreamAndSmallOnesAreDecodedOnce)
{
    start();
    // Undecodable content is enough: only the size picks the kind of sound.
    write_file("data/sounds/just_small.ogg", std::string(0xFFFFF, 'x'));
    // The files differ by one byte: 0xFFFFF bytes still gives a Sound, 0x100000 bytes gives a
    // SoundStream.
    write_file("data/sounds/just_large.ogg", std::string(0x100000, 'x'));
    testing::internal::CaptureStdout();
    SoundBase* small = manager->get_sample("just_small");
    SoundBase* large = manager->get_sample("just_large");
    SoundBase* large_again = manager->get_sample("just_large");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(dynamic_cast<Sound*>(small), nullptr);
    EXPECT_NE(dynamic_cast<SoundStream*>(large), nullptr);
    // Large files are never cached: each request builds a new stream and loads again, hence the
    // third failure line.
    EXPECT_NE(large, large_again);
    EXPECT_EQ(out,
        "Could not load data/sounds/just_small.ogg\nCould not load data/sounds/just_large.ogg\n"
        "Could not load data/sounds/just_large.ogg\n");
    // The small file failed, so nothing was cached for it either.
    EXPECT_TRUE(manager->samples.empty());
    manager->update(0.016f);
    // The failed sounds read stopped and are gone after one update.
    EXPECT_TRUE(manager->sounds.empty());

    // A large file that decodes plays as a new stream each time.
    std::string music = read_file("data/music/theme.ogg");
    // Zero bytes after a valid Ogg file push it past the size limit while it still decodes.
    std::string padded = music + std::string(0x100000, '\0');
    write_file("data/sounds/big.ogg", padded);
    SoundBase* big = manager->play_sample("big", 1.0f);
    ASSERT_NE(dynamic_cast<SoundStream*>(big), nullptr);
    EXPECT_EQ(big->get_status(), SOUND_PLAYING);
    // A stream that plays still never enters the sample cache.
    EXPECT_TRUE(manager->samples.empty());
}

TEST_F(ManagerTest, FailedLoadIsReportedOnceAndCostsNoSample)
{
    start();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        SoundBase* sound = manager->play_sample("missing", 1.0f);
        EXPECT_EQ(sound->get_status(), SOUND_STOPPED);
        // The returned sound is a stopped object, not null, so calls on it need no check.
        sound->set_volume(0.5f);
    }
    // Three attempts print one line: the failed name is remembered and not loaded again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load data/sounds/missing.ogg\n");
    EXPECT_TRUE(manager->samples.empty());
    manager->update(0.016f);
    EXPECT_TRUE(manager->sounds.empty());

    // Endless distinct bad names: reported each, remembered only up to a cap.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2000; ++i)
        manager->play_sample("nothing " + std::to_string(i), 1.0f);
    std::string out = testing::internal::GetCapturedStdout();
    // Each of the 2000 distinct names is tried and prints its own line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2000);
    manager->update(0.016f);
    EXPECT_TRUE(manager->sounds.empty());
    EXPECT_TRUE(manager->samples.empty());
    // Past the cap a failing name is simply tried (and reported) again.
    testing::internal::CaptureStdout();
    manager->play_sample("nothing 1999", 1.0f);
    // The last name was never recorded, so it is tried and printed again; the failure memory
    // therefore holds fewer than 2000 names.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load data/sounds/nothing 1999.ogg\n");
    manager->update(0.016f);
}

TEST_F(ManagerTest, OnlyPlainSoundNamesAreOpened)
{
    start();
    // Files that a crafted name could reach if it were opened.
    std::filesystem::copy_file("data/sounds/beep.ogg", "data/secret.ogg");
    std::filesystem::copy_file("data/sounds/beep.ogg", "data/sounds/a.b.ogg");
    // A FIFO would block a plain open for reading until a writer appeared.
    ASSERT_EQ(mkfifo("data/sounds/pipe.ogg", 0600), 0);

    // Empty, 65 characters, parent paths, a dot, an absolute path, an embedded NUL, control
    // characters and non-ASCII bytes are all refused.
    const std::string rejected[] = {
        "",
        std::string(65, 'a'),
        "../secret",
        "..",
        "a.b",
        "/tmp/x",
        std::string("beep\0../secret", 14),
        "beep\n",
        "beep\t",
        "caf\xc3\xa9",
    };
    for (const std::string& name : rejected) {
        SCOPED_TRACE(testing::PrintToString(name));
        testing::internal::CaptureStdout();
        SoundBase* sound = manager->play_sample(name, 1.0f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // nothing was even tried
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->get_status(), SOUND_STOPPED);
        // A refused name still yields a stopped sound, prints nothing and caches nothing.
        EXPECT_TRUE(manager->samples.empty());
    }
    manager->update(0.016f);
    EXPECT_TRUE(manager->sounds.empty());

    // A FIFO with a plain name is refused by the decoder without blocking.
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->play_sample("pipe", 1.0f)->get_status(), SOUND_STOPPED);
    // pipe passes the name check, and the failure line shows the decoder was asked and refused it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not load data/sounds/pipe.ogg\n");

    // Spaces, dashes, underscores, digits, both letter cases and exactly 64 characters are
    // accepted.
    const std::string accepted[] = {"it is only a game", std::string(64, 'Z'), "a-b_C 9"};
    for (const std::string& name : accepted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_sound_name(name));
        std::filesystem::copy_file("data/sounds/beep.ogg", "data/sounds/" + name + ".ogg");
        EXPECT_EQ(manager->play_sample(name, 1.0f)->get_status(), SOUND_PLAYING);
        // Each accepted name plays and is cached under that same name.
        EXPECT_EQ(manager->samples.count(name), 1u);
    }

    // Music names follow the same rule: nothing opened, nothing playing.
    manager->play_music("../music/theme", 1.0f);
    EXPECT_EQ(manager->music, nullptr);
}

TEST_F(ManagerTest, ListenerFacesAlongTheGivenAngle)
{
    start();
    const struct
    {
        float angle;
        float x, y;
    } cases[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {-90, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        manager->set_listener(glm::vec3(10, 20, 30), c.angle);
        // AL_ORIENTATION holds six floats, the facing vector and then the up vector.
        ALfloat orientation[6] = {};
        alGetListenerfv(AL_ORIENTATION, orientation);
        // x follows sin(angle) and y cos(angle); 1e-5 absorbs results such as cos(90°) not coming
        // out exactly 0.
        EXPECT_NEAR(orientation[0], c.x, 1e-5);
        EXPECT_NEAR(orientation[1], c.y, 1e-5);
        EXPECT_FLOAT_EQ(orientation[2], 0.0f);
        EXPECT_FLOAT_EQ(orientation[3], 0.0f);
        EXPECT_FLOAT_EQ(orientation[4], 0.0f);
        // Facing stays level and up is always +z.
        EXPECT_FLOAT_EQ(orientation[5], 1.0f);
        ALfloat x = 0, y = 0, z = 0;
        alGetListener3f(AL_POSITION, &x, &y, &z);
        // The position is passed through unchanged.
        EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(10, 20, 30));
    }
}

} // namespace
