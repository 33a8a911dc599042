// The real game-scene frame (run under xvfb-run): the scene's update and draw
// on the default map with 8 remote players and 2,000 blocks at 800 x 600,
// with ambient occlusion off and on; beside it the world pass alone and a
// floor that draws the same geometry the fastest plain way, with a pixel
// comparison of the floor's image and the world pass's.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "configfile.h"
#include "draw.h"
#include "frame_floor.h"
#include "game.h"
#include "run.h"
#include "scenes.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

const int W = 800, H = 600;
std::string suffix; // of the image names: the multisampling when not the shipped one
using Clock = std::chrono::steady_clock;

// The game scene fed through a connection object of the benchmark's own:
// the default map, 2,000 blocks as a field in front of the local player and 8
// remote players walking in circles in view.
struct Game
{
    GameManager* manager = nullptr;
    GameScene* scene = nullptr;
    ClientPeer* client = nullptr;
    WorldPacket snapshot;
    long frame = 0;

    bool start()
    {
        PHYSFS_init(nullptr);
        manager = new GameManager();
        glfwSwapInterval(0);
        scene = game_scene;
        manager->host = "127.0.0.1";
        manager->port = 9;
        scene->on_start();
        client = new ClientPeer(scene, scene->host, nullptr);
        client->id = 0;
        scene->peer = client;
        ServerInfo info;
        info.map_id = "republic";
        client->on_packet(info);
        BuildBlocks blocks;
        for (int i = 0; i < 2000; i++) {
            int x = i % 50, y = i / 50;
            blocks.blocks.push_back(
                {glm::vec3(x * 32.0f - 700.0f, y * 32.0f - 640.0f, (i % 10 == 0) ? 48.0f : 16.0f),
                    RGBColor(100 + x, 120, 200 - y)});
        }
        client->on_packet(blocks);
        spawn(0, 1, glm::vec3(-820.0f, 0.0f, 60.0f));
        for (int id = 1; id <= 8; id++) {
            spawn(id, 1 + id % 2, centre(id));
            PlayerData entry;
            entry.id = uint8_t(id);
            entry.walking = true;
            snapshot.players.push_back(entry);
        }
        scene->cursor_x = 500.0f;
        scene->cursor_y = 350.0f;
        // The camera settles behind the player.
        for (int i = 0; i < 60; i++)
            step();
        return scene->world != nullptr;
    }

    // Remote players stand in a ring in front of the local player.
    glm::vec3 centre(int id)
    {
        float a = float(id) * 0.785398f;
        return glm::vec3(-640.0f + 110.0f * std::cos(a), 110.0f * std::sin(a), 80.0f);
    }

    void spawn(int id, int team, const glm::vec3& position)
    {
        SpawnPacket packet;
        packet.id = uint8_t(id);
        packet.team = team;
        packet.position = position;
        packet.name = "player" + std::to_string(id);
        client->on_packet(packet);
    }

    // One frame of the scene: a snapshot every second frame (30 a second),
    // the update and the draw.
    void step()
    {
        const float dt = 1.0f / 60.0f;
        if (frame % 2 == 0) {
            for (PlayerData& entry : snapshot.players) {
                float a = float(frame) * dt + entry.id;
                entry.position = centre(entry.id) + glm::vec3(std::cos(a), std::sin(a), 0.0f) * 30.0f;
                entry.velocity = glm::vec3(-std::sin(a), std::cos(a), 0.0f) * 30.0f;
                entry.walk_angle = a * 57.3f;
                entry.look_angle = entry.walk_angle;
            }
            client->on_packet(snapshot);
        }
        scene->update(dt);
        scene->draw();
        frame++;
    }

    void present()
    {
        glfwSwapBuffers(manager->window);
        glFinish();
    }
};

Game game;
FrameFloor floor_mesh;

// The scene's world pass (its lights and fog, the frustum drawing) onto the
// sky colour, in the scene's current camera.
void begin_world_pass()
{
    glClearColor(0.49f, 0.62f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(game.scene->projection_matrix));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(game.scene->view_matrix));
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    const GLfloat fog_color[4] = {0.99f, 0.84f, 0.49f, 1.0f};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fog_color);
    glHint(GL_FOG_HINT, GL_NICEST);
    glFogf(GL_FOG_START, 2500.0f);
    glFogf(GL_FOG_END, 3000.0f);
    glEnable(GL_FOG);
}

void end_world_pass()
{
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

void world_pass()
{
    begin_world_pass();
    game.scene->world->draw(game.scene->view_projection);
    end_world_pass();
}

void floor_pass()
{
    begin_world_pass();
    floor_mesh.draw(game.scene->world, game.scene->eye);
    end_world_pass();
}

std::vector<unsigned char> read_frame()
{
    std::vector<unsigned char> pixels(size_t(W) * H * 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void save_frame(const std::vector<unsigned char>& pixels, const std::string& name)
{
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < H; y++)
        std::copy_n(&pixels[size_t(H - 1 - y) * W * 3], W * 3, &flipped[size_t(y) * W * 3]);
    std::string dir = BF_SCREENS_DIR;
    mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::string path = std::string(BF_SCREENS_DIR) + "/" + name + suffix + ".png";
    if (stbi_write_png(path.c_str(), W, H, 3, flipped.data(), W * 3) == 0)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
}

void report(benchmark::State& state, Clock::time_point start)
{
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["frame_ms"] = state.iterations() > 0 ? 1e3 * seconds / double(state.iterations()) : 0.0;
}

void BM_GameFrame(benchmark::State& state)
{
    int graphics = int(state.range(0));
    game.manager->config->graphics = graphics;
    auto start = Clock::now();
    for (auto _ : state) {
        game.step();
        game.present();
    }
    report(state, start);
    save_frame(read_frame(), graphics == 1 ? "bench_game_frame_ao" : "bench_game_frame");
    game.manager->config->graphics = 1;
}

void BM_GameWorldPass(benchmark::State& state)
{
    auto start = Clock::now();
    for (auto _ : state) {
        world_pass();
        game.present();
    }
    report(state, start);
}

void BM_GameFloor(benchmark::State& state)
{
    auto start = Clock::now();
    for (auto _ : state) {
        floor_pass();
        game.present();
    }
    report(state, start);

    // The same camera drawn both ways, compared pixel by pixel.
    world_pass();
    std::vector<unsigned char> project = read_frame();
    floor_pass();
    std::vector<unsigned char> floor = read_frame();
    save_frame(project, "bench_world_pass");
    save_frame(floor, "bench_floor");
    size_t differ = 0, differ_more = 0;
    int largest = 0;
    for (size_t i = 0; i < project.size(); i += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; c++)
            most = std::max(most, std::abs(int(project[i + c]) - int(floor[i + c])));
        largest = std::max(largest, most);
        differ += most > 0;
        differ_more += most > 3;
    }
    state.counters["pixels_differing"] = double(differ);
    state.counters["pixels_differing_over_3"] = double(differ_more);
    state.counters["largest_difference"] = double(largest);
    state.counters["floor_vertices"] = double(floor_mesh.vertices);
}
// The ambient-occlusion pass alone over the world pass's frame and depth.
void BM_OcclusionPass(benchmark::State& state)
{
    world_pass();
    auto start = Clock::now();
    for (auto _ : state) {
        game.manager->post_process(50.0f, 3000.0f);
        glFinish();
    }
    report(state, start);
}

// The runtime directory to run from: the build's own, or with --samples=N a
// temporary one beside it whose config.txt asks for N samples.
std::string runtime_dir;

bool enter_runtime_dir(int samples)
{
    if (samples < 0)
        return chdir(BF_GAME_DIR) == 0;
    char dir[] = "/tmp/bf_frame_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return false;
    runtime_dir = dir;
    if (symlink(BF_GAME_DIR "/data", (runtime_dir + "/data").c_str()) != 0)
        return false;
    std::ifstream in(BF_GAME_DIR "/config.txt");
    std::ofstream out(runtime_dir + "/config.txt");
    std::string line;
    while (std::getline(in, line))
        out << (line.rfind("samples", 0) == 0 ? "samples = " + std::to_string(samples) : line) << "\n";
    return out.good() && chdir(dir) == 0;
}

void leave_runtime_dir()
{
    if (runtime_dir.empty())
        return;
    unlink((runtime_dir + "/data").c_str());
    unlink((runtime_dir + "/config.txt").c_str());
    rmdir(runtime_dir.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // --samples=N: the window's multisampling instead of the shipped
    // config's; the figures' names then carry it.
    int samples = -1;
    if (argc > 1 && std::strncmp(argv[1], "--samples=", 10) == 0) {
        samples = std::atoi(argv[1] + 10);
        argv[1] = argv[0];
        argc--;
        argv++;
    }
    std::string tag = samples < 0 ? "" : "Samples" + std::to_string(samples);
    suffix = samples < 0 ? "" : "_samples" + std::to_string(samples);
    if (!enter_runtime_dir(samples) || !game.start()) {
        std::fprintf(stderr, "frame benchmark: no display or no data set\n");
        return 1;
    }
    floor_mesh.build(game.scene->world);
    benchmark::RegisterBenchmark(("BM_GameFrame" + tag).c_str(), BM_GameFrame)
        ->Arg(0)
        ->Arg(1)
        ->ArgName("graphics")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark(("BM_GameWorldPass" + tag).c_str(), BM_GameWorldPass)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark(("BM_GameFloor" + tag).c_str(), BM_GameFloor)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
    benchmark::RegisterBenchmark(("BM_OcclusionPass" + tag).c_str(), BM_OcclusionPass)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    leave_runtime_dir();
    return 0;
}
