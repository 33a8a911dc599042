// Benchmark of one server loop pass's work (world update and one snapshot)
// with 32 walking players, next to a raw Bullet step of the same bodies.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "raw_world.h"
#include "server_fixture.h"
#include "serverprocess.h"

namespace {

const float STEP = 1.0f / 60.0f;
const int PLAYERS = 32;

// The bundled scripts on the default map, a floor of 2,000 blocks and 32
// connected players walking in circles on it.
struct Match
{
    std::unique_ptr<InProcessServer> server;
    std::vector<Character*> characters;

    Match()
    {
        server = std::make_unique<InProcessServer>(read_file(std::string(BF_GAME_DIR) + "/server/base.py"));
        ServerHost* host = server->host;
        for (int x = 0; x < 50; x++)
            for (int y = 0; y < 40; y++)
                new BlockObject(
                    host, glm::vec3(x * 32.0f - 800.0f, y * 32.0f - 640.0f, 16.0f), RGBColor(100, 100, 100));
        for (int i = 0; i < PLAYERS; i++) {
            TestClient* client = server->join("bench" + std::to_string(i));
            Character* c = client != nullptr ? server->character(client) : nullptr;
            if (c == nullptr)
                continue;
            c->set_team(char(1 + i % 2));
            server->peer(client)->respawn();
            server->peer(client)->respawn_time = -1.0f;
            c->set_position(glm::vec3((i % 8) * 150.0f - 525.0f, (i / 8) * 250.0f - 375.0f, 33.0f), false);
            characters.push_back(c);
        }
        server->pump(0.1);
    }

    void walk(float angle)
    {
        for (size_t i = 0; i < characters.size(); i++)
            characters[i]->set_walk(true, angle + float(i) * 11.0f);
    }
};

void BM_ServerPass(benchmark::State& state)
{
    Match match;
    ServerHost* host = match.server->host;
    float angle = 0.0f;
    int pass = 0;
    for (auto _ : state) {
        angle += 1.0f;
        match.walk(angle);
        host->update_world(STEP);
        host->send_world_packet();
        // Sending and the clients' side are not the pass's work.
        state.PauseTiming();
        if (++pass % 4 == 0)
            match.server->pump(0.0);
        state.ResumeTiming();
    }
    int alive = 0;
    for (Character* c : match.characters)
        alive += c->dead ? 0 : 1;
    state.counters["players"] = double(match.characters.size());
    state.counters["alive"] = double(alive);
    state.counters["objects"] = double(host->world->objects.size());
}
BENCHMARK(BM_ServerPass)->Unit(benchmark::kMicrosecond);

// The floor under the pass: a raw Bullet copy of the same bodies and shapes
// (raw_world.h), walkers and ground rays by the game's rule; with range 1
// also the handgun bullets the load benchmark's players keep in flight: 31
// players firing twice a second. Nothing else.
void BM_RawBulletStep(benchmark::State& state)
{
    const bool shots = state.range(0) != 0;
    Match match;
    raw::RawWorld raw(*match.server->host->world);
    long bullets_seen = 0, passes = 0;
    double shots_due = 0.0;
    int shot = 0;
    for (auto _ : state) {
        for (shots_due += shots ? 2.0 * 31.0 * double(STEP) : 0.0; shots_due >= 1.0; shots_due -= 1.0, shot++)
            raw.fire(size_t(shot), shot);
        raw.step();
        bullets_seen += long(raw.bullets.size());
        passes++;
    }
    state.counters["bodies"] = double(raw.bodies.size());
    state.counters["walkers"] = double(raw.walkers.size());
    state.counters["bullets_in_flight"] = passes > 0 ? double(bullets_seen) / double(passes) : 0.0;
}
BENCHMARK(BM_RawBulletStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
