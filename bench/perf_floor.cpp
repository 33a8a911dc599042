// The floor under the server's figures: what raw enet and raw Bullet cost for
// the same work as a full server, without any of the game's code around them.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <enet/enet.h>
#include <physfs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bots.h"
#include "cpu_time.h"
#include "packet.h"
#include "floor.h"
#include "raw_world.h"
#include "server_fixture.h"
#include "serverprocess.h"
#include "world.h"

namespace {

using namespace floor_process;

// The snapshots of a real match of the given players on the given map, in
// the order one of them received them: the floor sends the very bytes the
// server sends (what the range coder makes of them depends on what they hold).
// The players move over the map as in the server's load benchmarks.
// Empty, with the reason in why, when there are none.
std::vector<std::vector<char>> recorded_snapshots(
    int players, double seconds, const std::string& map, std::string& why)
{
    ServerProcess server(script_starting_with(read_file(std::string(BF_GAME_DIR) + "/server/base.py"), map));
    Bots bots;
    if (!server.start()) {
        why = "the server to record did not start: " + server.err();
        return {};
    }
    if (!bots.join(server.port, players) || bots.clients.empty()) {
        why = "a player could not join the server to record";
        return {};
    }
    bots.record = true;
    bots.play(seconds);
    bots.disconnect();
    if (bots.recorded.empty())
        why = "the recording player received no snapshot";
    return bots.recorded;
}

// 31 clients each receive 30 snapshots of a 31-player match a second, send a
// movement message 5 times a second and shoot twice a second, as the players
// of the server's load benchmark do; the figure is the server side's CPU.
// With a scene, the server side also steps its raw world once a pass, its
// players walking the paths the recorded snapshots show (so they leave their
// spawn points as the recorded players did), and fires a bullet there for
// every shot.
void run_floor(benchmark::State& state, int players, const std::string& map, bool physics)
{
    for (auto _ : state) {
        std::string why;
        const std::vector<std::vector<char>> snapshots = recorded_snapshots(players, 4.0, map, why);
        if (snapshots.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        double snapshot_size = 0.0;
        for (const std::vector<char>& bytes : snapshots)
            snapshot_size += double(bytes.size()) / double(snapshots.size());
        std::unique_ptr<Scene> scene;
        if (physics)
            scene = std::make_unique<Scene>(map, players);
        Load load;
        load.players = players;
        Figures f = run(snapshots, scene ? scene->world.get() : nullptr, load);
        if (!f.error.empty()) {
            state.SkipWithError(f.error.c_str());
            return;
        }
        state.counters["cpu_percent"] = f.cpu_percent;
        state.counters["connected"] = f.connected;
        state.counters["snapshots_per_s"] = f.snapshots_per_s;
        state.counters["snapshot_bytes"] = snapshot_size;
        state.counters["snapshots_recorded"] = double(snapshots.size());
        state.counters["bytes_per_s_per_player"] = f.bytes_per_s_per_player;
        if (scene) {
            state.counters["walkers"] = double(scene->world->walkers.size());
            state.counters["bodies"] = double(scene->world->bodies.size());
        }
        state.SetLabel(map);
    }
}

void BM_FloorEnet(benchmark::State& state)
{
    run_floor(state, int(state.range(0)), "republic", false);
}
// Three runs, as the server's load runs; the table takes the median.
BENCHMARK(BM_FloorEnet)->Arg(31)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// The floor of the whole server process, on each bundled map (range 1, as
// the load benchmark numbers them): the raw enet side above, plus one raw
// Bullet step a pass of the match's world with a bullet for every shot.
const char* const MAPS[] = {"republic", "riverside"};
void BM_FloorServer(benchmark::State& state)
{
    run_floor(state, int(state.range(0)), MAPS[state.range(1)], true);
}
BENCHMARK(BM_FloorServer)
    ->Args({31, 0})
    ->Args({31, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

// One 1/60 s step of raw Bullet with the bodies of the world benchmark: the
// default map's props (their own compound shapes and transforms, taken from a
// game world that is never stepped), a floor of 2,000 blocks (one shared box)
// and 32 capsules walking in turning circles on them, each testing up to five
// ground rays per sub-step (range 1) or none (0). The game's own settings: no
// static pairs, bounds of static bodies kept, the compound algorithm that
// revisits only the children in contact, and ground rays that stop at the
// first hit.
void BM_FloorBullet(benchmark::State& state)
{
    const bool rays = state.range(0) != 0;
    // A scene's in-process server shuts the file system down with it.
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    World::World source;
    source.set_map("republic");
    btBoxShape block(btVector3(16, 16, 16));
    btCapsuleShapeZ capsule(World::CHARACTER_RADIUS, World::CHARACTER_HEIGHT);
    raw::RawWorld raw(source); // the props, as the map placed them
    raw.rays = rays;
    const size_t props = raw.bodies.size();
    for (int x = 0; x < 50; x++) {
        for (int y = 0; y < 40; y++) {
            auto body = std::make_unique<btRigidBody>(0.0f, nullptr, &block);
            body->setWorldTransform(btTransform(
                btQuaternion::getIdentity(), btVector3(x * 32.0f - 800.0f, y * 32.0f - 640.0f, 16.0f)));
            raw.add(std::move(body), World::STATIC_GROUP, World::STATIC_MASK, false);
        }
    }
    btVector3 inertia(0, 0, 0);
    capsule.calculateLocalInertia(1.0f, inertia);
    for (int i = 0; i < 32; i++) {
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &capsule, inertia);
        info.m_friction = 0.0f;
        auto body = std::make_unique<btRigidBody>(info);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(),
            btVector3((i % 8) * 150.0f - 525.0f, (i / 8) * 250.0f - 375.0f,
                33.0f + World::CHARACTER_CENTER_HEIGHT)));
        body->setAngularFactor(btVector3(0, 0, 0));
        body->setSleepingThresholds(0, 0);
        raw.add(std::move(body), World::CHARACTER_GROUP, World::CHARACTER_MASK, true);
    }
    for (auto _ : state)
        raw.step();
    state.counters["props"] = double(props);
    state.SetLabel(rays ? "five ground rays per capsule" : "no rays");
}
BENCHMARK(BM_FloorBullet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    enet_initialize();
    PHYSFS_init(argv[0]);
    PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PHYSFS_deinit();
    enet_deinitialize();
    return 0;
}
