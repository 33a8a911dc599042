// The main menu in-process, with the game's data and a real window: buttons,
// the fade and the scene switch with chosen time steps, and drawing with
// missing assets.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets.h"
#include "audiomanager.h"
#include "client_xserver.h"
#include "game.h"
#include "image.h"
#include "menu.h"
#include "run.h"
#include "timer.h"
#include "scenes.h"
#include "voxeditor.h"

namespace {

// One manager for the whole program, as in the client, with a window on an X
// server of its own.
GameManager* the_manager()
{
    static GameManager* manager = [] {
        use_private_display();
        PHYSFS_init(nullptr);
        GameManager* made = new GameManager();
        made->host = get_master_server_host();
        made->port = default_server_port;
        return made;
    }();
    return manager;
}

// The drawn frame, read back before the buffer swap.
struct Frame
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    static Frame read(GameManager* manager)
    {
        Frame frame;
        frame.width = manager->window_width;
        frame.height = manager->window_height;
        frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
        return frame;
    }

    std::size_t non_black() const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            if (rgba[i] != 0 || rgba[i + 1] != 0 || rgba[i + 2] != 0)
                ++count;
        }
        return count;
    }

    // Mean of red, green and blue over the whole frame, 0 to 255.
    double brightness() const
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
        return sum / (3.0 * static_cast<double>(rgba.size() / 4));
    }

    std::size_t distinct_colours() const
    {
        std::vector<bool> seen(1u << 24, false);
        std::size_t count = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            std::size_t key = (std::size_t(rgba[i]) << 16) | (std::size_t(rgba[i + 1]) << 8) | rgba[i + 2];
            if (!seen[key]) {
                seen[key] = true;
                ++count;
            }
        }
        return count;
    }
};

class Menu : public ::testing::Test
{
protected:
    GameManager* manager = the_manager();
    MainMenu* menu = dynamic_cast<MainMenu*>(main_menu_scene);

    void SetUp() override
    {
        ASSERT_NE(menu, nullptr);
        // The pointer well away from the buttons, its image below the window.
        show_menu();
        park_pointer();
        manager->on_mouse_move(799, 599);
    }

    void TearDown() override
    {
        manager->next_scene = nullptr;
        if (manager->window_width != 800 || manager->window_height != 600) {
            manager->resize(800, 600);
            wait_for_window(800, 600);
        }
    }

    // Waits for the window system's report of that window size.
    bool wait_for_window(int width, int height)
    {
        double end = bf_get_time() + 5.0;
        while (manager->window_width != width || manager->window_height != height) {
            if (bf_get_time() > end)
                return false;
            glfwWaitEventsTimeout(0.05);
        }
        return true;
    }

    // Makes the menu current through the frame loop, as a switch does.
    void show_menu()
    {
        manager->set_scene(main_menu_scene);
        manager->update();
        ASSERT_EQ(manager->scene, main_menu_scene);
    }

    // A left click at a point in display coordinates (y up), through the
    // manager's window-event handlers.
    void click(int x, int y)
    {
        manager->on_mouse_move(
            x * manager->window_width / 800, manager->window_height - y * manager->window_height / 600);
        manager->on_mouse_key(0, true);
        manager->on_mouse_key(0, false);
    }

    // The pointer to the lower-right corner: the menu's cursor image is then
    // drawn below the window.
    void park_pointer() { glfwSetCursorPos(manager->window, manager->window_width, manager->window_height); }

    // One frame of the menu with a chosen time step; returns what it drew.
    Frame frame(float dt)
    {
        menu->time += dt;
        menu->update(dt);
        manager->draw();
        return Frame::read(manager);
    }
};

TEST_F(Menu, StartsIdleWithItsMusicAndHiddenCursor)
{
    EXPECT_EQ(menu->next, nullptr);
    EXPECT_EQ(menu->fade, 0.0f);
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    EXPECT_EQ(manager->audio->music_name, "Brackenfall");
    ASSERT_NE(manager->audio->music, nullptr);
}

TEST_F(Menu, DrawsTheWholeScreen)
{
    Frame drawn = frame(0.016f);
    // The backdrop covers every pixel: nothing of the cleared window is left.
    EXPECT_EQ(drawn.non_black(), drawn.rgba.size() / 4);
    EXPECT_GT(drawn.distinct_colours(), 50u);
}

// Button centres in display coordinates.
const int official_y = 320, local_y = 255, editor_y = 190;

TEST_F(Menu, ButtonsChooseTheirSceneAndServer)
{
    const struct
    {
        const char* label;
        int y;
        Scene* next;
        const char* host;
    } cases[] = {
        {"editor", editor_y, voxel_editor_scene, "198.51.100.7"},
        {"official", official_y, game_scene, "198.51.100.7"},
        {"local", local_y, game_scene, "127.0.0.1"},
        // The local server stays: the official button joins it too from now on.
        {"official after local", official_y, game_scene, "127.0.0.1"},
    };
    manager->host = "198.51.100.7";
    manager->port = 7000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        show_menu();
        click(400, c.y);
        EXPECT_EQ(menu->next, c.next);
        EXPECT_EQ(manager->host, c.host);
        EXPECT_EQ(manager->port, manager->host == std::string("127.0.0.1") ? 7777 : 7000);
    }
    // Just outside a button's border nothing is chosen.
    show_menu();
    click(240, editor_y);
    click(400, 165);
    EXPECT_EQ(menu->next, nullptr);
    manager->host = get_master_server_host();
    manager->port = default_server_port;
}

// Back in the menu the buttons take their hover from where the pointer is: a
// press before any move fires the button under it, never the one that left
// the menu.
TEST_F(Menu, APressAfterReturningActsOnTheButtonUnderThePointer)
{
    const std::string host = manager->host;
    const int port = manager->port;
    const struct
    {
        const char* label;
        int rest_y; // display coordinates; -1: off the buttons
        Scene* next;
    } cases[] = {
        {"pointer off the buttons", -1, nullptr},
        {"pointer on Editor", editor_y, voxel_editor_scene},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        show_menu();
        click(400, local_y);
        ASSERT_EQ(menu->next, game_scene);
        // The pointer is put somewhere without a move event (the window
        // system reports no move for its own warp), as when it was moved
        // while another scene had the window.
        if (c.rest_y < 0)
            park_pointer();
        else
            glfwSetCursorPos(manager->window, 400.0 * manager->window_width / 800.0,
                manager->window_height - c.rest_y * manager->window_height / 600.0);
        show_menu();
        ASSERT_EQ(menu->next, nullptr);
        manager->on_mouse_key(0, true);
        manager->on_mouse_key(0, false);
        EXPECT_EQ(menu->next, c.next);
    }
    manager->host = host;
    manager->port = port;
}

TEST_F(Menu, AClickPlaysSelectOnceAndTheFadeIgnoresInput)
{
    std::size_t sounds = manager->audio->sounds.size();
    click(400, editor_y);
    EXPECT_EQ(menu->next, voxel_editor_scene);
    EXPECT_EQ(manager->audio->sounds.size(), sounds + 1);
    EXPECT_EQ(manager->audio->samples.count("select"), 1u);

    frame(0.05f);
    const std::string host = manager->host;
    click(400, local_y);
    click(400, official_y);
    click(400, editor_y);
    EXPECT_EQ(manager->audio->sounds.size(), sounds + 1);
    EXPECT_EQ(menu->next, voxel_editor_scene);
    EXPECT_EQ(manager->host, host);
}

TEST_F(Menu, TheFrameThatCompletesTheFadeIsBlackAndAsksForTheSwitch)
{
    const struct
    {
        float dt;
        int frames; // until the fade reaches 1
    } cases[] = {{0.0625f, 4}, {0.15f, 2}, {0.2f, 1}, {1.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        show_menu();
        park_pointer();
        Frame idle = frame(0.0f);
        click(400, editor_y);
        for (int i = 1; i <= c.frames; ++i) {
            Frame drawn = frame(c.dt);
            if (i < c.frames) {
                EXPECT_EQ(manager->next_scene, nullptr) << "frame " << i;
                EXPECT_LT(drawn.brightness(), idle.brightness()) << "frame " << i;
                EXPECT_GT(drawn.non_black(), 0u) << "frame " << i;
            } else {
                EXPECT_EQ(manager->next_scene, voxel_editor_scene);
                EXPECT_EQ(drawn.non_black(), 0u);
            }
        }
        // Until the switch happens the request is repeated.
        manager->next_scene = nullptr;
        frame(c.dt);
        EXPECT_EQ(manager->next_scene, voxel_editor_scene);
    }
}

TEST_F(Menu, ReturningRestartsTheBackdropWithoutFade)
{
    // The backdrop at t = 0 and later, in a corner that only it covers.
    auto corner = [](const Frame& f) {
        std::vector<unsigned char> pixels;
        for (int y = f.height - 40; y < f.height - 10; ++y)
            for (int x = 10; x < 40; ++x)
                for (int k = 0; k < 3; ++k)
                    pixels.push_back(f.rgba[(static_cast<std::size_t>(y) * f.width + x) * 4 + k]);
        return pixels;
    };
    // Mean difference per channel: the first frame's short step may move
    // the tile lines by a pixel, which a mean hardly notices.
    auto differs = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            sum += std::abs(int(a[i]) - int(b[i]));
        return sum / static_cast<double>(a.size());
    };
    menu->time = 0.0;
    std::vector<unsigned char> at_start = corner(frame(0.0f));
    std::vector<unsigned char> later = corner(frame(2.5f));
    ASSERT_GT(differs(at_start, later), 5.0);

    click(400, editor_y);
    frame(0.25f);
    frame(0.25f);
    frame(0.25f);
    frame(0.25f);
    manager->update();
    ASSERT_EQ(manager->scene, voxel_editor_scene);
    // The editor's larger window would change the corner's pixels.
    ASSERT_TRUE(wait_for_window(1024, 768));
    manager->resize(800, 600);
    ASSERT_TRUE(wait_for_window(800, 600));

    manager->set_scene(main_menu_scene);
    park_pointer();
    // A short first step, so that the backdrop has hardly moved on.
    manager->last_time = bf_get_time();
    manager->update();
    ASSERT_EQ(manager->scene, main_menu_scene);
    EXPECT_EQ(menu->fade, 0.0f);
    EXPECT_EQ(menu->next, nullptr);
    EXPECT_LT(menu->time, 0.5);
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    manager->draw();
    EXPECT_LE(differs(corner(Frame::read(manager)), at_start), 1.5);
}

// Every asset the menu draws may be missing: the rest of the menu still draws.
TEST_F(Menu, MissingAssetsAreLeftOut)
{
    Animation empty;
    empty.frame_time = 0.15f;
    struct Case
    {
        const char* name;
        void** global;
        void* missing;
    };
    const Case cases[] = {
        {"tile", reinterpret_cast<void**>(&tile_image), nullptr},
        {"splash", reinterpret_cast<void**>(&splash_image), nullptr},
        {"cursor", reinterpret_cast<void**>(&cursor_image), nullptr},
        {"table", reinterpret_cast<void**>(&table_model), nullptr},
        {"rpg", reinterpret_cast<void**>(&rpg_model), nullptr},
        {"gun", reinterpret_cast<void**>(&gun_model), nullptr},
        {"team 1 animation", reinterpret_cast<void**>(&characterwalk_animation), nullptr},
        {"team 2 animation", reinterpret_cast<void**>(&character2walk_animation), nullptr},
        {"team 1 animation without frames", reinterpret_cast<void**>(&characterwalk_animation), &empty},
        {"team 2 animation without frames", reinterpret_cast<void**>(&character2walk_animation), &empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* kept = *c.global;
        *c.global = c.missing;
        Frame drawn = frame(0.016f);
        *c.global = kept;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(drawn.non_black(), drawn.rgba.size() / 4);
        EXPECT_GT(drawn.distinct_colours(), 20u);
    }
}

} // namespace
