// File names and saves: the checks that keep names from files and packets
// inside their folders, the file-system error line, and saves that never
// leave a half-written file.
#pragma once

#include <string>

#include <physfs.h>

// True when a model or map name (or a data path built from one) stays inside
// the data tree: not empty, not absolute, no "." or ".." component, no
// backslash, colon or control byte. Names that come from a map file or a
// packet are checked with this before they reach the file system.
bool is_safe_name(const std::string& name);

// A sound name that may travel in chat and PlaySample: 1 to 64 bytes of ASCII
// letters, digits, space, '_' and '-'. The server relays nothing else and the
// client opens nothing else (a name becomes a file path).
bool is_sound_name(const std::string& name);

// "Filesystem error (<path>): <PhysFS error text>" on standard output.
void print_filesystem_error(const char* path);

// Saving through the virtual file system without ever leaving a half-written
// file: open_save_file opens a temporary file next to path in the write
// directory (printing the file-system error line on failure);
// finish_save_file closes it and, when everything was written, renames it
// over path, otherwise deletes it. False when anything failed.
PHYSFS_File* open_save_file(const std::string& path);
bool finish_save_file(PHYSFS_File* fp, const std::string& path, bool written);
