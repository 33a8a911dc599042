// Data generator entry point: datagen <runtime directory> fills its data/ tree.
#include "datagen.h"

#include <cstdio>
#include <physfs.h>

// Models loaded through the game's model cache are kept until the process ends by design;
// in sanitizer builds the leak check would report them and fail the build step.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <runtime directory>\n", argv[0]);
        return 2;
    }
    std::string game = argv[1];
    for (const char* sub : {"/data/gfx", "/data/maps", "/data/sounds", "/data/music", "/data/fonts"})
        if (!datagen::make_dirs(game + sub)) {
            std::fprintf(stderr, "Could not create %s%s\n", game.c_str(), sub);
            return 1;
        }
    // Models and maps are written and read back (maps load their models) through the
    // game's virtual file system, rooted at the runtime directory as in the server.
    if (!PHYSFS_init(argv[0]) || !PHYSFS_mount(game.c_str(), nullptr, 1)
        || !PHYSFS_setWriteDir(game.c_str())) {
        std::fprintf(stderr, "Could not set up the file system on %s: %s\n", game.c_str(),
            PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return 1;
    }
    bool ok = datagen::generate_models(game);
    ok = datagen::generate_maps(game) && ok;
    ok = datagen::generate_images(game) && ok;
    ok = datagen::generate_sounds(game) && ok;
    ok = datagen::generate_music(game) && ok;
    PHYSFS_deinit();
    return ok ? 0 : 1;
}
