// The main menu of the real client program, driven as a player does: mouse
// moves, clicks and keys through xdotool on an X server of the test's own.
// Screenshots land in the build directory's tests/screens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client_process.h"

namespace {

TEST(MenuProcess, ShowsTheMenuAndEscapeEndsTheClient)
{
    Client client;
    ASSERT_TRUE(client.start(BF_GAME_DIR)) << read_file(client.log);
    EXPECT_TRUE(client.wait_for_menu_back("menu", 60.0)) << read_file(client.log);
    const Screenshot& shot = client.seen;
    EXPECT_GE(shot.colours(800, 600), 200u) << read_file(client.log);
    ASSERT_EQ(shot.width, 1024);
    for (int y : {official_y, local_y, editor_y}) {
        // The buttons' red, left of their captions.
        const unsigned char* p = shot.pixel(250, y);
        EXPECT_GT(p[0], p[1] + 40) << y;
        EXPECT_GT(p[0], p[2] + 40) << y;
    }

    // Escape pressed and released back to back: both land in one frame's
    // event poll, and the client still ends.
    ASSERT_TRUE(client.keys("Escape", 0));
    EXPECT_EQ(client.exit_status(60.0), 0) << read_file(client.log);
}

TEST(MenuProcess, EditorButtonOpensTheVoxelEditor)
{
    Client client;
    ASSERT_TRUE(client.start(BF_GAME_DIR)) << read_file(client.log);
    ASSERT_TRUE(client.wait_for_menu_back("menu_before_editor", 60.0)) << read_file(client.log);
    // The editor's first frame: its grey behind the view, where the smaller
    // menu window showed the backdrop.
    bool grey = client.click(button_x, editor_y,
        shows("the editor's grey",
            [](const Screenshot& shot) {
                const unsigned char* p = shot.pixel(10, 300);
                return p[0] == 51 && p[1] == 51 && p[2] == 51;
            }),
        30.0);
    client.save("menu_editor", client.seen);
    EXPECT_TRUE(grey) << read_file(client.log);
    // In the larger window the editor asks for.
    EXPECT_EQ(client.window_size(), "1024x768") << read_file(client.log);

    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);
}

TEST(MenuProcess, StartsFromAnEmptyDirectory)
{
    char pattern[] = "/tmp/bf-menu-empty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Client client;
    ASSERT_TRUE(client.start(pattern)) << read_file(client.log);
    // Without any data the backdrop is a plain light colour, but the menu
    // draws its buttons.
    auto brightness = [](const Screenshot& shot) {
        const unsigned char* backdrop = shot.pixel(10, 10);
        return backdrop[0] + backdrop[1] + backdrop[2];
    };
    auto button_red = [](const Screenshot& shot) {
        const unsigned char* button = shot.pixel(250, editor_y);
        return button[0] > button[1] + 40;
    };
    bool drawn = client.wait_for_screen(
        [&](const Screenshot& shot) {
            return !client.running() || (brightness(shot) > 3 * 150 && button_red(shot));
        },
        60.0);
    client.save("menu_without_data", client.seen);
    EXPECT_TRUE(drawn && client.running()) << read_file(client.log);
    ASSERT_EQ(client.seen.width, 1024);
    EXPECT_GT(brightness(client.seen), 3 * 150) << read_file(client.log);
    EXPECT_TRUE(button_red(client.seen));

    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);
    std::filesystem::remove_all(pattern);
}

} // namespace
