// Server figures measured inside one process: a join on a map with 5,000
// blocks, a loop pass's own work with 31 walking players on 2,000 blocks, and
// the idle loop's passes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "serverprocess.h"
#include "timer.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string bundled_script()
{
    return read_file(std::string(BF_GAME_DIR) + "/server/base.py");
}

// Blocks in rows of the given length, 32 units apart.
void add_blocks(InProcessServer& server, int count, int row, float z)
{
    for (int i = 0; i < count; i++)
        new BlockObject(server.host, glm::vec3((i / row) * 32.0f - 800.0f, (i % row) * 32.0f - 640.0f, z),
            RGBColor(120, 90, i % 200));
}

// From the ConnectionInfo to the TimerPacket that closes the join, with every
// message between (server info, spawns, the blocks, entities) received.
void BM_Join5000Blocks(benchmark::State& state)
{
    InProcessServer server(bundled_script());
    add_blocks(server, 5000, 100, 600.0f);
    int n = 0;
    double worst = 0.0, total = 0.0;
    size_t block_bytes = 0;
    for (auto _ : state) {
        TestClient* client = server.connect();
        if (client == nullptr) {
            state.SkipWithError("could not connect");
            return;
        }
        client->name = "joiner" + std::to_string(n++);
        ConnectionInfo info;
        info.name = client->name;
        auto start = Clock::now();
        client->send(info);
        bool joined = server.pump_until([&] { return client->count<TimerPacket>() > 0; }, 5.0);
        double seconds = since(start);
        if (!joined) {
            state.SkipWithError("join did not finish");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        worst = std::max(worst, seconds);
        block_bytes = 0;
        for (const Received& m : client->received)
            if (m.type == PacketInfo<BuildBlocks>::type)
                block_bytes += m.packet.bytes().size();
        server.leave(client);
    }
    state.counters["join_ms_mean"] = 1e3 * total / std::max(n, 1);
    state.counters["join_ms_worst"] = 1e3 * worst;
    state.counters["block_message_bytes"] = double(block_bytes);
}
BENCHMARK(BM_Join5000Blocks)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The work of one pass after the network wait: scripts, world step, respawns
// and crates, with a snapshot every other pass, as the loop does it. Range 0:
// the players walk from their spawn points over the map's props; range 1:
// they walk on a floor of 2,000 blocks as in the raw Bullet floor benchmark.
void BM_PassWork31(benchmark::State& state)
{
    InProcessServer server(bundled_script());
    add_blocks(server, 2000, 40, 16.0f);
    std::vector<TestClient*> clients;
    for (int i = 0; i < 31; i++) {
        TestClient* client = server.join("walker" + std::to_string(i));
        if (client == nullptr) {
            state.SkipWithError("a player could not join");
            return;
        }
        clients.push_back(client);
    }
    // Both teams at once, then one respawn time for all.
    for (size_t i = 0; i < clients.size(); i++) {
        ClientSetTeam team;
        team.team = uint8_t(1 + i % 2);
        clients[i]->send(team);
    }
    server.pump(0.2);
    server.run_for(RESPAWN_TIME + 0.2f);
    if (state.range(0) == 1) {
        for (size_t i = 0; i < clients.size(); i++)
            if (Character* c = server.character(clients[i]))
                c->set_position(glm::vec3((i % 8) * 150.0f - 525.0f, (i / 8) * 250.0f - 375.0f, 33.0f));
    }
    float angle = 0.0f;
    int pass = 0;
    double world_seconds = 0.0;
    for (auto _ : state) {
        angle += 2.0f;
        for (size_t i = 0; i < clients.size(); i++)
            if (Character* c = server.character(clients[i]))
                c->set_walk(true, angle + float(i) * 11.0f);
        auto world_start = Clock::now();
        server.host->update_world(PASS_TIME);
        world_seconds += since(world_start);
        if (++pass % 2 == 0)
            server.host->send_world_packet();
        state.PauseTiming();
        server.host->flush();
        for (TestClient* client : clients)
            client->poll();
        state.ResumeTiming();
    }
    state.counters["players"] = double(clients.size());
    state.counters["update_world_us"]
        = 1e6 * world_seconds / double(std::max<int64_t>(state.iterations(), 1));
    state.SetLabel(state.range(0) == 0 ? "from the spawn points" : "on the block floor");
}
BENCHMARK(BM_PassWork31)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The real loop pass on an idle server for three seconds.
void BM_IdleLoop(benchmark::State& state)
{
    InProcessServer server(bundled_script());
    for (auto _ : state) {
        auto start = Clock::now();
        int passes = 0;
        while (since(start) < 3.0) {
            server.host->run_pass();
            passes++;
        }
        state.counters["passes_per_s"] = passes / since(start);
    }
}
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kSecond);

// The same idle server driven by a pass that keeps its own schedule: each
// pass's 1/60 s runs from the previous pass's deadline, the last wait is cut
// to what remains, and dt covers the whole previous pass. Shows what the loop
// could keep to; the game's loop is the one measured above.
void BM_IdleLoopScheduled(benchmark::State& state)
{
    InProcessServer server(bundled_script());
    ServerHost* host = server.host;
    for (auto _ : state) {
        int passes = 0;
        double game_time = 0.0, snapshot_time = 0.0, snapshots = 0.0;
        double start = bf_get_time(), last = start, deadline = start + double(PASS_TIME);
        while (bf_get_time() - start < 3.0) {
            host->flush();
            for (double now = bf_get_time(); now < deadline; now = bf_get_time())
                host->update(deadline - now >= 0.001 ? 1 : 0);
            double now = bf_get_time();
            double dt = std::max(now - last, double(PASS_TIME));
            last = now;
            deadline += double(PASS_TIME);
            if (deadline < now)
                deadline = now + double(PASS_TIME); // behind: no catching up in a burst
            host->update_world(float(dt));
            game_time += dt;
            snapshot_time += dt;
            while (snapshot_time >= double(SNAPSHOT_TIME)) {
                snapshot_time -= double(SNAPSHOT_TIME);
                host->send_world_packet();
                snapshots++;
            }
            passes++;
        }
        double wall = bf_get_time() - start;
        state.counters["passes_per_s"] = passes / wall;
        state.counters["game_s_per_s"] = game_time / wall;
        state.counters["snapshots_per_s"] = snapshots / wall;
    }
}
BENCHMARK(BM_IdleLoopScheduled)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
