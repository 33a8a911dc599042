// The editor tests' runtime directory: a copy of the game's own in which
// saves can land without touching the build's data.
#pragma once

#include <filesystem>
#include <string>

// Makes dir afresh: config.txt, the models, images and maps copied (the
// virtual file system does not follow links), the other media linked.
inline std::string make_editor_runtime_dir(const std::string& dir_name)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::absolute(dir_name);
    fs::remove_all(dir);
    fs::create_directories(dir / "data" / "gfx");
    fs::path game = BF_GAME_DIR;
    fs::copy_file(game / "config.txt", dir / "config.txt");
    for (const auto& entry : fs::directory_iterator(game / "data" / "gfx"))
        fs::copy_file(entry.path(), dir / "data" / "gfx" / entry.path().filename());
    fs::copy(game / "data" / "maps", dir / "data" / "maps", fs::copy_options::recursive);
    for (const char* media : {"fonts", "shaders", "sounds", "music"})
        fs::create_directory_symlink(game / "data" / media, dir / "data" / media);
    return dir.string();
}
