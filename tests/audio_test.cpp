// The audio engine against OpenAL Soft's null backend: streams under the streaming thread, samples, sounds, error reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "audio.h"
#include "audio_files.h"

namespace {

// Every test of this program plays into OpenAL Soft's null backend, chosen
// before the library reads its settings.
class NullBackend : public ::testing::Environment
{
public:
    // The final argument 1 makes setenv replace any value already in the environment, so a driver
    // list set outside the test program cannot select another backend.
    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 1); }
};
// The initializer runs before main, so googletest owns the environment and calls its SetUp before
// any test opens a device.
const auto* const null_backend = ::testing::AddGlobalTestEnvironment(new NullBackend);

// Each test gets its own device, opened in SetUp and closed in TearDown, and a fresh temporary
// directory for its files.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        // open_audio prints a banner to standard output; capturing it keeps it out of the test log
        // and lets SetUp check its prefix.
        testing::internal::CaptureStdout();
        open_audio();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(global_device, nullptr);
        // A device without a context means no backend opened, which points back at the driver
        // setting above.
        ASSERT_NE(global_device->context, nullptr) << "no null backend";
        EXPECT_EQ(out.rfind("Audio initialized: ", 0), 0u) << out;
    }
    void TearDown() override
    {
        // Sounds declared in a test body are already destroyed when TearDown runs, so the device
        // closes after them and the files go last.
        close_audio();
        std::filesystem::remove_all(dir);
    }

    // A mono 8 kHz WAV tone of the given length.
    std::string wav(const std::string& name, double seconds, int rate = 8000)
    {
        WavLayout layout;
        layout.sample_rate = uint32_t(rate);
        // The frame count is seconds times rate: 2.5 s at 8000 Hz gives 20000 samples, 0.6 s gives
        // 4800.
        layout.samples = tone(size_t(seconds * rate), 1, rate);
        std::string file = dir + "/" + name;
        write_file(file, wav_bytes(layout));
        return file;
    }

    // Reads the count from OpenAL itself rather than from the stream's own fields, so it shows
    // what the source really holds.
    static ALint queued(const SoundBase& sound)
    {
        ALint count = 0;
        alGetSourcei(sound.source, AL_BUFFERS_QUEUED, &count);
        return count;
    }

    std::string dir;
};

TEST_F(EngineTest, StreamIsPlayedPausedSeekedAndStoppedWhileTheThreadRefillsIt)
{
    SoundStream stream(wav("long.wav", 8.0));
    EXPECT_EQ(stream.get_status(), SOUND_STOPPED); // made, not yet playing
    stream.play();
    EXPECT_EQ(stream.get_status(), SOUND_PLAYING);
    // Three buffers of one second each are queued at play, here the first three of the file's
    // eight seconds.
    EXPECT_EQ(queued(stream), 3);

    // Past the first buffer: the thread has taken it back and queued it anew.
    stream.set_pitch(4.0f);
    // At pitch 4, 1.5 s of audio plays in under 0.4 s of wall time; the 5 s limit leaves room for
    // a slow machine.
    ASSERT_TRUE(wait_until([&] { return stream.get_playing_offset() > 1.5f; }, 5.0));
    EXPECT_EQ(stream.get_status(), SOUND_PLAYING);

    stream.pause();
    EXPECT_EQ(stream.get_status(), SOUND_PAUSED);
    float paused_at = stream.get_playing_offset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // An unchanged offset after 300 ms shows the paused source does not advance, even though the
    // streaming thread keeps making its passes.
    EXPECT_FLOAT_EQ(stream.get_playing_offset(), paused_at);
    stream.play();
    EXPECT_EQ(stream.get_status(), SOUND_PLAYING);

    stream.set_pitch(1.0f);
    stream.set_playing_offset(5.0f);
    // The 0.5 s tolerance covers audio played between the seek and the read; a seek does not stop
    // a playing stream.
    EXPECT_NEAR(stream.get_playing_offset(), 5.0f, 0.5f);
    EXPECT_EQ(stream.get_status(), SOUND_PLAYING);

    // Main-thread calls racing the streaming thread's passes.
    std::mt19937 random(7);
    // With the seed fixed, the seek targets repeat on every run. Capping them at 6.5 s keeps the
    // stream short of its 8 s end, so each round can require a status other than stopped.
    std::uniform_real_distribution<float> anywhere(0.0f, 6.5f); // well before the end
    // Sixty rounds cycle pause, play, seek and loop; looping goes on at rounds 3, 11, 19 and off
    // at 7, 15, 23.
    for (int i = 0; i < 60; ++i) {
        switch (i % 4) {
        case 0:
            stream.pause();
            break;
        case 1:
            stream.play();
            break;
        case 2:
            stream.set_playing_offset(anywhere(random));
            break;
        default:
            stream.set_loop(i % 8 == 3);
            break;
        }
        // No call in the cycle may end the stream: pause gives paused, never stopped.
        EXPECT_NE(stream.get_status(), SOUND_STOPPED);
        float offset = stream.get_playing_offset();
        EXPECT_GE(offset, 0.0f);
        // The offset must stay within about the 8 s length of the file whatever order the calls
        // came in.
        EXPECT_LE(offset, 8.5f);
        // Every third round waits 40 ms so streaming passes fall between calls; the others wait 3
        // ms to bunch calls together.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 40 : 3));
    }

    stream.stop();
    EXPECT_EQ(stream.get_status(), SOUND_STOPPED);
    // Stopping leaves no buffer on the source.
    EXPECT_EQ(queued(stream), 0);
    // A finished stream is not played again.
    stream.play();
    EXPECT_EQ(stream.get_status(), SOUND_STOPPED);
}

TEST_F(EngineTest, NonLoopingStreamEndsByItselfAndReadsStopped)
{
    // 2.5 s at 8000 Hz is 20000 samples: two full buffers of 8000 and a third of 4000.
    SoundStream stream(wav("short.wav", 2.5));
    stream.play();
    {
        // Holding DeviceLock keeps the streaming thread from changing these fields while they are
        // read.
        DeviceLock guard;
        EXPECT_FALSE(stream.buffer_end[0]);
        EXPECT_FALSE(stream.buffer_end[1]);
        // Only the buffer that reached the end of the file is flagged, and the stream as a whole
        // is marked as ended.
        EXPECT_TRUE(stream.buffer_end[2]);
        EXPECT_TRUE(stream.stream_end);
        EXPECT_EQ(stream.buffers[2]->count, 4000u); // half a second
    }
    stream.set_pitch(4.0f);
    // No stop is called: the rest of the audio plays out at pitch 4 and the stream must reach
    // stopped by itself.
    ASSERT_TRUE(wait_until([&] { return stream.get_status() == SOUND_STOPPED; }, 5.0));
    DeviceLock guard;
    EXPECT_FALSE(stream.playing);
    // The flags are read under the lock again; after its natural end the stream is neither playing
    // nor holding its buffers.
    EXPECT_TRUE(stream.released);
}

TEST_F(EngineTest, LoopingStreamOfWholeSecondsRewindsWithoutQueueingAnEmptyBuffer)
{
    // Exactly two seconds fill two buffers with nothing left over, the case where a loop could
    // queue an empty third buffer.
    SoundStream stream(wav("two.wav", 2.0));
    stream.set_loop(true);
    stream.play();
    // Because looping was set before play, the third buffer is filled by rewinding to the start.
    EXPECT_EQ(queued(stream), 3);
    {
        DeviceLock guard;
        // A looping stream is never marked as ended.
        EXPECT_FALSE(stream.stream_end);
        for (SoundBuffer* buffer : stream.buffers)
            EXPECT_EQ(buffer->count, 8000u); // the third one refilled from the start
    }
    // The offset comes back near 0 after the end of the file is taken back.
    stream.set_pitch(4.0f);
    // The wait tracks the highest offset seen; a reading under 0.5 s after one above 1 s means the
    // playing position went back to the start.
    float highest = 0.0f;
    bool wrapped = wait_until(
        [&] {
            float offset = stream.get_playing_offset();
            highest = std::max(highest, offset);
            return highest > 1.0f && offset < 0.5f;
        },
        6.0);
    // The highest offset tells a stream that never advanced apart from one that advanced but never
    // wrapped.
    EXPECT_TRUE(wrapped) << "highest offset " << highest;
    EXPECT_EQ(stream.get_status(), SOUND_PLAYING);
}

TEST_F(EngineTest, LoopingStreamThatYieldsNothingStopsInsteadOfRefillingForever)
{
    WavLayout empty; // a valid file with a data chunk of 0 bytes
    std::string file = dir + "/empty.wav";
    write_file(file, wav_bytes(empty));
    SoundStream stream(file);
    stream.set_loop(true);
    stream.play(); // must return
    // The empty file decodes no samples, so nothing is queued.
    EXPECT_EQ(queued(stream), 0);
    // The looping stream must reach stopped on its own instead of rewinding over and over.
    EXPECT_TRUE(wait_until([&] { return stream.get_status() == SOUND_STOPPED; }, 2.0));
}

TEST_F(EngineTest, SoundsShareTheirSampleAndOutliveIt)
{
    Sample* sample = new Sample(wav("beep.wav", 1.5));
    ASSERT_NE(sample->buffer, nullptr);
    // Duration comes from the samples that decoded: 12000 at 8000 Hz is 1.5 s.
    EXPECT_FLOAT_EQ(sample->duration, 1.5f);
    Sound* playing = new Sound(sample);
    Sound* idle = new Sound(sample);
    // Each Sound registers with its sample, so the sample's list holds both.
    EXPECT_EQ(sample->sounds.size(), 2u);
    playing->play();
    EXPECT_EQ(playing->get_status(), SOUND_PLAYING);
    EXPECT_EQ(idle->get_status(), SOUND_STOPPED);

    // Deleting the sample first releases every sound registered with it; the sounds still read
    // stopped and can be deleted afterwards.
    delete sample;
    EXPECT_TRUE(playing->released);
    EXPECT_EQ(playing->get_status(), SOUND_STOPPED);
    EXPECT_EQ(idle->get_status(), SOUND_STOPPED);
    delete playing;
    delete idle;
}

TEST_F(EngineTest, SoundEndsWithItsSample)
{
    Sample sample(wav("blip.wav", 0.6));
    Sound sound(&sample);
    sound.play();
    EXPECT_EQ(sound.get_status(), SOUND_PLAYING);
    // Nothing stops it: 0.6 s of audio ends well within the 2 s limit.
    EXPECT_TRUE(wait_until([&] { return sound.get_status() == SOUND_STOPPED; }, 2.0));
    EXPECT_EQ(sound.get_sample_rate(), 8000);
    sound.set_frequency(16000);
    EXPECT_FLOAT_EQ(sound.get_pitch(), 2.0f);
    // Frequency is pitch against the sample's rate: 16000 / 8000 gives pitch 2, and get_frequency
    // reads back 8000 × 2.
    EXPECT_EQ(sound.get_frequency(), 16000);
}

TEST_F(EngineTest, SampleHoldsWhatDecodesNotWhatTheHeaderClaims)
{
    WavLayout layout;
    layout.samples = tone(100, 1, 8000);
    // The header claims a data size far larger than the 100 samples that follow it.
    layout.data_size = 0x7FFFFFF0;
    std::string file = dir + "/liar.wav";
    write_file(file, wav_bytes(layout));
    Sample sample(file);
    ASSERT_NE(sample.buffer, nullptr);
    ALint bytes = 0;
    alGetBufferi(sample.buffer->id, AL_SIZE, &bytes);
    // 100 mono 16-bit samples are 200 bytes, so the buffer holds only what decoded.
    EXPECT_EQ(bytes, 200);
    // 100 / 8000 gives 0.0125 s.
    EXPECT_FLOAT_EQ(sample.duration, 100.0f / 8000.0f);
}

TEST_F(EngineTest, StreamBufferHoldsWhatDecodesNotAClaimedSecond)
{
    // One "second" of this header would be 16 billion samples.
    WavLayout layout;
    layout.channels = 8;
    layout.sample_rate = 2000000000;
    // The data itself is 100 frames of 8 channels, 800 samples in all.
    layout.samples = tone(100, 8, 8000);
    std::string file = dir + "/huge_rate.wav";
    write_file(file, wav_bytes(layout));
    std::unique_ptr<SoundDecoder> decoder(create_decoder(file));
    ASSERT_NE(decoder, nullptr);
    // The buffer is built from the decoder's claimed rate and channels, as a stream would build
    // it.
    SoundBuffer buffer(decoder->sample_rate, decoder->channels, get_format(decoder->channels));
    testing::internal::CaptureStderr(); // OpenAL may refuse the rate
    // read returns false because the file ran out, and count holds the 800 samples that did
    // decode.
    EXPECT_FALSE(buffer.read(decoder.get()));
    EXPECT_EQ(buffer.count, 800u);
    // The capacity stays under 2 × 65536 instead of growing toward one claimed second.
    EXPECT_LE(buffer.capacity, 2u * 65536u);

    // A stream of it gets through its one short buffer and ends.
    SoundStream stream(file);
    stream.play();
    EXPECT_TRUE(wait_until([&] { return stream.get_status() == SOUND_STOPPED; }, 5.0));
    // Ends the capture begun before read; its text is ignored because OpenAL may or may not reject
    // the rate.
    testing::internal::GetCapturedStderr();
}

TEST_F(EngineTest, StreamSeekedButNeverPlayedIsDeletedCleanly)
{
    SoundStream* stream = new SoundStream(wav("seek.wav", 4.0));
    stream->set_playing_offset(1.0f); // queues and starts the source, but does not mark it playing
    // Seeking alone already put three buffers on the source.
    EXPECT_EQ(queued(*stream), 3);
    testing::internal::CaptureStderr();
    delete stream;
    // Deleting must take those buffers off the source before freeing them, or OpenAL would report
    // an error that shows up on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no buffer left in use
}

TEST_F(EngineTest, UndecodableFileGivesSoundsThatPlayNothing)
{
    testing::internal::CaptureStdout();
    Sample sample(dir + "/missing.ogg");
    SoundStream stream(dir + "/missing.ogg");
    std::string out = testing::internal::GetCapturedStdout();
    // Each of the two loaders prints its own failure line to standard output.
    EXPECT_EQ(out, "Could not load " + dir + "/missing.ogg\nCould not load " + dir + "/missing.ogg\n");
    EXPECT_EQ(sample.buffer, nullptr);
    // A failed load leaves no buffer and a zero duration.
    EXPECT_EQ(sample.duration, 0.0f);

    // From here no OpenAL error may be printed: every call on these failed sounds must stay quiet.
    testing::internal::CaptureStderr();
    Sound sound(&sample);
    // A sound made from a sample without a buffer starts out released.
    EXPECT_TRUE(sound.released);
    sound.play();
    stream.play();
    stream.set_playing_offset(1.0f);
    sound.set_volume(0.5f);
    EXPECT_EQ(sound.get_status(), SOUND_STOPPED);
    EXPECT_EQ(stream.get_status(), SOUND_STOPPED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineTest, OpenAlErrorsAreReportedWithFileLineNameAndDescription)
{
    Sample sample(wav("beep.wav", 0.1));
    Sound sound(&sample);
    const struct
    {
        const char* file;
        const char* base;
    } names[] = {{"src/audio.cpp", "audio.cpp"}, {"C:\\game\\src\\audio.cpp", "audio.cpp"},
        {"audio.cpp", "audio.cpp"}, {"a/b\\c/", ""}};
    for (const auto& name : names) {
        SCOPED_TRACE(name.file);
        alSourcef(sound.source, AL_GAIN, -1.0f); // a negative gain is out of range
        testing::internal::CaptureStderr();
        // _al_check takes the pending OpenAL error and prints the name after the last slash or
        // backslash; "a/b\\c/" ends in a separator, so its name is empty.
        _al_check(name.file, 125);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("An internal OpenAL call failed in ") + name.base
                + " (125) : AL_INVALID_VALUE, a numeric argument is out of range\n");
    }
    alSourcei(sound.source, 0x7777, 1); // no such parameter
    testing::internal::CaptureStderr();
    _al_check("x.cpp", 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "An internal OpenAL call failed in x.cpp (9) : AL_INVALID_ENUM, an unacceptable value has been "
        "specified "
        "for an enumerated argument\n");
    testing::internal::CaptureStderr();
    _al_check("x.cpp", 10); // nothing pending
    // Each check consumes the error it reports, so a second check prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineTest, FormatsByChannelCount)
{
    // One and two channels map to the core 16-bit formats.
    EXPECT_EQ(get_format(1), AL_FORMAT_MONO16);
    EXPECT_EQ(get_format(2), AL_FORMAT_STEREO16);
    // The 5.1 format is an extension, so its value is looked up by name at run time.
    EXPECT_EQ(get_format(6), alGetEnumValue("AL_FORMAT_51CHN16"));
    EXPECT_NE(get_format(8), 0);
    EXPECT_EQ(get_format(3), 0);
    // Counts with no format, such as 3 and 9, give 0.
    EXPECT_EQ(get_format(9), 0);
}

TEST_F(EngineTest, ListenerVolume)
{
    Listener::set_volume(0.25f);
    // The listener volume reads back exactly as set.
    EXPECT_FLOAT_EQ(Listener::get_volume(), 0.25f);
}

TEST_F(EngineTest, DeviceClosesWithAStreamStillPlaying)
{
    SoundStream* stream = new SoundStream(wav("long.wav", 4.0));
    stream->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The stream is deleted while it plays and the streaming thread may be refilling it.
    delete stream;
    // A second open keeps the first device; the thread stops on close.
    AudioDevice* first = global_device;
    open_audio();
    EXPECT_EQ(global_device, first);
    ASSERT_NE(global_device->thread, nullptr);
    // The thread stays joinable here; close_audio in TearDown is what stops it.
    EXPECT_TRUE(global_device->thread->joinable());
}

} // namespace
