// Fuzz target: data/debug.json as the Debugger reads it, every value kind under a few names.
#include <cstdint>

#include "debug.h"
#include "fuzz_vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = mount_scratch();
    if (!write_bytes(root + "/data/debug.json", data, size))
        return 0;

    // The seeds use these names with numbers, arrays and other kinds.
    Debugger debug;
    for (const char* name : {"a", "b", "speed", "color", "offset", ""}) {
        debug.get_float(name);
        debug.get_color(name);
        debug.get_vec3(name);
    }
    return 0;
}
