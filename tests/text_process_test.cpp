// Bytes that are not text on the screen of the real client program: while it
// watches a real server, scripted players whose names and chat lines hold
// hostile byte strings join, pick teams and chat. The client stays up and
// shows replacement characters; screenshots under tests/screens.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client_process.h"
#include "e2e_helpers.h"
#include "hostile_text.h"

namespace {

using namespace hostile_text;

// Bright, greyish pixels (the chat's text) in the lower left of the window,
// where the chat lines stack up from y = 90 of the 800 x 600 display.
size_t chat_text_pixels(const Screenshot& shot)
{
    size_t count = 0;
    for (int y = 130; y < 530 && y < shot.height; y++) {
        for (int x = 20; x < 780 && x < shot.width; x++) {
            const unsigned char* p = shot.pixel(x, y);
            count += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
        }
    }
    return count;
}

// The chat's text drawn the same in both frames.
bool same_chat_text(const Screenshot& a, const Screenshot& b)
{
    if (a.width != b.width || a.height != b.height || a.width < 800)
        return false;
    for (int y = 130; y < 530; y++) {
        for (int x = 20; x < 780; x++) {
            const unsigned char* p = a.pixel(x, y);
            const unsigned char* q = b.pixel(x, y);
            if ((p[0] > 200 && p[1] > 200 && p[2] > 200) != (q[0] > 200 && q[1] > 200 && q[2] > 200))
                return false;
        }
    }
    return true;
}

} // namespace

TEST(TextProcess, HostileNamesAndChatLinesOnAWatchingClient)
{
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.err();
    auto watcher = join(server, "watcher");
    Client client;
    client.log = working_directory() + "/text_process_client.log";
    auto logs = [&] { return "client:\n" + read_file(client.log) + "\nserver:\n" + server.out(); };
    // The watcher is served while the client starts, which takes tens of
    // seconds on a busy machine: unanswered that long, the server drops it.
    bool started = false;
    TestClient::serve_while(
        [&] { started = client.start(BF_GAME_DIR, {"bf://127.0.0.1:" + std::to_string(server.port)}); });
    ASSERT_TRUE(started) << logs();
    step("up to 90 s for the client to join");
    bool joined = watcher->wait_until(
        [&] {
            for (SpawnPacket* spawn : watcher->all<SpawnPacket>())
                if (spawn->name == "Blockhead")
                    return true;
            return false;
        },
        90.0);
    ASSERT_TRUE(joined) << logs();

    // Each name starts with a readable label so the screenshots can be read.
    struct Name
    {
        std::string sent, shown;
    } names[] = {
        {"ff[\xFF]", "ff[" + R + "]"},
        {"overlong[\xC0\xAF]", "overlong[" + R + R + "]"},
        {"surrogate[\xED\xA0\x80]", "surrogate[" + R + R + R + "]"},
        {"big[\xF4\x90\x80\x80]", "big[" + R + R + R + R + "]"},
        {"esc[\x1B[31m]", "esc[" + R + "[31m]"},
        {"cut" + std::string(28, '-') + "\xE2\x82\xAC", "cut" + std::string(28, '-')},
    };
    std::vector<std::unique_ptr<TestClient>> players;
    std::vector<size_t> joined_at;
    step("six players with hostile names join");
    for (size_t i = 0; i < std::size(names); i++) {
        players.push_back(join(server, names[i].sent));
        joined_at.push_back(players.back()->received.size());
        // Alternating teams keep the bundled balance rule happy.
        players.back()->set_team(1 + int(i % 2));
        EXPECT_TRUE(server.wait_output("New player: " + names[i].shown + "\n")) << names[i].shown;
    }
    // Everybody respawns on a team (3 s after choosing it).
    step("up to 30 s a player for them to spawn");
    for (size_t i = 0; i < players.size(); i++)
        EXPECT_TRUE(wait_alive(*players[i], joined_at[i], 30.0)) << names[i].shown;
    ASSERT_TRUE(client.running()) << logs();

    // Every row of the table as a chat line, spread over the players and
    // spaced so that the client draws most of them as they come.
    std::vector<Row> table = rows();
    step("every row of the table as a chat line");
    for (size_t i = 0; i < table.size(); i++) {
        players[i % players.size()]->chat(table[i].bytes, false);
        watcher->pump(0.02);
        if (i % 50 == 49) {
            ASSERT_TRUE(client.running()) << "after row " << table[i].label << "\n" << logs();
        }
    }

    // Lines to read on the screenshot: a label, then the bytes in brackets.
    const std::pair<const char*, std::string> shown[] = {
        {"byte ff", "\xFF"},
        {"byte c0", "\xC0"},
        {"byte 80", "\x80"},
        {"bytes 01 1b 7f", "\x01\x1B\x7F"},
        {"cut-off 3-byte", "\xE2\x82"},
        {"cut-off 4-byte", "\xF0\x9F\x98"},
        {"overlong", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"C1 control", "\xC2\x9B"},
        {"valid e acute", "\xC3\xA9"},
        {"plain ASCII", "(ok)"},
    };
    const Screenshot before_shown = client.grab();
    size_t from = watcher->received.size();
    for (size_t i = 0; i < std::size(shown); i++) {
        players[i % players.size()]->chat(std::string(shown[i].first) + ": [" + shown[i].second + "]", false);
        watcher->pump(0.05);
    }
    // The server relays the lines to the watcher and the client alike; once
    // the watcher has the last, the client's next frame draws them all, and
    // the chat holds still until the lines fade (after 4 s).
    const std::string last_line
        = std::string(shown[std::size(shown) - 1].first) + ": [" + shown[std::size(shown) - 1].second + "]";
    step("up to 20 s for the last line to be relayed, 20 s for the chat to settle");
    EXPECT_TRUE(watcher->wait_until(
        [&] {
            for (ServerChatPacket* chat : watcher->all<ServerChatPacket>(from))
                if (chat->text == last_line)
                    return true;
            return false;
        },
        20.0))
        << "the last line is not relayed";
    Screenshot chat = client.grab();
    for (double waited = 0.0; waited < 20.0; waited += 0.3) {
        watcher->pump(0.3);
        Screenshot next = client.grab();
        bool settled = same_chat_text(chat, next) && !same_chat_text(before_shown, next);
        chat = next;
        if (settled)
            break;
    }
    client.save("text_process_chat", chat);
    ASSERT_TRUE(client.running()) << logs();
    EXPECT_GT(chat_text_pixels(chat), 1000u) << "the chat lines are drawn";

    // The score lists, held open with Tab, show every name over their dark
    // panels.
    Screenshot scores;
    client.press("Tab");
    step("up to 20 s for the score panels");
    watcher->wait_until(
        [&] {
            scores = client.grab();
            return score_panels_shown(scores);
        },
        20.0);
    client.release("Tab");
    client.save("text_process_scores", scores);
    EXPECT_TRUE(score_panels_shown(scores)) << "the score panels are drawn";
    EXPECT_GT(scores.colours(800, 600), 3u) << "names on the panels";
    ASSERT_TRUE(client.running()) << logs();

    // Escape and Y leave the game for the menu; Escape there ends the client.
    client.tap("Escape");
    client.tap("y");
    EXPECT_TRUE(client.wait_for_menu_back("text_process_menu", 60.0)) << logs();
    EXPECT_EQ(client.quit_with_escape(), 0) << logs();
    EXPECT_EQ(read_file(client.log).find("runtime error"), std::string::npos) << logs();
    EXPECT_TRUE(server.running());
}
