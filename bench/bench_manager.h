// The client benchmarks' one GameManager: made once per process in the runtime
// directory, with its window, scenes and assets; null when it cannot start.
#pragma once

#include <physfs.h>
#include <unistd.h>

#include "run.h"

inline GameManager* get_bench_manager()
{
    static GameManager* manager = [] {
        if (chdir(BF_GAME_DIR) != 0)
            return static_cast<GameManager*>(nullptr);
        PHYSFS_init(nullptr);
        return new GameManager();
    }();
    return manager;
}
