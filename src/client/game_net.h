// The client's connection to the server: its enet host and the peer that
// turns server messages into changes of the game scene.
#pragma once

#include <cstdint>

#include "network.h"
#include "packet.h"

class GameScene;

// The client's enet host with one peer slot. Owned by the game scene from its
// on_start to its on_end.
class ClientHost : public NetworkHost
{
public:
    GameScene* scene; // not owned

    explicit ClientHost(GameScene* scene);
    NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) override;
};

// The connection to the server. Owned by its host (deleted after
// on_disconnect or with the host); the scene refers to it only between
// on_connect and on_disconnect.
class ClientPeer : public NetworkPeer
{
public:
    uint8_t id;       // the player id the server gave this connection
    GameScene* scene; // not owned

    ClientPeer(GameScene* scene, NetworkHost* host, ENetPeer* peer);

    bool on_connect() override;
    void on_packet(Packet& packet) override;
    void on_disconnect(unsigned reason) override;
    using NetworkPeer::on_packet;

private:
    void on_world(WorldPacket& packet);
    void on_create_entity(CreateEntity& packet);
    void on_change_entity(ChangeEntity& packet);
    void on_remove_blocks(RemoveBlocks& packet);
};
