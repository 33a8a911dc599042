// The client benchmarks' one GameManager: made once per process in the runtime
// directory, with its window, scenes and assets; null when it cannot start.
#pragma once

#include <GLFW/glfw3.h>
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

// Makes an editor scene current and waits (5 s at most) for the 1024 x 768
// window it asks for, so that every frame measured is drawn at that size.
template<class Editor, class AnyScene> Editor* open_bench_editor(GameManager* manager, AnyScene* scene)
{
    Editor* editor = static_cast<Editor*>(scene);
    if (manager->scene != editor) {
        manager->set_scene(editor);
        double end = glfwGetTime() + 5.0;
        do
            manager->update();
        while ((manager->window_width != 1024 || manager->window_height != 768) && glfwGetTime() < end);
    }
    return editor;
}
