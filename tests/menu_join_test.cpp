// The main menu's server buttons join a real server process on this machine.
// The local button's port is fixed at 7777: the test runner gives that port to
// one test of a run at a time (resource lock "port7777"), and the servers here
// also take its lock file (ServerProcess), waiting while another run of the
// tests on the machine holds it.
#include <gtest/gtest.h>

#include <string>

#include "client_process.h"
#include "serverprocess.h"
#include "silence_deadline.h"

namespace {

TEST(MenuJoin, LocalServerThenOfficialButtonJoinsItToo)
{
    ServerProcess first;
    first.port = 7777;
    ASSERT_TRUE(first.start()) << first.out() << first.err();

    // The official button would go to this (unreachable) master server host,
    // were it not for the local button used before.
    Client client;
    ASSERT_TRUE(client.start(BF_GAME_DIR, {}, {"BF_MASTER=198.51.100.7:7778"})) << read_file(client.log);
    ASSERT_TRUE(client.wait_for_menu_back("join_menu", 60.0)) << read_file(client.log);
    const Effect menu_left
        = shows("the menu gone", [](const Screenshot& s) { return !Client::menu_shown(s); });
    ASSERT_TRUE(client.click(button_x, local_y, menu_left, 60.0)) << read_file(client.log);
    EXPECT_TRUE(first.wait_output("New player: Blockhead", 30.0)) << first.out() << read_file(client.log);
    client.screenshot("join_local_game");

    // A server that goes away drops the client back into the menu once its
    // connection times out. The client keeps enet's time-outs; its round
    // trips cannot be read from here, so the bound takes frames up to 3 s
    // apart (a starved sanitizer build shows 2.6 s), whose acknowledgements
    // measure round trips of that much at most and thus a first resend
    // time-out of at most five times it.
    first.stop();
    const double frames_apart = 3.0;
    EXPECT_TRUE(client.wait_for_menu_back("join_menu_after_disconnect",
        SilenceDeadline::bound(ENET_PEER_PING_INTERVAL / 1000.0, ENET_PEER_TIMEOUT_MAXIMUM / 1000.0,
            5.0 * frames_apart, frames_apart)))
        << read_file(client.log);

    ServerProcess second;
    second.port = 7777;
    ASSERT_TRUE(second.start()) << second.out() << second.err();
    ASSERT_TRUE(client.click(button_x, official_y, menu_left, 60.0)) << read_file(client.log);
    EXPECT_TRUE(second.wait_output("New player: Blockhead", 30.0)) << second.out() << read_file(client.log);
    client.screenshot("join_official_game");
}

} // namespace
