// Client figures (run under xvfb-run): frames of the default map's props with
// 2,000 blocks through the world's frustum drawing at 800 x 600, against an
// empty frame, and the time from program start to the first such frame.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "bench_window.h"
#include "draw.h"
#include "world.h"
#include "world_mesh.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point program_start = Clock::now();
const int WIDTH = BENCH_WIDTH, HEIGHT = BENCH_HEIGHT;
GLFWwindow* window = nullptr;
std::unique_ptr<World::World> world;
double startup_ms = 0.0;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool open_window()
{
    window = open_bench_window("client benchmark");
    return window != nullptr;
}

// A player's view from near the spawn across the field.
const glm::mat4 projection = glm::perspective(glm::radians(80.0f), float(WIDTH) / HEIGHT, 1.0f, 5000.0f);
const glm::mat4 view
    = glm::lookAt(glm::vec3(-800.0f, -100.0f, 120.0f), glm::vec3(800.0f, 0.0f, 0.0f), glm::vec3(0, 0, 1));

void frame(bool draw_world)
{
    glClearColor(0.5f, 0.6f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view));
    if (draw_world) {
        setup_lighting();
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        world->draw(projection * view);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
    }
    glfwSwapBuffers(window);
    glFinish();
}

// The default map with 2,000 blocks as a floor of 50 x 40 in front of the
// camera, every tenth one raised; the first frame records every display list.
bool make_scene()
{
    if (chdir(BF_GAME_DIR) != 0 || !PHYSFS_init(nullptr) || !PHYSFS_mount("data", "data", 0))
        return false;
    if (!open_window())
        return false;
    world = std::make_unique<World::World>();
    world->set_map("republic");
    for (int i = 0; i < 2000; i++) {
        int x = i % 50, y = i / 50;
        new World::BlockObject(world.get(),
            glm::vec3(x * 32.0f - 700.0f, y * 32.0f - 640.0f, (i % 10 == 0) ? 48.0f : 16.0f),
            RGBColor(100 + x, 120, 200 - y));
    }
    frame(true);
    startup_ms = 1e3 * since(program_start);
    return true;
}

// Frames per second of the loop, reported with the frame's own time.
void report(benchmark::State& state, Clock::time_point start)
{
    double seconds = since(start);
    double fps = seconds > 0.0 ? double(state.iterations()) / seconds : 0.0;
    state.counters["fps"] = fps;
    state.counters["frame_ms"] = fps > 0.0 ? 1e3 / fps : 0.0;
}

void BM_EmptyFrame800(benchmark::State& state)
{
    auto start = Clock::now();
    for (auto _ : state)
        frame(false);
    report(state, start);
}
BENCHMARK(BM_EmptyFrame800)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MapAndBlocks800(benchmark::State& state)
{
    size_t props = 0, blocks = 0;
    for (World::WorldObject* object : world->objects) {
        props += object->type == World::MODEL_OBJECT;
        blocks += object->type == World::BLOCK_OBJECT;
    }
    auto start = Clock::now();
    for (auto _ : state)
        frame(true);
    report(state, start);
    state.counters["props"] = double(props);
    state.counters["blocks"] = double(blocks);
    state.counters["startup_ms"] = startup_ms;
}
BENCHMARK(BM_MapAndBlocks800)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same frame with the blocks and props from the world mesh, as the game
// scene draws them; the first frame builds the mesh.
void BM_MapAndBlocks800Mesh(benchmark::State& state)
{
    WorldMesh* mesh = new WorldMesh(world.get());
    world->block_listener = mesh;
    auto built = Clock::now();
    frame(true);
    state.counters["build_ms"] = 1e3 * since(built);
    auto start = Clock::now();
    for (auto _ : state)
        frame(true);
    report(state, start);
    world->block_listener = nullptr;
    delete mesh;
}
BENCHMARK(BM_MapAndBlocks800Mesh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    if (!make_scene()) {
        std::fprintf(stderr, "client benchmark: no display or no data set\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.reset();
    return 0;
}
