// Every widget in a real client window: input through the window callbacks,
// the drawn frame read back (hover and editing colours, the caret, the arrow
// column, the menu and the dialog), and a screenshot of the whole set.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <functional>
#include <string>

#include "draw.h"
#include "fonts.h"
#include "gui.h"
#include "gui_window_fixture.h"
#include "image.h"
#include "run.h"
#include "scene.h"

using namespace gui_test;

namespace {

const int BG = 40; // background grey

// A channel drawn with alpha a over the background, as the blending does.
int blend(int c, int a)
{
    return int(std::lround((c * a + BG * (255 - a)) / 255.0));
}

int closed_dialogs = 0;

void count_dialog(ControlBase*, void*)
{
    closed_dialogs++;
}

void ignore(ControlBase*, void*)
{ }

// Every widget of the game on one screen, in window pixels.
class WidgetScene : public Scene
{
public:
    ControlList list;
    Button button {"Button", 20, 20, 200, 50};
    ImageButton image_button {nullptr, 240, 20, 60, 50, 1.0f};
    EditBox box {"Name", 20, 100, 300, 30};
    RangeControl range {"Size", 20, 150, 212, 30, true};
    ListControl items {"Item", 20, 200, 212, 30};
    EditBox disabled {"Off", 20, 250, 300, 30};
    ContextMenu menu {160, 200};
    InputDialog dialog;
    Frame frame;
    // Run after each update, so that pulse and caret clocks can be pinned
    // whatever the frame time.
    std::function<void()> pin;

    WidgetScene() : Scene(the_manager())
    {
        image_button.image = load_image_center("intel");
        range.set(2.5f);
        items.add_item("alpha", nullptr);
        items.add_item("beta", nullptr);
        disabled.set(std::string("hidden"));
        disabled.set_enabled(false);
        menu.add("Copy", ignore, nullptr);
        menu.add("Paste", ignore, nullptr);
        menu.add("Delete", ignore, nullptr);
        menu.initialize();
        list.add(&button);
        list.add(&image_button);
        list.add(&box);
        list.add(&range);
        list.add(&items);
        list.add(&disabled);
        list.add(&menu);
        list.add(&dialog);
    }

    void on_start() override { manager->set_display_size(-1, -1); }
    void on_end() override { manager->set_display_size(800, 600); }
    void update(float dt) override
    {
        list.update(dt);
        if (pin)
            pin();
    }
    void draw() override
    {
        glClearColor(BG / 255.0f, BG / 255.0f, BG / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, manager->window_width, 0.0, manager->window_height, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        list.draw();
        frame.read();
    }
    void on_mouse_key(int button, bool down) override { list.on_mouse_key(button, down); }
    void on_mouse_move(int x, int y) override { list.on_mouse_move(x, y); }
    void on_key(int key, bool down) override { list.on_key(key, down); }
    void on_text(const std::string& text) override { list.on_text(text); }
};

class WidgetWindow : public ::testing::Test
{
protected:
    GameManager* manager = the_manager();
    WindowInput input {manager};
    WidgetScene scene;

    void SetUp() override { make_current(&scene); }
    void TearDown() override
    {
        manager->scene->on_end();
        manager->scene = nullptr;
        manager->next_scene = nullptr;
    }

    const Frame& frame()
    {
        manager->update();
        return scene.frame;
    }

    // Whether any pixel of the rectangle is darker than 50 on every channel.
    bool has_dark_pixel(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                Pixel p = scene.frame.at(x, y);
                if (p.r < 50 && p.g < 50 && p.b < 50)
                    return true;
            }
        return false;
    }
};

} // namespace

TEST_F(WidgetWindow, ButtonsPulseWhileHovered)
{
    Pixel p = frame().at(30, 30);
    EXPECT_TRUE(near(p, blend(154, 225), blend(60, 225), blend(60, 225))) << describe(p);

    // A hover starts at the base colour...
    input.move(120, 45);
    EXPECT_TRUE(scene.button.hover);
    EXPECT_EQ(scene.button.time, 0.0f);
    scene.pin = [this] { scene.button.time = 0.0f; };
    p = frame().at(30, 30);
    EXPECT_TRUE(near(p, blend(154, 225), blend(60, 225), blend(60, 225))) << describe(p);
    // ...and is darkest half a pulse later (factor 0.75).
    scene.pin = [this] { scene.button.time = 0.15f * 3.14159265f; };
    p = frame().at(30, 30);
    EXPECT_TRUE(near(p, blend(115, 225), blend(45, 225), blend(45, 225))) << describe(p);
    // Leaving restores it at once.
    scene.pin = nullptr;
    input.move(700, 500);
    p = frame().at(30, 30);
    EXPECT_TRUE(near(p, blend(154, 225), blend(60, 225), blend(60, 225))) << describe(p);

    // The image button: a plain rectangle (its corners too) with the image on it.
    p = frame().at(241, 21);
    EXPECT_TRUE(near(p, blend(154, 225), blend(60, 225), blend(60, 225))) << describe(p);
}

TEST_F(WidgetWindow, AnEditedBoxIsWhiteWithABlinkingCaret)
{
    const int idle = blend(230, 225);
    Pixel p = frame().at(300, 105);
    EXPECT_TRUE(near(p, idle, idle, idle)) << describe(p);

    input.click(200, 115);
    ASSERT_TRUE(scene.box.has_focus());
    // Held Backspace deletes through its repeats.
    input.text("abcxyz");
    input.key(GLFW_KEY_BACKSPACE, true);
    input.repeat(GLFW_KEY_BACKSPACE);
    input.repeat(GLFW_KEY_BACKSPACE);
    input.key(GLFW_KEY_BACKSPACE, false);
    EXPECT_EQ(scene.box.text, "abc");
    scene.pin = [this] { scene.box.time = 0.1f; };
    p = frame().at(300, 105);
    const int white = blend(255, 225);
    EXPECT_TRUE(near(p, white, white, white)) << describe(p);

    // The caret: 2 pixels wide, 3 pixels inside the box's top and bottom,
    // 3 pixels right of the centred text.
    FTBBox label_box = fixedsys_font->get_box("Name");
    FTBBox text_box = fixedsys_font->get_box("abc");
    float lw = float(label_box.Upper().X() - label_box.Lower().X());
    float tw = float(text_box.Upper().X() - text_box.Lower().X());
    float cx = 20.0f + lw + (300.0f - lw) * 0.5f;
    int caret = int(std::floor(cx + tw * 0.5f + 3.0f)) + 1;
    p = scene.frame.at(caret, 115);
    EXPECT_TRUE(near(p, 0, 0, 0)) << describe(p);
    p = scene.frame.at(caret, 103);
    EXPECT_TRUE(near(p, 0, 0, 0)) << describe(p);
    p = scene.frame.at(caret, 101);
    EXPECT_TRUE(near(p, white, white, white)) << describe(p);
    p = scene.frame.at(caret + 3, 115);
    EXPECT_TRUE(near(p, white, white, white)) << describe(p);
    // The typed text lies between the label and the caret.
    EXPECT_TRUE(has_dark_pixel(int(cx - tw * 0.5f) - 1, 105, caret - 2, 125));

    // In the second half of each second the caret is hidden.
    scene.pin = [this] { scene.box.time = 0.6f; };
    p = frame().at(caret, 115);
    EXPECT_TRUE(near(p, white, white, white)) << describe(p);

    // Enter ends the editing: the idle colour again, no caret.
    input.key(GLFW_KEY_ENTER, true);
    input.key(GLFW_KEY_ENTER, false);
    input.move(700, 500);
    scene.pin = [this] { scene.box.time = 0.1f; };
    p = frame().at(caret, 115);
    EXPECT_TRUE(near(p, idle, idle, idle)) << describe(p);
}

TEST_F(WidgetWindow, ADisabledBoxShowsOnlyItsLabel)
{
    frame();
    // The label is grey, the hidden value would be black.
    EXPECT_FALSE(has_dark_pixel(22, 252, 318, 278));
    Pixel p = scene.frame.at(300, 255);
    const int idle = blend(230, 225);
    EXPECT_TRUE(near(p, idle, idle, idle)) << describe(p);
    // The enabled range control shows its value in black.
    EXPECT_TRUE(has_dark_pixel(100, 152, 218, 178));
}

TEST_F(WidgetWindow, ArrowColumnsSteppedByClicks)
{
    frame();
    // Range: box 200 wide, arrows from x = 220 to 232, split at y = 165.
    Pixel lower = scene.frame.at(226, 155);
    Pixel upper = scene.frame.at(226, 175);
    EXPECT_TRUE(near(lower, 227, 183, 184, 1)) << describe(lower);
    EXPECT_TRUE(near(upper, 185, 184, 226, 1)) << describe(upper);
    Pixel items_upper = scene.frame.at(226, 225);
    EXPECT_TRUE(near(items_upper, 185, 184, 226, 1)) << describe(items_upper);

    input.click(226, 175);
    EXPECT_EQ(scene.range.text, "3.5");
    input.click(226, 155);
    input.click(226, 155);
    EXPECT_EQ(scene.range.text, "1.5");
    input.click(226, 225);
    EXPECT_EQ(scene.items.text, "beta");
}

TEST_F(WidgetWindow, AContextMenuOpensAtTheMouse)
{
    input.move(600, 60);
    scene.menu.set_pos(600, 60);
    scene.menu.set_enabled(true);
    scene.menu.set_focus(true);
    frame();
    ASSERT_EQ(scene.menu.x, 520);
    ASSERT_EQ(scene.menu.y, 58);
    // The grey margin around the item buttons.
    const int grey = blend(127, 220);
    Pixel margin = scene.frame.at(522, 60);
    EXPECT_TRUE(near(margin, grey, grey, grey)) << describe(margin);
    // Items 150 x 60, the last entry at the bottom; a hover starts from the
    // base colour.
    input.move(600, 90);
    Button* bottom = static_cast<Button*>(scene.menu.inner.controls[0]);
    EXPECT_EQ(bottom->text, "Delete");
    EXPECT_TRUE(bottom->hover);
    scene.pin = [bottom] { bottom->time = 0.0f; };
    Pixel item = frame().at(530, 66);
    auto over_grey = [&](int c) { return int(std::lround((c * 225 + grey * 30) / 255.0)); };
    EXPECT_TRUE(near(item, over_grey(154), over_grey(60), over_grey(60))) << describe(item);

    // While the menu holds the focus the buttons below it get nothing.
    closed_dialogs = 0;
    scene.button.set_callback(count_dialog, nullptr);
    input.click(120, 45);
    EXPECT_EQ(closed_dialogs, 0);
}

TEST_F(WidgetWindow, TheDialogAsksAndCloses)
{
    closed_dialogs = 0;
    scene.dialog.set_callback(count_dialog, nullptr);
    scene.dialog.start("Save map name", 400, 480);
    ASSERT_EQ(scene.dialog.x, 150);
    ASSERT_EQ(scene.dialog.y, 380);
    scene.pin = [this] { scene.dialog.box.time = 0.1f; };
    frame();
    Pixel body = scene.frame.at(400, 570);
    EXPECT_TRUE(near(body, 120, 30, 30, 1)) << describe(body);
    // "OK" over the dialog's red, and the box being edited, with its caret.
    Pixel ok = scene.frame.at(170, 392);
    EXPECT_TRUE(near(ok, 150, 57, 57, 3)) << describe(ok);
    Pixel box = scene.frame.at(170, 460);
    EXPECT_TRUE(near(box, 239, 229, 229, 3)) << describe(box);
    Pixel caret = scene.frame.at(150 + 254, 470);
    EXPECT_TRUE(near(caret, 0, 0, 0)) << describe(caret);
    // The white title near the top.
    bool white_title = false;
    for (int x = 158; x < 300 && !white_title; x++)
        for (int y = 548; y < 570; y++)
            if (scene.frame.at(x, y).g > 150) // the body's green is 30
                white_title = true;
    EXPECT_TRUE(white_title);

    // While it is open the widgets behind it get nothing.
    input.text("map1");
    EXPECT_EQ(scene.box.text, "");
    input.key(GLFW_KEY_ENTER, true);
    input.key(GLFW_KEY_ENTER, false);
    EXPECT_EQ(closed_dialogs, 0);
    input.key(GLFW_KEY_ENTER, true);
    input.key(GLFW_KEY_ENTER, false);
    EXPECT_EQ(closed_dialogs, 1);
    EXPECT_EQ(scene.dialog.get(), "map1");

    body = frame().at(400, 570);
    EXPECT_TRUE(near(body, BG, BG, BG)) << describe(body);
}

TEST_F(WidgetWindow, Screenshot)
{
    // Every widget at once: a hovered button, a stepped range, an open menu
    // and the dialog with a typed name.
    input.move(120, 45);
    scene.pin = [this] {
        scene.button.time = 0.3f;
        scene.dialog.box.time = 0.1f;
    };
    scene.menu.set_pos(600, 60);
    scene.menu.set_enabled(true);
    scene.dialog.start("Save map name", 400, 480);
    input.text("republic2");
    const Frame& shot = frame();
    ASSERT_TRUE(shot.save("gui_widgets.png"));
    Pixel body = shot.at(400, 570);
    EXPECT_TRUE(near(body, 120, 30, 30, 1)) << describe(body);
}

TEST_F(WidgetWindow, AFilledRectangleCoversExactlyItsPixels)
{
    frame();
    glViewport(0, 0, manager->window_width, manager->window_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, manager->window_width, 0.0, manager->window_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    draw_rect(10, 20, 30, 25, 200, 100, 50, 255);
    draw_rect(40.0f, 20.0f, 50.0f, 30.0f, 255, 255, 255, 128); // half over black
    Frame drawn;
    drawn.read();
    const struct
    {
        int x, y;
        int r, g, b;
    } cases[] = {
        {10, 20, 200, 100, 50},
        {29, 24, 200, 100, 50},
        {9, 22, 0, 0, 0},
        {30, 22, 0, 0, 0},
        {20, 19, 0, 0, 0},
        {20, 25, 0, 0, 0},
        {45, 25, 128, 128, 128},
    };
    for (const auto& c : cases) {
        Pixel p = drawn.at(c.x, c.y);
        EXPECT_TRUE(near(p, c.r, c.g, c.b, 1)) << c.x << "," << c.y << " " << describe(p);
    }
}
