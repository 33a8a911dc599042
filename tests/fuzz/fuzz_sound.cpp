// Fuzz target: a sound file through its decoder (WAV or Ogg by the build's extension), read whole, sought and read again.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = scratch_dir() + "/sound" BF_FUZZ_EXTENSION;
    if (!write_bytes(path, data, size))
        return 0;

    std::unique_ptr<SoundDecoder> decoder(create_decoder(path));
    if (!decoder)
        return 0;
    // As a stream buffer reads it: fixed chunks until nothing more comes. The
    // stated length is never trusted, so bound the loop by what a file of this
    // size could hold at any compression.
    std::vector<int16_t> chunk(4096);
    size_t total = 0;
    for (int n = 0; n < 4096; n++) {
        size_t got = decoder->read(chunk.data(), chunk.size());
        if (got == 0)
            break;
        if (got > chunk.size())
            __builtin_trap();
        total += got;
    }
    decoder->read(chunk.data(), 0);
    decoder->read(nullptr, 16);
    // Seeking as the streams do: back to the start, into the file, likely past its end.
    for (double seconds : {0.0, 0.5, 3.0}) {
        decoder->seek(seconds);
        decoder->read(chunk.data(), chunk.size());
    }
    (void)total;
    return 0;
}
