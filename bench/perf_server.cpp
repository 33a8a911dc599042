// Server figures on real server processes: CPU time over wall time with 0, 8
// and 31 scripted players, bytes sent per player, loop passes and snapshots a
// second, and the time from a map change to its first snapshot.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bots.h"
#include "cpu_time.h"
#include "e2e_helpers.h"
#include "floor.h"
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
        bots.reset_counts(); // the bots count the snapshots their first client receives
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
        double snapshot_rate = players > 0 ? double(bots.snapshots) / wall : 30.0;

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

// Peak resident memory of a process so far (VmHWM), in MiB.
double peak_mib(pid_t pid)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

// One measured stretch of a match: the server's CPU share, snapshots a
// second at the first player, the server's peak memory, and what the
// players sent, per player and second (the floor's clients send the same).
struct MatchWindow
{
    double cpu_seconds = 0.0, seconds = 0.0, snapshots = 0.0, pass_seconds = 0.0, passes = 0.0;
    double moves = 0.0, actions = 0.0, peak_mib = 0.0;
    floor_process::Load load;
    std::vector<std::vector<char>> snapshots_recorded;

    double cpu_percent() const { return seconds > 0.0 ? 100.0 * cpu_seconds / seconds : 0.0; }
    double snapshots_per_s() const { return seconds > 0.0 ? snapshots / seconds : 0.0; }
    double passes_per_s() const { return pass_seconds > 0.0 ? passes / pass_seconds : 0.0; }

    // Another round's window added to this one.
    void add(const MatchWindow& w)
    {
        cpu_seconds += w.cpu_seconds;
        seconds += w.seconds;
        snapshots += w.snapshots;
        pass_seconds += w.pass_seconds;
        passes += w.passes;
        moves += w.moves;
        actions += w.actions;
        peak_mib = std::max(peak_mib, w.peak_mib);
        load.players = w.load.players;
        load.seconds = seconds;
        load.moves_per_s = seconds > 0.0 ? moves / load.players / seconds : 0.0;
        load.actions_per_s = seconds > 0.0 ? actions / load.players / seconds : 0.0;
    }
};

MatchWindow measure_match(const ServerProcess& server, Bots& bots, double seconds)
{
    MatchWindow w;
    const int players = int(bots.clients.size());
    bots.reset_counts();
    bots.record = true;
    long passes0 = 0, passes1 = 0;
    double time0 = 0.0, time1 = 0.0, game = 0.0;
    last_passes(server, passes0, time0, game);
    double cpu0 = cpu_seconds(server.pid), start = test_now();
    bots.play(seconds);
    double wall = test_now() - start, cpu = cpu_seconds(server.pid) - cpu0;
    last_passes(server, passes1, time1, game);
    bots.record = false;
    w.cpu_seconds = cpu;
    w.seconds = wall;
    w.snapshots = double(bots.snapshots);
    if (time1 > time0) {
        w.passes = double(passes1 - passes0);
        w.pass_seconds = time1 - time0;
    }
    w.peak_mib = peak_mib(server.pid);
    w.snapshots_recorded = std::move(bots.recorded);
    w.moves = double(bots.moves_sent);
    // The first player sees every action relayed but its own.
    w.actions = players > 1 ? double(bots.relayed_actions) * players / (players - 1) : 0.0;
    w.load.players = players;
    w.load.seconds = wall;
    w.load.moves_per_s = w.moves / players / wall;
    w.load.actions_per_s = w.actions / players / wall;
    return w;
}

// The server process held still (SIGSTOP) while the floor runs, so that the
// floor has the machine to itself as the server had it in its round; it goes
// on however the scope ends. The bots' clocks skip the pause.
class Paused
{
public:
    Paused(pid_t pid, Bots& bots) : pid(pid), bots(bots), since(test_now())
    {
        if (pid > 0)
            kill(pid, SIGSTOP);
    }
    ~Paused()
    {
        if (pid > 0)
            kill(pid, SIGCONT);
        bots.skip(test_now() - since);
    }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

private:
    pid_t pid;
    Bots& bots;
    double since;
};

// A measured stretch of the match against its floor, round by round: in each
// round the server plays with its bots for the round's seconds, then it is
// held still while the floor process replays that round's snapshots with
// the round's message and action rates, stepping a raw copy of the match's
// world (with the given blocks). Server and floor take turns a few seconds
// apart, so both see the same noise from whatever else runs on the machine.
struct Stretch
{
    MatchWindow server; // every round together
    double floor_cpu_seconds = 0.0, floor_seconds = 0.0, floor_snapshots = 0.0;
    std::vector<double> ratios; // each round's server / floor
    std::string error;

    double floor_cpu_percent() const
    {
        return floor_seconds > 0.0 ? 100.0 * floor_cpu_seconds / floor_seconds : 0.0;
    }
    double floor_snapshots_per_s() const
    {
        return floor_seconds > 0.0 ? floor_snapshots / floor_seconds : 0.0;
    }
};

Stretch measure_stretch(
    const ServerProcess& server, Bots& bots, floor_process::Scene& scene, int rounds, double seconds)
{
    Stretch s;
    double paused = 0.0; // the last pause's seconds
    for (int round = 0; round < rounds; round++) {
        // A second of play first: the server's first passes after a pause
        // make up for it.
        bots.play(1.0);
        if (!bots.all_connected()) {
            char text[120];
            std::snprintf(text, sizeof text,
                "a player's connection ended in round %d, after a pause of %.1f s", round + 1, paused);
            s.error = text;
            return s;
        }
        MatchWindow w = measure_match(server, bots, seconds);
        if (w.snapshots == 0.0 || w.snapshots_recorded.empty()) {
            s.error = "the first player received no snapshot in a server round";
            return s;
        }
        floor_process::Figures f;
        const double pause_start = test_now();
        {
            Paused pause(server.pid, bots);
            f = floor_process::run(w.snapshots_recorded, scene.world.get(), w.load);
        }
        paused = test_now() - pause_start;
        if (!f.error.empty()) {
            s.error = f.error;
            return s;
        }
        s.server.add(w);
        s.floor_cpu_seconds += f.cpu_seconds;
        s.floor_seconds += f.seconds;
        s.floor_snapshots += f.snapshots_per_s * f.seconds;
        s.ratios.push_back(f.cpu_percent > 0.0 ? w.cpu_percent() / f.cpu_percent : 0.0);
    }
    return s;
}

// A match on a bundled map (range 0): 31 players walk, fight and dig for a
// minute (the last stretch of it measured with the map as it loads), the log
// of where they went is checked, they build 2,000 blocks through the
// protocol, and the match is measured again with its blocks. Each measured
// stretch takes turns with the floor process round by round (measure_stretch):
// the floor replays each round's snapshots, stepping a raw copy of the world
// with the same blocks whose players walk the paths those snapshots show,
// with the same players' message and action rates.
void BM_ServerMatch(benchmark::State& state)
{
    const int map = int(state.range(0));
    const int players = 31;
    // Three rounds of 4 s a stretch, each after a second of play.
    const int rounds = 3;
    const double round_seconds = 4.0, stretch_play = rounds * (round_seconds + 1.0);
    const double walk = std::getenv("BF_MATCH_WALK") ? std::atof(std::getenv("BF_MATCH_WALK")) : 60.0;
    const size_t block_count = 2000;
    static int round = 0; // repetitions are calls of their own
    for (auto _ : state) {
        round++;
        if (!PHYSFS_isInit()) {
            PHYSFS_init(nullptr);
            PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
        }
        World::World sight;
        sight.set_map(MAPS[map]);
        // The floor's copy of the match's world, made before the match: an
        // in-process server with the players spawned, its blocks added for
        // the second stretch.
        floor_process::Scene scene(MAPS[map], players);
        Stretch open, built;
        Coverage coverage;
        double blocks_at_end = 0.0;
        {
            // Captures do not end the round during the run.
            std::string script = floor_process::script_starting_with(
                counting_script() + "\nCAPTURE_LIMIT = 1000000\n", MAPS[map]);
            ServerProcess server(script);
            if (!server.start() || !server.wait_output("bench passes", 10.0)) {
                state.SkipWithError(("server did not start: " + server.err()).c_str());
                return;
            }
            Bots bots;
            if (!bots.join(server.port, players, &sight, unsigned(100 * map + round))) {
                state.SkipWithError("a player could not join");
                return;
            }
            bots.mode = Bots::MATCH;
            bots.play(std::max(0.0, walk - stretch_play));
            open = measure_stretch(server, bots, scene, rounds, round_seconds);
            if (!open.error.empty()) {
                state.SkipWithError(("map as it loads: " + open.error).c_str());
                return;
            }
            coverage = bots.coverage(walk);
            std::cout << "where the players went, " << MAPS[map] << ", run " << round << ", " << walk
                      << " s (1, 2: spawns; i: intel)\n"
                      << bots.ascii_map() << coverage.text << std::endl;
            if (!coverage.passed) {
                state.SkipWithError(("the players did not spread over the map: " + coverage.text).c_str());
                return;
            }
            bots.mode = Bots::BUILD;
            if (!bots.build_until(block_count, 300.0)) {
                state.SkipWithError(
                    ("the players built only " + std::to_string(bots.blocks.size()) + " blocks").c_str());
                return;
            }
            bots.mode = Bots::FULL;
            bots.play(3.0);
            {
                Paused pause(server.pid, bots);
                scene.add_blocks(bots.blocks);
            }
            built = measure_stretch(server, bots, scene, rounds, round_seconds);
            if (!built.error.empty()) {
                state.SkipWithError(("2,000 blocks: " + built.error).c_str());
                return;
            }
            blocks_at_end = double(bots.blocks.size());
            std::cout << "blocks after the run " << bots.blocks.size() << std::endl;
            bots.disconnect();
        }
        auto put = [&](const std::string& prefix, const Stretch& s) {
            const MatchWindow& w = s.server;
            state.counters[prefix + "cpu_percent"] = w.cpu_percent();
            state.counters[prefix + "snapshots_per_s"] = w.snapshots_per_s();
            state.counters[prefix + "passes_per_s"] = w.passes_per_s();
            state.counters[prefix + "peak_mib"] = w.peak_mib;
            state.counters[prefix + "moves_per_s_per_player"] = w.load.moves_per_s;
            state.counters[prefix + "actions_per_s_per_player"] = w.load.actions_per_s;
            state.counters[prefix + "floor_cpu_percent"] = s.floor_cpu_percent();
            state.counters[prefix + "floor_snapshots_per_s"] = s.floor_snapshots_per_s();
            state.counters[prefix + "to_floor"]
                = s.floor_cpu_percent() > 0.0 ? w.cpu_percent() / s.floor_cpu_percent() : 0.0;
            std::vector<double> ratios = s.ratios;
            std::sort(ratios.begin(), ratios.end());
            state.counters[prefix + "to_floor_lowest_round"] = ratios.front();
            state.counters[prefix + "to_floor_highest_round"] = ratios.back();
        };
        put("open_", open);
        put("built_", built);
        state.counters["rounds"] = rounds;
        state.counters["blocks"] = blocks_at_end;
        state.counters["far_from_spawn"] = coverage.bots > 0 ? double(coverage.far) / coverage.bots : 0.0;
        state.counters["farthest"] = coverage.farthest;
        state.counters["team1_in_enemy_half"] = coverage.team_enemy_half[1];
        state.counters["team2_in_enemy_half"] = coverage.team_enemy_half[2];
        state.counters["players"] = players;
        state.SetLabel(MAPS[map]);
    }
}
// Three runs of each map (BF_MATCH_RUNS changes it; BF_MATCH_WALK the
// seconds until the coverage check, for trying the bots out).
BENCHMARK(BM_ServerMatch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(std::getenv("BF_MATCH_RUNS") ? std::atoi(std::getenv("BF_MATCH_RUNS")) : 3)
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

// The loop's pace on a quiet machine: passes a second (the script's own count
// against the clock) and snapshots a second at one watcher, over 10 s of an
// idle server running the bundled scripts. The loop aims at 60 passes and 30
// snapshots a second; a figure more than 1 off either marks the run failed.
// The tests check only what holds on a busy machine as well
// (ServerLoopTest in tests/server_e2e_test.cpp).
void BM_ServerPace(benchmark::State& state)
{
    const double seconds = 10.0;
    for (auto _ : state) {
        ServerProcess server(counting_script());
        if (!server.start() || !server.wait_output("bench passes", 10.0)) {
            state.SkipWithError("server did not start");
            return;
        }
        // Every snapshot counted: never throttled away.
        TestClient watcher;
        if (!connect_unthrottled(watcher, server.port)) {
            state.SkipWithError("the watcher could not connect");
            return;
        }
        if (!watcher.join("watcher")) {
            state.SkipWithError("the watcher could not join");
            return;
        }
        watcher.pump(1.0);
        long passes0 = 0, passes1 = 0;
        double time0 = 0.0, time1 = 0.0, game0 = 0.0, game1 = 0.0;
        last_passes(server, passes0, time0, game0);
        size_t from = watcher.received.size();
        double start = test_now();
        watcher.pump(seconds);
        double wall = test_now() - start;
        last_passes(server, passes1, time1, game1);
        if (time1 <= time0) {
            state.SkipWithError("the server printed no pass count");
            return;
        }
        double passes_per_s = double(passes1 - passes0) / (time1 - time0);
        double game_s_per_s = (game1 - game0) / (time1 - time0);
        double snapshots_per_s = double(watcher.count<WorldPacket>(from)) / wall;
        state.counters["passes_per_s"] = passes_per_s;
        state.counters["game_s_per_s"] = game_s_per_s;
        state.counters["snapshots_per_s"] = snapshots_per_s;
        if (std::fabs(passes_per_s - 60.0) > 1.0 || std::fabs(snapshots_per_s - 30.0) > 1.0) {
            char why[160];
            std::snprintf(why, sizeof why,
                "off pace: %.2f passes and %.2f snapshots a second (60 and 30, +-1)", passes_per_s,
                snapshots_per_s);
            state.SkipWithError(why);
        }
        watcher.disconnect();
    }
}
BENCHMARK(BM_ServerPace)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (PHYSFS_isInit())
        PHYSFS_deinit();
    return 0;
}
