// Scratch files for the fuzz targets: one private directory per process, in memory where the system offers it.
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::string make_scratch_dir()
{
    // /dev/shm keeps the per-input file writes off the disk.
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/bf-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return buffer.data();
}

struct ScratchDir
{
    std::string path = make_scratch_dir();
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::string& scratch_dir()
{
    static ScratchDir dir;
    return dir.path;
}

bool write_bytes(const std::string& path, const void* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

bool write_bytes(const std::string& path, const std::string& bytes)
{
    return write_bytes(path, bytes.data(), bytes.size());
}
