// Thin wrapper over enet: hosts that accept or make connections, and peers that send and receive packets.
#include "network.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <enet/time.h>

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

// A host unserviced this long (ms) may have cost its connections their
// acknowledgements; the lines of the ends that follow say so.
constexpr enet_uint32 STALL_NOTE_MS = 1000;

// The line that says how a connection ended (see NetworkPeer::disconnect).
// heard: enet time of the other side's last acknowledgement, 0 for never;
// stalled_ms: the unserviced stretch to mention, 0 for none.
static void log_end(size_t slot, const ENetAddress& address, const std::string& how, enet_uint32 heard,
    enet_uint32 stalled_ms)
{
    char ip[64];
    if (enet_address_get_host_ip(&address, ip, sizeof ip) != 0)
        std::snprintf(ip, sizeof ip, "?");
    std::string line
        = "Peer " + std::to_string(slot) + " (" + ip + ":" + std::to_string(address.port) + ") " + how;
    char text[96];
    if (heard == 0) {
        line += "; never heard from";
    } else {
        std::snprintf(text, sizeof text, "; last heard from %.1f s ago",
            ENET_TIME_DIFFERENCE(enet_time_get(), heard) / 1000.0);
        line += text;
    }
    if (stalled_ms != 0) {
        std::snprintf(
            text, sizeof text, "; this side serviced nothing for %.1f s before", stalled_ms / 1000.0);
        line += text;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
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
    watch.resize(host->peerCount);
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
    if (host == nullptr)
        return;
    enet_host_flush(host);
    // What went out now is what a later time-out waits for.
    watch_slots();
}

void NetworkHost::update(unsigned timeout, unsigned max_events)
{
    if (host == nullptr)
        return;
    for (unsigned handled = 0; handled < max_events; ++handled) {
        note_stall();
        ENetEvent event;
        int result = enet_host_service(host, &event, timeout);
        serviced_at = enet_time_get();
        serviced = true;
        if (result <= 0) {
            if (result == 0 && draining) {
                draining = false;
                drained_at = serviced_at;
            }
            watch_slots();
            return;
        }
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
        watch_slots();
    }
}

NetworkHost::SlotWatch& NetworkHost::watch_of(const ENetPeer& slot)
{
    SlotWatch& seen = watch[size_t(&slot - host->peers)];
    // enet resets a connection that never got going without an event: a
    // slot may hold a new connection, whose notes start afresh.
    if (seen.connect_id != slot.connectID) {
        seen = SlotWatch();
        seen.connect_id = slot.connectID;
    }
    return seen;
}

// While the host goes unserviced its acknowledgements stay unsent and what
// the other sides send stays unread, so each connection open through it may
// end because of it: either side can give up on the other.
void NetworkHost::note_stall()
{
    if (!serviced)
        return;
    enet_uint32 gap = ENET_TIME_DIFFERENCE(enet_time_get(), serviced_at);
    if (gap < STALL_NOTE_MS)
        return;
    draining = true;
    for (size_t i = 0; i < watch.size(); i++) {
        const ENetPeer& slot = host->peers[i];
        if (slot.state == ENET_PEER_STATE_DISCONNECTED)
            continue;
        SlotWatch& seen = watch_of(slot);
        seen.stalled = std::max(seen.stalled, gap);
    }
}

void NetworkHost::watch_slots()
{
    for (size_t i = 0; i < watch.size(); i++) {
        const ENetPeer& slot = host->peers[i];
        // A reset slot keeps what it showed last: that explains its end.
        if (slot.state == ENET_PEER_STATE_DISCONNECTED)
            continue;
        SlotWatch& seen = watch_of(slot);
        seen.heard = slot.lastReceiveTime;
        // enet counts a wait from its first send that went unacknowledged
        // past its resend time, and judges by the most resent one.
        seen.waiting_since = 0;
        seen.attempts = 0;
        const ENetList& sent = slot.sentReliableCommands;
        for (const ENetListNode* node = sent.sentinel.next; node != &sent.sentinel; node = node->next) {
            const ENetOutgoingCommand& command = *reinterpret_cast<const ENetOutgoingCommand*>(node);
            if (seen.waiting_since == 0 || ENET_TIME_LESS(command.sentTime, seen.waiting_since))
                seen.waiting_since = command.sentTime;
            seen.attempts = std::max(seen.attempts, enet_uint32(command.sendAttempts));
        }
        if (seen.waiting_since != 0 && slot.earliestTimeout != 0
            && ENET_TIME_LESS(slot.earliestTimeout, seen.waiting_since))
            seen.waiting_since = slot.earliestTimeout;
        seen.timeout_limit = slot.timeoutLimit;
        seen.timeout_minimum = slot.timeoutMinimum;
        seen.timeout_maximum = slot.timeoutMaximum;
        // Heard from after the socket was emptied following the stall: the
        // other side was there after it, so the stall did not end this.
        if (seen.stalled != 0 && !draining && ENET_TIME_GREATER(seen.heard, drained_at))
            seen.stalled = 0;
    }
}

bool NetworkHost::SlotWatch::gave_up(enet_uint32 now) const
{
    if (waiting_since == 0 || attempts == 0)
        return false;
    enet_uint32 waited = ENET_TIME_DIFFERENCE(now, waiting_since);
    bool resent_enough = attempts > 32 || (1ull << (attempts - 1)) >= timeout_limit;
    return waited >= timeout_maximum || (resent_enough && waited >= timeout_minimum);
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
    // enet has reset the slot already, and a time-out carries data 0 like
    // most goodbyes: it was one only when, by what the slot held before this
    // service, enet's own rule gave up on it. However long the other side had
    // been silent, anything else is a goodbye.
    size_t slot = size_t(event.peer - host->peers);
    SlotWatch seen;
    if (slot < watch.size())
        std::swap(seen, watch[slot]);
    NetworkPeer* object = get_object(event.peer);
    if (object == nullptr)
        return;
    std::string how;
    if (event.data == 0 && seen.gave_up(host->serviceTime))
        how = "timed out";
    else if (seen.closing_here)
        how = "disconnected here";
    else
        how = "disconnected by the other side (data " + std::to_string(event.data) + ")";
    log_end(slot, event.peer->address, how, seen.heard, seen.stalled);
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
    size_t slot = host->host != nullptr ? size_t(peer - host->host->peers) : host->watch.size();
    NetworkHost::SlotWatch none;
    NetworkHost::SlotWatch& seen = slot < host->watch.size() ? host->watch_of(*peer) : none;
    if (now) {
        log_end(slot, peer->address, "disconnected here at once", peer->lastReceiveTime, seen.stalled);
        seen = NetworkHost::SlotWatch();
        enet_peer_disconnect_now(peer, 0);
        // The enet slot may be handed to a new connection: unlink this object
        // so that connection never reaches it.
        if (peer->data == this)
            peer->data = nullptr;
        peer = nullptr;
    } else {
        seen.closing_here = true;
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
