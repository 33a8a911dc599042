// One filled-in message of every class, every field away from its default, for the protocol tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "packet.h"

// Serialises a message with its type byte.
inline std::vector<uint8_t> encode(const Packet& packet)
{
    DataStream stream;
    // write_packet puts the type byte first and then the fields, so the vector is exactly what
    // goes on the wire.
    write_packet(packet, stream);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data);
    // The bytes are copied out, so the vector outlives the stream's buffer.
    return std::vector<uint8_t>(bytes, bytes + stream.size);
}

// name labels the case in test output; the shared pointer to the base class lets one vector hold
// every message class.
struct Sample
{
    std::string name;
    std::shared_ptr<Packet> packet;
};

inline std::vector<Sample> server_to_client_samples()
{
    // Each call builds new objects, so a test may change them freely; the order is the order of
    // the blocks below.
    std::vector<Sample> out;
    {
        auto p = std::make_shared<ServerInfo>();
        p->map_id = "bridge";
        out.push_back({"ServerInfo", p});
    }
    {
        auto p = std::make_shared<WorldPacket>();
        PlayerData walker;
        walker.id = 3;
        walker.position = glm::vec3(1.5f, -2.0f, 300.25f);
        walker.velocity = glm::vec3(0.5f, 0.25f, -9.0f);
        walker.look_angle = 45.0f;
        walker.walk_angle = 270.0f;
        walker.walking = true;
        walker.jumped = true;
        // 513 does not fit in one byte, so the sample needs more than 8 bits of ping to
        // round-trip.
        walker.ping = 513;
        // stander starts as a copy of walker, so both share position, velocity and look angle and
        // differ only in the fields set after.
        PlayerData stander = walker;
        stander.id = 31;
        stander.walking = false;
        stander.walk_angle = 0.0f; // not on the wire when standing
        stander.jumped = false;
        stander.ping = 65535;
        // Two players with opposite walking states cover both encodings of a player in one list.
        p->players = {walker, stander};
        EntityData entity;
        entity.id = 200;
        entity.position = glm::vec3(10.0f, 20.0f, 30.0f);
        entity.velocity = glm::vec3(-1.0f, -2.0f, -3.0f);
        // glm::quat takes w first, so this is w 0.5 and x, y, z 0.1, 0.2, 0.3.
        entity.rotation = glm::quat(0.5f, 0.1f, 0.2f, 0.3f);
        p->entities = {entity};
        out.push_back({"WorldPacket", p});
    }
    {
        auto p = std::make_shared<SpawnPacket>();
        p->id = 7;
        p->team = 2;
        p->dead = false;
        p->position = glm::vec3(64.0f, 128.0f, 256.0f);
        p->name = "Deuce";
        out.push_back({"SpawnPacket alive", p});
    }
    {
        auto p = std::make_shared<SpawnPacket>();
        p->id = 8;
        p->team = 1;
        // A dead spawn leaves position at its default; the alive sample above covers the position.
        p->dead = true;
        p->name = "Ghost";
        out.push_back({"SpawnPacket dead", p});
    }
    {
        auto p = std::make_shared<DestroyPacket>();
        p->id = 9;
        out.push_back({"DestroyPacket", p});
    }
    {
        auto p = std::make_shared<ServerShootPacket>();
        p->id = 4;
        p->position = glm::vec3(1.0f, 2.0f, 3.0f);
        // 0.6 and 0.8 make a unit vector: 0.36 + 0.64 = 1.
        p->direction = glm::vec3(0.0f, 0.6f, 0.8f);
        out.push_back({"ServerShootPacket", p});
    }
    {
        auto p = std::make_shared<ServerChatPacket>();
        p->kind = 1;
        p->id = 12;
        p->text = "go left";
        p->sample = "chat";
        out.push_back({"ServerChatPacket team", p});
    }
    {
        auto p = std::make_shared<ServerChatPacket>();
        p->kind = 2;
        p->text = "Map ends";
        // The empty sample name covers a zero-length string on the wire.
        p->sample = "";
        out.push_back({"ServerChatPacket server", p});
    }
    {
        auto p = std::make_shared<HPPacket>();
        p->hp = 90;
        p->damaged = true;
        out.push_back({"HPPacket", p});
    }
    {
        auto p = std::make_shared<KillPacket>();
        p->victim = 5;
        p->killer = 255;
        out.push_back({"KillPacket", p});
    }
    {
        auto p = std::make_shared<CreateEntity>();
        p->id = 17;
        p->entity_type = 4;
        out.push_back({"CreateEntity", p});
    }
    {
        auto p = std::make_shared<ChangeEntity>();
        p->id = 17;
        p->team = 255;
        p->position = glm::vec3(-5.0f, 6.0f, 7.5f);
        p->carrier = 3;
        p->health = 1500;
        p->model = "windmill";
        p->scale = 2.5f;
        out.push_back({"ChangeEntity model", p});
    }
    {
        auto p = std::make_shared<DestroyEntity>();
        p->id = 18;
        out.push_back({"DestroyEntity", p});
    }
    {
        auto p = std::make_shared<PlaySample>();
        p->event = true;
        p->name = "horn";
        out.push_back({"PlaySample", p});
    }
    {
        auto p = std::make_shared<ScorePacket>();
        p->id = 6;
        // A negative score checks that the sign survives the round trip.
        p->score = -3;
        out.push_back({"ScorePacket", p});
    }
    {
        auto p = std::make_shared<ServerSetTeam>();
        p->id = 6;
        p->team = 2;
        out.push_back({"ServerSetTeam", p});
    }
    {
        auto p = std::make_shared<BuildBlocks>();
        ColorBlock a;
        a.position = glm::vec3(32.0f, 64.0f, 96.0f);
        a.color = RGBColor(1, 2, 3);
        ColorBlock b;
        // Negative and fractional coordinates here, against whole positive ones in the first
        // block.
        b.position = glm::vec3(-32.0f, 0.5f, 16.0f);
        b.color = RGBColor(250, 128, 0);
        p->blocks = {a, b};
        out.push_back({"BuildBlocks", p});
    }
    {
        auto p = std::make_shared<RemoveBlocks>();
        // 0xFFFFFFFF is the largest 32-bit unsigned value, so the top of the index range is
        // covered as well as 0.
        p->indices = {0, 7, 0xFFFFFFFFu};
        out.push_back({"RemoveBlocks", p});
    }
    {
        auto p = std::make_shared<SetAmmo>();
        p->tool = 2;
        p->ammo = 119;
        out.push_back({"SetAmmo", p});
    }
    {
        auto p = std::make_shared<TimerPacket>();
        // A fractional time checks that the seconds are not rounded to whole numbers.
        p->seconds = 599.5f;
        out.push_back({"TimerPacket", p});
    }
    {
        auto p = std::make_shared<ServerSetTool>();
        p->id = 2;
        p->tool = 4;
        out.push_back({"ServerSetTool", p});
    }
    {
        auto p = std::make_shared<HitPacket>();
        p->id = 30;
        out.push_back({"HitPacket", p});
    }
    return out;
}

// Each message a client sends, with movement both walking and standing.
inline std::vector<Sample> client_to_server_samples()
{
    std::vector<Sample> out;
    {
        auto p = std::make_shared<ConnectionInfo>();
        p->name = "Player One";
        out.push_back({"ConnectionInfo", p});
    }
    {
        auto p = std::make_shared<MovementPacket>();
        p->position = glm::vec3(100.0f, 200.0f, 300.0f);
        p->walking = true;
        p->walk_angle = 90.0f;
        p->look_angle = 180.0f;
        p->jump = true;
        out.push_back({"MovementPacket walking", p});
    }
    {
        auto p = std::make_shared<MovementPacket>();
        p->position = glm::vec3(-1.0f, -2.0f, -3.0f);
        p->walking = false;
        p->look_angle = 10.0f;
        // walk_angle stays at its default when not walking.
        p->jump = false;
        out.push_back({"MovementPacket standing", p});
    }
    {
        auto p = std::make_shared<ClientShootPacket>();
        // Also a unit vector: 0.36 + 0.64 = 1.
        p->direction = glm::vec3(0.6f, 0.0f, -0.8f);
        out.push_back({"ClientShootPacket", p});
    }
    {
        auto p = std::make_shared<ClientChatPacket>();
        p->team = 1;
        p->text = "need blocks";
        p->sample = "quick";
        out.push_back({"ClientChatPacket", p});
    }
    {
        auto p = std::make_shared<ClientSetTeam>();
        p->team = 2;
        out.push_back({"ClientSetTeam", p});
    }
    {
        auto p = std::make_shared<BuildBlock>();
        p->position = glm::vec3(16.0f, 48.0f, 80.0f);
        p->color = RGBColor(72, 175, 69);
        out.push_back({"BuildBlock", p});
    }
    {
        auto p = std::make_shared<ClientSetTool>();
        p->tool = 3;
        out.push_back({"ClientSetTool", p});
    }
    return out;
}

// The two messages a game server sends the master, the same types that MasterListener decodes.
inline std::vector<Sample> server_to_master_samples()
{
    std::vector<Sample> out;
    {
        auto p = std::make_shared<AddServer>();
        p->name = "Brackenfall server";
        p->port = 7777;
        out.push_back({"AddServer", p});
    }
    {
        auto p = std::make_shared<SetServer>();
        p->player_count = 4;
        out.push_back({"SetServer", p});
    }
    return out;
}

// The messages this build decodes: the client hears the server, the server hears clients.
inline std::vector<Sample> received_samples()
{
#ifdef BF_CLIENT
    // BF_CLIENT, set at build time, picks the direction: a client build decodes server messages,
    // any other build decodes client messages.
    return server_to_client_samples();
#else
    return client_to_server_samples();
#endif
}
