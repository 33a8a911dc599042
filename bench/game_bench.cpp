// Client game scene benchmarks (run under xvfb-run): the scene's update
// without drawing, with 31 remote players sending 30 snapshots a second,
// 2,000 blocks and eight deaths melting at once; applying one snapshot; and
// one removal message naming 20,000 blocks.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>

#include "audiomanager.h"
#include "bench_manager.h"
#include "configfile.h"
#include "game.h"
#include "run.h"
#include "scenes.h"

namespace {

// A game with the test map, 31 remote players on both teams and 2,000 blocks,
// fed through a connection object of the benchmark's own.
struct Game
{
    GameManager* manager;
    GameScene* scene;
    ClientPeer* client;
    WorldPacket snapshot;

    Game() : manager(get_bench_manager()), scene(game_scene), client(nullptr)
    {
        manager->host = "127.0.0.1";
        manager->port = 9;
        manager->config->particles = true;
        scene->on_start();
        client = new ClientPeer(scene, scene->host, nullptr);
        client->id = 0;
        scene->peer = client;
        ServerInfo info;
        info.map_id = "testmap";
        client->on_packet(info);
        BuildBlocks blocks;
        for (int i = 0; i < 2000; i++)
            blocks.blocks.push_back({glm::vec3(float(i % 50) * 32.0f, float(i / 50) * 32.0f, 1000.0f),
                RGBColor(i % 256, 100, 100)});
        client->on_packet(blocks);
        for (int id = 1; id <= 31; id++)
            spawn(id);
        for (int id = 1; id <= 31; id++) {
            PlayerData entry;
            entry.id = uint8_t(id);
            entry.walking = true;
            snapshot.players.push_back(entry);
        }
    }
    ~Game()
    {
        scene->on_end();
        delete client;
        manager->audio->update(0.0f);
    }

    void spawn(int id)
    {
        SpawnPacket packet;
        packet.id = uint8_t(id);
        packet.team = 1 + id % 2;
        packet.position = glm::vec3(float(id) * 40.0f, 0.0f, 1100.0f);
        packet.name = "player" + std::to_string(id);
        client->on_packet(packet);
    }

    void move(double t)
    {
        for (PlayerData& entry : snapshot.players) {
            float a = float(t) + entry.id;
            entry.position
                = glm::vec3(float(entry.id) * 40.0f + std::cos(a) * 30.0f, std::sin(a) * 30.0f, 1100.0f);
            entry.velocity = glm::vec3(-std::sin(a), std::cos(a), 0.0f) * 30.0f;
            entry.walk_angle = a * 57.3f;
            entry.look_angle = entry.walk_angle;
        }
    }
};

void BM_ClientUpdate(benchmark::State& state)
{
    if (get_bench_manager() == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    Game game;
    const float dt = 1.0f / 60.0f;
    long frame = 0;
    for (auto _ : state) {
        // Snapshots every second frame (30 a second); once a second eight
        // players die (and melt) and come back.
        if (frame % 2 == 0) {
            game.move(frame * dt);
            game.client->on_packet(game.snapshot);
        }
        if (frame % 60 == 0) {
            for (int id = 1; id <= 8; id++) {
                KillPacket kill;
                kill.victim = uint8_t(id);
                kill.killer = 255;
                game.client->on_packet(kill);
                game.spawn(id);
            }
        }
        game.scene->update(dt);
        game.manager->audio->update(dt);
        frame++;
    }
}
BENCHMARK(BM_ClientUpdate)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_ApplyWorldPacket(benchmark::State& state)
{
    if (get_bench_manager() == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    Game game;
    game.move(0.0);
    for (auto _ : state)
        game.client->on_packet(game.snapshot);
}
BENCHMARK(BM_ApplyWorldPacket)->Unit(benchmark::kMicrosecond);

// One RemoveBlocks naming 20,000 blocks, as any server could send it, with
// particles on: the message itself (its first 32 blocks make their cubes and
// play their own sound, the rest go without effects), then the frame after
// it, in which the world deletes the blocks (update) and the mesh lets them
// go (draw). The time is all three together; the counters give each, the
// cubes and sounds one message made, and an ordinary frame with the blocks
// standing for comparison.
void BM_RemoveManyBlocks(benchmark::State& state)
{
    if (get_bench_manager() == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const int count = 20000;
    const float dt = 1.0f / 60.0f;
    Game game;
    double message = 0.0, update = 0.0, draw = 0.0, ordinary = 0.0;
    size_t cubes = 0, sounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BuildBlocks blocks;
        for (int i = 0; i < count; i++)
            blocks.blocks.push_back({glm::vec3(float(i % 200) * 32.0f, float(i / 200) * 32.0f, 1500.0f),
                RGBColor(100, i % 256, 100)});
        game.client->on_packet(blocks);
        game.scene->update(dt);
        game.scene->draw();
        glFinish();
        // An ordinary frame with the blocks standing, for comparison.
        Clock::time_point steady = Clock::now();
        game.scene->update(dt);
        game.manager->audio->update(dt);
        game.scene->draw();
        glFinish();
        ordinary += std::chrono::duration<double, std::milli>(Clock::now() - steady).count();
        RemoveBlocks remove;
        for (int i = 0; i < count; i++)
            remove.indices.push_back(uint32_t(2000 + i));
        const size_t objects_before = game.scene->world->objects.size();
        const size_t sounds_before = game.manager->audio->sounds.size();
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        game.client->on_packet(remove);
        Clock::time_point sent = Clock::now();
        // Nothing but the cubes joins the world's list in the message.
        cubes = game.scene->world->objects.size() - objects_before;
        sounds = game.manager->audio->sounds.size() - sounds_before;
        game.scene->update(dt);
        game.manager->audio->update(dt);
        Clock::time_point updated = Clock::now();
        game.scene->draw();
        glFinish();
        Clock::time_point end = Clock::now();
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        message += ms(sent - start);
        update += ms(updated - sent);
        draw += ms(end - updated);
    }
    const double n = double(state.iterations());
    state.counters["message_ms"] = benchmark::Counter(message / n);
    state.counters["update_ms"] = benchmark::Counter(update / n);
    state.counters["draw_ms"] = benchmark::Counter(draw / n);
    state.counters["ordinary_frame_ms"] = benchmark::Counter(ordinary / n);
    state.counters["cubes"] = benchmark::Counter(double(cubes));
    state.counters["sounds"] = benchmark::Counter(double(sounds));
}
BENCHMARK(BM_RemoveManyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
