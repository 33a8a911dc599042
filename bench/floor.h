// The floor of the whole server process: what raw enet and raw Bullet cost
// for the same work as a full server, without any of the game's code around
// them. A child process sends recorded snapshots of a real match to raw enet
// clients at 30 a second, relays their actions as the game does and steps a
// raw Bullet copy of the match's world once a pass, its players following
// the paths the snapshots show; its CPU time is the floor.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "datastream.h"
#include "packet.h"
#include "raw_world.h"
#include "read_file.h"
#include "server_fixture.h"

namespace floor_process {

inline double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The bundled game scripts with the given map first in the rotation.
inline std::string script_starting_with(const std::string& script_text, const std::string& map)
{
    return std::regex_replace(script_text, std::regex("\nMAP_ROTATION = [^\n#]*"),
        "\nMAP_ROTATION = [\"" + map + "\", \"republic\", \"riverside\"] ",
        std::regex_constants::format_first_only);
}

inline std::vector<char> packet_bytes(const Packet& packet)
{
    DataStream stream;
    write_packet(packet, stream);
    return std::vector<char>(stream.data, stream.data + stream.size);
}

// The world of a load benchmark's match, made by the game itself: the
// bundled scripts on the map, its props, trains and sensors, the given
// number of players on alternate teams, spawned where the scripts put them,
// and the given building blocks.
struct Scene
{
    std::unique_ptr<InProcessServer> server;
    std::unique_ptr<raw::RawWorld> world; // the raw copy the floor steps

    Scene(const std::string& map, int players, const std::vector<ColorBlock>& blocks = {})
    {
        server = std::make_unique<InProcessServer>(
            script_starting_with(read_file(std::string(BF_GAME_DIR) + "/server/base.py"), map));
        for (int i = 0; i < players; i++) {
            TestClient* client = server->join("bot" + std::to_string(i));
            if (client != nullptr)
                server->spawn(client, 1 + i % 2);
        }
        add_blocks(blocks);
    }

    // Building blocks added to the match's world, and its raw copy made anew.
    void add_blocks(const std::vector<ColorBlock>& blocks)
    {
        for (const ColorBlock& b : blocks)
            new BlockObject(server->host, b.position, b.color);
        world = std::make_unique<raw::RawWorld>(*server->host->world);
    }
};

// What the floor's clients do, per player and second, and for how long.
struct Load
{
    int players = 31;
    double moves_per_s = 5.0;   // movement messages per player
    double actions_per_s = 2.0; // shots (relayed with their ammunition) per player
    double seconds = 6.0;       // measured
};

struct Figures
{
    double cpu_percent = 0.0;
    double snapshots_per_s = 0.0; // per client
    double bytes_per_s_per_player = 0.0;
    int connected = 0;
    double seconds = 0.0; // of the measured stretch
    double cpu_seconds = 0.0;
    // Why there are no figures: the benchmark stops with it (SkipWithError)
    // rather than report a stretch that measured nothing.
    std::string error;
};

// Runs the floor process with the snapshots (and the scene's raw world to
// step, when given) for the load; its clients send their movement messages
// and actions at their own moments, spread over the period as real players'.
// A floor that could not start, a client that did not connect or dropped, a
// client that received no snapshot in the stretch, or a server side that ended
// before it: the figures hold the reason in `error` instead.
Figures run(const std::vector<std::vector<char>>& snapshots, raw::RawWorld* world, const Load& load);

} // namespace floor_process
