// Voxel editor frames (run under xvfb-run): update and draw of the editor in
// its 1024 x 768 window with the start-up model; after a load of a
// 65536 x 65536 x 0 model (a file of 792 bytes, refused: the start-up model
// stays on screen); a cell-less 1024 x 1024 x 0 grid; a solid 2048 x 16 x 16
// model, longer than the editor makes but one the game loads and draws; and
// the largest grids the editor accepts: the largest floor, 4096 x 4096 x 0
// (2^24 columns), and the most cells a file may hold, 1024 x 1024 x 32, all
// walked by the model's drawing every frame.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_manager.h"
#include "raw_model.h"
#include "run.h"
#include "scenes.h"
#include "voxeditor.h"
#include "voxel.h"

namespace {

// A model file of those sizes whose every cell holds value (VOXEL_EMPTY: none).
void write_raw_model(
    const std::string& path, int32_t sx, int32_t sy, int32_t sz, char value = char(VOXEL_EMPTY))
{
    std::string bytes = raw_model_bytes(sx, sy, sz);
    std::fill(bytes.begin() + 24, bytes.end() - 768, value);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The benchmark's models in a directory of its own, seen by the virtual file
// system under data/gfx, so the game's data stays as it is.
bool mount_models()
{
    static const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("bf_editor_bench_" + std::to_string(getpid()));
    static const bool mounted = [] {
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        write_raw_model((dir / "flat_huge.vox").string(), 65536, 65536, 0);
        write_raw_model((dir / "flat_edge.vox").string(), 1024, 1024, 0);
        write_raw_model((dir / "long_solid.vox").string(), 2048, 16, 16, 3);
        write_raw_model((dir / "floor_edge.vox").string(), 4096, 4096, 0);
        write_raw_model((dir / "cells_edge.vox").string(), 1024, 1024, 32);
        return PHYSFS_mount(dir.c_str(), "data/gfx", 0) != 0;
    }();
    return mounted;
}

// The voxel editor made current, in the window size it asks for.
VoxelEditor* open_editor(GameManager* manager)
{
    VoxelEditor* editor = static_cast<VoxelEditor*>(voxel_editor_scene);
    if (manager->scene != editor) {
        manager->set_scene(editor);
        double end = glfwGetTime() + 5.0;
        do
            manager->update();
        while ((manager->window_width != 1024 || manager->window_height != 768) && glfwGetTime() < end);
    }
    return editor;
}

void BM_VoxelEditorFrame(benchmark::State& state)
{
    GameManager* manager = get_bench_manager();
    if (manager == nullptr || !mount_models()) {
        state.SkipWithError("no window or no model directory");
        return;
    }
    VoxelEditor* editor = open_editor(manager);
    const char* names[] = {"building1", "flat_huge", "flat_edge", "long_solid", "floor_edge", "cells_edge"};
    const char* labels[] = {"start-up model", "65536 x 65536 x 0 refused", "1024 x 1024 x 0",
        "2048 x 16 x 16 solid", "4096 x 4096 x 0", "1024 x 1024 x 32"};
    editor->load("building1");
    editor->status = "";
    if (state.range(0) > 0)
        editor->load(names[state.range(0)]);
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        editor->update(dt);
        manager->draw();
        glFinish();
    }
    state.SetLabel(
        std::string(labels[state.range(0)]) + (editor->status.empty() ? "" : ": " + editor->status));
    state.counters["x_size"] = editor->file->x_size;
    state.counters["y_size"] = editor->file->y_size;
    state.counters["z_size"] = editor->file->z_size;
}
BENCHMARK(BM_VoxelEditorFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
