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
    Screenshot shot = client.wait_for_menu("menu", 200);
    EXPECT_GE(shot.colours(800, 600), 200u) << read_file(client.log);
    ASSERT_EQ(shot.width, 1024);
    for (int y : {official_y, local_y, editor_y}) {
        // The buttons' red, left of their captions.
        const unsigned char* p = shot.pixel(250, y);
        EXPECT_GT(p[0], p[1] + 40) << y;
        EXPECT_GT(p[0], p[2] + 40) << y;
    }

    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);
}

TEST(MenuProcess, EditorButtonOpensTheVoxelEditor)
{
    Client client;
    ASSERT_TRUE(client.start(BF_GAME_DIR)) << read_file(client.log);
    client.wait_for_menu("menu_before_editor", 200);
    client.click(button_x, editor_y);
    // The editor asks for its larger window.
    std::string size;
    poll_until(
        [&] {
            size = client.window_size();
            return size == "1024x768";
        },
        20.0, 100);
    EXPECT_EQ(size, "1024x768") << read_file(client.log);
    // Then its first frame: the editor's grey behind the view.
    bool grey = false;
    poll_until(
        [&] {
            Screenshot shot = client.grab();
            const unsigned char* p = shot.width == 1024 ? shot.pixel(10, 300) : nullptr;
            grey = p != nullptr && p[0] == 51 && p[1] == 51 && p[2] == 51;
            return grey || !client.running();
        },
        20.0, 50);
    client.screenshot("menu_editor");
    EXPECT_TRUE(grey) << read_file(client.log);

    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);
}

TEST(MenuProcess, StartsFromAnEmptyDirectory)
{
    char pattern[] = "/tmp/bf-menu-empty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Client client;
    ASSERT_TRUE(client.start(pattern)) << read_file(client.log);
    // Without any data the backdrop is a plain colour, but the menu draws.
    int brightness = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (brightness <= 3 * 150 && std::chrono::steady_clock::now() < end && client.running()) {
        Screenshot shot = client.screenshot("menu_without_data");
        if (shot.width == 1024) {
            const unsigned char* backdrop = shot.pixel(10, 10);
            brightness = backdrop[0] + backdrop[1] + backdrop[2];
        }
    }
    EXPECT_GT(brightness, 3 * 150) << read_file(client.log);
    Screenshot shot = client.screenshot("menu_without_data");
    ASSERT_EQ(shot.width, 1024);
    const unsigned char* button = shot.pixel(250, editor_y);
    EXPECT_GT(button[0], button[1] + 40);
    EXPECT_TRUE(client.running()) << read_file(client.log);

    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);
    std::filesystem::remove_all(pattern);
}

} // namespace
