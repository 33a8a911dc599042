// The virtual file system for the fuzz targets: the scratch directory as both search root and write directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <physfs.h>

#include "fuzz_files.h"

// Mounts the scratch directory once, so "data/..." paths name files under
// <scratch>/data; returns the scratch directory.
inline const std::string& mount_scratch()
{
    static bool mounted = false;
    const std::string& root = scratch_dir();
    if (!mounted) {
        std::filesystem::create_directories(root + "/data/gfx");
        std::filesystem::create_directories(root + "/data/maps");
        if (PHYSFS_init(nullptr) == 0 || PHYSFS_mount(root.c_str(), nullptr, 1) == 0
            || PHYSFS_setWriteDir(root.c_str()) == 0) {
            std::fprintf(stderr, "cannot set up the virtual file system in %s\n", root.c_str());
            std::abort();
        }
        mounted = true;
    }
    return root;
}

#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
