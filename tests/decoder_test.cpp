// Sound file decoders: WAV and Ogg Vorbis files made here, good, truncated and malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "audio.h"
#include "audio_files.h"

namespace {

// Each test gets a fresh directory from make_temp_dir, and TearDown removes it recursively, so
// file names may repeat across tests.
class DecoderTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) { return dir + "/" + name; }

    // Decodes everything the decoder gives, in reads of the given size.
    static std::vector<int16_t> read_all(SoundDecoder* decoder, size_t chunk)
    {
        std::vector<int16_t> out;
        std::vector<int16_t> buffer(chunk);
        for (;;) {
            // Reading stops at the first zero result. The EXPECT_LE check ensures a decoder never
            // reports more samples than were asked for.
            size_t got = decoder->read(buffer.data(), chunk);
            EXPECT_LE(got, chunk);
            if (got == 0)
                return out;
            // Only the first got samples are copied; the rest of the buffer may hold stale data
            // from an earlier read.
            out.insert(out.end(), buffer.begin(), buffer.begin() + long(got));
        }
    }

    std::string dir;
};

// One well-formed WAV case: a trace label, the file name to write, and the layout that wav_bytes
// turns into bytes and the decoder must reproduce.
struct GoodWav
{
    const char* what;
    const char* file_name;
    WavLayout layout;
};

TEST_F(DecoderTest, WavFilesDecodeToTheirSamples)
{
    WavLayout mono;
    mono.samples = tone(800, 1, 8000);
    WavLayout stereo = mono;
    stereo.channels = 2;
    stereo.sample_rate = 22050;
    stereo.samples = tone(700, 2, 22050);
    WavLayout float_tag = mono;
    // A tag of 3 is still accepted, and the samples come back as the same 16-bit integers that
    // were written.
    float_tag.tag = 3;
    WavLayout long_fmt = stereo;
    long_fmt.fmt_size = 18;
    WavLayout list_first = mono;
    list_first.chunk_before_data = std::string("LIST\x05\0\0\0abcde", 13); // odd size, no pad byte
    WavLayout odd_unknown = stereo;
    // Like the LIST case, the unknown chunk has an odd size and no pad byte, so the decoder must
    // skip exactly 3 bytes to find the data.
    odd_unknown.chunk_before_data = std::string("junk\x03\0\0\0xyz", 11);

    const GoodWav cases[] = {
        {"mono, tag 1", "mono.wav", mono},
        {"stereo", "stereo.wav", stereo},
        {"tag 3 read as 16-bit integers", "float.wav", float_tag},
        {"18-byte fmt chunk", "long.wav", long_fmt},
        {"LIST chunk before the data", "list.wav", list_first},
        {"unknown chunk before the data", "junk.wav", odd_unknown},
        {"upper-case extension", "upper.WAV", mono},
        {"no extension at all", "noextension", stereo},
    };
    for (const GoodWav& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path(c.file_name), wav_bytes(c.layout));
        // The decoder is chosen from the file name. Upper-case ".WAV" and a name with no extension
        // both give a WavDecoder here.
        std::unique_ptr<SoundDecoder> decoder(create_decoder(path(c.file_name)));
        ASSERT_NE(decoder, nullptr);
        EXPECT_NE(dynamic_cast<WavDecoder*>(decoder.get()), nullptr);
        EXPECT_EQ(decoder->channels, int(c.layout.channels));
        EXPECT_EQ(decoder->sample_rate, int(c.layout.sample_rate));
        // total_samples counts samples over all channels, which is frames times channels.
        EXPECT_EQ(decoder->total_samples, c.layout.samples.size());
        // Reads of 333 samples never line up with the data's end, so the last read is a short one.
        EXPECT_EQ(read_all(decoder.get(), 333), c.layout.samples);
        // Rewinding gives the same data again.
        decoder->seek(0.0);
        EXPECT_EQ(read_all(decoder.get(), 4096), c.layout.samples);
    }
}

TEST_F(DecoderTest, WavReadsStopAtTheEndOfTheData)
{
    WavLayout layout;
    layout.channels = 2;
    layout.samples = tone(250, 2, 8000); // 1000 bytes, block align 4
    write_file(path("a.wav"), wav_bytes(layout));
    std::unique_ptr<SoundDecoder> decoder(create_decoder(path("a.wav")));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->total_samples, 500u);
    std::vector<int16_t> buffer(300);
    EXPECT_EQ(decoder->read(buffer.data(), 300), 300u);
    // Of the 500 samples, 300 come back first, then the remaining 200, then 0 once the data is
    // used up.
    EXPECT_EQ(decoder->read(buffer.data(), 300), 200u);
    EXPECT_EQ(decoder->read(buffer.data(), 300), 0u);
    // An odd request never splits a frame.
    decoder->seek(0.0);
    // With 2 channels a 3-sample request rounds down to one whole frame, which is 2 samples.
    EXPECT_EQ(decoder->read(buffer.data(), 3), 2u);
}

TEST_F(DecoderTest, WavThatClaimsMoreDataThanItHoldsGivesWhatIsThere)
{
    WavLayout layout;
    layout.samples = tone(100, 1, 8000);
    // The header claims far more data than was written. The expected samples show reads stop at
    // the real end of the file.
    layout.data_size = 0x7FFFFFF0;
    write_file(path("short.wav"), wav_bytes(layout));
    std::unique_ptr<SoundDecoder> decoder(create_decoder(path("short.wav")));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(read_all(decoder.get(), 64), layout.samples);
    // A seek past the data keeps the decoder empty rather than wrapping around.
    decoder->seek(1e9);
    std::vector<int16_t> buffer(16);
    EXPECT_EQ(decoder->read(buffer.data(), 16), 0u);
}

TEST_F(DecoderTest, OggFilesDecode)
{
    // frames counts per channel, so the expected sample total is frames times channels (30000 x 2
    // = 60000 for the stereo case).
    struct Case
    {
        const char* file_name;
        int channels;
        int rate;
        size_t frames;
    } cases[] = {
        {"mono.ogg", 1, 22050, 11025},
        {"stereo.OGG", 2, 44100, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        // write_ogg returns false when encoding fails, and ASSERT stops the case before decoding
        // an absent file.
        ASSERT_TRUE(write_ogg(path(c.file_name), c.frames, c.channels, c.rate));
        std::unique_ptr<SoundDecoder> decoder(create_decoder(path(c.file_name)));
        ASSERT_NE(decoder, nullptr);
        EXPECT_NE(dynamic_cast<OggDecoder*>(decoder.get()), nullptr);
        EXPECT_EQ(decoder->channels, c.channels);
        EXPECT_EQ(decoder->sample_rate, c.rate);
        EXPECT_EQ(decoder->total_samples, c.frames * size_t(c.channels));
        std::vector<int16_t> samples = read_all(decoder.get(), 1001);
        EXPECT_EQ(samples.size(), c.frames * size_t(c.channels));
        double energy = 0;
        for (int16_t s : samples)
            energy += double(s) * s;
        // A mean square above 1e6 means an RMS above 1000, far above the near-zero values a silent
        // decode would give.
        EXPECT_GT(energy / double(samples.size()), 1e6) << "the tone came out silent";
        decoder->seek(0.0);
        EXPECT_EQ(read_all(decoder.get(), 4096).size(), samples.size());
    }
}

TEST_F(DecoderTest, TruncatedOggEndsEarlyWithoutReadingPastTheData)
{
    ASSERT_TRUE(write_ogg(path("full.ogg"), 44100, 2, 44100));
    std::string bytes = read_file(path("full.ogg"));
    // Three cuts: half the file, then 200 and 10 bytes, which leave little or nothing beyond the
    // first headers.
    for (size_t keep : {bytes.size() / 2, size_t(200), size_t(10)}) {
        SCOPED_TRACE(keep);
        write_file(path("cut.ogg"), bytes.substr(0, keep));
        testing::internal::CaptureStdout();
        std::unique_ptr<SoundDecoder> decoder(create_decoder(path("cut.ogg")));
        std::string out = testing::internal::GetCapturedStdout();
        // A cut file may be refused outright; then the only output must be the "Could not load"
        // line.
        if (!decoder) {
            EXPECT_EQ(out, "Could not load " + path("cut.ogg") + "\n");
            continue;
        }
        // A decoder that opens must still yield fewer than the 44100 x 2 = 88200 samples the full
        // file holds.
        EXPECT_LT(read_all(decoder.get(), 4096).size(), 44100u * 2);
    }
}

// One file that create_decoder must refuse, with the exact line expected on standard error.
struct BadFile
{
    const char* what;
    const char* file_name;
    std::string bytes;         // written unless the case sets up the path itself
    const char* stderr_prefix; // followed by the path; null = nothing on standard error
};

TEST_F(DecoderTest, MalformedFilesPrintTheReasonAndGiveNothing)
{
    WavLayout base;
    base.samples = tone(100, 1, 8000);
    // Copies base, applies the change to the copy, and encodes it, so each case differs from the
    // good file in one field only.
    auto wav = [&](auto change) {
        WavLayout layout = base;
        change(layout);
        return wav_bytes(layout);
    };
    std::string good = wav_bytes(base);

    const BadFile cases[] = {
        {"not RIFF", "a.wav", "RIFX" + good.substr(4), "Invalid header: "},
        {"not WAVE", "b.wav", good.substr(0, 8) + "AVI " + good.substr(12), "Invalid header: "},
        {"shorter than a header", "c.wav", "RIFF\0\0", "Invalid header: "},
        {"empty file", "d.wav", "", "Invalid header: "},
        {"format tag 2", "e.wav", wav([](WavLayout& s) { s.tag = 2; }), "Invalid type: "},
        {"8-bit samples", "f.wav", wav([](WavLayout& s) { s.bits = 8; }), "Invalid sample size: "},
        // Only the low 16 bits are written, so the file states a block align of 0.
        {"block align 0", "g.wav", wav([](WavLayout& s) { s.block_align = 0xFFFF0000; }),
            "Invalid blockalign: "},
        {"no channels", "h.wav", wav([](WavLayout& s) {
             s.channels = 0;
             s.block_align = 2;
         }),
            "Invalid format: "},
        {"sample rate 0", "i.wav", wav([](WavLayout& s) { s.sample_rate = 0; }), "Invalid format: "},
        {"cut inside the fmt chunk", "j.wav", good.substr(0, 24), "Invalid blockalign: "},
        {"cut right after the format tag", "k.wav", good.substr(0, 22), "Invalid blockalign: "},
        {"no data chunk", "l.wav", wav([](WavLayout& s) { s.has_data = false; }), nullptr},
        {"no fmt chunk", "m.wav", wav([](WavLayout& s) { s.has_fmt = false; }), nullptr},
        {"data before fmt", "n.wav", wav([](WavLayout& s) { s.data_before_fmt = true; }), nullptr},
        {"fmt shorter than 16 bytes", "o.wav", wav([](WavLayout& s) { s.fmt_size = 14; }), nullptr},
        {"missing wav", "missing.wav", "", "Invalid file: "},
        {"missing ogg", "missing.ogg", "", nullptr},
        {"garbage ogg", "garbage.ogg", std::string(5000, 'x'), nullptr},
        {"wav bytes named ogg", "wrong.ogg", good, nullptr},
        {"directory", "dir.wav", "", "Invalid file: "},
        {"FIFO (must not block)", "fifo.wav", "", "Invalid file: "},
        {"FIFO named ogg", "fifo.ogg", "", nullptr},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path(c.file_name);
        std::string what = c.what;
        // Setup is chosen by the text of what: "directory", a "FIFO" prefix or a "missing" prefix.
        // Renaming a case changes how its path is prepared.
        if (what == "directory")
            std::filesystem::create_directory(file);
        else if (what.rfind("FIFO", 0) == 0)
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else if (what.rfind("missing", 0) != 0)
            write_file(file, c.bytes);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        SoundDecoder* decoder = create_decoder(file);
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(decoder, nullptr);
        // create_decoder is expected to return null here, and deleting a null pointer does
        // nothing.
        delete decoder;
        // The expected message is the prefix followed directly by the full path and a newline.
        EXPECT_EQ(err, c.stderr_prefix ? c.stderr_prefix + file + "\n" : "");
        EXPECT_EQ(out, "Could not load " + file + "\n");
    }
}

TEST_F(DecoderTest, UnknownExtensionHasNoDecoder)
{
    // The content does not matter, because the choice is made on the ".mp3" name before any byte
    // is read.
    write_file(path("song.mp3"), "ID3");
    testing::internal::CaptureStdout();
    EXPECT_EQ(create_decoder(path("song.mp3")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No decoder available for " + path("song.mp3") + "\n");
}

} // namespace
