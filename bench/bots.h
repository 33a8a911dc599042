// The players of the server load benchmarks: scripted clients that play a
// match as people do. Each bot walks from its camp towards the enemy intel by
// a way point of its own and back home, sending the position its client would
// predict (the last snapshot's, carried on by the velocity the snapshots
// show), jumps now and then, picks a new direction when it is stuck, shoots
// the handgun (now and then a rocket) at enemies in sight, digs with the
// pickaxe and builds. Where every bot was is logged every few seconds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testclient.h"
#include "world.h"
#include "world_character.h"

// Position of a player in the latest snapshot a client received.
inline bool snapshot_position(const TestClient& client, glm::vec3& position)
{
    for (size_t i = client.received.size(); i-- > 0;) {
        const Packet* packet = client.received[i].packet.get();
        if (packet->type != PacketInfo<WorldPacket>::type)
            continue;
        for (const PlayerData& player : static_cast<const WorldPacket*>(packet)->players) {
            if (player.id == client.player_id) {
                position = player.position;
                return true;
            }
        }
        return false;
    }
    return false;
}

// One logged position: seconds since the bots started playing, the bot, its
// team and where it stood (alive only).
struct BotSample
{
    double time;
    int bot;
    int team;
    glm::vec3 position;
};

// What the coverage check found in a log.
struct Coverage
{
    double at = 0.0;         // the time of the samples judged for distance
    int bots = 0;            // bots alive in them
    int far = 0;             // of those, farther than `far_distance` from their camp's spawn
    double own_half = 0.0;   // share of all samples in the sampled bot's own half
    double enemy_half = 0.0; // ... in the other half
    double team_enemy_half[3] = {0.0, 0.0, 0.0}; // per team, its samples' share in the enemy half
    double farthest = 0.0;                       // the farthest any bot got from its spawn
    bool passed = false;
    std::string text; // one line that says it all
};

class Bots
{
public:
    // What the bots play; set before play().
    enum Mode {
        MATCH, // walk the routes, fight and dig; no building
        BUILD, // walk the routes building as fast as the block tool goes; home for more blocks
        FULL,  // the match with building too
    };

    std::vector<std::unique_ptr<TestClient>> clients;
    Mode mode = MATCH;
    double log_period = 2.0; // seconds between logged positions
    std::vector<BotSample> log;

    // Counts of what the bots and their first client saw, from the start (or
    // the last reset_counts()).
    long moves_sent = 0, shots_sent = 0, builds_sent = 0, tools_sent = 0;
    long snapshots = 0;                      // at the first client
    long relayed_actions = 0;                // ServerShootPackets and BuildBlocks at the first client
    std::vector<std::vector<char>> recorded; // snapshot bytes while `record` is set
    bool record = false;

    // The blocks in the server's world, in its list order (from the first
    // client's BuildBlocks and RemoveBlocks).
    std::vector<ColorBlock> blocks;

    // Joins count players to the server on port, alternating teams, each
    // holding the handgun; waits for their respawn and first snapshots. With
    // a world holding the same map (never stepped), the bots see: they shoot
    // only at enemies in sight and find the ground for their blocks.
    bool join(int port, int count, World::World* sight = nullptr, unsigned seed = 1)
    {
        world = sight;
        random.seed(seed);
        for (int i = 0; i < count; i++) {
            auto client = std::make_unique<TestClient>();
            if (!client->connect(port) || !client->join("bot" + std::to_string(i)))
                return false;
            client->set_team(1 + i % 2);
            client->set_tool(HANDGUN);
            clients.push_back(std::move(client));
        }
        if (!clients.empty())
            clients[0]->pump(4.0);
        int n = int(clients.size());
        bots.resize(clients.size());
        start = test_now();
        for (int i = 0; i < n; i++) {
            Bot& bot = bots[i];
            bot.team = 1 + i % 2;
            bot.next_move = start + 0.2 * i / n;
            bot.next_action = start + 0.5 * i / n;
            bot.next_check = start + 1.0 + 1.0 * i / n;
        }
        next_log = start;
        for (auto& client : clients)
            read_messages(client.get(), client == clients[0]);
        return true;
    }

    // Plays for the given seconds, servicing every client.
    void play(double seconds)
    {
        double end = test_now() + seconds;
        while (test_now() < end) {
            double now = test_now();
            for (size_t i = 0; i < clients.size(); i++)
                act(int(i), now);
            if (now >= next_log) {
                next_log += log_period;
                write_log(now);
            }
            if (clients.empty()) {
                usleep(2000);
                continue;
            }
            clients[0]->pump(0.002);
            for (auto& client : clients)
                read_messages(client.get(), client == clients[0]);
        }
    }

    // Plays until the server's world holds `count` blocks or the time runs out.
    bool build_until(size_t count, double timeout)
    {
        double end = test_now() + timeout, next_report = test_now() + 10.0;
        while (blocks.size() < count && test_now() < end) {
            play(0.5);
            if (test_now() >= next_report) {
                next_report += 10.0;
                std::fprintf(stderr, "building: %zu blocks, %ld sent; %s\n", blocks.size(), builds_sent,
                    standing().c_str());
            }
        }
        return blocks.size() >= count;
    }

    // How many bots stand at their spawn, and their block ammunition.
    std::string standing()
    {
        int home = 0, alive = 0, ammo = 0;
        for (size_t i = 0; i < clients.size(); i++) {
            auto it = players.find(clients[i]->player_id);
            if (it == players.end() || !it->second.alive)
                continue;
            alive++;
            glm::vec3 d = it->second.position - spawn(bots[i].team);
            d.z = 0.0f;
            home += glm::length(d) < 48.0f ? 1 : 0;
            ammo += bots[i].block_ammo;
        }
        char line[120];
        std::snprintf(
            line, sizeof line, "%d of %d alive at their spawn, %d blocks in hand", home, alive, ammo);
        return line;
    }

    // Carries the bots' clocks over a pause of the given seconds in which
    // they did not play (the server held still meanwhile): without it they
    // would send every movement message and action of the pause at once.
    void skip(double seconds)
    {
        start += seconds;
        next_log += seconds;
        for (Bot& bot : bots) {
            bot.next_move += seconds;
            bot.next_action += seconds;
            bot.next_check += seconds;
            bot.detour_until += seconds;
        }
        for (auto& player : players) {
            if (player.second.seen >= 0.0)
                player.second.seen += seconds;
        }
    }

    // True while every bot's client is connected.
    bool all_connected() const
    {
        for (const auto& client : clients) {
            if (!client->connected)
                return false;
        }
        return !clients.empty();
    }

    void reset_counts()
    {
        moves_sent = shots_sent = builds_sent = tools_sent = 0;
        snapshots = relayed_actions = 0;
        recorded.clear();
    }

    void disconnect()
    {
        for (auto& client : clients)
            client->disconnect();
    }

    // The camps as the map's entities place them: each team's spawn point.
    glm::vec3 spawn(int team) const { return find_entity(SPAWN, team, glm::vec3(0.0f)); }

    // Checks the log: at the sample nearest `at` seconds, more than half the
    // living bots stand farther than far_distance from their camp's spawn;
    // over the whole log at least a fifth of the samples lie in each half of
    // the map (split halfway between the camps) and each team has been in
    // the other's half.
    Coverage coverage(double at, float far_distance = 300.0f) const
    {
        Coverage c;
        glm::vec3 s1 = spawn(1), s2 = spawn(2);
        glm::vec3 mid = 0.5f * (s1 + s2), axis = s2 - s1;
        axis.z = 0.0f;
        if (glm::length(axis) > 0.0f)
            axis = glm::normalize(axis);
        double best = 1e9;
        for (const BotSample& s : log)
            best = std::min(best, std::fabs(s.time - at));
        long own = 0, enemy = 0, team_all[3] = {0, 0, 0}, team_enemy[3] = {0, 0, 0};
        for (const BotSample& s : log) {
            glm::vec3 home = spawn(s.team);
            glm::vec3 d = s.position - home;
            d.z = 0.0f;
            c.farthest = std::max(c.farthest, double(glm::length(d)));
            if (std::fabs(std::fabs(s.time - at) - best) < 1e-9) {
                c.at = s.time;
                c.bots++;
                c.far += glm::length(d) > far_distance ? 1 : 0;
            }
            // Team 1's half is the side of the middle where its spawn lies.
            float side = glm::dot(s.position - mid, axis);
            bool in_enemy_half = s.team == 1 ? side > 0.0f : side < 0.0f;
            (in_enemy_half ? enemy : own)++;
            if (s.team == 1 || s.team == 2) {
                team_all[s.team]++;
                team_enemy[s.team] += in_enemy_half ? 1 : 0;
            }
        }
        double all = double(std::max(1L, own + enemy));
        c.own_half = double(own) / all;
        c.enemy_half = double(enemy) / all;
        for (int t = 1; t <= 2; t++)
            c.team_enemy_half[t] = team_all[t] > 0 ? double(team_enemy[t]) / double(team_all[t]) : 0.0;
        // The map's halves by where the samples lie, whichever team: the
        // shares of own and enemy halves are mixed from both teams, so each
        // half of the map holds min(own, enemy) of the samples at least.
        long first_half = 0;
        for (const BotSample& s : log)
            first_half += glm::dot(s.position - mid, axis) < 0.0f ? 1 : 0;
        double first = double(first_half) / all;
        c.passed = c.bots > 0 && 2 * c.far > c.bots && first >= 0.2 && first <= 0.8
            && c.team_enemy_half[1] > 0.05 && c.team_enemy_half[2] > 0.05;
        char line[400];
        std::snprintf(line, sizeof line,
            "at %.0f s %d of %d bots farther than %.0f units from their spawn (farthest %.0f); samples %.0f "
            "%% "
            "in team 1's half, %.0f %% in team 2's; team 1 spent %.0f %% in the enemy half, team 2 %.0f %%: "
            "%s",
            c.at, c.far, c.bots, double(far_distance), c.farthest, 100.0 * first, 100.0 * (1.0 - first),
            100.0 * c.team_enemy_half[1], 100.0 * c.team_enemy_half[2], c.passed ? "spread" : "NOT SPREAD");
        c.text = line;
        return c;
    }

    // The log drawn as a map seen from above, x to the right and y up, each
    // character a square of `cell` units: ' ' none, '.' 1-2 samples, 'o'
    // 3-9, 'O' 10-29, '#' 30 or more; '1' and '2' mark the spawns and 'i'
    // the intel homes.
    std::string ascii_map(float half_size = 1024.0f, float cell = 64.0f) const
    {
        int n = int(2.0f * half_size / cell);
        std::vector<int> counts(size_t(n * n), 0);
        auto index = [&](const glm::vec3& p, int& at) {
            int x = int(std::floor((p.x + half_size) / cell)), y = int(std::floor((p.y + half_size) / cell));
            if (x < 0 || y < 0 || x >= n || y >= n)
                return false;
            at = (n - 1 - y) * n + x;
            return true;
        };
        for (const BotSample& s : log) {
            int at;
            if (index(s.position, at))
                counts[size_t(at)]++;
        }
        std::string grid(size_t(n * n), ' ');
        for (size_t i = 0; i < counts.size(); i++) {
            int c = counts[i];
            grid[i] = c == 0 ? ' ' : c < 3 ? '.' : c < 10 ? 'o' : c < 30 ? 'O' : '#';
        }
        for (const auto& e : entities) {
            int at;
            if ((e.second.type == SPAWN || e.second.type == INTEL) && index(e.second.home, at))
                grid[size_t(at)] = e.second.type == INTEL ? 'i' : char('0' + std::min(9, int(e.second.team)));
        }
        std::string out = "+" + std::string(size_t(n), '-') + "+\n";
        for (int y = 0; y < n; y++)
            out += "|" + grid.substr(size_t(y * n), size_t(n)) + "|\n";
        out += "+" + std::string(size_t(n), '-') + "+\n";
        return out;
    }

private:
    enum {
        INTEL = 0,
        SPAWN = 1,
    };
    enum {
        PICKAXE = 0,
        BLOCK = 1,
        HANDGUN = 2,
        RPG = 4,
    };

    struct Entity
    {
        int type = -1;
        int team = 0;
        int carrier = 255;
        glm::vec3 position {0.0f}, home {0.0f};
        bool placed = false;
    };
    struct Player
    {
        int team = 0;
        bool alive = false;
        glm::vec3 position {0.0f}, velocity {0.0f};
        double seen = -1.0; // when the snapshot holding them arrived
    };
    struct Bot
    {
        int team = 1;
        int leg = 0;          // 0 out by a way point, 1 to the enemy intel, 2 back by a way point, 3 home
        glm::vec3 way {0.0f}; // the current leg's way point
        bool way_set = false;
        double next_move = 0.0, next_action = 0.0, next_check = 0.0;
        glm::vec3 last_check {0.0f};
        double detour_until = 0.0; // walking `detour` instead of the route until then
        float detour = 0.0f;
        int stuck = 0;      // checks in a row without progress
        int tool = HANDGUN; // in hand, as told to the server
        int block_ammo = 30;
        bool jump_next = false;
    };

    World::World* world = nullptr;
    std::mt19937 random;
    std::vector<Bot> bots;
    std::map<int, Entity> entities;
    std::map<int, Player> players;
    double start = 0.0, next_log = 0.0;

    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); }

    glm::vec3 find_entity(int type, int team, const glm::vec3& fallback) const
    {
        for (const auto& e : entities)
            if (e.second.type == type && e.second.team == team && e.second.placed)
                return type == INTEL ? e.second.position : e.second.home;
        return fallback;
    }

    // Reads what a client received since the last call and forgets it: the
    // first client follows the whole match (players, entities, blocks), the
    // others only their own block ammunition.
    void read_messages(TestClient* client, bool first)
    {
        size_t bot = 0;
        while (bot < clients.size() && clients[bot].get() != client)
            bot++;
        for (Received& r : client->received) {
            if (r.type == PacketInfo<SetAmmo>::type && bot < bots.size()) {
                auto* p = static_cast<SetAmmo*>(r.packet.get());
                if (p->tool == BLOCK)
                    bots[bot].block_ammo = p->ammo;
                continue;
            }
            if (!first)
                continue;
            if (r.type == PacketInfo<WorldPacket>::type) {
                snapshots++;
                if (record)
                    recorded.push_back(r.packet.bytes());
                double now = test_now();
                for (const PlayerData& d : static_cast<WorldPacket*>(r.packet.get())->players) {
                    Player& p = players[d.id];
                    p.position = d.position;
                    p.velocity = d.velocity;
                    p.seen = now;
                }
            } else if (r.type == PacketInfo<SpawnPacket>::type) {
                auto* p = static_cast<SpawnPacket*>(r.packet.get());
                Player& player = players[p->id];
                player.team = p->team;
                player.alive = !p->dead;
                if (!p->dead)
                    player.position = p->position;
            } else if (r.type == PacketInfo<KillPacket>::type) {
                players[static_cast<KillPacket*>(r.packet.get())->victim].alive = false;
            } else if (r.type == PacketInfo<ServerSetTeam>::type) {
                auto* p = static_cast<ServerSetTeam*>(r.packet.get());
                players[p->id].team = p->team;
            } else if (r.type == PacketInfo<CreateEntity>::type) {
                auto* p = static_cast<CreateEntity*>(r.packet.get());
                entities[p->id] = Entity();
                entities[p->id].type = p->entity_type;
            } else if (r.type == PacketInfo<ChangeEntity>::type) {
                auto* p = static_cast<ChangeEntity*>(r.packet.get());
                Entity& e = entities[p->id];
                e.team = p->team;
                e.carrier = p->carrier;
                e.position = p->position;
                if (!e.placed)
                    e.home = p->position;
                e.placed = true;
            } else if (r.type == PacketInfo<DestroyEntity>::type) {
                entities.erase(static_cast<DestroyEntity*>(r.packet.get())->id);
            } else if (r.type == PacketInfo<ServerShootPacket>::type) {
                relayed_actions++;
            } else if (r.type == PacketInfo<BuildBlocks>::type) {
                relayed_actions++;
                for (const ColorBlock& b : static_cast<BuildBlocks*>(r.packet.get())->blocks) {
                    blocks.push_back(b);
                    if (world != nullptr)
                        new World::BlockObject(world, b.position, b.color);
                }
            } else if (r.type == PacketInfo<RemoveBlocks>::type) {
                std::vector<uint32_t> gone = static_cast<RemoveBlocks*>(r.packet.get())->indices;
                if (world != nullptr) {
                    std::vector<World::WorldObject*> objects;
                    world->get_blocks(gone, objects);
                    for (World::WorldObject* o : objects)
                        if (o != nullptr && !o->destroyed)
                            o->destroy();
                    world->on_tick(0.0f); // the deferred deletion; the world is never stepped
                }
                std::sort(gone.begin(), gone.end());
                gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
                for (size_t i = gone.size(); i-- > 0;)
                    if (gone[i] < blocks.size())
                        blocks.erase(blocks.begin() + long(gone[i]));
            }
        }
        client->received.clear();
    }

    void write_log(double now)
    {
        for (size_t i = 0; i < clients.size(); i++) {
            auto it = players.find(clients[i]->player_id);
            if (it != players.end() && it->second.alive && it->second.seen >= 0.0)
                log.push_back(BotSample {now - start, int(i), bots[i].team, it->second.position});
        }
    }

    // The position this bot's client would send: the last snapshot's, carried
    // on by the velocity it showed for the time since it arrived.
    glm::vec3 predicted(const Player& p, double now) const
    {
        float age = float(std::min(0.1, now - p.seen));
        return p.position + glm::vec3(p.velocity.x, p.velocity.y, 0.0f) * age;
    }

    // A way point between the camps, off to one side: the routes spread over
    // the whole width of the map.
    glm::vec3 way_point(const Bot& bot, float from, float to)
    {
        glm::vec3 home = spawn(bot.team), enemy = spawn(3 - bot.team);
        glm::vec3 axis = enemy - home;
        axis.z = 0.0f;
        glm::vec3 side = glm::normalize(glm::vec3(-axis.y, axis.x, 0.0f));
        glm::vec3 p = home + axis * uniform(from, to) + side * uniform(-800.0f, 800.0f);
        p.x = std::max(-900.0f, std::min(900.0f, p.x));
        p.y = std::max(-900.0f, std::min(900.0f, p.y));
        return p;
    }

    glm::vec3 target(Bot& bot)
    {
        if (refilling(bot))
            return spawn(bot.team);
        if (mode == BUILD) {
            // Fortifying its own side, a short walk from the blocks at home.
            if (!bot.way_set) {
                bot.way = way_point(bot, 0.05f, 0.4f);
                bot.way_set = true;
            }
            return bot.way;
        }
        if (!bot.way_set) {
            bot.way = bot.leg == 0 ? way_point(bot, 0.2f, 0.8f) : way_point(bot, 0.8f, 0.2f);
            bot.way_set = true;
        }
        switch (bot.leg) {
        case 1:
            return find_entity(INTEL, 3 - bot.team, spawn(3 - bot.team));
        case 3:
            return spawn(bot.team);
        default:
            return bot.way;
        }
    }

    void next_leg(Bot& bot)
    {
        bot.leg = (bot.leg + 1) % 4;
        bot.way_set = false;
        bot.stuck = 0;
    }

    bool in_sight(const glm::vec3& from, const glm::vec3& to) const
    {
        if (world == nullptr)
            return glm::length(to - from) < 600.0f;
        return world->test_ray(from + glm::vec3(0.0f, 0.0f, 50.0f), to + glm::vec3(0.0f, 0.0f, 40.0f))
            == nullptr;
    }

    void use_tool(int i, int tool)
    {
        if (bots[size_t(i)].tool != tool) {
            clients[size_t(i)]->set_tool(tool);
            bots[size_t(i)].tool = tool;
            tools_sent++;
        }
    }

    // In the build stretch a bot without blocks goes home, where its spawn
    // point gives it new ones.
    bool refilling(const Bot& bot) const { return mode == BUILD && bot.block_ammo <= 0; }

    // A free cell for a block within the server's building reach of the
    // bot, on the ground or on what stands there (walls and steps beside the
    // routes), never on the spawn point itself.
    bool block_cell(int i, const glm::vec3& position, glm::vec3& cell)
    {
        glm::vec3 home = spawn(bots[size_t(i)].team);
        for (int attempt = 0; attempt < 16; attempt++) {
            glm::vec3 p = position + glm::vec3(uniform(-112.0f, 112.0f), uniform(-112.0f, 112.0f), 0.0f);
            glm::vec3 c(
                std::floor(p.x / 32.0f) * 32.0f + 16.0f, std::floor(p.y / 32.0f) * 32.0f + 16.0f, 0.0f);
            if (glm::length(glm::vec2(c - position)) < 40.0f || glm::length(glm::vec2(c - home)) < 96.0f)
                continue;
            if (world == nullptr) {
                cell = glm::vec3(c.x, c.y, position.z + 16.0f);
                return true;
            }
            glm::vec3 hit, normal;
            if (world->test_ray(glm::vec3(c.x, c.y, position.z + 96.0f),
                    glm::vec3(c.x, c.y, position.z - 160.0f), hit, normal)
                == nullptr)
                continue;
            cell = glm::vec3(c.x, c.y, hit.z + 16.0f);
            if (glm::length(cell - position) < 170.0f && world->can_place_block(cell))
                return true;
        }
        return false;
    }

    void build(int i, const glm::vec3& position)
    {
        Bot& bot = bots[size_t(i)];
        glm::vec3 cell;
        if (bot.block_ammo <= 0 || !block_cell(i, position, cell))
            return;
        use_tool(i, BLOCK);
        clients[size_t(i)]->build(cell, RGBColor(60 + 40 * bot.team, 120, 200 - 40 * bot.team));
        bot.block_ammo--;
        builds_sent++;
    }

    void act(int i, double now)
    {
        Bot& bot = bots[size_t(i)];
        TestClient& client = *clients[size_t(i)];
        auto it = players.find(client.player_id);
        if (it == players.end() || !it->second.alive || it->second.seen < 0.0)
            return; // a dead player's client sends nothing
        const Player& me = it->second;
        glm::vec3 position = predicted(me, now);
        glm::vec3 goal = target(bot);
        glm::vec3 to_goal = goal - position;
        to_goal.z = 0.0f;
        float distance = glm::length(to_goal);
        bool refill = refilling(bot);
        // Waiting for blocks in the crowd at the spawn point: no detours, the
        // bot keeps pressing on to the point (its sensor is 40 units wide).
        bool home = refill && distance < 120.0f;
        if (!refill && distance < (bot.leg == 1 ? 20.0f : 70.0f))
            next_leg(bot);
        if (mode == BUILD && !refill && distance < 70.0f)
            bot.way_set = false;

        // Stuck: less than a third of the walk made in a second. A detour in
        // a random direction with a jump, and after a few, the next leg.
        if (now >= bot.next_check) {
            bot.next_check += 1.0;
            glm::vec3 moved = position - bot.last_check;
            moved.z = 0.0f;
            if (!home && now >= bot.detour_until && glm::length(moved) < 0.3f * World::WALK_SPEED) {
                bot.detour = uniform(0.0f, 360.0f);
                bot.detour_until = now + uniform(1.0f, 2.5f);
                bot.jump_next = true;
                if (++bot.stuck >= 4 && !refill)
                    next_leg(bot);
            } else if (glm::length(moved) >= 0.3f * World::WALK_SPEED) {
                bot.stuck = 0;
            }
            bot.last_check = position;
        }

        // Enemies in sight within handgun range, the nearest first.
        const Player* enemy = nullptr;
        float enemy_distance = 900.0f;
        for (const auto& p : players) {
            if (!p.second.alive || p.second.team == bot.team || p.second.team == 0 || p.second.seen < 0.0)
                continue;
            float d = glm::length(p.second.position - position);
            if (d < enemy_distance && in_sight(position, p.second.position)) {
                enemy = &p.second;
                enemy_distance = d;
            }
        }

        if (now >= bot.next_move) {
            bot.next_move += 0.2;
            float walk = now < bot.detour_until ? bot.detour : glm::degrees(std::atan2(to_goal.y, to_goal.x));
            float look = walk;
            if (enemy != nullptr)
                look = glm::degrees(
                    std::atan2(enemy->position.y - position.y, enemy->position.x - position.x));
            bool jump = bot.jump_next || uniform(0.0f, 1.0f) < 0.04f;
            bot.jump_next = false;
            client.move(position, distance > 4.0f, walk, look, jump);
            moves_sent++;
        }

        if (now < bot.next_action)
            return;
        // Building goes at the block tool's pace.
        bot.next_action += mode == BUILD ? 0.25 : 0.5;
        if (mode == BUILD) {
            build(i, position);
            return;
        }
        float roll = uniform(0.0f, 1.0f);
        if (enemy != nullptr) {
            use_tool(i, roll < 0.08f ? RPG : HANDGUN);
            glm::vec3 gun = position + glm::vec3(0.0f, 0.0f, 40.0f);
            glm::vec3 aim = enemy->position + glm::vec3(0.0f, 0.0f, 30.0f) - gun;
            aim += glm::vec3(uniform(-0.05f, 0.05f), uniform(-0.05f, 0.05f), uniform(-0.05f, 0.05f))
                * glm::length(aim);
            client.shoot(glm::normalize(aim));
            shots_sent++;
        } else if (roll < 0.1f) {
            // Dig at the ground ahead (a block there takes the damage).
            use_tool(i, PICKAXE);
            float a = glm::radians(glm::degrees(std::atan2(to_goal.y, to_goal.x)));
            client.shoot(glm::normalize(glm::vec3(std::cos(a), std::sin(a), -0.5f)));
            shots_sent++;
        } else if (mode == FULL && roll < 0.2f && bot.block_ammo > 0) {
            build(i, position);
        } else if (bot.tool != HANDGUN) {
            use_tool(i, HANDGUN);
        }
    }
};
