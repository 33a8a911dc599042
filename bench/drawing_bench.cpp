// Drawing benchmarks: recording voxel meshes, and frames of 5,000 blocks or
// the default map's props at 800 x 600, against an empty frame.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "bench_window.h"
#include "draw.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "world.h"

namespace {

GLFWwindow* window = nullptr;
const int WIDTH = BENCH_WIDTH, HEIGHT = BENCH_HEIGHT;

bool open_window()
{
    window = open_bench_window("drawing benchmark");
    return window != nullptr;
}

bool enter_game_dir()
{
    static bool mounted = false;
    if (mounted)
        return true;
    if (chdir(BF_GAME_DIR) != 0)
        return false;
    PHYSFS_init(nullptr);
    mounted = PHYSFS_mount("data", "data", 0) != 0;
    return mounted;
}

// Records the mesh into its display list and waits for GL to take it.
void record(VoxelModel* mesh)
{
    if (mesh->display_list == 0)
        mesh->draw();
    else
        mesh->update(true);
    glFinish();
}

void BM_MeshRecord64(benchmark::State& state)
{
    if (!open_window()) {
        state.SkipWithError("no display");
        return;
    }
    // 0: a solid ball (a typical prop); 1: half the cells at random (worst case).
    const int n = 64;
    VoxelFile file;
    file.reset(n, n, n);
    srand(7);
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < n; z++) {
                float dx = x - 31.5f, dy = y - 31.5f, dz = z - 31.5f;
                bool solid
                    = state.range(0) == 0 ? dx * dx + dy * dy + dz * dz < 32.0f * 32.0f : rand() % 2 == 0;
                file.set(x, y, z, solid ? (unsigned char)(x % 200) : VOXEL_EMPTY);
            }
    VoxelModel mesh(&file);
    for (auto _ : state)
        record(&mesh);
    state.SetLabel(state.range(0) == 0 ? "solid ball" : "random half");
}
BENCHMARK(BM_MeshRecord64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MeshRecordDataSet(benchmark::State& state)
{
    if (!open_window() || !enter_game_dir()) {
        state.SkipWithError("no display or no data set");
        return;
    }
    std::vector<VoxelModel*> meshes;
    char** files = PHYSFS_enumerateFiles("data/gfx");
    for (char** f = files; *f != nullptr; f++) {
        std::string name = *f;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vox") == 0)
            if (VoxelModel* mesh = load_model(name.substr(0, name.size() - 4)))
                meshes.push_back(mesh);
    }
    PHYSFS_freeList(files);
    for (auto _ : state) {
        for (VoxelModel* mesh : meshes)
            record(mesh);
    }
    state.counters["models"] = double(meshes.size());
}
BENCHMARK(BM_MeshRecordDataSet)->Unit(benchmark::kMillisecond);

struct View
{
    glm::mat4 projection, view;
};

void begin_frame(const View& v)
{
    glClearColor(0.5f, 0.6f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(v.projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(v.view));
}

void end_frame()
{
    glfwSwapBuffers(window);
    glFinish();
}

// Frames per second of an empty frame (clear and swap), measured once.
double empty_fps()
{
    static double fps = 0.0;
    if (fps > 0.0)
        return fps;
    View v {glm::mat4(1.0f), glm::mat4(1.0f)};
    for (int i = 0; i < 20; i++) {
        begin_frame(v);
        end_frame();
    }
    const int frames = 300;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        begin_frame(v);
        end_frame();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fps = frames / seconds;
    return fps;
}

using Clock = std::chrono::steady_clock;

// Frames per second of the timed loop and its ratio to an empty frame's.
void report_frames(benchmark::State& state, Clock::time_point start)
{
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double fps = seconds > 0.0 ? double(state.iterations()) / seconds : 0.0;
    state.counters["fps"] = fps;
    state.counters["empty_fps"] = empty_fps();
    state.counters["ratio_to_empty"] = fps / empty_fps();
}

void BM_EmptyFrame(benchmark::State& state)
{
    if (!open_window()) {
        state.SkipWithError("no display");
        return;
    }
    View v {glm::mat4(1.0f), glm::mat4(1.0f)};
    auto start = Clock::now();
    for (auto _ : state) {
        begin_frame(v);
        end_frame();
    }
    report_frames(state, start);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A player's view: eye height above the ground, looking across the field.
View player_view(const glm::vec3& eye, const glm::vec3& target)
{
    return View {glm::perspective(glm::radians(80.0f), float(WIDTH) / HEIGHT, 1.0f, 5000.0f),
        glm::lookAt(eye, target, glm::vec3(0, 0, 1))};
}

void draw_world(World::World& world, const View& v)
{
    begin_frame(v);
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    world.draw(v.projection * v.view);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    end_frame();
}

// 5,000 blocks as a 100 x 50 floor with every tenth one raised, drawn through
// the frustum query or (range 1) every object in list order.
void BM_Blocks5000(benchmark::State& state)
{
    if (!open_window()) {
        state.SkipWithError("no display");
        return;
    }
    World::World world;
    for (int i = 0; i < 5000; i++) {
        int x = i % 100, y = i / 100;
        new World::BlockObject(&world, glm::vec3(x * 32.0f, y * 32.0f, (i % 10 == 0) ? 48.0f : 16.0f),
            RGBColor(100 + x, 120, 200 - y));
    }
    // Ranges 0 and 1 see every block; range 2 stands in the middle of the
    // field, so the frustum drawing leaves the blocks behind out.
    View v = state.range(0) == 2
        ? player_view(glm::vec3(1600.0f, 800.0f, 120.0f), glm::vec3(3200.0f, 800.0f, 0.0f))
        : player_view(glm::vec3(-400.0f, 800.0f, 600.0f), glm::vec3(1600.0f, 800.0f, 0.0f));
    auto start = Clock::now();
    for (auto _ : state) {
        if (state.range(0) != 1) {
            draw_world(world, v);
        } else {
            begin_frame(v);
            setup_lighting();
            glEnable(GL_LIGHTING);
            glEnable(GL_DEPTH_TEST);
            world.draw();
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
            end_frame();
        }
    }
    report_frames(state, start);
    const char* labels[]
        = {"frustum drawing, all in view", "every object, all in view", "frustum drawing, half behind"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_Blocks5000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The default map's props through the frustum drawing, from a spawn-like
// spot and from high above (everything in view).
void BM_DefaultMapProps(benchmark::State& state)
{
    if (!open_window() || !enter_game_dir()) {
        state.SkipWithError("no display or no data set");
        return;
    }
    World::World world;
    world.set_map("republic");
    size_t props = 0;
    for (World::WorldObject* object : world.objects)
        props += object->type == World::MODEL_OBJECT;
    View v = state.range(0) == 0
        ? player_view(glm::vec3(-800.0f, -100.0f, 80.0f), glm::vec3(800.0f, 0.0f, 0.0f))
        : player_view(glm::vec3(0.0f, -1500.0f, 1500.0f), glm::vec3(0.0f, 0.0f, 0.0f));
    draw_world(world, v); // records every display list once
    auto start = Clock::now();
    for (auto _ : state)
        draw_world(world, v);
    report_frames(state, start);
    state.counters["props"] = double(props);
    state.SetLabel(state.range(0) == 0 ? "player view" : "whole map in view");
}
BENCHMARK(BM_DefaultMapProps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
