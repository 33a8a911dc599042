// Voxel editor frames (run under xvfb-run): update and draw of the editor in
// its 1024 x 768 window with the start-up model; after a load of a
// 65536 x 65536 x 0 model (a file of 792 bytes, refused: the start-up model
// stays on screen); a cell-less 1024 x 1024 x 0 grid; a solid 2048 x 16 x 16
// model, longer than the editor makes but one the game loads and draws; and
// the largest grids the editor accepts: the largest floor, 4096 x 4096 x 0
// (2^24 columns), and the most cells a file may hold, 1024 x 1024 x 32; and
// the solid models of those limits: 512 x 512 x 128, 4096 x 4096 x 1 and
// 1 x 1 x 33,554,432 of one colour, and 1024 x 1024 x 32 whose neighbouring
// cells all differ in colour, and 1024 x 1024 x 32 whose cells alternate
// solid and empty; the solid and alternating ones also zoomed out. Map editor frames and clicks over 100 props of a
// 1024 x 1024 x 32 model with one solid cell, the last or the first.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>
#include <physfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <time.h>

#include "bench_manager.h"
#include "mapeditor.h"
#include "raw_model.h"
#include "run.h"
#include "scenes.h"
#include "screen_png.h"
#include "voxeditor.h"
#include "voxel.h"

namespace {

// Processor time of the whole process, every thread: the editor's and the
// rasteriser's alike.
double process_cpu_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A model file of those sizes whose every cell holds value (VOXEL_EMPTY: none).
void write_raw_model(
    const std::string& path, int32_t sx, int32_t sy, int32_t sz, char value = char(VOXEL_EMPTY))
{
    std::string bytes = raw_model_bytes(sx, sy, sz);
    std::fill(bytes.begin() + 24, bytes.end() - 768, value);
    std::ofstream(path, std::ios::binary) << bytes;
}

// 1024 x 1024 x 32 in palette entries 1 to 8 of distinct colours, where
// (x + 2y + 4z) mod 8 never repeats along an axis, so that no two neighbours
// share a colour. Every cell is solid, or with `alternating` only those where
// x + y + z is even: then every face of every solid cell shows.
void write_patterned_model(const std::string& path, bool alternating)
{
    const int32_t sx = 1024, sy = 1024, sz = 32;
    std::string bytes = raw_model_bytes(sx, sy, sz);
    size_t i = 24;
    for (int32_t x = 0; x < sx; x++)
        for (int32_t y = 0; y < sy; y++)
            for (int32_t z = 0; z < sz; z++) {
                bool solid = !alternating || (x + y + z) % 2 == 0;
                bytes[i++] = solid ? char(1 + (x + 2 * y + 4 * z) % 8) : char(VOXEL_EMPTY);
            }
    for (int c = 1; c <= 8; c++) {
        size_t p = bytes.size() - 768 + size_t(3 * c);
        bytes[p] = char(30 * c);
        bytes[p + 1] = char(255 - 25 * c);
        bytes[p + 2] = char((70 * c) % 256);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// 1024 x 1024 x 32, empty but for one cell: the last in cell order, or the first.
void write_one_cell_model(const std::string& path, bool last)
{
    std::string bytes = raw_model_bytes(1024, 1024, 32);
    bytes[last ? bytes.size() - 769 : 24] = char(3);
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
        write_raw_model((dir / "solid_block.vox").string(), 512, 512, 128, 3);
        write_raw_model((dir / "solid_floor.vox").string(), 4096, 4096, 1, 3);
        write_raw_model((dir / "solid_column.vox").string(), 1, 1, 33554432, 3);
        write_patterned_model((dir / "mixed_cells.vox").string(), false);
        write_patterned_model((dir / "alternating.vox").string(), true);
        write_one_cell_model((dir / "one_last.vox").string(), true);
        write_one_cell_model((dir / "one_first.vox").string(), false);
        return PHYSFS_mount(dir.c_str(), "data/gfx", 0) != 0;
    }();
    return mounted;
}

// The voxel editor made current, in the window size it asks for.
VoxelEditor* open_editor(GameManager* manager)
{
    return open_bench_editor<VoxelEditor>(manager, voxel_editor_scene);
}

// The voxel editor's rows: a model and its camera: the start camera, zoomed
// out to 0.1 with the model's corner at the window's centre, or a view
// centred on the model at a zoom and angles of its own.
struct VoxelFrameRow
{
    const char* name;
    const char* label;
    bool zoomed_out;
    float zoom = 0.0f; // above 0: the centred view
    float pitch = 0.0f, yaw = 0.0f;
    const char* screenshot = nullptr;
};

const VoxelFrameRow voxel_frame_rows[] = {{"building1", "start-up model", false},
    {"flat_huge", "65536 x 65536 x 0 refused", false}, {"flat_edge", "1024 x 1024 x 0", false},
    {"long_solid", "2048 x 16 x 16 solid", false}, {"floor_edge", "4096 x 4096 x 0", false},
    {"cells_edge", "1024 x 1024 x 32", false}, {"solid_block", "512 x 512 x 128 solid", false},
    {"solid_floor", "4096 x 4096 x 1 solid", false}, {"solid_column", "1 x 1 x 33554432 solid", false},
    {"mixed_cells", "1024 x 1024 x 32 neighbours all differ", false},
    {"solid_block", "512 x 512 x 128 solid, zoomed out to 0.1", true},
    {"solid_floor", "4096 x 4096 x 1 solid, zoomed out to 0.1", true},
    {"mixed_cells", "1024 x 1024 x 32 neighbours all differ, zoomed out to 0.1", true},
    {"solid_column", "1 x 1 x 33554432 solid, zoomed out to 0.1", true},
    {"alternating", "1024 x 1024 x 32 alternating solid and empty", false},
    {"alternating", "1024 x 1024 x 32 alternating solid and empty, zoomed out to 0.1", true},
    {"solid_floor", "4096 x 4096 x 1 solid, from above, centred, zoom 0.1", false, 0.1f, -58.0f, 0.0f,
        "bench_voxeditor_plane_zoom0.1"},
    {"solid_floor", "4096 x 4096 x 1 solid, from above, filling the window, zoom 0.75", false, 0.75f, -58.0f,
        0.0f, "bench_voxeditor_plane_zoom0.75"},
    {"solid_block", "512 x 512 x 128 solid, centred, zoom 0.1", false, 0.1f, -58.0f, -143.0f,
        "bench_voxeditor_block_zoom0.1"},
    {"solid_block", "512 x 512 x 128 solid, centred, zoom 0.75", false, 0.75f, -58.0f, -143.0f,
        "bench_voxeditor_block_zoom0.75"},
    {"alternating", "1024 x 1024 x 32 alternating, centred, zoom 0.1", false, 0.1f, -58.0f, -143.0f,
        "bench_voxeditor_alternating_zoom0.1"},
    {"alternating", "1024 x 1024 x 32 alternating, filling the window, zoom 0.75", false, 0.75f, -58.0f,
        -143.0f, "bench_voxeditor_alternating_zoom0.75"}};

// Pan that puts the centre of the model's box at the window's centre (the
// editor's view origin) under the given zoom and angles.
glm::vec3 centring_pan(const VoxelFile& file, float zoom, float pitch, float yaw)
{
    glm::mat4 m = glm::scale(glm::mat4(1.0f), glm::vec3(zoom));
    m = glm::rotate(m, glm::radians(pitch), glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, glm::radians(yaw), glm::vec3(0.0f, 0.0f, 1.0f));
    glm::vec4 centre = m * glm::vec4((file.min + file.max) * 0.5f, 1.0f);
    return glm::vec3(-centre.x, -centre.y, 0.0f);
}

void BM_VoxelEditorFrame(benchmark::State& state)
{
    GameManager* manager = get_bench_manager();
    if (manager == nullptr || !mount_models()) {
        state.SkipWithError("no window or no model directory");
        return;
    }
    VoxelEditor* editor = open_editor(manager);
    const VoxelFrameRow& row = voxel_frame_rows[state.range(0)];
    editor->load("building1");
    editor->status = "";
    if (state.range(0) > 0)
        editor->load(row.name);
    // The start camera, or zoomed out as far as the wheel goes with the
    // model's corner at the window's centre: (nearly) every cell in view.
    const float start_zoom = editor->zoom, start_pitch = editor->pitch, start_yaw = editor->yaw;
    const glm::vec3 start_pan = editor->pan;
    if (row.zoomed_out) {
        editor->zoom = 0.1f;
        editor->pan = glm::vec3(0.0f);
    }
    if (row.zoom > 0.0f) {
        editor->zoom = row.zoom;
        editor->pitch = row.pitch;
        editor->yaw = row.yaw;
        editor->pan = centring_pan(*editor->file, row.zoom, row.pitch, row.yaw);
    }
    const float dt = 1.0f / 60.0f;
    // The first frame of a model builds the levels it draws from: left out of
    // the rows of the centred views, which time the frames that follow.
    if (row.zoom > 0.0f) {
        editor->update(dt);
        manager->draw();
        glFinish();
    }
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        editor->update(dt);
        manager->draw();
        glFinish();
    }
    // The frames' work on every core, rasteriser threads included: unlike
    // wall time, it does not grow while other programs hold the cores.
    state.counters["process_cpu_ms"]
        = benchmark::Counter((process_cpu_seconds() - cpu_start) * 1000.0 / double(state.iterations()));
    if (row.screenshot != nullptr)
        save_screen_png(row.screenshot, read_back_buffer_rgb(1024, 768).data(), 1024, 768);
    editor->zoom = start_zoom;
    editor->pitch = start_pitch;
    editor->yaw = start_yaw;
    editor->pan = start_pan;
    state.SetLabel(std::string(row.label) + (editor->status.empty() ? "" : ": " + editor->status));
    state.counters["x_size"] = editor->file->x_size;
    state.counters["y_size"] = editor->file->y_size;
    state.counters["z_size"] = editor->file->z_size;
}
BENCHMARK(BM_VoxelEditorFrame)
    ->DenseRange(0, int(std::size(voxel_frame_rows)) - 1)
    ->Unit(benchmark::kMillisecond);

// The map editor made current with 100 props of the one-cell model (arg 0:
// the solid cell is the last, 1: the first) spread along x in front of its
// start camera, and nothing selected.
MapEditor* open_map_editor(GameManager* manager, int64_t which)
{
    MapEditor* editor = open_bench_editor<MapEditor>(manager, map_editor_scene);
    editor->clear_selection();
    editor->map.clear();
    for (int i = 0; i < 100; i++)
        editor->map.add_prop(
            which == 0 ? "one_last" : "one_first", glm::vec3(float(i) * 16.0f, 0.0f, 0.0f), 1.0f);
    editor->update_controls();
    return editor;
}

void BM_MapEditorFrame(benchmark::State& state)
{
    GameManager* manager = get_bench_manager();
    if (manager == nullptr || !mount_models()) {
        state.SkipWithError("no window or no model directory");
        return;
    }
    MapEditor* editor = open_map_editor(manager, state.range(0));
    const float dt = 1.0f / 60.0f;
    // The model's mesh is recorded once, in the first frame.
    editor->update(dt);
    manager->draw();
    glFinish();
    for (auto _ : state) {
        editor->update(dt);
        manager->draw();
        glFinish();
    }
    state.SetLabel(state.range(0) == 0 ? "100 props, solid cell last" : "100 props, solid cell first");
}
BENCHMARK(BM_MapEditorFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A left click in the view (press and release) that picks among the props.
void BM_MapEditorClick(benchmark::State& state)
{
    GameManager* manager = get_bench_manager();
    if (manager == nullptr || !mount_models()) {
        state.SkipWithError("no window or no model directory");
        return;
    }
    MapEditor* editor = open_map_editor(manager, state.range(0));
    editor->update(1.0f / 60.0f);
    editor->mouse_x = 400;
    editor->mouse_y = 300;
    for (auto _ : state) {
        editor->on_mouse_key(0, true);
        editor->on_mouse_key(0, false);
    }
    state.SetLabel(state.range(0) == 0 ? "100 props, solid cell last" : "100 props, solid cell first");
}
BENCHMARK(BM_MapEditorClick)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
