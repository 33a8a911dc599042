// Fuzz target: the client's config.txt through the INI parser and ConfigFile, and key names through convert_key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "configfile.h"
#include "fuzz_files.h"

namespace {

struct Counts
{
    int entries = 0;
};

int count_entry(void* user, const std::string& section, const std::string&, const std::string&)
{
    // The parser keeps the current section to 49 characters (an entry name
    // is passed whole; only a continuation line gets the shortened one).
    if (section.size() > 49) {
        std::fprintf(stderr, "fuzz check failed: over-long section\n");
        std::abort();
    }
    static_cast<Counts*>(user)->entries++;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool keymap = (initialize_keymap(), true);
    (void)keymap;
    std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream stream(text);
    Counts counts;
    ini_parse_stream(stream, count_entry, &counts);

    // The whole file as the client reads it at start-up.
    std::string path = scratch_dir() + "/config.txt";
    if (!write_bytes(path, text))
        return 0;
    ConfigFile config(path);
    for (const auto& binding : config.bindings)
        config.get_binding(binding.first);
    config.get_binding(-1);

    // Every line's first word as a key name.
    std::istringstream words(text);
    std::string word;
    for (int n = 0; n < 64 && words >> word; n++)
        convert_key(word, -1);
    return 0;
}
