// The latest moment enet can end a connection whose other side has fallen
// silent: the deadline of a test that waits for such a time-out, read from
// what the connection itself holds.
//
// enet notices silence only through a reliable command that goes
// unacknowledged: one in flight, the connect request itself, or the ping that
// it sends once pingInterval has passed since it last heard from the other
// side. It resends that command whenever the command's resend time-out runs
// out; that time-out starts at r0 = roundTripTime + 4 * roundTripTimeVariance,
// as the connection measured them when the command was first sent, and
// doubles with every resend. Only at those moments does enet look at the
// connection's own time-out: it ends the connection once the command has gone
// unacknowledged for timeoutMaximum, or for timeoutMinimum once the resend
// time-out has grown to timeoutLimit times r0. The looks thus fall at r0,
// 3 r0, 7 r0, ... after the first send, each twice as far out as the one
// before plus r0. The last look short of timeoutMaximum can come just before
// it, so the end comes before 2 * timeoutMaximum + r0: with enet's defaults
// that is a minute and more, not the 30 s that timeoutMaximum suggests. How
// near a connection comes to it depends on r0, and a starved process answers
// late, which makes its round trips measure long. Every send and the end
// itself also wait for the program's next service of its host.
#pragma once

#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <string>

// One per wait of a test, watching the one connection that waits.
class SilenceDeadline
{
public:
    // The connection as the program shows it after a service of its host.
    // Call it after every service (every frame) from before the other side
    // falls silent until the end: the slowest start of a resend time-out that
    // the connection showed, and the longest gap between services after the
    // silence, both raise the deadline.
    void watch(const ENetPeer& peer, double now)
    {
        if (watched_at >= 0.0)
            longest_gap = std::max(longest_gap, now - watched_at);
        watched_at = now;
        // A reset slot holds enet's defaults, not this connection's.
        if (peer.state == ENET_PEER_STATE_DISCONNECTED)
            return;
        resend_start = std::max(resend_start, peer.roundTripTime + 4 * peer.roundTripTimeVariance);
        ping_interval = peer.pingInterval;
        timeout_maximum = peer.timeoutMaximum;
    }

    // The other side falls silent now (it was killed, or it never was there).
    // Gaps before it delay no resend; the first one after it counts from the
    // last service before it.
    void silent(double now)
    {
        silent_at = now;
        longest_gap = 0.0;
    }

    // Seconds on the clock of the calls above.
    double deadline() const
    {
        return silent_at
            + bound(ping_interval / 1000.0, timeout_maximum / 1000.0, resend_start / 1000.0, longest_gap);
    }

    // The bound itself, in seconds after the silence: the first send is due
    // at most a ping interval after it and goes out at the next service, the
    // end comes within 2 * timeoutMaximum + r0 of that send and is seen at the
    // service after the last look, and the program acts on it in its next
    // frame. The last second covers the r0 of a command sent between two
    // watched services. A test whose connection lives in another process,
    // where nothing can be read, passes the values it can vouch for.
    static double bound(double ping_interval, double timeout_maximum, double resend_start, double service_gap)
    {
        return ping_interval + 2.0 * timeout_maximum + resend_start + 3.0 * service_gap + 1.0;
    }

    // For a failure message: the terms of the deadline.
    std::string describe(double now) const
    {
        char text[320];
        std::snprintf(text, sizeof text,
            "%.1f s after the other side fell silent; enet ends such a connection within the ping interval "
            "%.1f s + 2 x time-out maximum %.1f s + resend time-out %.2f s, and this process serviced it at "
            "most %.2f s apart: deadline %.1f s",
            now - silent_at, ping_interval / 1000.0, timeout_maximum / 1000.0, resend_start / 1000.0,
            longest_gap, deadline() - silent_at);
        return text;
    }

private:
    double silent_at = 0.0;
    double watched_at = -1.0;
    double longest_gap = 0.0;
    enet_uint32 resend_start = 0; // r0 in ms: the largest the connection showed
    enet_uint32 ping_interval = ENET_PEER_PING_INTERVAL;
    enet_uint32 timeout_maximum = ENET_PEER_TIMEOUT_MAXIMUM;
};
