// The editors after a focused control (a dialog, a box being edited) lets go
// of the pointer, after a scene switch that a key or button was held across,
// and after the voxel editor is left: in-process under an X server of its
// own, driven through the window callbacks as a player drives them.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstdlib>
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

GameManager* open_manager()
{
    // The menu's music plays on every visit there: to no device.
    setenv("ALSOFT_DRIVERS", "null", 1);
    return open_editor_manager("handback_run_");
}

GameManager* the_manager()
{
    static GameManager* manager = open_manager();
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

// A way out of an editor to another scene, and the way back. A way through a
// button leaves its click's press in the editor and its release for the
// scene it leads to, as a player's click across a frame does.
struct SceneWay
{
    const char* name;
    bool by_button;
    std::function<void()> out;
    std::function<void()> back;
};

// The camera as a list of numbers, to see whether an input changed it.
std::vector<float> camera_of(const CommonEditor* editor)
{
    return {editor->yaw, editor->pitch, editor->pan.x, editor->pan.y, editor->pan.z};
}

// Where a point appears in the editor's window with its camera as it is now.
glm::vec2 screen_of(CommonEditor* editor, const glm::vec3& p)
{
    editor->update(0.0f);
    glm::vec4 clip = editor->view_projection * glm::vec4(p, 1.0f);
    glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return glm::vec2(
        (ndc.x + 1.0f) * 0.5f * editor->viewport[2], (ndc.y + 1.0f) * 0.5f * editor->viewport[3]);
}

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
    // A few frames' updates of an editor, a tenth of a second each.
    static void frames(CommonEditor* editor)
    {
        for (int i = 0; i < 3; i++)
            editor->update(0.1f);
    }
    // The pointer at a window pixel (y up) for the window system and the
    // scene alike: what a scene reads on entry is where it really is.
    void point_at(float x, float y)
    {
        this->rest_pointer(x, y);
        this->move(x, y);
    }
    // A left click on a control that switches scenes: the press, frames
    // until the switch, then (unless kept down) the release in the new scene.
    void click_through(float x, float y, FrameScene* to, bool release = true)
    {
        point_at(x, y);
        button(GLFW_MOUSE_BUTTON_LEFT, true);
        ASSERT_TRUE(this->run_until_current(to));
        if (release)
            button(GLFW_MOUSE_BUTTON_LEFT, false);
    }
    void switch_to(FrameScene* to)
    {
        this->manager->set_scene(to);
        ASSERT_TRUE(this->run_until_current(to));
    }
    // The main menu's "Editor" button, in the menu's 800 x 600 display.
    void click_menu_editor()
    {
        const float sx = float(this->manager->window_width) / 800.0f;
        const float sy = float(this->manager->window_height) / 600.0f;
        click_through(400.0f * sx, 190.0f * sy, voxel_editor_scene);
    }
    // The ways out of an editor (its own button to the other editor, its
    // "Back" to the menu, the manager's switch to either) and back to it.
    std::vector<SceneWay> ways_out(Scene* from, Scene* other, const std::function<void()>& from_menu)
    {
        auto by_manager = [this, from](const char* name, Scene* to) {
            return SceneWay {name, false, [this, to] { switch_to(to); }, [this, from] { switch_to(from); }};
        };
        return {
            {"its button to the other editor and back", true,
                [this, other] { click_through(140, 748, other, false); },
                [this, from] { click_through(140, 748, from); }},
            {"Back to the menu and back", true, [this] { click_through(50, 748, main_menu_scene, false); },
                from_menu},
            by_manager("the manager's switch to the other editor and back", other),
            by_manager("the manager's switch to the menu and back", main_menu_scene),
        };
    }

    // The input pressed with the pointer at spot on the view (for a way
    // through a button, the left button is that button's press), let go in
    // the scene the way leads to, and the way back taken: then the editor
    // holds nothing, so moving the pointer back to the spot leaves the
    // camera where it was and the input has no effect; pressed anew it has.
    void held_across(CommonEditor* editor, const HeldInput& input, const SceneWay& way, const glm::vec2& spot)
    {
        SCOPED_TRACE(std::string(input.name) + " held across " + way.name);
        const bool held_by_click = way.by_button && input.is_button && input.code == GLFW_MOUSE_BUTTON_LEFT;
        point_at(spot.x, spot.y);
        if (!held_by_click)
            hold(input, true);
        way.out();
        ASSERT_NE(this->manager->scene, editor);
        if (way.by_button && !held_by_click)
            button(GLFW_MOUSE_BUTTON_LEFT, false);
        hold(input, false);
        way.back();
        ASSERT_EQ(this->manager->scene, editor);

        const std::vector<float> camera = camera_of(editor);
        point_at(spot.x, spot.y);
        EXPECT_EQ(camera_of(editor), camera) << "the camera followed the pointer back";
        EXPECT_FALSE(input.acts()) << "acts after it was let go elsewhere";
        point_at(spot.x, spot.y);
        hold(input, true);
        EXPECT_TRUE(input.acts()) << "pressed anew";
        hold(input, false);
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

class VoxelHandback : public HandbackTest<VoxelEditor>
{
protected:
    // Where a model-space point appears in the window.
    glm::vec2 screen_of(const glm::vec3& p) { return ::screen_of(editor, p); }

    // Every key and button the voxel editor ed holds, with the pointer at
    // spot: Insert and Delete add or remove cells in the frames, Shift makes
    // B copy one entry, Ctrl makes S save, Alt turns a plain drag into an
    // orbit and keeps a click from editing, either button makes an Alt move
    // turn or move the camera.
    std::vector<HeldInput> held_inputs(VoxelEditor* ed, const glm::vec2& spot)
    {
        auto cells = [ed] { return ed->file->solid_count; };
        auto changes_cells = [ed, cells] {
            size_t n = cells();
            frames(ed);
            return cells() != n;
        };
        auto moves = [ed](auto act) {
            std::vector<float> before = camera_of(ed);
            act();
            return camera_of(ed) != before;
        };
        auto drag_from_spot = [this, &spot] { move(spot.x + 30.0f, spot.y + 20.0f); };
        auto alt_drag = [this, moves, drag_from_spot] {
            return moves([&] {
                key(GLFW_KEY_LEFT_ALT, true);
                drag_from_spot();
                key(GLFW_KEY_LEFT_ALT, false);
            });
        };
        return {
            {"Insert", false, GLFW_KEY_INSERT, changes_cells},
            {"Delete", false, GLFW_KEY_DELETE, changes_cells},
            {"Shift", false, GLFW_KEY_LEFT_SHIFT,
                [this, ed] {
                    tap(GLFW_KEY_B);
                    return ed->status == "Palette index copied.";
                }},
            {"Ctrl", false, GLFW_KEY_LEFT_CONTROL,
                [this, ed] {
                    ed->status.clear();
                    tap(GLFW_KEY_S);
                    return ed->status == "Saved.";
                }},
            {"Alt", false, GLFW_KEY_LEFT_ALT,
                [this, &spot, cells, moves, drag_from_spot] {
                    bool turned = moves([&] {
                        button(GLFW_MOUSE_BUTTON_LEFT, true);
                        drag_from_spot();
                        button(GLFW_MOUSE_BUTTON_LEFT, false);
                    });
                    size_t n = cells();
                    move(spot.x, spot.y);
                    press_and_release();
                    return turned || cells() == n;
                }},
            {"the left button", true, GLFW_MOUSE_BUTTON_LEFT, alt_drag},
            {"the right button", true, GLFW_MOUSE_BUTTON_RIGHT, alt_drag},
        };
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
    const std::vector<HeldInput> inputs = held_inputs(editor, spot);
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

// Every key and button the voxel editor holds, held across a switch to the
// map editor or the menu (by the "Map" and "Back" buttons and by the
// manager's switch) and let go there: back in the voxel editor nothing
// counts as held, so the pointer's way back turns nothing, no cell is added
// or removed, a plain drag does not orbit and a click edits; pressed anew,
// each works again.
TEST_F(VoxelHandback, NothingIsHeldAcrossASceneSwitch)
{
    auto* voxels = static_cast<VoxelEditor*>(voxel_editor_scene);
    switch_to(voxels);
    ASSERT_TRUE(write_half_model("held", 8));
    glm::vec2 spot;
    const std::vector<HeldInput> inputs = held_inputs(voxels, spot);
    const std::vector<SceneWay> ways
        = ways_out(voxel_editor_scene, map_editor_scene, [this] { click_menu_editor(); });
    for (const HeldInput& input : inputs)
        for (const SceneWay& way : ways) {
            ASSERT_TRUE(voxels->load("held"));
            voxels->name = "held_saved";
            voxels->pitch = -58.0f;
            voxels->yaw = -143.0f;
            voxels->zoom = 10.0f;
            voxels->pan = glm::vec3(-97.0f, -60.0f, 0.0f);
            spot = ::screen_of(voxels, glm::vec3(3.5f, 4.5f, 4.0f)); // on the solid half's top
            ASSERT_LT(spot.x, 800.0f);
            held_across(voxels, input, way, spot);
        }
}

class MapHandback : public HandbackTest<MapEditor>
{
protected:
    // Every key and button the map editor ed holds, with item selected and
    // the pointer at spot: the camera keys fly the camera in the frames,
    // Ctrl makes C copy, Alt makes a left drag pan, the left button makes an
    // Alt move pan (or drag the item, when it was pressed on a handle), the
    // right button makes a move orbit.
    std::vector<HeldInput> held_inputs(MapEditor* ed, MapObject* item, const glm::vec2& spot)
    {
        auto moves = [ed](auto act) {
            std::vector<float> before = camera_of(ed);
            act();
            return camera_of(ed) != before;
        };
        auto flies = [ed, moves] { return moves([ed] { frames(ed); }); };
        auto drag_from_spot = [this, &spot] { move(spot.x + 30.0f, spot.y + 20.0f); };
        return {
            {"W", false, GLFW_KEY_W, flies},
            {"S", false, GLFW_KEY_S, flies},
            {"A", false, GLFW_KEY_A, flies},
            {"D", false, GLFW_KEY_D, flies},
            {"Space", false, GLFW_KEY_SPACE, flies},
            {"C", false, GLFW_KEY_C, flies},
            {"Ctrl", false, GLFW_KEY_LEFT_CONTROL,
                [this, ed, item] {
                    // A click on the view or a scene button may have
                    // deselected it.
                    ed->selected = item;
                    ed->copied = nullptr;
                    tap(GLFW_KEY_C);
                    return ed->copied != nullptr;
                }},
            {"Alt", false, GLFW_KEY_LEFT_ALT,
                [this, moves, drag_from_spot] {
                    return moves([&] {
                        button(GLFW_MOUSE_BUTTON_LEFT, true);
                        drag_from_spot();
                        button(GLFW_MOUSE_BUTTON_LEFT, false);
                    });
                }},
            {"the left button", true, GLFW_MOUSE_BUTTON_LEFT,
                [this, item, moves, drag_from_spot] {
                    const glm::vec3 at = item->pos;
                    return moves([&] {
                        key(GLFW_KEY_LEFT_ALT, true);
                        drag_from_spot();
                        key(GLFW_KEY_LEFT_ALT, false);
                    }) || item->pos != at;
                }},
            {"the right button", true, GLFW_MOUSE_BUTTON_RIGHT,
                [moves, drag_from_spot] { return moves(drag_from_spot); }},
        };
    }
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
    const std::vector<HeldInput> inputs = held_inputs(editor, item, spot);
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

// Every key and button the map editor holds, held across a switch to the
// voxel editor or the menu (by the "Voxel" and "Back" buttons, back through
// the menu's "Editor" and the voxel editor's "Map", and by the manager's
// switch) and let go there: back in the map editor the camera does not fly,
// orbit or pan, the item is not dragged and Ctrl+C copies nothing; pressed
// anew, each works again. The pointer starts on the item's x handle, so the
// left button held across the manager's switch holds a drag.
TEST_F(MapHandback, NothingIsHeldAcrossASceneSwitch)
{
    auto* maps = static_cast<MapEditor*>(map_editor_scene);
    switch_to(maps);
    maps->clear_selection();
    maps->map.reset(false);
    MapObject* item = maps->map.add_object("spawn", glm::vec3(0.0f), 1.0f);
    glm::vec2 spot;
    const std::vector<HeldInput> inputs = held_inputs(maps, item, spot);
    const std::vector<SceneWay> ways = ways_out(map_editor_scene, voxel_editor_scene, [this] {
        click_menu_editor();
        click_through(140, 748, map_editor_scene); // "Map"
    });
    for (const HeldInput& input : inputs)
        for (const SceneWay& way : ways) {
            // The start camera looking at the item, selected and not copied.
            maps->pan = glm::vec3(0.0f);
            maps->pitch = -52.0f;
            maps->yaw = -150.0f;
            maps->zoom = 0.7f;
            item->pos = glm::vec3(0.0f);
            item->update();
            maps->selected = item;
            maps->copied = nullptr;
            maps->update_controls();
            glm::vec3 b;
            float length, width;
            maps->get_handles(b, length, width);
            spot = ::screen_of(maps, b + glm::vec3(0.5f * length, 0.5f * width, 0.5f * width));
            ASSERT_LT(spot.x, 800.0f);
            held_across(maps, input, way, spot);
        }
    maps->clear_selection();
    maps->map.reset(false);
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
