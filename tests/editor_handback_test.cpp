// The editors after a focused control (a dialog, a box being edited) lets go
// of the pointer, and after the voxel editor is left: in-process under an X
// server of its own, driven through the window callbacks as a player drives
// them.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <functional>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "mapeditor.h"
#include "run.h"
#include "scenes.h"
#include "voxeditor.h"
#include "voxel.h"
#include "voxel_mesh.h"

namespace {

const int WIDTH = 1024;
const int HEIGHT = 768;

GameManager* the_manager()
{
    static GameManager* manager = open_editor_manager("handback_run_");
    return manager;
}

// An n x n x n model whose cells below height filled hold entry 3 (entry 20
// grey).
bool write_model(const std::string& name, int n, int filled)
{
    VoxelFile vox;
    if (!vox.reset(n, n, n))
        return false;
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < filled; z++)
                vox.set(x, y, z, 3);
    vox.palette[3] = RGBColor(200, 40, 160);
    vox.palette[20] = RGBColor(128, 128, 128);
    return vox.save(get_voxel_path(name));
}

// Every cell filled.
bool write_cube_model(const std::string& name, int n)
{
    return write_model(name, n, n);
}

// The lower half (z below n / 2) filled.
bool write_half_model(const std::string& name, int n)
{
    return write_model(name, n, n / 2);
}

void expect_color(const RGBColor& c, int r, int g, int b, const char* when)
{
    EXPECT_EQ(int(c.r), r) << when;
    EXPECT_EQ(int(c.g), g) << when;
    EXPECT_EQ(int(c.b), b) << when;
}

// A key or mouse button that an editor holds, and what holding it does: acts
// runs with the pointer on the view and tells whether the held effect showed.
struct HeldInput
{
    const char* name;
    bool is_button;
    int code;
    std::function<bool()> acts;
};

// A control that a click at (x, y) gives the focus, and how it is closed.
struct FocusTaker
{
    const char* name;
    float x, y;
    std::function<void()> close;
};

template<class E> class HandbackTest : public EditorWindowTest<E>
{
protected:
    void SetUp() override { this->open(the_manager()); }

    void button(int code, bool down)
    {
        this->callbacks.button(this->manager->window, code, down ? GLFW_PRESS : GLFW_RELEASE, 0);
    }
    void hold(const HeldInput& input, bool down)
    {
        if (input.is_button)
            button(input.code, down);
        else
            this->key(input.code, down);
    }
    // A few frames' updates, a tenth of a second each.
    void frames()
    {
        for (int i = 0; i < 3; i++)
            this->editor->update(0.1f);
    }
    // The dialog's Cancel: the first click ends the name's editing.
    void cancel_dialog()
    {
        InputDialog& d = this->editor->dialog;
        for (int i = 0; i < 2; i++)
            this->click(float(d.x + d.cancel_button.x + 5), float(d.y + d.cancel_button.y + 5));
    }
    void answer_dialog(const std::string& text)
    {
        this->type(text);
        this->tap(GLFW_KEY_ENTER); // ends the name's editing
        this->tap(GLFW_KEY_ENTER);
    }

    // The input pressed with the pointer at spot on the view (the left
    // button: the press on the control), the control given the focus by a
    // click, the input let go while the control has it, the control closed:
    // then the input has no effect, and pressed anew it has.
    void let_go_in_control(const HeldInput& input, const FocusTaker& control, const glm::vec2& spot)
    {
        SCOPED_TRACE(std::string(input.name) + " let go in " + control.name);
        const bool opens = input.is_button && input.code == GLFW_MOUSE_BUTTON_LEFT;
        this->move(spot.x, spot.y);
        if (!opens)
            hold(input, true);
        this->move(control.x, control.y);
        button(GLFW_MOUSE_BUTTON_LEFT, true);
        ASSERT_TRUE(this->editor->panel_list.has_focus());
        if (!opens)
            button(GLFW_MOUSE_BUTTON_LEFT, false);
        hold(input, false);
        control.close();
        ASSERT_FALSE(this->editor->panel_list.has_focus());

        this->move(spot.x, spot.y);
        EXPECT_FALSE(input.acts()) << "acts after it was let go";
        this->move(spot.x, spot.y);
        hold(input, true);
        EXPECT_TRUE(input.acts()) << "pressed anew";
        hold(input, false);
    }
};

// The camera as a list of numbers, to see whether an input changed it.
template<class E> std::vector<float> camera_of(const E* editor)
{
    return {editor->yaw, editor->pitch, editor->pan.x, editor->pan.y, editor->pan.z};
}

class VoxelHandback : public HandbackTest<VoxelEditor>
{
protected:
    // Where a model-space point appears in the window.
    glm::vec2 screen_of(const glm::vec3& p)
    {
        editor->update(0.0f);
        glm::vec4 clip = editor->view_projection * glm::vec4(p, 1.0f);
        glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return glm::vec2(
            (ndc.x + 1.0f) * 0.5f * editor->viewport[2], (ndc.y + 1.0f) * 0.5f * editor->viewport[3]);
    }
    // A name typed into the open dialog; the first Enter ends the name's
    // editing, the second confirms.
    void answer(const std::string& text)
    {
        ASSERT_TRUE(editor->dialog.has_focus());
        type(text);
        tap(GLFW_KEY_ENTER);
        tap(GLFW_KEY_ENTER);
        ASSERT_FALSE(editor->dialog.has_focus());
    }
};

// Load is pressed, and its release goes to the dialog it opened. The pointer
// then rests on the colour square while the name is typed and confirmed:
// closing the dialog hands the pointer back without painting, and moving
// across the square afterwards paints nothing, as no button is held. A real
// drag there still paints.
TEST_F(VoxelHandback, NoPaintWithoutAButtonAfterADialog)
{
    ASSERT_TRUE(write_cube_model("grey", 2));
    editor->palette_index = 20;
    click(887, 670); // "Load"
    move(929, 270);  // on the square; the move is the dialog's
    answer("grey");
    ASSERT_EQ(editor->name, "grey");
    expect_color(editor->file->palette[20], 128, 128, 128, "after the dialog closed");
    for (int i = 0; i < 8; i++)
        move(float(855 + i * 20), float(200 + i * 18));
    expect_color(editor->file->palette[20], 128, 128, 128, "after moving across the square");

    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    move(1000, 340);
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_NE(int(editor->file->palette[20].r), 128) << "a drag on the square";
}

// A panel box edited, then closed by Enter or by a click elsewhere: the key
// or click was the box's alone, and the editor takes the pointer back where
// it is now. So a click on the view that ends the editing fills no cell, the
// next one fills the cell under the pointer; after Enter, "Load" under the
// pointer is hovered and a press there opens the dialog.
TEST_F(VoxelHandback, AFocusedBoxHandsThePointerBackAndKeepsItsClosingInput)
{
    click(929, 719); // "New": an empty 16 x 16 x 16 grid
    ASSERT_EQ(editor->file->solid_count, 0u);
    const glm::vec2 cell = screen_of(glm::vec3(-5.5f, -4.5f, 0.0f)); // floor cell (2, 3)
    ASSERT_LT(cell.x, 800.0f);
    const glm::vec2 load(887, 670);

    for (bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "Enter" : "a click");
        click(852, 175); // into the red box
        ASSERT_TRUE(editor->red_box.has_focus());
        if (by_key) {
            move(load.x, load.y);
            tap(GLFW_KEY_ENTER);
            ASSERT_FALSE(editor->red_box.has_focus());
            EXPECT_TRUE(editor->load_button.hover);
            press_and_release();
            EXPECT_TRUE(editor->dialog.has_focus());
            if (editor->dialog.has_focus()) {
                tap(GLFW_KEY_ENTER); // ends the name's editing
                click(float(editor->dialog.x + editor->dialog.cancel_button.x + 5),
                    float(editor->dialog.y + editor->dialog.cancel_button.y + 5));
                ASSERT_FALSE(editor->dialog.has_focus());
            }
        } else {
            move(cell.x, cell.y);
            press_and_release();
            ASSERT_FALSE(editor->red_box.has_focus());
            EXPECT_EQ(editor->file->solid_count, 0u);
            press_and_release();
            EXPECT_EQ(editor->file->solid_count, 1u);
            EXPECT_EQ(editor->file->get(2, 3, 0), editor->palette_index);
        }
    }
}

// Every key and button the voxel editor holds, let go while a dialog or a
// box has the focus: once the control closes, no cell is added or removed,
// no palette entry copied, nothing saved, the camera not turned or moved;
// pressed anew, each works again.
TEST_F(VoxelHandback, NothingCountsAsHeldOnceLetGoInAControl)
{
    ASSERT_TRUE(write_half_model("held", 8));
    const glm::vec3 top(3.5f, 4.5f, 4.0f); // on the top face of the solid half
    glm::vec2 spot;
    auto cells = [&] { return editor->file->solid_count; };
    auto changes_cells = [&] {
        size_t n = cells();
        frames();
        return cells() != n;
    };
    auto moves = [&](auto act) {
        std::vector<float> before = camera_of(editor);
        act();
        return camera_of(editor) != before;
    };
    auto drag_from_spot = [&] { move(spot.x + 30.0f, spot.y + 20.0f); };
    auto alt_drag = [&] {
        return moves([&] {
            key(GLFW_KEY_LEFT_ALT, true);
            drag_from_spot();
            key(GLFW_KEY_LEFT_ALT, false);
        });
    };
    const HeldInput inputs[] = {
        {"Insert", false, GLFW_KEY_INSERT, changes_cells},
        {"Delete", false, GLFW_KEY_DELETE, changes_cells},
        {"Shift", false, GLFW_KEY_LEFT_SHIFT,
            [&] {
                tap(GLFW_KEY_B);
                return editor->status == "Palette index copied.";
            }},
        {"Ctrl", false, GLFW_KEY_LEFT_CONTROL,
            [&] {
                editor->status.clear();
                tap(GLFW_KEY_S);
                return editor->status == "Saved.";
            }},
        {"Alt", false, GLFW_KEY_LEFT_ALT,
            [&] {
                return moves([&] {
                    button(GLFW_MOUSE_BUTTON_LEFT, true);
                    drag_from_spot();
                    button(GLFW_MOUSE_BUTTON_LEFT, false);
                });
            }},
        {"the left button", true, GLFW_MOUSE_BUTTON_LEFT, alt_drag},
        {"the right button", true, GLFW_MOUSE_BUTTON_RIGHT, alt_drag},
    };
    const FocusTaker controls[] = {
        {"the Save dialog closed by key", 969, 670, [&] { answer_dialog("held_saved"); }},
        {"the Load dialog closed by click", 887, 670, [&] { cancel_dialog(); }},
        {"the red box closed by key", 852, 175, [&] { tap(GLFW_KEY_ENTER); }},
        {"the red box closed by click", 852, 175, [&] { click(846, 450); }},
    };
    for (const HeldInput& input : inputs)
        for (const FocusTaker& control : controls) {
            // Every case from the same model; saves go elsewhere.
            ASSERT_TRUE(editor->load("held"));
            editor->name = "held_saved";
            spot = screen_of(top);
            ASSERT_LT(spot.x, 800.0f);
            let_go_in_control(input, control, spot);
        }
}

class MapHandback : public HandbackTest<MapEditor>
{
};

// The right button holds the view's orbit when the left one presses "Load":
// both releases go to the dialog it opened. Once it is cancelled no button is
// held, so moving the pointer turns the camera no more.
TEST_F(MapHandback, NoButtonStaysHeldAfterADialog)
{
    move(400, 400);
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    move(887, 250); // "Load", orbiting on the way
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    ASSERT_TRUE(editor->dialog.has_focus());
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    tap(GLFW_KEY_ENTER); // ends the name's editing
    click(float(editor->dialog.x + editor->dialog.cancel_button.x + 5),
        float(editor->dialog.y + editor->dialog.cancel_button.y + 5));
    ASSERT_FALSE(editor->dialog.has_focus());

    const float yaw = editor->yaw, pitch = editor->pitch;
    move(500, 300);
    move(600, 200);
    EXPECT_EQ(editor->yaw, yaw);
    EXPECT_EQ(editor->pitch, pitch);
}

// Every key and button the map editor holds, let go while a dialog, a box
// or the Add menu has the focus: once the control closes, the camera neither
// flies, orbits nor pans and Ctrl+C copies nothing; pressed anew, each works
// again.
TEST_F(MapHandback, NothingCountsAsHeldOnceLetGoInAControl)
{
    MapObject* item = editor->map.add_object("spawn", glm::vec3(0.0f), 1.0f);
    const glm::vec2 spot(250, 600); // on the view, far from the item and its handles
    auto moves = [&](auto act) {
        std::vector<float> before = camera_of(editor);
        act();
        return camera_of(editor) != before;
    };
    auto flies = [&] { return moves([&] { frames(); }); };
    auto drag_from_spot = [&] { move(spot.x + 30.0f, spot.y + 20.0f); };
    const HeldInput inputs[] = {
        {"W", false, GLFW_KEY_W, flies},
        {"S", false, GLFW_KEY_S, flies},
        {"A", false, GLFW_KEY_A, flies},
        {"D", false, GLFW_KEY_D, flies},
        {"Space", false, GLFW_KEY_SPACE, flies},
        {"C", false, GLFW_KEY_C, flies},
        {"Ctrl", false, GLFW_KEY_LEFT_CONTROL,
            [&] {
                editor->copied = nullptr;
                tap(GLFW_KEY_C);
                return editor->copied != nullptr;
            }},
        {"Alt", false, GLFW_KEY_LEFT_ALT,
            [&] {
                return moves([&] {
                    button(GLFW_MOUSE_BUTTON_LEFT, true);
                    drag_from_spot();
                    button(GLFW_MOUSE_BUTTON_LEFT, false);
                });
            }},
        {"the left button", true, GLFW_MOUSE_BUTTON_LEFT,
            [&] {
                return moves([&] {
                    key(GLFW_KEY_LEFT_ALT, true);
                    drag_from_spot();
                    key(GLFW_KEY_LEFT_ALT, false);
                });
            }},
        {"the right button", true, GLFW_MOUSE_BUTTON_RIGHT, [&] { return moves(drag_from_spot); }},
    };
    const FocusTaker controls[] = {
        {"the Save dialog closed by key", 969, 250, [&] { answer_dialog("held_saved"); }},
        {"the Load dialog closed by click", 887, 250, [&] { cancel_dialog(); }},
        {"the grid box closed by key", 852, 125, [&] { tap(GLFW_KEY_ENTER); }},
        {"the grid box closed by click", 852, 125, [&] { click(846, 500); }},
        {"the Add menu closed by a click outside", 929, 225, [&] { click(300, 650); }},
    };
    for (const HeldInput& input : inputs)
        for (const FocusTaker& control : controls) {
            // The start camera looking at the item, selected and not copied.
            editor->pan = glm::vec3(0.0f);
            editor->pitch = -52.0f;
            editor->yaw = -150.0f;
            editor->selected = item;
            editor->copied = nullptr;
            editor->update_controls();
            editor->update(0.0f);
            let_go_in_control(input, control, spot);
        }
    editor->clear_selection();
}

// The cached mesh's recorded list drawn flat against the model's cells as
// they are now: the same picture when the mesh follows its model.
std::vector<unsigned char> draw_mesh(VoxelModel* mesh, bool recorded)
{
    glViewport(0, 0, WIDTH, HEIGHT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glm::mat4 p = glm::ortho(-6.0f, 6.0f, -4.5f, 4.5f, -20.0f, 20.0f);
    glLoadMatrixf(glm::value_ptr(p));
    glMatrixMode(GL_MODELVIEW);
    glm::mat4 v = glm::rotate(glm::mat4(1.0f), glm::radians(-60.0f), glm::vec3(1, 0, 0));
    v = glm::rotate(v, glm::radians(-35.0f), glm::vec3(0, 0, 1));
    glLoadMatrixf(glm::value_ptr(v));
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    if (recorded)
        mesh->draw();
    else
        mesh->draw_immediate();
    glFinish();
    return read_back_buffer_rgb(WIDTH, HEIGHT);
}

// A cached model saved smaller in the voxel editor: leaving the editor, to
// the map editor or back to the menu, reloads the cache in place, so the map
// editor's prop and every holder of the cached model see the saved cells, and
// its mesh draws them.
TEST_F(VoxelHandback, LeavingTheVoxelEditorReloadsTheCachedModels)
{
    auto* voxels = static_cast<VoxelEditor*>(voxel_editor_scene);
    auto* maps = static_cast<MapEditor*>(map_editor_scene);
    const struct
    {
        const char* name;
        int x, y; // the button that leaves
        Scene* to;
    } cases[] = {{"shrink_map", 140, 748, map_editor_scene}, {"shrink_menu", 50, 748, main_menu_scene}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_cube_model(c.name, 4));
        VoxelFile* cached = load_voxel(c.name);
        ASSERT_NE(cached, nullptr);
        ASSERT_EQ(cached->solid_count, 64u);
        // The mesh as a frame drew it before: its list holds the 64 cells.
        manager->update();
        draw_mesh(cached->get_model(), true);

        maps->clear_selection();
        maps->map.reset(false);
        MapObject* prop = maps->map.add_prop(c.name, glm::vec3(0.0f), 1.0f);
        ASSERT_EQ(prop->voxel, cached);

        manager->set_scene(voxel_editor_scene);
        ASSERT_TRUE(run_until_current(voxel_editor_scene));
        click(887, 670); // "Load"
        ASSERT_TRUE(voxels->dialog.has_focus());
        type(c.name);
        tap(GLFW_KEY_ENTER);
        tap(GLFW_KEY_ENTER);
        ASSERT_EQ(voxels->name, c.name);
        ASSERT_TRUE(voxels->file->resize(0, 0, 0, 2, 2, 2));
        voxels->file->set(1, 1, 1, VOXEL_EMPTY);
        ctrl_tap(GLFW_KEY_S);
        ASSERT_EQ(voxels->status, "Saved.");
        ASSERT_EQ(cached->x_size, 4); // the cache keeps its copy while the editor runs

        rest_pointer(c.x, c.y);
        click(float(c.x), float(c.y));
        ASSERT_TRUE(run_until_current(c.to));
        EXPECT_EQ(load_voxel(c.name), cached);
        EXPECT_EQ(cached->x_size, 2);
        EXPECT_EQ(cached->y_size, 2);
        EXPECT_EQ(cached->z_size, 2);
        EXPECT_EQ(cached->solid_count, 7u);
        EXPECT_EQ(cached->get(1, 1, 1), VOXEL_EMPTY);
        glm::vec3 lo, hi;
        prop->get_box(lo, hi);
        EXPECT_EQ(hi - lo, glm::vec3(2.0f * prop->scale)) << "the prop's box";
        EXPECT_TRUE(draw_mesh(cached->get_model(), true) == draw_mesh(cached->get_model(), false))
            << "the mesh draws what the file holds";
        if (c.to == map_editor_scene) {
            maps->pan = glm::vec3(0.0f, 0.0f, -1.0f);
            maps->zoom = 8.0f;
            maps->update(0.0f);
            screenshot("handback_map_editor_after_save");
        }
    }
    maps->map.reset(false);
}

} // namespace
