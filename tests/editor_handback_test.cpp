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

// An n x n x n model with every cell holding entry 3, and entry 20 grey.
bool write_cube_model(const std::string& name, int n)
{
    VoxelFile vox;
    if (!vox.reset(n, n, n))
        return false;
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < n; z++)
                vox.set(x, y, z, 3);
    vox.palette[3] = RGBColor(200, 40, 160);
    vox.palette[20] = RGBColor(128, 128, 128);
    return vox.save(get_voxel_path(name));
}

void expect_color(const RGBColor& c, int r, int g, int b, const char* when)
{
    EXPECT_EQ(int(c.r), r) << when;
    EXPECT_EQ(int(c.g), g) << when;
    EXPECT_EQ(int(c.b), b) << when;
}

class VoxelHandback : public EditorWindowTest<VoxelEditor>
{
protected:
    void SetUp() override { open(the_manager()); }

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

class MapHandback : public EditorWindowTest<MapEditor>
{
protected:
    void SetUp() override { open(the_manager()); }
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
