// Test fixture for model and map tests: a fresh temporary directory mounted as
// the virtual file system's root and write directory, as the server mounts ".".
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <physfs.h>

#include "read_file.h"

class ModelFsTest : public ::testing::Test
{
protected:
    std::string root;

    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/bf_model_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A failed ASSERT returns from SetUp at once, so the later mounts and directories are not
        // made and the test body does not run.
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        // Mounted at the virtual root (null mount point); the final 1 appends it to the search
        // path.
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 1), 0);
        ASSERT_NE(PHYSFS_setWriteDir(root.c_str()), 0);
        make_dir("data");
        make_dir("data/gfx");
        make_dir("data/maps");
    }

    void TearDown() override
    {
        // The virtual file system is shut down before its directory is deleted.
        PHYSFS_deinit();
        std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << root;
    }

    std::string real(const std::string& path) const { return root + "/" + path; }

    // The mkdir result is ignored, so an existing directory is not an error; the parent must
    // already exist.
    void make_dir(const std::string& path) { ::mkdir(real(path).c_str(), 0755); }

    void write_file(const std::string& path, const std::string& bytes)
    {
        // Written straight to disk, not through PhysFS; a missing parent directory makes the write
        // fail silently.
        std::ofstream out(real(path), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::string read_file(const std::string& path) const { return ::read_file(real(path)); }

    bool exists(const std::string& path) const
    {
        struct stat st;
        return ::stat(real(path).c_str(), &st) == 0;
    }

    static std::string read_source_file(const std::string& path)
    {
        // BF_TEST_SOURCE_DIR must be defined at compile time; the path is relative to it, not to
        // the temporary root.
        return ::read_file(std::string(BF_TEST_SOURCE_DIR) + "/" + path);
    }
};
