// The link to the master server.
#include "server.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "script.h"

// ---------------------------------------------------------------------------
// MasterPeer

MasterPeer::MasterPeer(ServerHost* host, ENetPeer* peer) : NetworkPeer(host, peer), connected(false)
{ }

bool MasterPeer::on_connect()
{
    ServerHost* server = static_cast<ServerHost*>(host);
    std::printf("Connected to master server, adding to server list\n");
    AddServer packet;
    server->scripts->get_string("name", packet.name);
    // The name travels NUL-terminated: a NUL inside would shift the fields after it.
    packet.name = packet.name.substr(0, packet.name.find('\0'));
    // The port the socket is really bound to (port 0 binds a free one), so
    // the public list points players at this server.
    int listening = server->host != nullptr ? int(server->host->address.port) : server->port;
    packet.port = uint16_t(listening != 0 ? listening : server->port);
    send_packet(packet);
    connected = true;
    return true;
}

void MasterPeer::on_packet(Packet&)
{ }

void MasterPeer::on_disconnect(unsigned)
{
    ServerHost* server = static_cast<ServerHost*>(host);
    std::printf("%sreconnecting in 20 seconds...\n",
        connected ? "Disconnected from master, " : "Could not connect to master, ");
    server->master_timer = MASTER_RETRY_TIME;
    if (server->master == this)
        server->master = nullptr;
}

void ServerHost::connect_master()
{
    if (host == nullptr)
        return;
    if (connect(master_host, master_port) == nullptr) {
        std::printf("Could not connect to master, reconnecting in 20 seconds...\n");
        master_timer = MASTER_RETRY_TIME;
    }
}

void ServerHost::update_master_data()
{
    if (master == nullptr || !master->connected)
        return;
    SetServer packet;
    packet.player_count = uint8_t(get_player_count());
    master->send_packet(packet);
}
