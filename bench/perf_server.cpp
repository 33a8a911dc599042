// Server figures on real server processes: CPU time over wall time with 0, 8
// and 31 scripted players, bytes sent per player, loop passes and snapshots a
// second, and the time from a map change to its first snapshot.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bots.h"
#include "cpu_time.h"
#include "serverprocess.h"

namespace {

// The bundled game scripts, plus a pass counter printed every 30 passes and a
// "/map NAME" chat command, so the process can be watched from outside.
// Without count_passes only the command is added: the counter is a Python
// call of its own every pass, a good part of what an idle server spends.
std::string counting_script(bool count_passes = true)
{
    std::string script = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
    script += R"PY(

import time as _bench_time
_bench_passes = [0]
_bench_game_time = [0.0]
_bench_create_server = create_server


def create_server(capsule):
    made = _bench_create_server(capsule)
    update = made.update
    command = made.command

    def counted_update(dt):
        _bench_passes[0] += 1
        _bench_game_time[0] += dt
        if _bench_passes[0] % 30 == 0:
            print("bench passes %d %.6f %.6f" % (_bench_passes[0], _bench_time.monotonic(), _bench_game_time[0]),
                  flush=True)
        update(dt)

    def map_command(player, text):
        words = text.split()
        if len(words) == 2 and words[0] == "map" and words[1] in MAP_ROTATION:
            made.start_map(MAP_ROTATION.index(words[1]))  # as a new round would
        elif len(words) == 2 and words[0] == "map":
            made.server.set_map(words[1])
        else:
            command(player, text)

    if COUNT_PASSES:
        made.update = counted_update
    made.command = map_command
    return made
)PY";
    script += std::string("\nCOUNT_PASSES = ") + (count_passes ? "True" : "False") + "\n";
    return script;
}

// The last pass count the script printed, the clock time it printed it at,
// and the sum of the steps (dt) the scripts were given until then.
bool last_passes(const ServerProcess& server, long& passes, double& time, double& game_time)
{
    std::string out = server.out();
    size_t at = out.rfind("bench passes ");
    if (at == std::string::npos)
        return false;
    std::istringstream line(out.substr(at + 13));
    return bool(line >> passes >> time >> game_time);
}

const char* const MAPS[] = {"republic", "riverside"};

// The server with scripted players (bots.h). Range 0: the number of players;
// range 1: the bundled map (0 is the one the scripts start with).
void BM_ServerLoad(benchmark::State& state)
{
    const int players = int(state.range(0));
    const int map = int(state.range(1));
    // An idle server costs little and its short windows scatter on a virtual
    // machine (0.4-1.5 % of a core in two-second windows), so it is measured
    // for longer.
    const double seconds = players == 0 ? 20.0 : 6.0;
    for (auto _ : state) {
        // The idle server runs the bundled scripts as shipped; its pass rate
        // and game time are the idle loop benchmarks' (perf_join).
        ServerProcess server(counting_script(players > 0));
        if (!server.start()
            || !server.wait_output(players > 0 ? "bench passes" : "Running Brackenfall", 10.0)) {
            state.SkipWithError("server did not start");
            return;
        }
        if (map != 0) {
            // A passing player asks for the map and leaves before the run.
            TestClient mapper;
            if (!mapper.connect(server.port) || !mapper.join("mapper")) {
                state.SkipWithError("could not change the map");
                return;
            }
            size_t from = mapper.received.size();
            mapper.chat(std::string("/map ") + MAPS[map], false);
            ServerInfo* info = mapper.wait_for<ServerInfo>(from, 10.0);
            if (info == nullptr || info->map_id != MAPS[map]) {
                state.SkipWithError("the map did not change");
                return;
            }
            mapper.disconnect();
        }
        Bots bots;
        if (!bots.join(server.port, players)) {
            state.SkipWithError("a player could not join");
            return;
        }
        if (players == 0)
            usleep(1000000);
        std::vector<std::unique_ptr<TestClient>>& clients = bots.clients;
        std::vector<uint32_t> received_bytes(players);
        for (int i = 0; i < players; i++)
            received_bytes[i] = clients[i]->host->totalReceivedData;
        size_t snapshots_from = players > 0 ? clients[0]->received.size() : 0;
        long passes0 = 0, passes1 = 0;
        double pass_time0 = 0.0, pass_time1 = 0.0, game0 = 0.0, game1 = 0.0;
        last_passes(server, passes0, pass_time0, game0);
        double cpu0 = cpu_seconds(server.pid);
        double start = test_now();
        bots.play(seconds);
        double wall = test_now() - start;
        double cpu = cpu_seconds(server.pid) - cpu0;
        last_passes(server, passes1, pass_time1, game1);
        double pass_rate = pass_time1 > pass_time0 ? (passes1 - passes0) / (pass_time1 - pass_time0) : 0.0;
        // Game seconds the world advanced per real second.
        double game_rate = pass_time1 > pass_time0 ? (game1 - game0) / (pass_time1 - pass_time0) : 0.0;
        double bytes = 0.0;
        for (int i = 0; i < players; i++)
            bytes += double(clients[i]->host->totalReceivedData - received_bytes[i]);
        double snapshot_rate = players > 0 ? clients[0]->count<WorldPacket>(snapshots_from) / wall : 30.0;

        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        if (players > 0) {
            state.counters["passes_per_s"] = pass_rate;
            state.counters["game_s_per_s"] = game_rate;
            state.counters["snapshots_per_s"] = snapshot_rate;
            state.counters["cpu_us_per_pass"] = pass_rate > 0.0 ? 1e6 * cpu / wall / pass_rate : 0.0;
            state.counters["cpu_us_per_snapshot"]
                = snapshot_rate > 0.0 ? 1e6 * cpu / wall / snapshot_rate : 0.0;
        } else {
            // The loop keeps 60 passes a second (BM_IdleLoop).
            state.counters["cpu_us_per_pass"] = 1e6 * cpu / wall / 60.0;
        }
        state.counters["bytes_per_s_per_player"] = players > 0 ? bytes / players / wall : 0.0;
        state.counters["players"] = players;
        state.SetLabel(MAPS[map]);
        bots.disconnect();
    }
}
// Three runs of each: the table takes their median (one run's CPU share can
// be a fifth off on a virtual machine).
BENCHMARK(BM_ServerLoad)
    ->ArgsProduct({{0, 8, 31}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

// From a "/map NAME" chat line to the first snapshot after the map's
// ServerInfo, for each bundled map; and from process start to the first
// snapshot of the first map.
void BM_ServerMapChange(benchmark::State& state)
{
    for (auto _ : state) {
        double started = test_now();
        ServerProcess server(counting_script());
        if (!server.start()) {
            state.SkipWithError("server did not start");
            return;
        }
        // Received times count from the client's construction.
        double made = test_now();
        TestClient client;
        if (!client.connect(server.port) || !client.join("mapper")) {
            state.SkipWithError("could not join");
            return;
        }
        if (client.wait_for<WorldPacket>(0, 5.0) != nullptr) {
            for (const Received& r : client.received) {
                if (r.packet->type == PacketInfo<WorldPacket>::type) {
                    state.counters["start_to_first_snapshot_ms"] = 1e3 * (made - started + r.time);
                    break;
                }
            }
        }
        for (const char* map : {"riverside", "republic"}) {
            for (int round = 0; round < 3; round++) {
                size_t from = client.received.size();
                double sent = test_now() - made;
                client.chat(std::string("/map ") + map, false);
                bool seen = client.wait_until(
                    [&] {
                        for (size_t i = from; i < client.received.size(); i++) {
                            if (client.received[i].packet->type != PacketInfo<ServerInfo>::type)
                                continue;
                            for (size_t j = i + 1; j < client.received.size(); j++)
                                if (client.received[j].packet->type == PacketInfo<WorldPacket>::type)
                                    return true;
                        }
                        return false;
                    },
                    10.0);
                if (!seen) {
                    state.SkipWithError("no snapshot after a map change");
                    return;
                }
                double info = 0.0, snapshot = 0.0;
                for (size_t i = from; i < client.received.size(); i++) {
                    int type = client.received[i].packet->type;
                    if (info == 0.0 && type == PacketInfo<ServerInfo>::type)
                        info = client.received[i].time;
                    else if (info != 0.0 && type == PacketInfo<WorldPacket>::type) {
                        snapshot = client.received[i].time;
                        break;
                    }
                }
                // The first round of each map reads its files; the best of
                // three is the server's own cost once the disk is warm.
                std::string key = std::string(map) + "_to_first_snapshot_ms";
                double ms = 1e3 * (snapshot - sent);
                if (round == 0 || ms < state.counters[key])
                    state.counters[key] = ms;
                client.pump(0.3);
            }
        }
        client.disconnect();
    }
}
BENCHMARK(BM_ServerMapChange)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
