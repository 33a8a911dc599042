// Ogg Vorbis output of the data generator (libvorbisenc).
#include "ogg.h"

#include <algorithm>
#include <cstdio>
#include <vorbis/vorbisenc.h>

namespace datagen {

namespace {

// Moves every page the stream can give into the file, returning false on the first short write.
// With flush set it also forces out a partly filled page; without it only full pages come out, so
// packets may stay queued until a later call.
bool write_pages(FILE* f, ogg_stream_state& os, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        if (std::fwrite(page.header, 1, page.header_len, f) != (size_t)page.header_len
            || std::fwrite(page.body, 1, page.body_len, f) != (size_t)page.body_len)
            return false;
    }
    return true;
}

} // namespace

bool write_ogg(const std::string& path, const std::vector<float>& samples, int channels, int rate,
    float quality, int serial)
{
    // Every exit after this point clears vi, and the encoder state built below is torn down in
    // reverse order of setup at the end.
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        std::printf("Could not set up the Vorbis encoder for %s\n", path.c_str());
        vorbis_info_clear(&vi);
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::printf("Could not write %s\n", path.c_str());
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "Brackenfall data generator");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comment, &header_code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comment);
    ogg_stream_packetin(&os, &header_code);
    // The three header packets are flushed at once so that the audio data starts on a new page, as
    // Ogg Vorbis requires.
    bool ok = write_pages(f, os, true);

    const size_t frames = samples.size() / channels;
    const size_t chunk = 4096;
    size_t pos = 0;
    bool done = false;
    while (ok && !done) {
        // pos only grows by n, which is never more than frames - pos, so this subtraction never
        // wraps. With no samples the first pass goes straight to the end-of-stream branch.
        size_t n = std::min(chunk, frames - pos);
        if (n == 0) {
            // Writing zero frames tells the encoder to emit its last blocks and mark the final
            // packet as the end of stream.
            vorbis_analysis_wrote(&vd, 0); // end of stream
            done = true;
        } else {
            // The encoder takes planar per-channel buffers, so the interleaved input is split
            // here, one frame at a time.
            float** buffer = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < channels; c++)
                    buffer[c][i] = std::clamp(samples[(pos + i) * channels + c], -1.0f, 1.0f);
            vorbis_analysis_wrote(&vd, (int)n);
            pos += n;
        }
        // All blocks the encoder has ready are drained after each chunk, so its buffered input
        // stays bounded.
        while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                ok = ok && write_pages(f, os, false);
            }
        }
    }
    // Forces out the last partial page, which holds the end-of-stream packet.
    ok = ok && write_pages(f, os, true);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose runs even after a failed write, and its own failure also counts, since buffered data
    // is written out at close.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::printf("Could not write %s\n", path.c_str());
    return ok;
}

} // namespace datagen
