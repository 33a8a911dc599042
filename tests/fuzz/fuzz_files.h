// Scratch files for the fuzz targets: one private directory per process, in memory where the system offers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The process's scratch directory (made on first use, removed at exit).
const std::string& scratch_dir();

// Replaces the file at path with exactly these bytes; false when it cannot.
bool write_bytes(const std::string& path, const void* data, size_t size);
bool write_bytes(const std::string& path, const std::string& bytes);
