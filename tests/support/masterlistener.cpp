// A stand-in master server for end-to-end tests.
#include "masterlistener.h"

#include "datastream.h"
#include "packet.h"
#include "testclient.h"

MasterListener::MasterListener()
{
    // enet_initialize runs once per process, however many listeners a test makes, because the
    // static is set only on first construction; its result is kept but not checked.
    static bool enet_ready = enet_initialize() == 0;
    (void)enet_ready;
}

MasterListener::~MasterListener()
{
    close();
}

bool MasterListener::open()
{
    // The system picks the port as it binds: nobody can take it in between.
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    // Port 0 asks the system for any free port during the bind; the port it chose is read back
    // from host->address.port just below.
    address.port = 0;
    // At most 32 peers and 4 channels, with no bandwidth limits in either direction.
    host = enet_host_create(&address, 32, 4, 0, 0);
    if (host == nullptr)
        return false;
    port = host->address.port;
    // The coder is set for the whole host, so every packet in and out is range-coded; a peer that
    // does not use the same coder cannot be read.
    enet_host_compress_with_range_coder(host);
    return true;
}

void MasterListener::close()
{
    if (host == nullptr)
        return;
    // No goodbye: the server notices by its own time-out, like a crashed master.
    for (size_t i = 0; i < host->peerCount; ++i)
        enet_peer_reset(&host->peers[i]);
    enet_host_destroy(host);
    host = nullptr;
}

void MasterListener::drop()
{
    if (host == nullptr)
        return;
    for (size_t i = 0; i < host->peerCount; ++i) {
        // Only peers that finished connecting get the immediate disconnect; peers still connecting
        // are left alone.
        if (host->peers[i].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_now(&host->peers[i], 0);
    }
    // The disconnects go out now, not at the next service call; the host stays, so servers can
    // connect again.
    enet_host_flush(host);
}

void MasterListener::poll(unsigned wait_ms)
{
    ENetEvent event;
    // The first service call may wait up to wait_ms; after any event wait_ms becomes 0, so the
    // loop drains queued events and returns once none is left.
    while (host != nullptr && enet_host_service(host, &event, wait_ms) > 0) {
        wait_ms = 0;
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // A connection is counted as accepted only with connect data 41; any other value is
            // counted as refused and asked to disconnect.
            if (event.data != 41) {
                refused++;
                enet_peer_disconnect(event.peer, 0);
            } else {
                connects++;
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            const ENetPacket* data = event.packet;
            if (data->dataLength >= 1) {
                MasterMessage message;
                // The time is when the listener serviced the packet, not when the server sent it.
                message.time = test_now();
                message.type = data->data[0];
                DataStream stream(data->data + 1, data->dataLength - 1);
                // Only AddServer and SetServer bodies are decoded; a message of any other type is
                // kept with just its time and type.
                if (message.type == int(MasterPacketType::AddServer)) {
                    AddServer add;
                    add.read(stream);
                    message.name = add.name;
                    message.port = add.port;
                    message.reserved = add.reserved;
                } else if (message.type == int(MasterPacketType::SetServer)) {
                    SetServer set;
                    set.read(stream);
                    message.player_count = set.player_count;
                }
                messages.push_back(message);
            }
            // The packet is freed whether or not it was recorded, empty ones included.
            enet_packet_destroy(event.packet);
            break;
        }
        default:
            break;
        }
    }
}

void MasterListener::pump(double seconds)
{
    double end = test_now() + seconds;
    // The do-while polls at least once, even when seconds is 0.
    do {
        poll(1);
    } while (test_now() < end);
}

std::vector<MasterMessage> MasterListener::all(int type) const
{
    std::vector<MasterMessage> out;
    for (const MasterMessage& m : messages) {
        if (m.type == type)
            out.push_back(m);
    }
    return out;
}

bool MasterListener::wait_for(int type, size_t from, double timeout)
{
    double end = test_now() + timeout;
    for (;;) {
        // Starting at from lets a caller skip earlier messages, for example by passing
        // messages.size() taken before the action under test.
        for (size_t i = from; i < messages.size(); ++i) {
            if (messages[i].type == type)
                return true;
        }
        if (test_now() >= end)
            return false;
        // Each wait is 2 ms, so the timeout is checked again soon after every batch of events.
        poll(2);
    }
}
