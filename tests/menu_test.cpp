// The main menu in-process, with the game's data and a real window: buttons,
// the fade and the scene switch with chosen time steps, and drawing with
// missing assets.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets.h"
#include "audiomanager.h"
#include "client_xserver.h"
#include "image.h"
#include "menu.h"
#include "run.h"
#include "scenes.h"
#include "voxeditor.h"

namespace {

// One manager for the whole program, as in the client, with a window on an X
// server of its own.
GameManager* the_manager()
{
    static GameManager* manager = [] {
        XServer server;
        if (server.start("/dev/null", true))
            setenv("DISPLAY", server.display.c_str(), 1);
        server.detach();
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
        glfwSetCursorPos(manager->window, 799.0, 599.0);
        manager->on_mouse_move(799, 599);
        show_menu();
    }

    void TearDown() override
    {
        manager->next_scene = nullptr;
        if (manager->window_width != 800 || manager->window_height != 600) {
            manager->resize(800, 600);
            while (manager->window_width != 800 || manager->window_height != 600)
                glfwWaitEventsTimeout(0.1);
        }
    }

    // Makes the menu current through the frame loop, as a switch does.
    void show_menu()
    {
        manager->set_scene(main_menu_scene);
        manager->update();
        ASSERT_EQ(manager->scene, main_menu_scene);
    }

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
