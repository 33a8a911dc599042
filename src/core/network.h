// Thin wrapper over enet: hosts that accept or make connections, and peers that send and receive packets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <enet/enet.h>

class NetworkPeer;
class Packet;

// Connect data of every connection: the version of the wire protocol.
constexpr unsigned PROTOCOL_VERSION = 41;
constexpr size_t CHANNEL_COUNT = 4;
constexpr size_t SERVER_PEER_COUNT = 32;
// The port a server binds and a client joins when nothing names another.
constexpr int DEFAULT_SERVER_PORT = 7777;
// Events handled by one update call at most, so a flooding peer cannot keep
// the caller from stepping its world; the rest wait for the next call.
constexpr unsigned MAX_EVENTS_PER_UPDATE = 256;

// An address written "host[:port]": host is the text before the first colon
// (all of it without one); port is default_port without a colon, else the
// number after it (bad_port when that is no number).
void split_address(const std::string& text, std::string& host, int& port, int default_port, int bad_port);

// The master server's address from the BF_MASTER setting ("host[:port]", the
// port default_port when missing or no number); 127.0.0.1 when unset or empty.
void read_master_setting(const char* setting, std::string& host, int& port, int default_port);

// Owns one enet host and turns its events into calls on peer objects. Lives as
// long as its program's connection set (the server's run, one client game).
class NetworkHost
{
public:
    ENetHost* host;                  // null when creation failed
    std::vector<NetworkPeer*> peers; // incoming connections, in connection order

    // Port -1: a client host with one peer slot; any other port: a server host
    // on that UDP port with 32 peer slots. Failures go to standard error.
    explicit NetworkHost(int port);
    virtual ~NetworkHost();
    NetworkHost(const NetworkHost&) = delete;
    NetworkHost& operator=(const NetworkHost&) = delete;

    // Makes the object for a new connection, or returns null to refuse it.
    // outgoing is true for a connection made by connect.
    virtual NetworkPeer* create_peer(ENetPeer* peer, bool outgoing) = 0;

    // Starts a connection; its on_connect or on_disconnect follows from a later
    // update. Null when the name cannot be resolved, no slot is free, the host
    // does not exist or create_peer refused. The object belongs to the host.
    NetworkPeer* connect(const std::string& host_name, int port);
    // Sends every queued packet now.
    void flush();
    // Services the host: each wait lasts up to timeout ms; returns when a wait
    // brings no event, or after max_events events.
    void update(unsigned timeout, unsigned max_events = MAX_EVENTS_PER_UPDATE);

    // The host's own connections (made by connect) that are still alive.
    const std::vector<NetworkPeer*>& get_outgoing() const;
    // True when no connection is open, opening or closing (or there is no
    // host): servicing the host then has nothing to send or time out.
    bool is_quiet() const;

private:
    friend class NetworkPeer;

    // What one enet peer slot last showed of its connection, read after every
    // service and flush: enet resets a slot before it reports the disconnect,
    // and the line that explains a disconnect needs what the slot held before.
    struct SlotWatch
    {
        enet_uint32 connect_id = 0; // the connection these notes belong to
        enet_uint32 heard = 0;      // enet time of the last acknowledgement from the other side; 0 never
        // enet time since which enet waits for its oldest unacknowledged send; 0 none
        enet_uint32 waiting_since = 0;
        enet_uint32 attempts = 0;        // times the most resent unacknowledged send went out
        enet_uint32 timeout_limit = 0;   // enet's time-out settings of the slot
        enet_uint32 timeout_minimum = 0; // (ms, see enet_peer_timeout)
        enet_uint32 timeout_maximum = 0;
        // ms of the longest stretch the host went unserviced while the
        // connection was open, unless the other side was heard from after it; 0 none
        enet_uint32 stalled = 0;
        bool closing_here = false; // disconnect(false) was called on it

        // Whether enet's own time-out rule gives up on the connection at enet
        // time now: its oldest unacknowledged send has waited the longest
        // time-out, or the shortest one after enough resends.
        bool gave_up(enet_uint32 now) const;
    };
    std::vector<NetworkPeer*> outgoing;
    std::vector<SlotWatch> watch; // one per enet peer slot
    enet_uint32 serviced_at = 0;  // enet time right after the last service
    bool serviced = false;        // serviced_at holds a time
    bool draining = false;        // a stall was seen and the socket not yet found empty after it
    enet_uint32 drained_at = 0;   // enet time the socket was last found empty after a stall

    SlotWatch& watch_of(const ENetPeer& slot);
    void note_stall();
    void watch_slots();
    void handle_connect(ENetEvent& event);
    void handle_receive(ENetEvent& event);
    void handle_disconnect(ENetEvent& event);
    void remove_peer(NetworkPeer* peer);
};

// One connection. Created by the host's create_peer, deleted by the host
// after on_disconnect (or with the host).
class NetworkPeer
{
public:
    NetworkHost* host;
    ENetPeer* peer; // null once disconnected at once

    NetworkPeer(NetworkHost* host, ENetPeer* peer);
    virtual ~NetworkPeer();
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    // The connection is established (at most once, before any on_packet).
    // The result is not used.
    virtual bool on_connect();
    // One decoded packet; it is deleted right after the call.
    virtual void on_packet(Packet& packet);
    // The connection is gone; reason is the other side's disconnect data (0 on
    // a time-out). The last call; the host deletes the object right after.
    virtual void on_disconnect(unsigned reason);
    virtual void on_packet();

    // Queues the packet on its own channel with its own flags; it goes out at
    // the next update or flush. Nothing happens after disconnect(true).
    void send_packet(const Packet& packet);
    // now: tells the other side once and drops the connection at once; no
    // on_disconnect follows, the object stays with its host (which deletes it
    // when it is destroyed) and sends nothing more. Otherwise graceful: queued
    // packets go first, then on_disconnect arrives through update.
    // Every end of a connection that has a peer object writes one line to
    // standard output (before its on_disconnect): "Peer <slot> (<address>)"
    // then "timed out" (enet gave up waiting for an acknowledgement),
    // "disconnected by the other side (data N)", "disconnected here" or
    // "disconnected here at once", then "; last heard from <seconds> s ago"
    // (or "; never heard from"), and "; this side serviced nothing for
    // <seconds> s before" when the host went a second or more without a
    // service while the connection was open and has not heard from the other
    // side since.
    void disconnect(bool now);
};
