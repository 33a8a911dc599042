// Thin wrapper over enet: hosts that accept or make connections, and peers that send and receive packets.
#include "network.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "datastream.h"
#include "packet.h"

static_assert(int(PACKET_RELIABLE) == int(ENET_PACKET_FLAG_RELIABLE), "packet flags are enet's");
static_assert(int(PACKET_UNSEQUENCED) == int(ENET_PACKET_FLAG_UNSEQUENCED), "packet flags are enet's");

// Set only after enet_initialize succeeded, so a failed start is retried by
// the next host.
static bool enet_ready = false;

static bool initialize_enet()
{
    if (enet_ready)
        return true;
    if (enet_initialize() != 0)
        return false;
    std::atexit(enet_deinitialize);
    enet_ready = true;
    return true;
}

static NetworkPeer* get_object(ENetPeer* peer)
{
    return static_cast<NetworkPeer*>(peer->data);
}

// NetworkHost

NetworkHost::NetworkHost(int port) : host(nullptr)
{
    if (!initialize_enet()) {
        std::fprintf(stderr, "Could not initialize network\n");
        return;
    }
    if (port == -1) {
        host = enet_host_create(nullptr, 1, CHANNEL_COUNT, 0, 0);
    } else {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = enet_uint16(port);
        host = enet_host_create(&address, SERVER_PEER_COUNT, CHANNEL_COUNT, 0, 0);
    }
    if (host == nullptr) {
        std::fprintf(stderr, "Could not initialize host\n");
        return;
    }
    enet_host_compress_with_range_coder(host);
}

NetworkHost::~NetworkHost()
{
    if (host == nullptr)
        return;
    // Also the host's own connections: their disconnect event will never come.
    std::vector<NetworkPeer*> doomed = peers;
    doomed.insert(doomed.end(), outgoing.begin(), outgoing.end());
    peers.clear();
    outgoing.clear();
    for (NetworkPeer* peer : doomed)
        delete peer;
    enet_host_destroy(host);
    host = nullptr;
}

NetworkPeer* NetworkHost::connect(const std::string& host_name, int port)
{
    if (host == nullptr)
        return nullptr;
    ENetAddress address;
    if (enet_address_set_host(&address, host_name.c_str()) != 0)
        return nullptr;
    address.port = enet_uint16(port);
    ENetPeer* peer = enet_host_connect(host, &address, CHANNEL_COUNT, PROTOCOL_VERSION);
    if (peer == nullptr)
        return nullptr;
    peer->data = nullptr;
    NetworkPeer* object = create_peer(peer, true);
    if (object == nullptr) {
        // Nobody would handle this connection: drop it before anything is sent.
        enet_peer_reset(peer);
        return nullptr;
    }
    peer->data = object;
    outgoing.push_back(object);
    return object;
}

void NetworkHost::flush()
{
    if (host != nullptr)
        enet_host_flush(host);
}

void NetworkHost::update(unsigned timeout, unsigned max_events)
{
    if (host == nullptr)
        return;
    for (unsigned handled = 0; handled < max_events; ++handled) {
        ENetEvent event;
        if (enet_host_service(host, &event, timeout) <= 0)
            return;
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            handle_connect(event);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            handle_receive(event);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            handle_disconnect(event);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

const std::vector<NetworkPeer*>& NetworkHost::get_outgoing() const
{
    return outgoing;
}

bool NetworkHost::is_quiet() const
{
    if (host == nullptr)
        return true;
    for (size_t i = 0; i < host->peerCount; i++) {
        if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
            return false;
    }
    return true;
}

void NetworkHost::handle_connect(ENetEvent& event)
{
    NetworkPeer* object = get_object(event.peer);
    if (object == nullptr) {
        object = create_peer(event.peer, false);
        if (object == nullptr)
            return;
        event.peer->data = object;
        peers.push_back(object);
    }
    object->on_connect();
}

void NetworkHost::handle_receive(ENetEvent& event)
{
    NetworkPeer* object = get_object(event.peer);
    if (object == nullptr) {
        enet_packet_destroy(event.packet);
        return;
    }
    Packet* packet = read_packet(event.packet->data, event.packet->dataLength);
    enet_packet_destroy(event.packet);
    if (packet == nullptr)
        return;
    object->on_packet(*packet);
    delete packet;
}

void NetworkHost::handle_disconnect(ENetEvent& event)
{
    NetworkPeer* object = get_object(event.peer);
    if (object == nullptr)
        return;
    object->on_disconnect(event.data);
    remove_peer(object);
    delete object;
}

void NetworkHost::remove_peer(NetworkPeer* peer)
{
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
    outgoing.erase(std::remove(outgoing.begin(), outgoing.end(), peer), outgoing.end());
}

// NetworkPeer

NetworkPeer::NetworkPeer(NetworkHost* host, ENetPeer* peer) : host(host), peer(peer)
{ }

NetworkPeer::~NetworkPeer()
{
    if (peer != nullptr && peer->data == this)
        peer->data = nullptr;
}

bool NetworkPeer::on_connect()
{
    return true;
}

void NetworkPeer::on_packet(Packet&)
{ }

void NetworkPeer::on_disconnect(unsigned)
{ }

void NetworkPeer::on_packet()
{ }

void NetworkPeer::send_packet(const Packet& packet)
{
    if (peer == nullptr)
        return;
    DataStream stream;
    write_packet(packet, stream);
    ENetPacket* data = enet_packet_create(stream.data, stream.size, enet_uint32(packet.flags));
    if (data == nullptr)
        return;
    // enet takes the packet only when the send succeeds; a refused one is
    // still ours to free.
    if (enet_peer_send(peer, packet.channel, data) < 0 && data->referenceCount == 0)
        enet_packet_destroy(data);
}

void NetworkPeer::disconnect(bool now)
{
    if (peer == nullptr)
        return;
    if (now) {
        enet_peer_disconnect_now(peer, 0);
        // The enet slot may be handed to a new connection: unlink this object
        // so that connection never reaches it.
        if (peer->data == this)
            peer->data = nullptr;
        peer = nullptr;
    } else {
        enet_peer_disconnect(peer, 0);
    }
}

void split_address(const std::string& text, std::string& host, int& port, int default_port, int bad_port)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        host = text;
        port = default_port;
        return;
    }
    host = text.substr(0, colon);
    port = string_to_int(text.substr(colon + 1), bad_port);
}

void read_master_setting(const char* setting, std::string& host, int& port, int default_port)
{
    if (setting == nullptr || *setting == '\0') {
        host = "127.0.0.1";
        port = default_port;
        return;
    }
    split_address(setting, host, port, default_port, default_port);
}
