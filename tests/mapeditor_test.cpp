// The map editor in-process under its own X server, driven through the window
// callbacks as a player drives it: the panel boxes, adding, copy and paste,
// New, Load and Save.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/type_ptr.hpp>
#include <linux/capability.h>
#include <physfs.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_xserver.h"
#include "audiomanager.h"
#include "draw.h"
#include "editor_fixture.h"
#include "mapeditor.h"
#include "run.h"
#include "scenes.h"
#include "world.h"
#include "world_mesh.h"

namespace fs = std::filesystem;

namespace {

const int WIDTH = 1024;
const int HEIGHT = 768;

// A flat panel model of one colour, xs x 1 x zs cells.
void save_panel(const std::string& name, int xs, int zs, RGBColor color)
{
    VoxelFile model;
    ASSERT_TRUE(model.reset(xs, 1, zs));
    model.palette[1] = color;
    for (int x = 0; x < xs; x++)
        for (int z = 0; z < zs; z++)
            model.set(x, 0, z, 1);
    ASSERT_TRUE(model.save("data/gfx/" + name + ".vox"));
}

GameManager* the_manager()
{
    static GameManager* manager = open_editor_manager("mapeditor_run_");
    return manager;
}

class MapEditorTest : public EditorWindowTest<MapEditor>
{
protected:
    void SetUp() override { open(the_manager()); }

    // Replaces a box's text the way a player does: click in, erase, type, Enter.
    void type_into(const EditBox& box, const std::string& text)
    {
        click(float(box.x + 3), float(box.y + box.h / 2));
        for (size_t i = 0; i < 14; i++)
            key(GLFW_KEY_BACKSPACE);
        type(text);
        tap(GLFW_KEY_ENTER);
    }
    void arrow(const RangeControl& box, bool up)
    {
        click(float(box.x + box.w + 5), float(box.y + (up ? 15 : 5)));
        tap(GLFW_KEY_ENTER);
    }
    // A name typed into the open dialog and confirmed.
    void answer(const std::string& text)
    {
        ASSERT_TRUE(editor->dialog.has_focus());
        type(text);
        // The first Enter ends the text box, the second confirms.
        tap(GLFW_KEY_ENTER);
        tap(GLFW_KEY_ENTER);
        ASSERT_FALSE(editor->dialog.has_focus());
    }
    void add_from_menu(int entry)
    {
        click(900, 225); // "Add"
        ASSERT_TRUE(editor->add_menu.has_focus());
        const ContextMenu& m = editor->add_menu;
        // Six 60-pixel entries 5 apart, the first at the top.
        click(float(m.x + 50), float(m.y + 5 + (5 - entry) * 65 + 30));
    }

    void screenshot(const std::string& name)
    {
        editor->update(0.0f);
        EditorWindowTest::screenshot(name);
    }

    // The window pixel (y up) at which the editor shows a world point with
    // the camera of its last update.
    glm::ivec2 screen_of(const glm::vec3& p)
    {
        glm::vec4 c = editor->view_projection * glm::vec4(p, 1.0f);
        return glm::ivec2(int(std::lround((c.x / c.w + 1.0f) * 0.5f * WIDTH)),
            int(std::lround((c.y / c.w + 1.0f) * 0.5f * HEIGHT)));
    }
    // The ray the editor picks with at a window pixel.
    void ray_at(const glm::ivec2& at, glm::vec3& o, glm::vec3& d)
    {
        move(float(at.x), float(at.y));
        editor->get_mouse_ray(o, d);
    }
    // An empty map with the focus at the origin.
    void start_empty()
    {
        click(900, 400); // "New"
        ASSERT_TRUE(editor->map.objects.empty());
        ASSERT_TRUE(editor->map.props.empty());
        editor->pan = glm::vec3(0.0f);
        editor->update(0.0f);
    }
};

TEST_F(MapEditorTest, GridRoundsToPowersOfTwo)
{
    const struct
    {
        const char* typed; // null: an arrow press
        bool up;
        const char* printed; // the value before rounding
        const char* shown;
        float grid;
    } cases[] = {{"5", false, "5", "8", 8.0f}, {nullptr, false, "7", "4", 4.0f}, {"8", false, "8", "8", 8.0f},
        {nullptr, true, "9", "16", 16.0f}, {"0", false, "0", "0", 0.0f}, {"-3", false, "0", "0", 0.0f},
        {"2000000000", false, "2000000000", "1073741824", 1073741824.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : (c.up ? "up" : "down"));
        testing::internal::CaptureStdout();
        if (c.typed != nullptr)
            type_into(editor->grid_box, c.typed);
        else
            arrow(editor->grid_box, c.up);
        std::fflush(stdout);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(std::string("Grid: ") + c.printed + "\n"), std::string::npos) << printed;
        EXPECT_EQ(editor->grid_box.text, c.shown);
        EXPECT_EQ(editor->grid, c.grid);
    }
    EXPECT_EQ(editor->x_box.step, 1073741824.0f);
}

TEST_F(MapEditorTest, SpawnAtTheFocusAndItsPanel)
{
    editor->pan = glm::vec3(-100.0f, 50.0f, -32.0f);
    size_t before = editor->map.objects.size();
    add_from_menu(1); // "Spawn"
    ASSERT_EQ(editor->map.objects.size(), before + 1);
    MapObject* spawn = editor->map.objects.back();
    EXPECT_EQ(editor->selected, spawn);
    EXPECT_EQ(spawn->type, "spawn");
    EXPECT_EQ(spawn->pos, glm::vec3(100.0f, -50.0f, 32.0f));
    EXPECT_EQ(editor->team_box.text, "-1");
    EXPECT_TRUE(editor->team_box.enabled);
    screenshot("mapeditor_spawn");

    const struct
    {
        const char* typed;
        const char* shown;
        int stored;
    } teams[] = {{"7", "2", 2}, {"-3", "-1", 255}, {"0", "1", 1}, {"0", "-1", 255}, {"1", "1", 1}};
    for (const auto& t : teams) {
        SCOPED_TRACE(t.typed);
        type_into(editor->team_box, t.typed);
        EXPECT_EQ(editor->team_box.text, t.shown);
        EXPECT_EQ(int(spawn->team), t.stored);
    }
    // A spawn point only takes the health.
    type_into(editor->health_box, "50");
    EXPECT_EQ(spawn->health, 50);
    EXPECT_EQ(spawn->type, "spawn");
    EXPECT_EQ(spawn->list, &editor->map.objects);
}

TEST_F(MapEditorTest, HealthTurnsAPropIntoAModelAndBack)
{
    ASSERT_FALSE(editor->map.props.empty());
    MapObject* prop = editor->map.props.front();
    editor->selected = prop;
    editor->update_controls();
    type_into(editor->health_box, "50");
    EXPECT_EQ(prop->type, "model");
    EXPECT_EQ(editor->map.objects.back(), prop);
    EXPECT_EQ(prop->health, 50);
    type_into(editor->health_box, "0");
    EXPECT_EQ(prop->type, "");
    EXPECT_EQ(editor->map.props.back(), prop);
    EXPECT_EQ(prop->health, 0);
}

// A Health edit moves a prop or a destructible model to the end of the list
// its health gives it, also when it is already in that list; other items
// keep their place. The saved order is the order a server creates them in.
TEST_F(MapEditorTest, HealthMovesTheItemToTheEndOfItsList)
{
    start_empty();
    Map& map = editor->map;
    MapObject* a = map.add_prop("ground", glm::vec3(0.0f), 1.0f);
    MapObject* b = map.add_prop("ground", glm::vec3(100.0f), 1.0f);
    MapObject* m = map.add_object("model", glm::vec3(200.0f), 1.0f);
    m->health = 5;
    MapObject* s = map.add_object("spawn", glm::vec3(300.0f), 1.0f);
    typedef std::vector<MapObject*> Items;
    const struct
    {
        const char* label;
        MapObject* item;
        const char* typed;
        Items props, objects;
    } steps[] = {
        {"prop stays a prop", a, "0", {b, a}, {m, s}},
        {"model stays a model", m, "50", {b, a}, {s, m}},
        {"prop becomes a model", b, "20", {a}, {s, m, b}},
        {"model again, last already", b, "30", {a}, {s, m, b}},
        {"spawn only takes the health", s, "40", {a}, {s, m, b}},
        {"model becomes a prop", m, "0", {a, m}, {s, b}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        editor->selected = step.item;
        editor->update_controls();
        type_into(editor->health_box, step.typed);
        EXPECT_EQ(map.props, step.props);
        EXPECT_EQ(map.objects, step.objects);
    }
    EXPECT_EQ(m->type, "");
    EXPECT_EQ(b->type, "model");
    EXPECT_EQ(s->type, "spawn");
    EXPECT_EQ(s->health, 40);
}

// Items the map would show nowhere in reach: a model that cannot be drawn
// (missing, scale 0, no solid cell, a 0 x 0 x 0 grid as New then O and Save
// in the voxel editor leave it), a position out of reach (typed or loaded,
// finite or not), a grid pushed out of reach by its offset, a scale too small
// to see. Each shows as a placeholder block that is picked, dragged and
// deleted through the controls; a drag or a typed value brings it back into
// reach, and loading or showing it changes none of its values.
TEST_F(MapEditorTest, AnItemOutOfReachIsAPlaceholderBlock)
{
    VoxelFile model;
    ASSERT_TRUE(model.reset(16, 16, 16));
    model.set_offset(-8, -8, 0);
    ASSERT_TRUE(model.save("data/gfx/emptycells.vox"));
    model.optimize();
    ASSERT_EQ(model.get_cell_count(), 0u);
    ASSERT_TRUE(model.save("data/gfx/nocells.vox"));
    VoxelFile far;
    ASSERT_TRUE(far.reset(2, 2, 2));
    far.set(0, 0, 0, 7);
    far.set_offset(INT_MAX, 0, 0);
    ASSERT_TRUE(far.save("data/gfx/faroffset.vox"));
    const std::string thirty_zeros(30, '0');
    const struct
    {
        const char* label;
        const char* model;  // added through "Prop" with this name; null: from prop
        const char* prop;   // the one prop of a map file loaded instead
        EditBox* typed_box; // typed into after adding; null: nothing
        std::string typed;
        bool back_by_drag;   // the drag to (8, 0, 0) brings it into reach
        EditBox* repair_box; // then typed into to bring it back; null: nothing
        const char* repair;
        const char* shot;
    } cases[] = {
        {"missing model", "nosuchmodel", nullptr, nullptr, "", false, nullptr, nullptr, "missing"},
        {"scale 0", "ground", nullptr, &editor->scale_box, "0", false, &editor->scale_box, "8", "scale0"},
        {"no solid cell", "emptycells", nullptr, nullptr, "", false, nullptr, nullptr, "empty"},
        {"0 x 0 x 0 grid", "nocells", nullptr, nullptr, "", false, nullptr, nullptr, "nocells"},
        {"x beyond the float range", nullptr, R"({"model": "ground", "scale": 8, "pos": [1e39, 0, 0]})",
            nullptr, "", true, nullptr, nullptr, "far_x"},
        {"y and z not finite", nullptr, R"({"model": "ground", "scale": 8, "pos": [0, -1e39, 1e39]})",
            nullptr, "", true, nullptr, nullptr, "far_yz"},
        {"1e30 typed into X", "ground", nullptr, &editor->x_box, "1" + thirty_zeros, true, nullptr, nullptr,
            "typed_1e30"},
        {"loaded at +-1e30", nullptr, R"({"model": "ground", "scale": 8, "pos": [1e30, -1e30, 1e30]})",
            nullptr, "", true, nullptr, nullptr, "loaded_1e30"},
        {"model offset at INT_MAX", "faroffset", nullptr, nullptr, "", false, nullptr, nullptr, "int_max"},
        {"scale 1e-30", nullptr, R"({"model": "ground", "scale": 1e-30, "pos": [0, 0, 0]})", nullptr, "",
            false, &editor->scale_box, "8", "scale_1e-30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MapObject* prop = nullptr;
        if (c.model != nullptr) {
            start_empty();
            add_from_menu(0); // "Prop"
            answer(c.model);
            prop = editor->selected;
            ASSERT_NE(prop, nullptr);
            if (c.typed_box != nullptr)
                type_into(*c.typed_box, c.typed);
        } else {
            std::ofstream("data/maps/placeholder.json") << R"({"props": [)" << c.prop << "]}";
            click(887, 250); // "Load"
            answer("placeholder");
            ASSERT_EQ(editor->map.props.size(), 1u);
            prop = editor->map.props[0];
            editor->pan = glm::vec3(0.0f);
        }
        ASSERT_NE(prop, nullptr);
        ASSERT_TRUE(is_placeholder(prop));
        const glm::vec3 pos = prop->pos;
        const float scale = prop->scale;
        glm::vec3 lo, hi;
        editor->get_item_box(prop, lo, hi);
        EXPECT_EQ(lo, glm::vec3(-16.0f, -16.0f, 0.0f));
        EXPECT_EQ(hi, glm::vec3(16.0f, 16.0f, 32.0f));

        // Deselected by a click on empty space, picked again on its block,
        // which the map's own query does not see.
        click(100, 600);
        ASSERT_EQ(editor->selected, nullptr);
        editor->update(0.0f);
        glm::ivec2 on_block = screen_of((lo + hi) * 0.5f);
        glm::vec3 o, d;
        ray_at(on_block, o, d);
        EXPECT_EQ(editor->map.get_closest(o, d), nullptr);
        click(float(on_block.x), float(on_block.y));
        ASSERT_EQ(editor->selected, prop);
        EXPECT_TRUE(editor->x_box.enabled);
        screenshot(std::string("mapeditor_placeholder_") + c.shot);

        // Shown and picked, it keeps its values: saved, the file has them.
        EXPECT_EQ(prop->pos, pos);
        EXPECT_EQ(prop->scale, scale);
        if (c.prop != nullptr && is_finite(pos)) {
            click(960, 250); // "Save"
            answer("placeholder_kept");
            rapidjson::Document saved;
            saved.Parse(read_file("data/maps/placeholder_kept.json").c_str());
            ASSERT_FALSE(saved.HasParseError());
            const auto& item = saved["props"][0];
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(float(item["pos"][i].GetDouble()), pos[i]) << i;
            EXPECT_EQ(float(item["scale"].GetDouble()), scale);
            ASSERT_EQ(editor->selected, prop);
        }

        // Its x handle drags it one grid step from where it is shown.
        glm::vec3 origin;
        float length, width;
        editor->get_handles(origin, length, width);
        glm::vec3 grab = origin + glm::vec3(width * 0.5f);
        grab.x += length * 0.5f;
        glm::ivec2 at = screen_of(grab);
        move(float(at.x), float(at.y));
        callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        ASSERT_TRUE(editor->drag_x);
        glm::ivec2 to = screen_of(grab + glm::vec3(8.0f, 0.0f, 0.0f));
        move(float(to.x), float(to.y));
        callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        EXPECT_EQ(prop->pos, glm::vec3(8.0f, 0.0f, 0.0f));
        EXPECT_EQ(is_placeholder(prop), !c.back_by_drag);
        if (c.repair_box != nullptr) {
            type_into(*c.repair_box, c.repair);
            EXPECT_FALSE(is_placeholder(prop));
        }

        tap(GLFW_KEY_DELETE);
        EXPECT_EQ(editor->selected, nullptr);
        EXPECT_TRUE(editor->map.props.empty());
    }
}

// Entering the editor, its buttons take their hover from where the pointer
// rests: a press there acts at once, and a hover left from the last visit
// (the pointer moved on while the menu was shown) acts no more.
TEST_F(MapEditorTest, ButtonsTakeTheirHoverFromThePointerOnEntering)
{
    const struct
    {
        const char* label;
        int x, y;           // where the pointer rests when the editor is entered
        FrameScene* chosen; // by a press before any move
    } cases[] = {{"resting on Voxel", 140, 748, voxel_editor_scene}, {"moved off Voxel", 400, 400, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        move(140, 748); // hovers "Voxel"
        manager->set_scene(main_menu_scene);
        ASSERT_TRUE(run_until_current(main_menu_scene));
        rest_pointer(c.x, c.y);
        manager->set_scene(editor);
        ASSERT_TRUE(run_until_current(editor));
        press_and_release();
        EXPECT_EQ(manager->next_scene, c.chosen);
        manager->next_scene = nullptr;
    }
}

// While the Load dialog is open the pointer's moves are its own. Once it
// closes, by Enter or by its "OK" button, the pointer is handed back where it
// is: a click without a move picks the crate under it in the view, and does
// not press "Load" again, where the pointer was when the dialog opened.
TEST_F(MapEditorTest, AClickAfterTheDialogClosesActsWhereThePointerIs)
{
    // The pointer waits on "OK" (the dialog's lower left is at (262, 284))
    // and a crate stands under it in the view.
    const glm::ivec2 ok(262 + 8 + 119, 284 + 8 + 25);
    start_empty();
    glm::vec3 o, d;
    ray_at(ok, o, d);
    glm::vec3 centre = o + d * ((16.0f - o.z) / d.z);
    char crate[160];
    std::snprintf(crate, sizeof(crate), R"({"objects": [{"type": "crate", "pos": [%.9g, %.9g, 0]}]})",
        double(centre.x), double(centre.y));
    std::ofstream("data/maps/onecrate.json") << crate;

    for (bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "Enter" : "OK");
        click(887, 250); // "Load"
        ASSERT_TRUE(editor->dialog.has_focus());
        if (by_key)
            move(float(ok.x), float(ok.y));
        type("onecrate");
        tap(GLFW_KEY_ENTER); // ends the name's editing
        if (by_key) {
            tap(GLFW_KEY_ENTER);
        } else {
            // The buttons see no move while the name is edited.
            move(float(ok.x), float(ok.y));
            press_and_release();
        }
        ASSERT_FALSE(editor->dialog.has_focus());
        ASSERT_EQ(editor->map.objects.size(), 1u);
        ASSERT_EQ(editor->selected, nullptr);

        press_and_release();
        EXPECT_FALSE(editor->dialog.has_focus());
        EXPECT_FALSE(editor->load_button.hover);
        EXPECT_EQ(editor->selected, editor->map.objects[0]);
    }
}

TEST_F(MapEditorTest, DeletedMarkPastesNothingAndNewOrLoadClear)
{
    size_t objects = editor->map.objects.size();
    add_from_menu(5); // "Crate"
    ASSERT_EQ(editor->map.objects.size(), objects + 1);
    ctrl_tap(GLFW_KEY_C);
    EXPECT_EQ(editor->copied, editor->selected);
    ctrl_tap(GLFW_KEY_V);
    EXPECT_EQ(editor->map.objects.size(), objects + 2);
    tap(GLFW_KEY_DELETE);
    EXPECT_EQ(editor->selected, nullptr);
    EXPECT_EQ(editor->copied, nullptr);
    EXPECT_EQ(editor->map.objects.size(), objects + 1);
    ctrl_tap(GLFW_KEY_V);
    EXPECT_EQ(editor->map.objects.size(), objects + 1);

    // New and Load: the selection, the mark and a running drag all end.
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "Load" : "New");
        editor->selected = editor->map.objects.empty()
            ? editor->map.add_object("spawn", glm::vec3(0.0f), 1.0f)
            : editor->map.objects.front();
        editor->copied = editor->selected;
        editor->dragging = editor->drag_x = true;
        editor->update_controls();
        if (load) {
            click(880, 250);
            answer("riverside");
            EXPECT_EQ(editor->map.id, "riverside");
        } else {
            click(900, 400);
            EXPECT_TRUE(editor->map.objects.empty());
        }
        EXPECT_EQ(editor->selected, nullptr);
        EXPECT_EQ(editor->copied, nullptr);
        EXPECT_FALSE(editor->dragging);
        EXPECT_FALSE(editor->x_box.enabled);
        size_t count = editor->map.objects.size();
        ctrl_tap(GLFW_KEY_V);
        EXPECT_EQ(editor->map.objects.size(), count);
        // A mouse move with no selection moves nothing.
        move(300, 300);
    }
}

TEST_F(MapEditorTest, SavingRepublicUnderANewNameKeepsEveryValue)
{
    click(900, 400); // "New"
    click(880, 250); // "Load"
    answer("republic");
    ASSERT_FALSE(editor->map.props.empty());
    click(960, 250); // "Save"
    answer("republic_copy");
    EXPECT_EQ(editor->status, "Saved.");
    rapidjson::Document a, b;
    a.Parse(read_file("data/maps/republic.json").c_str());
    b.Parse(read_file("data/maps/republic_copy.json").c_str());
    ASSERT_FALSE(a.HasParseError());
    ASSERT_FALSE(b.HasParseError());
    EXPECT_TRUE(a == b);
}

TEST_F(MapEditorTest, ASaveThatCannotBeWrittenLeavesTheOldFile)
{
    click(960, 250);
    answer("locked");
    ASSERT_EQ(editor->status, "Saved.");
    std::string before = read_file("data/maps/locked.json");
    editor->map.add_object("spawn", glm::vec3(1.0f), 1.0f);
    chmod("data/maps", 0555);
    chmod("data/maps/locked.json", 0444);
    {
        NoPermissionOverride no_override;
        click(960, 250);
        answer("locked");
    }
    chmod("data/maps", 0755);
    EXPECT_EQ(editor->status, "Could not save.");
    EXPECT_EQ(read_file("data/maps/locked.json"), before);
}

TEST_F(MapEditorTest, CameraKeysAndOrbitLimits)
{
    editor->pan = glm::vec3(0.0f);
    key(GLFW_KEY_W, true);
    editor->update(1.0f);
    key(GLFW_KEY_W, false);
    glm::vec3 f = -editor->pan;
    EXPECT_NEAR(glm::length(glm::vec2(f)), 400.0f / 0.7f, 0.01f);
    EXPECT_EQ(f.z, 0.0f);
    // Away from the eye: the eye lies on the other side of the start point.
    float psi = glm::radians(editor->yaw), theta = glm::radians(editor->pitch);
    glm::vec2 eye_dir(-std::sin(psi) * std::sin(theta), -std::cos(psi) * std::sin(theta));
    EXPECT_LT(glm::dot(glm::vec2(f), eye_dir), 0.0f);

    const struct
    {
        float dy;
        float pitch;
    } drags[] = {{400.0f, -90.0f}, {-400.0f, -10.0f}};
    for (const auto& d : drags) {
        editor->pitch = -52.0f;
        move(400, 300);
        callbacks.button(manager->window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
        move(400, 300 + d.dy);
        callbacks.button(manager->window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
        EXPECT_EQ(editor->pitch, d.pitch);
    }
}

TEST(MapEditorGrid, SnapsHalfAwayFromZero)
{
    const struct
    {
        float v, grid, snapped;
    } cases[] = {{12.0f, 8.0f, 16.0f}, {11.9f, 8.0f, 8.0f}, {-4.0f, 8.0f, -8.0f}, {-3.9f, 8.0f, 0.0f},
        {5.3f, 0.0f, 5.3f}};
    for (const auto& c : cases)
        EXPECT_EQ(snap_to_grid(c.v, c.grid), c.snapped) << c.v;
}

TEST_F(MapEditorTest, DeleteDuringAHandleDragEndsIt)
{
    add_from_menu(5); // "Crate"
    ASSERT_NE(editor->selected, nullptr);
    editor->dragging = editor->drag_x = true;
    tap(GLFW_KEY_DELETE);
    EXPECT_EQ(editor->selected, nullptr);
    EXPECT_FALSE(editor->dragging);
    move(200, 200);
    move(250, 260);
}

} // namespace

namespace {

TEST_F(MapEditorTest, DraggingAHandleMovesAlongItsAxisOnTheGrid)
{
    start_empty();
    add_from_menu(5); // "Crate" at the origin
    MapObject* crate = editor->selected;
    ASSERT_NE(crate, nullptr);
    // Off the grid on y and z: the first drag step snaps them too.
    type_into(editor->y_box, "13");
    type_into(editor->z_box, "-3");
    ASSERT_EQ(crate->pos, glm::vec3(0.0f, 13.0f, -3.0f));
    editor->update(0.0f);

    // Each axis: a press on the middle of its bar, then the mouse over the
    // points 16, 8 and -8 units along the axis from there.
    const float offsets[] = {16.0f, 8.0f, -8.0f};
    glm::vec3 snapped_start(0.0f, 16.0f, 0.0f);
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        glm::vec3 origin;
        float length, width;
        editor->get_handles(origin, length, width);
        glm::vec3 grab = origin + glm::vec3(width * 0.5f);
        grab[axis] += length * 0.5f;
        glm::ivec2 at = screen_of(grab);
        move(float(at.x), float(at.y));
        callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        ASSERT_TRUE(editor->dragging);
        EXPECT_EQ(editor->drag_x, axis == 0);
        EXPECT_EQ(editor->drag_y, axis == 1);
        EXPECT_EQ(editor->drag_z, axis == 2);
        glm::vec3 start = editor->drag_pos;
        for (float offset : offsets) {
            SCOPED_TRACE(offset);
            glm::vec3 target = grab;
            target[axis] += offset;
            glm::ivec2 to = screen_of(target);
            if (axis == 0 && offset == offsets[0]) {
                // Slowly, a pixel at a time: the exact movement adds up.
                glm::ivec2 step = at;
                while (step != to) {
                    step += glm::sign(to - step);
                    move(float(step.x), float(step.y));
                }
            } else {
                move(float(to.x), float(to.y));
            }
            EXPECT_NEAR(editor->drag_pos[axis], start[axis] + offset, 3.0f);
            glm::vec3 expected = snapped_start;
            expected[axis] += offset;
            EXPECT_EQ(crate->pos, expected);
        }
        callbacks.button(manager->window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        EXPECT_FALSE(editor->dragging);
        snapped_start[axis] -= 8.0f;
        // The boxes follow the drag.
        EXPECT_EQ(editor->x_box.get_float(1.0f), crate->pos.x);
        EXPECT_EQ(editor->y_box.get_float(1.0f), crate->pos.y);
        EXPECT_EQ(editor->z_box.get_float(1.0f), crate->pos.z);
    }
    EXPECT_EQ(crate->pos, glm::vec3(-8.0f, 8.0f, -8.0f));
    screenshot("mapeditor_dragged");
}

TEST_F(MapEditorTest, ARayAlongTheDragPlaneKeepsTheLastHit)
{
    start_empty();
    add_from_menu(5); // "Crate"
    MapObject* crate = editor->selected;
    ASSERT_NE(crate, nullptr);
    move(400, 300);
    // A plane no ray can meet: every ray runs along it.
    editor->dragging = editor->drag_x = true;
    editor->drag_plane_normal = glm::vec3(0.0f);
    editor->drag_hit = glm::vec3(1.0f, 2.0f, 3.0f);
    editor->drag_pos = crate->pos;
    move(420, 310);
    EXPECT_EQ(editor->drag_hit, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(crate->pos, glm::vec3(0.0f));
}

TEST_F(MapEditorTest, PanelClicksKeepTheSelectionAndEmptyViewDeselects)
{
    start_empty();
    add_from_menu(1); // "Spawn"
    MapObject* spawn = editor->selected;
    ASSERT_NE(spawn, nullptr);

    // Points of the grey panel outside every control: between rows, left of
    // the "New" button, right of the arrows.
    const glm::ivec2 gaps[] = {{900, 37}, {900, 62}, {846, 300}, {1011, 200}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(gap.x * 1000 + gap.y);
        editor->selected = spawn;
        editor->update_controls();
        click(float(gap.x), float(gap.y));
        EXPECT_EQ(editor->selected, spawn);
        EXPECT_TRUE(editor->x_box.enabled);

        // With nothing selected, an item in the view behind the panel stays
        // unselected.
        glm::vec3 o, d;
        editor->update(0.0f);
        ray_at(gap, o, d);
        spawn->pos = o + d * (-o.z / d.z);
        spawn->update();
        ASSERT_EQ(editor->map.get_closest(o, d), spawn);
        editor->selected = nullptr;
        editor->update_controls();
        click(float(gap.x), float(gap.y));
        EXPECT_EQ(editor->selected, nullptr);
        EXPECT_FALSE(editor->x_box.enabled);
    }

    // In the view a click on the item picks it, and one on empty space
    // deselects.
    spawn->pos = glm::vec3(0.0f);
    spawn->update();
    editor->update(0.0f);
    glm::vec3 lo, hi;
    spawn->get_box(lo, hi);
    glm::ivec2 on_item = screen_of((lo + hi) * 0.5f);
    click(float(on_item.x), float(on_item.y));
    EXPECT_EQ(editor->selected, spawn);
    glm::vec3 o, d;
    ray_at(glm::ivec2(100, 600), o, d);
    ASSERT_EQ(editor->map.get_closest(o, d), nullptr);
    click(100, 600);
    EXPECT_EQ(editor->selected, nullptr);
    EXPECT_FALSE(editor->x_box.enabled);
}

// Pixels of the front plane y = 8 seen by a picture, by colour: those whose
// centre sees the rectangle lo..hi (x and z) of the plane a unit inside its
// edges, sought within the window box of its corners.
struct PlaneColours
{
    int red = 0, green = 0, other = 0;
};

PlaneColours colours_on_plane(const std::vector<unsigned char>& rgb, const glm::mat4& view_projection,
    const glm::vec2& lo, const glm::vec2& hi)
{
    const glm::mat4 inverse = glm::inverse(view_projection);
    glm::vec2 box_lo {float(WIDTH), float(HEIGHT)}, box_hi {0.0f, 0.0f};
    for (int corner = 0; corner < 4; corner++) {
        const glm::vec4 c
            = view_projection * glm::vec4((corner & 1) ? hi.x : lo.x, 8.0f, (corner & 2) ? hi.y : lo.y, 1.0f);
        const glm::vec2 at = (glm::vec2(c) / c.w + 1.0f) * 0.5f * glm::vec2(WIDTH, HEIGHT);
        box_lo = glm::min(box_lo, at);
        box_hi = glm::max(box_hi, at);
    }
    // The side panel covers the window right of x = 840.
    const int left = std::max(0, int(box_lo.x) - 2), right = std::min(840, int(box_hi.x) + 3);
    const int bottom = std::max(0, int(box_lo.y) - 2), top = std::min(HEIGHT, int(box_hi.y) + 3);
    PlaneColours seen;
    for (int y = bottom; y < top; y++) {
        for (int x = left; x < right; x++) {
            glm::vec2 ndc((float(x) + 0.5f) / WIDTH * 2.0f - 1.0f, (float(y) + 0.5f) / HEIGHT * 2.0f - 1.0f);
            glm::vec4 n = inverse * glm::vec4(ndc, -1.0f, 1.0f);
            glm::vec4 f = inverse * glm::vec4(ndc, 1.0f, 1.0f);
            glm::vec3 o = glm::vec3(n) / n.w, d = glm::vec3(f) / f.w - o;
            glm::vec3 p = o + d * ((8.0f - o.y) / d.y);
            if (p.x < lo.x + 1.0f || p.x > hi.x - 1.0f || p.z < lo.y + 1.0f || p.z > hi.y - 1.0f)
                continue;
            const unsigned char* c = &rgb[(size_t(y) * WIDTH + x) * 3];
            if (c[0] > c[1] + 40 && c[0] > c[2] + 40)
                seen.red++;
            else if (c[1] > c[0] + 40 && c[1] > c[2] + 40)
                seen.green++;
            else
                seen.other++;
        }
    }
    return seen;
}

// Props whose faces lie in one plane, drawn by the map editor and, from the
// saved map, by the game's world mesh with the editor's camera: over the
// shared face both show the same prop, and only it. Seen face-on (only the
// units term of the offset counts) near and far (where the depth buffer is
// coarsest), and at an angle. A red wall with a green panel flush with its
// front, a green wall in the red one's place (a paste without a move), and
// the panel with a grey wall beside the red one that touches only the red,
// in several list orders; the props' random offsets differ between the two
// programs and play no part.
TEST_F(MapEditorTest, CoplanarPropsShowTheSameOneInFrontAsInTheGame)
{
    start_empty();
    save_panel("offsets_red_wall", 8, 8, RGBColor(220, 30, 30));
    save_panel("offsets_green_panel", 4, 4, RGBColor(30, 220, 30));
    save_panel("offsets_green_wall", 8, 8, RGBColor(30, 220, 30));
    save_panel("offsets_grey_wall", 8, 8, RGBColor(128, 128, 128));
    struct Prop
    {
        const char* model;
        glm::vec3 pos;
    };
    const Prop red {"offsets_red_wall", glm::vec3(0.0f)};
    const Prop panel {"offsets_green_panel", glm::vec3(16.0f, 0.0f, 16.0f)};
    const Prop green_wall {"offsets_green_wall", glm::vec3(0.0f)};
    const Prop grey {"offsets_grey_wall", glm::vec3(-64.0f, 0.0f, 0.0f)};
    const struct
    {
        const char* label;
        std::vector<Prop> props; // in map order
        glm::vec2 lo, hi;        // the shared part of the front plane y = 8, in x and z
        bool red_front;
    } arrangements[] = {
        {"panel_red_first", {red, panel}, glm::vec2(16.0f), glm::vec2(48.0f), true},
        {"panel_green_first", {panel, red}, glm::vec2(16.0f), glm::vec2(48.0f), false},
        {"wall_red_first", {red, green_wall}, glm::vec2(0.0f), glm::vec2(64.0f), true},
        {"wall_green_first", {green_wall, red}, glm::vec2(0.0f), glm::vec2(64.0f), false},
        // The grey wall takes the front step beside the red, which is pushed
        // back behind the panel listed after it.
        {"grey_red_panel", {grey, red, panel}, glm::vec2(16.0f), glm::vec2(48.0f), false},
        {"grey_panel_red", {grey, panel, red}, glm::vec2(16.0f), glm::vec2(48.0f), false},
        {"red_grey_panel", {red, grey, panel}, glm::vec2(16.0f), glm::vec2(48.0f), true},
    };
    const struct
    {
        const char* label;
        float pitch, yaw, zoom;
        int least; // pixels of the front expected at the least
    } views[] = {{"faceon", -90.0f, 0.0f, 3.0f, 5000}, {"faceon_far", -90.0f, 0.0f, 0.2f, 50},
        {"angle", -60.0f, 35.0f, 3.0f, 5000}};
    Map& map = editor->map;
    for (const auto& arrangement : arrangements) {
        start_empty();
        for (size_t i = 0; i < arrangement.props.size(); i++) {
            MapObject* item = map.add_prop(arrangement.props[i].model, arrangement.props[i].pos, 1.0f);
            ASSERT_NE(item, nullptr);
            item->polygon_offset = i % 2 == 0 ? 0.97f : 0.5f;
        }
        ASSERT_TRUE(map.save("data/maps/offsets_case.json"));
        World::World world;
        auto mesh = std::make_unique<WorldMesh>(&world);
        world.block_listener = mesh.get();
        world.set_map("offsets_case");
        float random = 0.5f;
        for (World::WorldObject* object : world.objects) {
            ASSERT_EQ(object->type, World::MODEL_OBJECT);
            static_cast<World::ModelObject*>(object)->polygon_offset = random;
            random = 1.47f - random;
        }
        ASSERT_EQ(world.objects.size(), arrangement.props.size());

        for (const auto& view : views) {
            const std::string name = std::string(arrangement.label) + "_" + view.label;
            SCOPED_TRACE(name);
            editor->pan = -glm::vec3(32.0f, 4.0f, 32.0f); // the focus mark inside the wall
            editor->pitch = view.pitch;
            editor->yaw = view.yaw;
            editor->zoom = view.zoom;
            editor->update(0.0f);
            editor->draw();
            const std::vector<unsigned char> in_editor = read_back_buffer_rgb(WIDTH, HEIGHT);
            EXPECT_TRUE(save_screen_png("mapeditor_offsets_" + name, in_editor.data(), WIDTH, HEIGHT));

            // The game's drawing of the world under the editor's camera.
            glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(glm::value_ptr(editor->projection));
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(glm::value_ptr(editor->view));
            setup_lighting();
            glEnable(GL_LIGHTING);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            world.draw(editor->view_projection);
            const std::vector<unsigned char> in_game = read_back_buffer_rgb(WIDTH, HEIGHT);
            EXPECT_TRUE(
                save_screen_png("mapeditor_offsets_" + name + "_game", in_game.data(), WIDTH, HEIGHT));

            const PlaneColours editor_seen
                = colours_on_plane(in_editor, editor->view_projection, arrangement.lo, arrangement.hi);
            const PlaneColours game_seen
                = colours_on_plane(in_game, editor->view_projection, arrangement.lo, arrangement.hi);
            auto front_of = [](const PlaneColours& seen) { return seen.red > seen.green ? "red" : "green"; };
            EXPECT_STREQ(front_of(editor_seen), front_of(game_seen))
                << "in front in the editor, and in the game";
            for (const auto& [program, seen] :
                {std::make_pair("editor", editor_seen), std::make_pair("game", game_seen)}) {
                const int front = arrangement.red_front ? seen.red : seen.green;
                const int hidden = arrangement.red_front ? seen.green : seen.red;
                EXPECT_GT(front, view.least)
                    << program << ": " << (arrangement.red_front ? "red" : "green") << " in front";
                EXPECT_EQ(hidden + seen.other, 0) << program << ": " << hidden << " pixels of the "
                                                  << (arrangement.red_front ? "green" : "red") << " prop and "
                                                  << seen.other << " others over the front of " << front;
            }
        }
        world.block_listener = nullptr;
        mesh.reset();
    }
}

} // namespace
