// Sound files for the audio tests: WAV bytes built by hand, short Ogg Vorbis tones encoded with libvorbisenc.
#include "audio_files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <vorbis/vorbisenc.h>

// Appends the low 16 bits as two bytes, low byte first, as RIFF stores its integers; higher bits
// are dropped.
static void put_u16(std::string& out, uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

// Low half first, so 0x12345678 is written as 78 56 34 12.
static void put_u32(std::string& out, uint32_t value)
{
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// Builds the fmt and data chunks apart, then orders them from the layout's flags; the extra chunk
// always follows fmt, and data comes either first or last.
std::string wav_bytes(const WavLayout& layout)
{
    std::string fmt = "fmt ";
    put_u32(fmt, layout.fmt_size);
    put_u16(fmt, layout.tag);
    put_u16(fmt, layout.channels);
    put_u32(fmt, layout.sample_rate);
    // A zero block_align falls back to two bytes per channel; the byte rate is rate times align,
    // 16000 for the default mono 8000 Hz.
    uint32_t align = layout.block_align ? layout.block_align : layout.channels * 2;
    put_u32(fmt, layout.sample_rate * align);
    put_u16(fmt, align);
    put_u16(fmt, layout.bits);
    // Pads beyond the 16 bytes of fields with zeros, so 18 adds two; a fmt_size under 16 states
    // that size but still writes all 16 bytes.
    for (uint32_t i = 16; i < layout.fmt_size; ++i)
        fmt += '\0';

    std::string data = "data";
    // Two bytes per sample whatever bits says; a given data_size only changes the stated size, so
    // 100 with 10 samples states 100 but appends 20 bytes.
    uint32_t real_size = uint32_t(layout.samples.size() * 2);
    put_u32(data, layout.data_size >= 0 ? uint32_t(layout.data_size) : real_size);
    // The int16 samples go in as raw memory, in the host's byte order.
    data.append(reinterpret_cast<const char*>(layout.samples.data()), real_size);

    std::string body = "WAVE";
    if (layout.data_before_fmt && layout.has_data)
        body += data;
    if (layout.has_fmt)
        body += fmt;
    body += layout.chunk_before_data;
    if (!layout.data_before_fmt && layout.has_data)
        body += data;
    std::string out = "RIFF";
    // The RIFF size counts the body from "WAVE" on, not the 8 bytes of "RIFF" and the size itself.
    put_u32(out, uint32_t(body.size()));
    return out + body;
}

std::vector<int16_t> tone(size_t frames, int channels, int sample_rate)
{
    std::vector<int16_t> out;
    out.reserve(frames * size_t(channels));
    // Interleaved frame by frame (index f * channels + c), amplitude 12000, channel c at 440 * (c
    // + 1) Hz.
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.push_back(
                int16_t(12000.0 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * double(f) / sample_rate)));
    return out;
}

void write_file(const std::string& path, const std::string& bytes)
{
    // A failed open or write is not reported.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool write_ogg(const std::string& path, size_t frames, int channels, int sample_rate)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    // VBR at quality 0.1; on failure only info has been set up, so only it is cleared.
    if (vorbis_encode_init_vbr(&info, channels, sample_rate, 0.1f) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_page page;
    ogg_packet packet;

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // The headers are flushed onto pages of their own before any audio goes in.
    while (ogg_stream_flush(&stream, &page)) {
        out.write(reinterpret_cast<char*>(page.header), page.header_len);
        out.write(reinterpret_cast<char*>(page.body), page.body_len);
    }

    std::vector<int16_t> pcm = tone(frames, channels, sample_rate);
    const size_t step = 1024;
    bool end = false;
    size_t done = 0;
    while (!end) {
        // At most 1024 frames a round; 2500 frames go as 1024, 1024, 452, then n is 0 and writing
        // 0 marks the end of input.
        size_t n = std::min(step, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** input = vorbis_analysis_buffer(&dsp, int(n));
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    input[c][f] = pcm[(done + f) * size_t(channels) + size_t(c)] / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        // Drains blocks into packets and packets into pages; a page flagged end of stream ends the
        // loop.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    out.write(reinterpret_cast<char*>(page.header), page.header_len);
                    out.write(reinterpret_cast<char*>(page.body), page.body_len);
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
        // After end of input with no end-of-stream page yet, the rest is flushed and the loop ends
        // anyway.
        if (n == 0 && !end) {
            // Everything is written once the last page is out.
            while (ogg_stream_flush(&stream, &page)) {
                out.write(reinterpret_cast<char*>(page.header), page.header_len);
                out.write(reinterpret_cast<char*>(page.body), page.body_len);
            }
            end = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // False if any write to the stream failed.
    return bool(out);
}

std::string make_temp_dir()
{
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the six X's in a writable,
    // null-terminated copy, and failure gives an empty string.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bf_audio_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return "";
    return buffer.data();
}
