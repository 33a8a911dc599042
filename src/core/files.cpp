// File names and saves: name checks, the file-system error line, safe saves.
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "datastream.h"

bool is_safe_name(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    // Splits on '/', including the empty piece after a trailing slash; the loop ends once start
    // passes name.size(). "a/../b" fails at "..", while "a//b" passes because empty pieces are
    // allowed.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    for (char c : name) {
        unsigned char u = (unsigned char)c;
        // Bytes 0x80 and above pass, so UTF-8 names are accepted; only control bytes, DEL,
        // backslash and colon are refused.
        if (u < 0x20 || u == 0x7f || c == '\\' || c == ':')
            return false;
    }
    return true;
}

bool is_sound_name(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
            || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

void print_filesystem_error(const char* path)
{
    const char* error = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    // A null path or a null PhysFS message prints as empty text, so printf never receives a null
    // %s.
    std::printf("Filesystem error (%s): %s\n", path == nullptr ? "" : path, error == nullptr ? "" : error);
    std::fflush(stdout);
}

namespace {

// The write directory's real path for a virtual path (PhysFS drops leading
// slashes the same way).
std::string get_real_write_path(const std::string& path)
{
    const char* dir = PHYSFS_getWriteDir();
    size_t start = path.find_first_not_of('/');
    std::string relative = start == std::string::npos ? std::string() : path.substr(start);
    // With no write directory this gives "/" plus the relative path; finish_save_file checks for
    // that case before renaming.
    return std::string(dir == nullptr ? "" : dir) + "/" + relative;
}

std::string get_temp_path(const std::string& path)
{
    return path + ".tmp";
}

} // namespace

PHYSFS_File* open_save_file(const std::string& path)
{
    // Writing goes to path plus ".tmp", so the real file stays untouched until finish_save_file
    // renames the finished copy over it.
    PHYSFS_File* fp = PHYSFS_openWrite(get_temp_path(path).c_str());
    if (fp == nullptr)
        print_filesystem_error(path.c_str());
    return fp;
}

bool finish_save_file(PHYSFS_File* fp, const std::string& path, bool written)
{
    std::string temp = get_temp_path(path);
    // The file is closed in every case before anything else, because a close can still fail to
    // write buffered data; fp must not be used afterwards.
    bool closed = PHYSFS_close(fp) != 0;
    if (!written || !closed) {
        if (!closed)
            print_filesystem_error(path.c_str());
        PHYSFS_delete(temp.c_str());
        return false;
    }
    // The move uses std::rename on host paths built from the write directory; on failure the C
    // library's error text is printed and the temporary file removed.
    if (PHYSFS_getWriteDir() == nullptr
        || std::rename(get_real_write_path(temp).c_str(), get_real_write_path(path).c_str()) != 0) {
        std::printf("Filesystem error (%s): %s\n", printable(path).c_str(), std::strerror(errno));
        std::fflush(stdout);
        PHYSFS_delete(temp.c_str());
        return false;
    }
    return true;
}
