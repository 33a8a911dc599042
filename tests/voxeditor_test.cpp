// The voxel editor in-process under its own X server, driven through the
// window callbacks as a player drives it: model edits, palette keys, panel
// boxes, animation frames, reference points and saving.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <linux/capability.h>
#include <physfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "client_xserver.h"
#include "editor_fixture.h"
#include "collision.h"
#include "mapeditor.h"
#include "raw_model.h"
#include "run.h"
#include "scenes.h"
#include "voxeditor.h"
#include "voxel.h"
#include "voxel_palette.h"

namespace fs = std::filesystem;

namespace {

const int WIDTH = 1024;
const int HEIGHT = 768;

GameManager* the_manager()
{
    static GameManager* manager = open_editor_manager("voxeditor_run_");
    return manager;
}

std::string model_path(const std::string& name)
{
    return "data/gfx/" + name + ".vox";
}

std::string file_bytes(const std::string& path)
{
    return read_file(path);
}

// Writes a model file of n x 1 x 1 cells holding value, for frame tests.
void write_model(const std::string& name, int cells, unsigned char value)
{
    VoxelFile vox;
    vox.reset(cells, 1, 1);
    for (int x = 0; x < cells; x++)
        vox.set(x, 0, 0, value);
    ASSERT_TRUE(vox.save(model_path(name)));
}

// Writes a model file of any sizes, also sizes the editor would never make.
void write_raw_model(const std::string& name, int32_t sx, int32_t sy, int32_t sz)
{
    std::ofstream(model_path(name), std::ios::binary) << raw_model_bytes(sx, sy, sz);
}

int count_solid(const VoxelFile& file)
{
    int n = 0;
    for (size_t i = 0; i < file.get_cell_count(); i++)
        n += file.data[i] != VOXEL_EMPTY;
    return n;
}

class Editor : public EditorWindowTest<VoxelEditor>
{
protected:
    void SetUp() override { open(the_manager()); }

    // Replaces a box's text the way a player does: click in, erase, type, Enter.
    void type_into(const EditBox& box, const std::string& text)
    {
        click(float(box.x + 3), float(box.y + box.h / 2));
        for (size_t i = 0; i < 12; i++)
            key(GLFW_KEY_BACKSPACE);
        type(text);
        tap(GLFW_KEY_ENTER);
    }

    // Where a model-space point appears in the window.
    glm::vec2 screen_of(const glm::vec3& p)
    {
        editor->update(0.0f);
        glm::vec4 clip = editor->view_projection * glm::vec4(p, 1.0f);
        glm::vec3 ndc = glm::vec3(clip) / clip.w;
        return glm::vec2(
            (ndc.x + 1.0f) * 0.5f * editor->viewport[2], (ndc.y + 1.0f) * 0.5f * editor->viewport[3]);
    }
    void click_model(const glm::vec3& p, int button = GLFW_MOUSE_BUTTON_LEFT)
    {
        glm::vec2 s = screen_of(p);
        click(s.x, s.y, button);
    }

    void new_model() { click(929, 719); }
};

TEST_F(Editor, NewModel)
{
    editor->palette_index = 9;
    editor->file->palette[255] = RGBColor(1, 2, 3);
    new_model();
    const VoxelFile& f = *editor->file;
    EXPECT_EQ(editor->name, "");
    EXPECT_EQ(f.x_size, 16);
    EXPECT_EQ(f.y_size, 16);
    EXPECT_EQ(f.z_size, 16);
    EXPECT_EQ(count_solid(f), 0);
    EXPECT_EQ(glm::ivec3(f.x_offset, f.y_offset, f.z_offset), glm::ivec3(-8, -8, 0));
    EXPECT_EQ(f.min, glm::vec3(-8, -8, 0));
    EXPECT_EQ(f.max, glm::vec3(8, 8, 16));
    for (int i = 0; i < 255; i++)
        EXPECT_EQ(f.palette[i], STANDARD_PALETTE[i]) << i;
    EXPECT_EQ(f.palette[0], RGBColor(0, 0, 0));
    EXPECT_EQ(f.palette[15], RGBColor(255, 255, 255));
    EXPECT_EQ(f.palette[16], RGBColor(65, 32, 0));
    EXPECT_EQ(f.palette[255], RGBColor(1, 2, 3));
    EXPECT_TRUE(f.points.empty());
    EXPECT_TRUE(editor->ref_list.items.empty());
    EXPECT_FALSE(editor->ref_list.enabled);
    EXPECT_FALSE(editor->ref_x_box.enabled);
    EXPECT_EQ(editor->x_size_box.text, "16");
    EXPECT_EQ(editor->x_offset_box.text, "-8");
    EXPECT_EQ(editor->z_offset_box.text, "0");
    EXPECT_EQ(editor->palette_index, 9);
    screenshot("voxeditor_new");
}

TEST_F(Editor, ClicksOnTheFloorAndOnCells)
{
    new_model();
    editor->palette_index = 40;
    // Cell (2, 3) of the floor, at model x -6..-5 and y -5..-4.
    click_model(glm::vec3(-5.5f, -4.5f, 0.0f));
    EXPECT_EQ(count_solid(*editor->file), 1);
    EXPECT_EQ(editor->file->get(2, 3, 0), 40);
    // Its top face: the cell above fills.
    click_model(glm::vec3(-5.5f, -4.5f, 1.0f));
    EXPECT_EQ(count_solid(*editor->file), 2);
    EXPECT_EQ(editor->file->get(2, 3, 1), 40);
    screenshot("voxeditor_two_cells");

    // On the empty floor the pencil paints nothing and a right click removes
    // nothing, with either tool.
    const struct
    {
        const char* label;
        ImageButton* tool;
        int button;
    } cases[] = {{"pencil left", &editor->pencil_button, GLFW_MOUSE_BUTTON_LEFT},
        {"pencil right", &editor->pencil_button, GLFW_MOUSE_BUTTON_RIGHT},
        {"block right", &editor->block_button, GLFW_MOUSE_BUTTON_RIGHT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        click(float(c.tool->x + 16), float(c.tool->y + 16));
        ASSERT_EQ(editor->tool, c.tool);
        std::vector<unsigned char> before(
            editor->file->data, editor->file->data + editor->file->get_cell_count());
        click_model(glm::vec3(4.5f, 4.5f, 0.0f), c.button);
        std::vector<unsigned char> after(
            editor->file->data, editor->file->data + editor->file->get_cell_count());
        EXPECT_EQ(before, after);
        EXPECT_EQ(editor->palette_index, 40);
    }

    // The pencil paints the cell it points at; its right click picks.
    editor->palette_index = 50;
    click(float(editor->pencil_button.x + 16), float(editor->pencil_button.y + 16));
    click_model(glm::vec3(-5.5f, -4.5f, 2.0f));
    EXPECT_EQ(editor->file->get(2, 3, 1), 50);
    EXPECT_EQ(count_solid(*editor->file), 2);
    editor->palette_index = 3;
    click_model(glm::vec3(-5.5f, -4.5f, 2.0f), GLFW_MOUSE_BUTTON_RIGHT);
    EXPECT_EQ(editor->palette_index, 50);
    EXPECT_EQ(editor->red_box.text, std::to_string(editor->file->palette[50].r));

    // The block tool's right click empties the cell.
    click(float(editor->block_button.x + 16), float(editor->block_button.y + 16));
    click_model(glm::vec3(-5.5f, -4.5f, 2.0f), GLFW_MOUSE_BUTTON_RIGHT);
    EXPECT_EQ(editor->file->get(2, 3, 1), VOXEL_EMPTY);
    EXPECT_EQ(count_solid(*editor->file), 1);
}

TEST_F(Editor, InsertHeldAddsACellEveryRepeat)
{
    new_model();
    click_model(glm::vec3(0.5f, 0.5f, 0.0f));
    ASSERT_EQ(count_solid(*editor->file), 1);
    move(screen_of(glm::vec3(0.5f, 0.5f, 1.0f)).x, screen_of(glm::vec3(0.5f, 0.5f, 1.0f)).y);
    key(GLFW_KEY_INSERT, true);
    // The first cell comes in the update right after the press, then one
    // every 0.08 s; each lands in front of the last.
    const struct
    {
        float dt;
        int cells;
    } steps[]
        = {{0.0f, 2}, {0.05f, 2}, {0.02f, 2}, {0.011f, 3}, {0.07f, 3}, {0.01f, 4}, {0.078f, 4}, {0.002f, 5}};
    for (const auto& s : steps) {
        editor->update(s.dt);
        EXPECT_EQ(count_solid(*editor->file), s.cells) << s.dt;
    }
    key(GLFW_KEY_INSERT, false);
    editor->update(1.0f);
    EXPECT_EQ(count_solid(*editor->file), 5);
}

TEST_F(Editor, PaletteCopyPasteAndSwap)
{
    new_model();
    // Shift+M before any Shift+B does nothing.
    editor->file->set(0, 0, 0, 3);
    editor->status = "";
    shift_tap(GLFW_KEY_M);
    EXPECT_EQ(editor->file->get(0, 0, 0), 3);
    EXPECT_EQ(editor->status, "");

    editor->file->set(1, 0, 0, 7);
    editor->file->set(2, 0, 0, 3);
    editor->file->set(3, 0, 0, 9);
    editor->palette_index = 3;
    shift_tap(GLFW_KEY_B);
    EXPECT_EQ(editor->status, "Palette index copied.");
    click(849 + 7 * 10 + 5, 529); // entry 7 on the top row
    ASSERT_EQ(editor->palette_index, 7);
    shift_tap(GLFW_KEY_M);
    EXPECT_EQ(editor->status, "Palette swapped.");
    EXPECT_EQ(editor->file->get(0, 0, 0), 7);
    EXPECT_EQ(editor->file->get(1, 0, 0), 3);
    EXPECT_EQ(editor->file->get(2, 0, 0), 7);
    EXPECT_EQ(editor->file->get(3, 0, 0), 9);

    // One entry pasted.
    RGBColor copied = editor->file->palette[3];
    shift_tap(GLFW_KEY_N);
    EXPECT_EQ(editor->status, "Palette index pasted.");
    EXPECT_EQ(editor->file->palette[7], copied);
    EXPECT_EQ(editor->red_box.text, std::to_string(copied.r));
}

TEST_F(Editor, WholePaletteCopyAndPaste)
{
    // N before any B blackens every entry.
    new_model();
    tap(GLFW_KEY_N);
    EXPECT_EQ(editor->status, "Palette pasted.");
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(editor->file->palette[i], RGBColor(0, 0, 0)) << i;

    // B then N restores the palette as it was at B.
    new_model();
    tap(GLFW_KEY_B);
    EXPECT_EQ(editor->status, "Palette copied.");
    RGBColor at_copy[256];
    for (int i = 0; i < 256; i++)
        at_copy[i] = editor->file->palette[i];
    for (int i = 0; i < 256; i++)
        editor->file->palette[i] = RGBColor(i, 1, 2);
    tap(GLFW_KEY_N);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(editor->file->palette[i], at_copy[i]) << i;
}

// O and R reshape the whole model and refresh the boxes; S and M act only
// with their modifier held.
TEST_F(Editor, WholeModelKeysAndTheirModifiers)
{
    write_model("row3", 3, 5);
    ASSERT_TRUE(editor->load("row3"));
    tap(GLFW_KEY_R);
    EXPECT_EQ(editor->file->x_size, 1);
    EXPECT_EQ(editor->file->y_size, 3);
    EXPECT_EQ(editor->y_size_box.text, "3");

    new_model();
    editor->file->set(2, 3, 4, 5);
    tap(GLFW_KEY_O);
    EXPECT_EQ(editor->file->x_size, 1);
    EXPECT_EQ(editor->file->y_size, 1);
    EXPECT_EQ(editor->x_size_box.text, "1");

    // S alone saves nothing.
    ASSERT_TRUE(editor->load("row3"));
    const std::string before = file_bytes(model_path("row3"));
    editor->file->set(0, 0, 0, 9);
    editor->status = "";
    tap(GLFW_KEY_S);
    EXPECT_EQ(editor->status, "");
    EXPECT_EQ(file_bytes(model_path("row3")), before);

    // M alone swaps nothing, even with an entry copied.
    editor->palette_index = 5;
    shift_tap(GLFW_KEY_B);
    editor->palette_index = 9;
    tap(GLFW_KEY_M);
    EXPECT_EQ(editor->file->get(1, 0, 0), 5);
    EXPECT_EQ(editor->file->get(0, 0, 0), 9);
}

TEST_F(Editor, PaletteCellsUnderTheMouse)
{
    new_model();
    const struct
    {
        int x, y;
        int selected; // -1: the selection stays
    } cases[] = {{849, 529, 0}, {998, 375, 254}, {1008, 370, -1}, {1009, 450, -1}, {858, 515, 16},
        {1008, 529, 15}, {849, 370, 240}};
    for (const auto& c : cases) {
        editor->palette_index = 100;
        click(float(c.x), float(c.y));
        int expected = c.selected < 0 ? 100 : c.selected;
        EXPECT_EQ(editor->palette_index, expected) << c.x << ", " << c.y;
        if (c.selected >= 0) {
            EXPECT_EQ(editor->green_box.text, std::to_string(editor->file->palette[expected].g));
        }
    }
}

TEST_F(Editor, ColourBoxes)
{
    new_model();
    editor->palette_index = 16; // (65, 32, 0)
    const struct
    {
        const char* typed;
        int red;
    } cases[] = {{"300", 255}, {"-5", 0}, {"77", 77}, {"-1", 77}, {"abc", 0}, {"12", 12}};
    for (const auto& c : cases) {
        type_into(editor->red_box, c.typed);
        EXPECT_EQ(editor->file->palette[16].r, c.red) << c.typed;
        EXPECT_EQ(editor->file->palette[16].g, 32) << c.typed;
        EXPECT_EQ(editor->red_box.text, std::to_string(c.red)) << c.typed;
    }
    // The picker follows the typed colour.
    type_into(editor->green_box, "255");
    type_into(editor->blue_box, "0");
    type_into(editor->red_box, "0");
    EXPECT_NEAR(editor->hue, 120.0f, 0.01f);
    EXPECT_NEAR(editor->saturation, 1.0f, 0.001f);
    EXPECT_NEAR(editor->value, 1.0f, 0.001f);

    // A click in the saturation/value square sets the entry from the picker.
    click(849 + 80, 190 + 160 - 1);
    RGBColor c = editor->file->palette[16];
    EXPECT_EQ(c.g, 253); // value 159/160
    EXPECT_EQ(editor->green_box.text, "253");
    EXPECT_LT(c.r, c.g);
    screenshot("voxeditor_colour");
}

TEST_F(Editor, SizeBoxes)
{
    new_model();
    editor->file->set(0, 0, 0, 5);
    const struct
    {
        const char* typed;
        int size;
    } cases[] = {{"0", 1}, {"16", 16}, {"-3", 1}, {"abc", 1}, {"20", 20}};
    for (const auto& c : cases) {
        type_into(editor->z_size_box, c.typed);
        EXPECT_EQ(editor->file->z_size, c.size) << c.typed;
        EXPECT_EQ(editor->z_size_box.text, std::to_string(c.size)) << c.typed;
    }
    EXPECT_EQ(editor->file->get(0, 0, 0), 5);

    // Without Shift the new columns come at the high end and the offset stays.
    type_into(editor->x_size_box, "20");
    EXPECT_EQ(editor->file->x_size, 20);
    EXPECT_EQ(editor->file->x_offset, -8);
    EXPECT_EQ(editor->file->get(0, 0, 0), 5);
    type_into(editor->x_size_box, "16");

    // With Shift they come at the low end, the offset moves down and every
    // cell keeps its place.
    key(GLFW_KEY_LEFT_SHIFT, true);
    type_into(editor->x_size_box, "20");
    key(GLFW_KEY_LEFT_SHIFT, false);
    EXPECT_EQ(editor->file->x_size, 20);
    EXPECT_EQ(editor->file->x_offset, -12);
    EXPECT_EQ(editor->x_offset_box.text, "-12");
    EXPECT_EQ(editor->file->get(4, 0, 0), 5);
    EXPECT_EQ(count_solid(*editor->file), 1);

    // Offsets are taken as typed.
    type_into(editor->y_offset_box, "-30");
    EXPECT_EQ(editor->file->y_offset, -30);
    EXPECT_EQ(editor->file->min.y, -30.0f);
}

// Offsets typed at the int limits are clamped to where the mesh's floats
// still hold every cell edge exactly, and the model is drawn there; a file's
// offsets are read as they are, and such a model draws too.
TEST_F(Editor, OffsetsAtTheIntLimits)
{
    ASSERT_GT(count_solid(*editor->file), 0);
    const int limit = (1 << 24) - VOXEL_MAX_SIZE;
    const struct
    {
        int axis;
        const char* typed;
        int offset;
    } cases[] = {{0, "2147483647", limit}, {1, "-2147483648", -limit}, {2, "2147483647", limit},
        {0, "-2147483648", -limit}, {1, "99999999999", -limit}, {2, "-12", -12}};
    RangeControl* boxes[] = {&editor->x_offset_box, &editor->y_offset_box, &editor->z_offset_box};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.axis) + " " + c.typed);
        type_into(*boxes[c.axis], c.typed);
        const int offsets[] = {editor->file->x_offset, editor->file->y_offset, editor->file->z_offset};
        EXPECT_EQ(offsets[c.axis], c.offset);
        EXPECT_EQ(boxes[c.axis]->text, std::to_string(c.offset));
        EXPECT_EQ(editor->file->min[c.axis], float(c.offset));
        manager->update();
    }

    VoxelFile far_away;
    far_away.reset(3, 2, 2);
    for (int x = 0; x < 3; x++)
        far_away.set(x, 1, 1, 9);
    far_away.set_offset(INT_MAX, INT_MIN, INT_MAX);
    ASSERT_TRUE(far_away.save(model_path("far_away")));
    ASSERT_TRUE(editor->load("far_away"));
    EXPECT_EQ(editor->file->x_offset, INT_MAX);
    EXPECT_EQ(editor->x_offset_box.text, std::to_string(INT_MAX));
    manager->update();
}

// A model whose floor is over the editor's limit is refused with a status line
// whichever way it comes (Load, an animation frame key), and the model being
// edited stays with its unsaved change. An empty axis lets a file of a few
// hundred bytes carry such a grid.
TEST_F(Editor, AModelTooLargeToEditIsRefused)
{
    write_raw_model("huge", 65536, 65536, 0);
    write_raw_model("long", int32_t(EDITOR_MAX_FLOOR_COLUMNS) + 1, 1, 0);
    write_model("anim0001", 3, 1);
    write_raw_model("anim0002", 65536, 65536, 0);
    const struct
    {
        const char* label;
        const char* current;
        const char* refused; // typed into the Load dialog; null: the Right key
    } cases[] = {{"65536 x 65536 x 0 through Load", "building1", "huge"},
        {"one floor column too many through Load", "building1", "long"},
        {"65536 x 65536 x 0 as the next frame", "anim0001", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(editor->load(c.current));
        editor->file->set(0, 0, 0, 7);
        const glm::ivec3 sizes(editor->file->x_size, editor->file->y_size, editor->file->z_size);
        editor->status = "";
        if (c.refused != nullptr) {
            click(887, 670); // Load
            ASSERT_TRUE(editor->dialog.has_focus());
            type(c.refused);
            tap(GLFW_KEY_ENTER);
            tap(GLFW_KEY_ENTER);
        } else {
            tap(GLFW_KEY_RIGHT);
        }
        EXPECT_EQ(editor->status, "Load refused: the model is too large to edit.");
        EXPECT_EQ(editor->name, c.current);
        EXPECT_EQ(glm::ivec3(editor->file->x_size, editor->file->y_size, editor->file->z_size), sizes);
        EXPECT_EQ(editor->x_size_box.text, std::to_string(sizes.x));
        EXPECT_EQ(editor->file->get(0, 0, 0), 7);
        manager->update();
    }
}

// The floor under a new model: grey 100 where the column's x + y index is
// even and 180 where it is odd, seen from the start camera.
TEST_F(Editor, TheFloorIsACheckerboardOfItsColumns)
{
    new_model();
    const glm::ivec2 columns[] = {{0, 0}, {1, 0}, {0, 1}, {5, 7}, {8, 3}, {15, 15}, {15, 0}};
    std::vector<glm::vec2> at;
    for (const glm::ivec2& c : columns)
        at.push_back(screen_of(glm::vec3(float(c.x) - 7.5f, float(c.y) - 7.5f, -0.01f)));
    manager->draw();
    std::vector<unsigned char> rgb = read_back_buffer_rgb(WIDTH, HEIGHT);
    for (size_t i = 0; i < at.size(); i++) {
        int expected = (columns[i].x + columns[i].y) % 2 == 0 ? 100 : 180;
        size_t p = (size_t(at[i].y) * WIDTH + size_t(at[i].x)) * 3;
        EXPECT_EQ(glm::ivec3(rgb[p], rgb[p + 1], rgb[p + 2]), glm::ivec3(expected))
            << columns[i].x << ", " << columns[i].y;
    }
}

// A model longer than the editor makes (the game loads and draws it) loads,
// takes a cell on its floor and saves with every cell kept.
TEST_F(Editor, ALongModelLoadsEditsAndSaves)
{
    std::string bytes = raw_model_bytes(2048, 16, 16);
    const size_t last_cell = 24 + size_t(2048) * 16 * 16 - 1; // (2047, 15, 15)
    bytes[last_cell] = char(5);
    std::ofstream(model_path("long2048"), std::ios::binary) << bytes;
    editor->status = "";
    click(887, 670); // Load
    type("long2048");
    tap(GLFW_KEY_ENTER);
    tap(GLFW_KEY_ENTER);
    ASSERT_EQ(editor->name, "long2048");
    EXPECT_EQ(editor->status, "");
    EXPECT_EQ(editor->x_size_box.text, "2048");
    editor->palette_index = 9;
    click_model(glm::vec3(3.5f, 4.5f, 0.0f));
    EXPECT_EQ(editor->file->get(3, 4, 0), 9);
    screenshot("voxeditor_long_model");
    ctrl_tap(GLFW_KEY_S);
    EXPECT_EQ(editor->status, "Saved.");

    VoxelFile saved;
    ASSERT_TRUE(saved.load(model_path("long2048")));
    EXPECT_EQ(glm::ivec3(saved.x_size, saved.y_size, saved.z_size), glm::ivec3(2048, 16, 16));
    EXPECT_EQ(saved.get(3, 4, 0), 9);
    EXPECT_EQ(saved.get(2047, 15, 15), 5);
    EXPECT_EQ(count_solid(saved), 2);
}

TEST_F(Editor, SizesStayWithinTheModelLimits)
{
    new_model();
    editor->file->set(1, 2, 3, 4);
    // A size whose grid would be too large is refused: the model stays and
    // the box shows its real size again.
    for (const char* typed : {"1000000", "2147483647"}) {
        editor->status = "";
        type_into(editor->y_size_box, typed);
        EXPECT_EQ(editor->file->y_size, 16) << typed;
        EXPECT_EQ(editor->y_size_box.text, "16") << typed;
        EXPECT_EQ(editor->status, "Size refused: the model would be too large.") << typed;
        EXPECT_EQ(editor->file->get(1, 2, 3), 4);
    }

    // U doubles every axis until the grid would be too large.
    type_into(editor->x_size_box, "256");
    type_into(editor->y_size_box, "256");
    tap(GLFW_KEY_U);
    EXPECT_EQ(editor->file->x_size, 512);
    EXPECT_EQ(editor->file->z_size, 32);
    editor->status = "";
    tap(GLFW_KEY_U);
    EXPECT_EQ(editor->file->x_size, 512);
    EXPECT_EQ(editor->file->y_size, 512);
    EXPECT_EQ(editor->file->z_size, 32);
    EXPECT_EQ(editor->x_size_box.text, "512");
    EXPECT_EQ(editor->status, "Scale refused: the model would be too large.");
    // I halves again.
    tap(GLFW_KEY_I);
    EXPECT_EQ(editor->file->x_size, 256);
    EXPECT_EQ(editor->z_size_box.text, "16");
    EXPECT_EQ(editor->file->get(1, 2, 3), 4);
}

TEST_F(Editor, AnimationFrames)
{
    write_model("walk0009", 9, 1);
    write_model("walk0010", 10, 1);
    write_model("walk0000", 1, 1);
    write_model("walk9999", 2, 1);
    write_model("walk10000", 3, 1);
    const struct
    {
        const char* name;
        int key;
        const char* after;
        const char* status;
        int x_size;
    } cases[] = {
        {"walk0009", GLFW_KEY_RIGHT, "walk0010", "Moved to animation frame 10.", 10},
        {"walk0010", GLFW_KEY_LEFT, "walk0009", "Moved to animation frame 9.", 9},
        {"walk0000", GLFW_KEY_LEFT, "walk0000", "", 1},
        {"walk9999", GLFW_KEY_RIGHT, "walk10000", "Moved to animation frame 10000.", 3},
        {"walk0010", GLFW_KEY_RIGHT, "walk0010", "", 10}, // walk0011 does not exist
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(editor->load(c.name)) << c.name;
        editor->status = "";
        tap(c.key);
        EXPECT_EQ(editor->name, c.after) << c.name;
        EXPECT_EQ(editor->status, c.status) << c.name;
        EXPECT_EQ(editor->file->x_size, c.x_size) << c.name;
    }
    // Names without a four-digit end: no change, no message.
    for (const char* name : {"abc", "walk", "wal-", "walk-001", "wa  "}) {
        editor->name = name;
        editor->status = "";
        tap(GLFW_KEY_RIGHT);
        tap(GLFW_KEY_LEFT);
        EXPECT_EQ(editor->name, name);
        EXPECT_EQ(editor->status, "");
    }

    std::string next;
    int frame = 0;
    const struct
    {
        const char* name;
        int step;
        bool ok;
        const char* next;
    } names[] = {{"a0012", 1, true, "a0013"}, {"a  12", 1, true, "a0013"}, {"walk-001", 1, false, ""},
        {"xx  -5", 1, false, ""}, {"wa12xy", 1, true, "wa0013"}, {"0000", -1, false, ""},
        {"abc", 1, false, ""}, {"w+012", 1, true, "w0013"}};
    for (const auto& n : names) {
        next.clear();
        EXPECT_EQ(animation_frame_name(n.name, n.step, next, frame), n.ok) << n.name;
        EXPECT_EQ(next, n.ok ? n.next : "") << n.name;
    }
}

TEST_F(Editor, ReferencePoints)
{
    new_model();
    click(887, 645); // New ref
    click(887, 645);
    ASSERT_EQ(editor->file->points.size(), 2u);
    EXPECT_EQ(editor->file->points[0].name, "ref1");
    EXPECT_EQ(editor->file->points[1].name, "ref2");
    EXPECT_EQ(editor->ref_list.index, 1);
    EXPECT_TRUE(editor->ref_x_box.enabled);
    EXPECT_EQ(editor->ref_x_box.text, "0");

    type_into(editor->ref_z_box, "7");
    EXPECT_EQ(editor->file->points[1].z, 7);

    // The lower arrow shows ref1; Del ref removes it.
    click(1003, 615);
    ASSERT_EQ(editor->ref_list.index, 0);
    EXPECT_EQ(editor->ref_z_box.text, "0");
    click(969, 645); // Del ref
    ASSERT_EQ(editor->file->points.size(), 1u);
    EXPECT_EQ(editor->file->points[0].name, "ref2");
    EXPECT_EQ(editor->ref_list.text, "ref2");
    EXPECT_EQ(editor->ref_z_box.text, "7");

    // Names need not be unique: the next one is ref2 again.
    click(887, 645);
    ASSERT_EQ(editor->file->points.size(), 2u);
    EXPECT_EQ(editor->file->points[1].name, "ref2");
    EXPECT_EQ(editor->ref_list.items[1].text, "ref2");

    // Typing in the list renames the shown point when the editing ends.
    type_into(editor->ref_list, "hand");
    EXPECT_EQ(editor->file->points[1].name, "hand");
    EXPECT_EQ(editor->ref_list.items[1].text, "hand");
    screenshot("voxeditor_refs");

    // Deleting every point disables the controls; a further delete is ignored.
    click(969, 645);
    click(969, 645);
    click(969, 645);
    EXPECT_TRUE(editor->file->points.empty());
    EXPECT_FALSE(editor->ref_list.enabled);
    EXPECT_FALSE(editor->ref_z_box.enabled);
}

TEST_F(Editor, SavingWithCtrlS)
{
    ASSERT_EQ(editor->name, "building1");
    editor->palette_index = 21;
    editor->file->set(0, 0, 0, 21);
    key(GLFW_KEY_LEFT_CONTROL, true);
    tap(GLFW_KEY_S);
    key(GLFW_KEY_LEFT_CONTROL, false);
    EXPECT_EQ(editor->status, "Saved.");
    VoxelFile saved;
    ASSERT_TRUE(saved.load(model_path("building1")));
    EXPECT_EQ(saved.get(0, 0, 0), 21);
    EXPECT_EQ(saved.get_cell_count(), editor->file->get_cell_count());

    // After New there is no name to save under.
    new_model();
    key(GLFW_KEY_LEFT_CONTROL, true);
    tap(GLFW_KEY_S);
    key(GLFW_KEY_LEFT_CONTROL, false);
    EXPECT_EQ(editor->status, "No path specified.");

    // Save through the dialog, then Load it back through the dialog.
    editor->file->set(5, 5, 5, 33);
    click(969, 670); // Save
    ASSERT_TRUE(editor->dialog.has_focus());
    for (char c : std::string("mine"))
        callbacks.character(manager->window, static_cast<unsigned char>(c));
    tap(GLFW_KEY_ENTER);
    tap(GLFW_KEY_ENTER);
    EXPECT_FALSE(editor->dialog.has_focus());
    EXPECT_EQ(editor->status, "Saved.");
    EXPECT_EQ(editor->name, "mine");
    new_model();
    click(887, 670); // Load
    for (char c : std::string("mine"))
        callbacks.character(manager->window, static_cast<unsigned char>(c));
    tap(GLFW_KEY_ENTER);
    tap(GLFW_KEY_ENTER);
    EXPECT_EQ(editor->name, "mine");
    EXPECT_EQ(editor->file->get(5, 5, 5), 33);
}

TEST_F(Editor, SaveIntoAReadOnlyDirectory)
{
    write_model("ro0001", 4, 2);
    ASSERT_TRUE(editor->load("ro0001"));
    std::string before = file_bytes(model_path("ro0001"));
    ASSERT_FALSE(before.empty());
    editor->file->set(0, 0, 0, 99);
    ASSERT_EQ(chmod("data/gfx", 0555), 0);
    {
        NoPermissionOverride as_a_player;
        key(GLFW_KEY_LEFT_CONTROL, true);
        tap(GLFW_KEY_S);
        key(GLFW_KEY_LEFT_CONTROL, false);
    }
    chmod("data/gfx", 0755);
    EXPECT_EQ(editor->status, "Could not save.");
    EXPECT_EQ(file_bytes(model_path("ro0001")), before);
    EXPECT_FALSE(fs::exists("data/gfx/ro0001.vox.tmp"));
}

TEST_F(Editor, StartUpWithoutItsModel)
{
    // Without building1 the editor starts on an empty model it can build on.
    std::string bytes = file_bytes(model_path("building1"));
    ASSERT_EQ(std::rename("data/gfx/building1.vox", "data/gfx/building1.away"), 0);
    VoxelEditor* bare = new VoxelEditor(manager);
    std::rename("data/gfx/building1.away", "data/gfx/building1.vox");
    EXPECT_EQ(bare->name, "");
    EXPECT_EQ(bare->file->x_size, 16);
    EXPECT_NE(bare->file->data, nullptr);
    EXPECT_EQ(bare->hue, 0.0f);
    EXPECT_EQ(bare->saturation, 0.0f);
    EXPECT_EQ(bare->value, 0.0f);
    EXPECT_EQ(bare->x_size_box.text, "16");
    delete bare;
}

TEST_F(Editor, BackAndMapButtons)
{
    const struct
    {
        int x, y;
        Scene* scene;
    } cases[] = {{50, 748, main_menu_scene}, {140, 748, map_editor_scene}};
    for (const auto& c : cases) {
        manager->next_scene = nullptr;
        click(float(c.x), float(c.y));
        EXPECT_EQ(manager->next_scene, c.scene) << c.x;
    }
    manager->next_scene = nullptr;
}

// Voxel editor, Back, the menu's "Editor", then a second press without a move
// (a double click on "Editor"): the editor's buttons take their hover from the
// pointer on entering, so the stale hover of Back from the last visit does not
// lead back to the menu. The registered scenes, as the menu leads there.
TEST_F(Editor, ADoubleClickOnEditorStaysInTheEditor)
{
    manager->set_scene(voxel_editor_scene);
    ASSERT_TRUE(run_until_current(voxel_editor_scene));
    rest_pointer(50, 748);
    click(50, 748); // "Back"
    ASSERT_TRUE(run_until_current(main_menu_scene));
    // "Editor" at (400, 190) of the menu's 800 x 600 display.
    const double x = 400.0 * WIDTH / 800.0, y = 190.0 * HEIGHT / 600.0;
    rest_pointer(x, y);
    click(float(x), float(y));
    ASSERT_TRUE(run_until_current(voxel_editor_scene));
    press_and_release();
    manager->update();
    manager->update();
    EXPECT_EQ(manager->scene, voxel_editor_scene);
    EXPECT_FALSE(static_cast<VoxelEditor*>(voxel_editor_scene)->back_button.hover);
}

// The pointer after the file dialog. While the Load dialog is open the
// pointer's moves are its own. Once it closes, by Enter or by its "OK"
// button, the editor takes the pointer where it is: a click without a move
// fills the floor cell under it, and does not press "Load" again, where the
// pointer was when the dialog opened.
TEST_F(Editor, AClickAfterTheDialogClosesActsWhereThePointerIs)
{
    VoxelFile empty;
    ASSERT_TRUE(empty.reset(16, 16, 16));
    empty.set_offset(-8, -8, 0);
    ASSERT_TRUE(empty.save(model_path("handoff")));
    // The pointer waits on "OK" (the dialog's lower left is at (262, 284)),
    // and the view is moved so that floor cell (2, 3) lies under it.
    const glm::vec2 ok(262 + 8 + 119, 284 + 8 + 25);
    const glm::vec3 cell(-5.5f, -4.5f, 0.0f);
    glm::vec2 shown = screen_of(cell);
    editor->pan += glm::vec3(ok - shown, 0.0f);
    ASSERT_LT(glm::length(screen_of(cell) - ok), 0.5f);
    editor->palette_index = 40;

    for (bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "Enter" : "OK");
        click(887, 670); // "Load"
        ASSERT_TRUE(editor->dialog.has_focus());
        if (by_key)
            move(ok.x, ok.y);
        type("handoff");
        tap(GLFW_KEY_ENTER); // ends the name's editing
        if (by_key) {
            tap(GLFW_KEY_ENTER);
        } else {
            // The buttons see no move while the name is edited.
            move(ok.x, ok.y);
            press_and_release();
        }
        ASSERT_FALSE(editor->dialog.has_focus());
        ASSERT_EQ(editor->name, "handoff");
        ASSERT_EQ(count_solid(*editor->file), 0);

        press_and_release();
        EXPECT_FALSE(editor->dialog.has_focus());
        EXPECT_FALSE(editor->load_button.hover);
        EXPECT_EQ(count_solid(*editor->file), 1);
        EXPECT_EQ(editor->file->get(2, 3, 0), 40);
    }
}

// ---- Long models: crop and resize of a model longer than the editor makes ----

// A 4096 x 4 x 4 model (the game loads it, the editor opens it) with two cells:
// (100, 0, 2) holding 5 and (1500, 2, 0) holding 6, at even indices so that
// halving keeps both.
void write_long_model(const std::string& name)
{
    std::string bytes = raw_model_bytes(4096, 4, 4);
    bytes[24 + (size_t(100) * 4 + 0) * 4 + 2] = char(5);
    bytes[24 + (size_t(1500) * 4 + 2) * 4 + 0] = char(6);
    std::ofstream(model_path(name), std::ios::binary) << bytes;
}

// Crop, sizes and scale keys on a model over 1024 cells long, through the
// keys and boxes: a result that fits is made, whatever the length it keeps;
// one that does not is refused with the status line and changes nothing.
TEST_F(Editor, ALongModelIsCroppedAndResized)
{
    write_long_model("long4096");
    const struct
    {
        const char* label;
        int key;           // a key to tap, or 0
        RangeControl* box; // else a box to type into
        const char* typed;
        glm::ivec3 sizes; // afterwards
        glm::ivec3 offsets;
        const char* status;
        int kept_5, kept_6; // value of the cells afterwards (255: gone)
    } cases[] = {
        {"O crops to 1401 cells", GLFW_KEY_O, nullptr, nullptr, {1401, 3, 3}, {100, 0, 0}, "", 5, 6},
        {"X Size 1500", 0, &editor->x_size_box, "1500", {1500, 4, 4}, {0, 0, 0}, "", 5, 255},
        {"Z Size 2", 0, &editor->z_size_box, "2", {4096, 4, 2}, {0, 0, 0}, "", 255, 6},
        {"Y Size 8", 0, &editor->y_size_box, "8", {4096, 8, 4}, {0, 0, 0}, "", 5, 6},
        {"I halves", GLFW_KEY_I, nullptr, nullptr, {2048, 2, 2}, {0, 0, 0}, "", 5, 6},
        {"X Size 4097 refused", 0, &editor->x_size_box, "4097", {4096, 4, 4}, {0, 0, 0},
            "Size refused: the model would be too large.", 5, 6},
        {"U refused", GLFW_KEY_U, nullptr, nullptr, {4096, 4, 4}, {0, 0, 0},
            "Scale refused: the model would be too large.", 5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(editor->load("long4096"));
        editor->status = "";
        if (c.key != 0)
            tap(c.key);
        else
            type_into(*c.box, c.typed);
        const VoxelFile& f = *editor->file;
        EXPECT_EQ(glm::ivec3(f.x_size, f.y_size, f.z_size), c.sizes);
        EXPECT_EQ(glm::ivec3(f.x_offset, f.y_offset, f.z_offset), c.offsets);
        EXPECT_EQ(editor->status, c.status);
        EXPECT_EQ(editor->x_size_box.text, std::to_string(c.sizes.x));
        EXPECT_EQ(editor->z_size_box.text, std::to_string(c.sizes.z));
        // The cells by model-space position, halved by I.
        const int half = c.key == GLFW_KEY_I ? 2 : 1;
        const glm::ivec3 cell5 = glm::ivec3(100, 0, 2) / half, cell6 = glm::ivec3(1500, 2, 0) / half;
        EXPECT_EQ(f.get(cell5.x - f.x_offset, cell5.y - f.y_offset, cell5.z - f.z_offset), c.kept_5);
        EXPECT_EQ(f.get(cell6.x - f.x_offset, cell6.y - f.y_offset, cell6.z - f.z_offset), c.kept_6);
        EXPECT_EQ(f.has_solid_cell(), c.kept_5 != VOXEL_EMPTY || c.kept_6 != VOXEL_EMPTY);
        manager->update();
    }
}

// ---- Drawing: the cells in view and the colour square from a texture give
// the same picture as the plain way, every cell and every pixel quad ----

// Colour c (1 to 16) of the test models: distinct, with red at least 40
// above green and green at most 150. However lit (0.6 to 1.34 of the colour),
// and mixed at an edge with each other or with the greys of the floor, the
// background and the box, red stays above green: a pixel that is not grey
// shows the model (or one of the coloured axes).
RGBColor model_colour(int c)
{
    const int g = (13 + 71 * c) % 151;
    return RGBColor(g + 40 + (37 * c) % (216 - g), g, (90 * c) % 256);
}

bool shows_model(const unsigned char* rgb)
{
    return rgb[0] != rgb[1] || rgb[1] != rgb[2];
}

// A model file whose cell (x, y, z) holds cell(x, y, z), with offsets, and a
// palette of distinct colours in entries 1 to 16 (model_colour).
template<class Cell>
void write_model_of(
    const std::string& name, int32_t sx, int32_t sy, int32_t sz, glm::ivec3 offsets, Cell cell)
{
    std::string bytes = raw_model_bytes(sx, sy, sz);
    for (int i = 0; i < 3; i++)
        for (int b = 0; b < 4; b++)
            bytes[size_t(12 + 4 * i + b)] = char((uint32_t(offsets[i]) >> (8 * b)) & 0xFF);
    size_t at = 24;
    for (int32_t x = 0; x < sx; x++)
        for (int32_t y = 0; y < sy; y++)
            for (int32_t z = 0; z < sz; z++)
                bytes[at++] = char(cell(x, y, z));
    for (int c = 1; c <= 16; c++) {
        const RGBColor colour = model_colour(c);
        size_t p = bytes.size() - 768 + size_t(3 * c);
        bytes[p] = char(colour.r);
        bytes[p + 1] = char(colour.g);
        bytes[p + 2] = char(colour.b);
    }
    std::ofstream(model_path(name), std::ios::binary) << bytes;
}

// Neighbours of different colours, with holes (a fixed pseudo-random fifth of
// the cells empty) for inner corners and faces seen through them.
unsigned char mixed_cell(int32_t x, int32_t y, int32_t z)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    if ((h >> 7) % 5 == 0)
        return VOXEL_EMPTY;
    return static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
}

class EditorPicture : public Editor
{
protected:
    struct Camera
    {
        float pitch, yaw, zoom;
        glm::vec3 pan;
    };

    // The frame as the editor draws it, the usual or the plain way, without
    // the current palette cell, whose border pulses with the clock.
    std::vector<unsigned char> frame(bool plain)
    {
        editor->plain_drawing = plain;
        editor->update(0.0f);
        manager->draw();
        glFinish();
        std::vector<unsigned char> rgb = read_back_buffer_rgb(WIDTH, HEIGHT);
        editor->plain_drawing = false;
        int cx = 849 + (editor->palette_index % 16) * 10, cy = 520 - (editor->palette_index / 16) * 10;
        for (int y = cy; y < cy + 10; y++)
            for (int x = cx; x < cx + 10; x++)
                for (int c = 0; c < 3; c++)
                    rgb[(size_t(y) * WIDTH + size_t(x)) * 3 + size_t(c)] = 0;
        return rgb;
    }

    // Pixels that differ between the usual and the plain drawing under that
    // camera.
    size_t differing_pixels(const Camera& c)
    {
        editor->pitch = c.pitch;
        editor->yaw = c.yaw;
        editor->zoom = c.zoom;
        editor->pan = c.pan;
        std::vector<unsigned char> usual = frame(false), plain = frame(true);
        size_t n = 0;
        for (size_t i = 0; i < usual.size(); i += 3)
            n += usual[i] != plain[i] || usual[i + 1] != plain[i + 1] || usual[i + 2] != plain[i + 2];
        return n;
    }
};

// Models seen from all sides, near and far (down to a pixel a cell), whole and
// cut by the window's edges: the frame drawn from the cells in view equals,
// pixel for pixel, the frame drawn from every cell (the model drawing the
// game's meshes share).
TEST_F(EditorPicture, CellsInViewGiveTheWholeModelsPicture)
{
    write_model_of("mixed", 96, 64, 16, {-48, -32, 0}, mixed_cell);
    write_model_of("column", 1, 1, 30000, {0, 0, -15000},
        [](int32_t, int32_t, int32_t z) { return static_cast<unsigned char>(1 + z % 16); });
    write_model_of("slab", 1500, 120, 1, {-750, -60, 0},
        [](int32_t x, int32_t y, int32_t) { return static_cast<unsigned char>(1 + (x / 3 + y / 5) % 16); });
    const Camera cameras[] = {
        {-58.0f, -143.0f, 10.0f, {-97.0f, -60.0f, 0.0f}}, // the start camera
        {-10.0f, 0.0f, 10.0f, {0.0f, 0.0f, 0.0f}}, {-90.0f, 90.0f, 3.0f, {200.0f, -100.0f, 0.0f}},
        {-30.0f, 33.0f, 1.0f, {0.0f, 0.0f, 0.0f}}, {-75.0f, -200.0f, 40.0f, {-300.0f, 250.0f, 0.0f}},
        {-45.0f, 180.0f, 1.0f, {0.0f, 0.0f, 0.0f}}, {-135.0f, 60.0f, 5.0f, {0.0f, 0.0f, 0.0f}}, // from below
        {-58.0f, -143.0f, 4.0f, {-300.0f, 200.0f, 0.0f}}, // the model's edge across the window's corner
    };
    // Solid and empty alternating along every axis: every face shows, and
    // most are covered by the cells in front of them.
    write_model_of("alternating", 48, 40, 12, {-24, -20, 0}, [](int32_t x, int32_t y, int32_t z) {
        return (x + y + z) % 2 != 0 ? VOXEL_EMPTY : static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
    });
    for (const char* name : {"building1", "mixed", "column", "slab", "alternating"}) {
        ASSERT_TRUE(editor->load(name)) << name;
        for (size_t i = 0; i < std::size(cameras); i++) {
            // The colour square at hues across the bar.
            editor->hue = float(i) * 47.0f;
            EXPECT_EQ(differing_pixels(cameras[i]), 0u) << name << ", camera " << i;
        }
    }
}

// A solid block, tall enough that its columns are drawn in several runs of
// cells, with tunnels and shafts one cell wide whose walls and ends lie
// inside those runs: the cells around them are the block's only inner cells
// with faces, and the frame drawn from the cells in view equals the plain
// one when looking in through each opening, from every side of the tunnels.
TEST_F(EditorPicture, FacesInsideASolidBlockShowThroughItsOpenings)
{
    // Tunnels along y (x 4, z 70) and along x (y 6, z 80); a shaft from the
    // top down to z 64 at (8, 8), and one from the bottom up to z 31 at (2, 9).
    write_model_of("tunnels", 12, 12, 128, {0, 0, 0}, [](int32_t x, int32_t y, int32_t z) {
        bool open = (x == 4 && z == 70) || (y == 6 && z == 80) || (x == 8 && y == 8 && z >= 64)
            || (x == 2 && y == 9 && z <= 31);
        return open ? VOXEL_EMPTY : static_cast<unsigned char>(1 + (x + 2 * y + 3 * z) % 16);
    });
    ASSERT_TRUE(editor->load("tunnels"));
    struct Look
    {
        glm::vec3 at; // model point put at the window's centre
        float pitch, yaw;
    };
    const Look looks[] = {
        {{4.5f, 0.0f, 70.5f}, -80.0f, 15.0f}, {{4.5f, 0.0f, 70.5f}, -100.0f, -15.0f},
        {{4.5f, 12.0f, 70.5f}, -80.0f, 165.0f}, {{4.5f, 12.0f, 70.5f}, -100.0f, 195.0f},
        {{0.0f, 6.5f, 80.5f}, -80.0f, 75.0f}, {{0.0f, 6.5f, 80.5f}, -100.0f, 105.0f},
        {{12.0f, 6.5f, 80.5f}, -80.0f, -75.0f}, {{12.0f, 6.5f, 80.5f}, -100.0f, -105.0f},
        {{8.5f, 8.5f, 128.0f}, 0.0f, 0.0f}, {{8.5f, 8.5f, 128.0f}, -3.0f, 30.0f},  // the shaft from the top
        {{2.5f, 9.5f, 0.0f}, -180.0f, 0.0f}, {{2.5f, 9.5f, 0.0f}, -177.0f, 30.0f}, // from the bottom
    };
    const float zoom = 20.0f;
    for (size_t i = 0; i < std::size(looks); i++) {
        const Look& l = looks[i];
        glm::mat4 m = glm::scale(glm::mat4(1.0f), glm::vec3(zoom));
        m = glm::rotate(m, glm::radians(l.pitch), glm::vec3(1.0f, 0.0f, 0.0f));
        m = glm::rotate(m, glm::radians(l.yaw), glm::vec3(0.0f, 0.0f, 1.0f));
        const glm::vec4 at = m * glm::vec4(l.at, 1.0f);
        EXPECT_EQ(differing_pixels({l.pitch, l.yaw, zoom, {-at.x, -at.y, 0.0f}}), 0u) << "look " << i;
    }
}

// The largest model the editor accepts (32 Mi cells), in its worst case for
// drawing: 1024 x 1024 x 32 with every neighbour of another colour. The same
// picture as every cell's, and a frame the editor answers in; the frame is
// kept for people to look at.
TEST_F(EditorPicture, TheLargestModelKeepsItsPictureAndAnswers)
{
    write_model_of("largest", 1024, 1024, 32, {-512, -512, 0}, [](int32_t x, int32_t y, int32_t z) {
        return static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
    });
    ASSERT_TRUE(editor->load("largest"));
    const Camera start = {-58.0f, -143.0f, 10.0f, {-97.0f, -60.0f, 0.0f}};
    EXPECT_EQ(differing_pixels(start), 0u);
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        double t0 = glfwGetTime();
        frame(false);
        best = std::min(best, glfwGetTime() - t0);
    }
    RecordProperty("frame_ms", std::to_string(best * 1000.0));
    std::printf("largest model: best frame of 5 %.1f ms\n", best * 1000.0);
    screenshot("voxeditor_largest_model");
}

// The largest model whose every face shows: 1024 x 1024 x 32, solid and empty
// alternating along every axis. From the start camera the frame that leaves
// out the faces nearer cells cover is the frame of every face in view, pixel
// for pixel, at a fraction of its cost.
TEST_F(EditorPicture, TheLargestAlternatingModelKeepsItsPictureAndAnswers)
{
    write_model_of(
        "alternating_largest", 1024, 1024, 32, {-512, -512, 0}, [](int32_t x, int32_t y, int32_t z) {
            return (x + y + z) % 2 != 0 ? VOXEL_EMPTY
                                        : static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
        });
    ASSERT_TRUE(editor->load("alternating_largest"));
    editor->pitch = -58.0f;
    editor->yaw = -143.0f;
    editor->zoom = 10.0f;
    editor->pan = glm::vec3(-97.0f, -60.0f, 0.0f);
    std::vector<unsigned char> shown = frame(false);
    editor->full_detail = true;
    std::vector<unsigned char> every_face = frame(false);
    editor->full_detail = false;
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); i++)
        differing += shown[i] != every_face[i];
    EXPECT_EQ(differing, 0u);
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        double t0 = glfwGetTime();
        frame(false);
        best = std::min(best, glfwGetTime() - t0);
    }
    RecordProperty("frame_ms", std::to_string(best * 1000.0));
    std::printf("largest alternating model: best frame of 3 %.1f ms\n", best * 1000.0);
    screenshot("voxeditor_largest_alternating_model");
}

// ---- Zoomed out: where cells are smaller than a pixel a coarser level of the
// model is drawn ----

const unsigned char BACKGROUND = 51; // the clear colour, 0.2 of 255

// Solid and empty alternating along every axis (every face shows), in colour
// bands 32 cells wide.
unsigned char alternating_cell(int32_t x, int32_t y, int32_t z)
{
    if ((x + y + z) % 2 != 0)
        return VOXEL_EMPTY;
    return static_cast<unsigned char>(1 + (x / 32 + 3 * (y / 32)) % 16);
}

// Colour bands 64 cells wide with a fixed pseudo-random fifth of the cells
// empty, so holes go through.
unsigned char banded_cell(int32_t x, int32_t y, int32_t z)
{
    if (mixed_cell(x, y, z) == VOXEL_EMPTY)
        return VOXEL_EMPTY;
    return static_cast<unsigned char>(1 + (x / 64 + 5 * (y / 64)) % 16);
}

class EditorZoomedOut : public EditorPicture
{
protected:
    // A loaded model's colours made like model_colour's, so that a pixel
    // that is not grey shows the model.
    static void redden(VoxelFile& file)
    {
        for (RGBColor& c : file.palette) {
            if (c.r >= c.g + 40 && c.g <= 150)
                continue;
            const int g = c.g * 150 / 255;
            c = RGBColor(g + 40 + c.r * (215 - g) / 255, g, int(c.b));
        }
    }

    struct Comparison
    {
        size_t holes = 0;           // no model (floor, background) where every cell's picture shows it
        double mean_difference = 0; // per channel, 0-255, over 8 x 8 blocks that show the model
        size_t blocks = 0;
        double overall_difference = 0; // per channel, of the mean colours where the model shows
    };

    // The frame drawn at the zoom's level against the frame drawn from every
    // cell, both box-filtered over 8 x 8 pixel blocks of the view (left of
    // the panel).
    Comparison compare(const Camera& c)
    {
        editor->pitch = c.pitch;
        editor->yaw = c.yaw;
        editor->zoom = c.zoom;
        editor->pan = c.pan;
        std::vector<unsigned char> coarse = frame(false);
        editor->full_detail = true;
        std::vector<unsigned char> fine = frame(false);
        editor->full_detail = false;
        Comparison result;
        const int view_width = 840, block = 8;
        auto background = [](const unsigned char* p) {
            return p[0] == BACKGROUND && p[1] == BACKGROUND && p[2] == BACKGROUND;
        };
        double total = 0.0, overall_coarse[3] = {0, 0, 0}, overall_fine[3] = {0, 0, 0};
        size_t shown = 0;
        for (int by = 0; by + block <= HEIGHT; by += block)
            for (int bx = 0; bx + block <= view_width; bx += block) {
                double sum_coarse[3] = {0, 0, 0}, sum_fine[3] = {0, 0, 0};
                bool shows = false;
                for (int y = by; y < by + block; y++)
                    for (int x = bx; x < bx + block; x++) {
                        size_t p = (size_t(y) * WIDTH + size_t(x)) * 3;
                        if (shows_model(&fine[p]))
                            result.holes += !shows_model(&coarse[p]);
                        shows = shows || !background(&coarse[p]) || !background(&fine[p]);
                        if (!background(&coarse[p]) || !background(&fine[p])) {
                            shown++;
                            for (int k = 0; k < 3; k++) {
                                overall_coarse[k] += coarse[p + size_t(k)];
                                overall_fine[k] += fine[p + size_t(k)];
                            }
                        }
                        for (int k = 0; k < 3; k++) {
                            sum_coarse[k] += coarse[p + size_t(k)];
                            sum_fine[k] += fine[p + size_t(k)];
                        }
                    }
                if (!shows)
                    continue;
                result.blocks++;
                for (int k = 0; k < 3; k++)
                    total += std::fabs(sum_coarse[k] - sum_fine[k]) / (block * block) / 3.0;
            }
        result.mean_difference = result.blocks == 0 ? 0.0 : total / double(result.blocks);
        for (int k = 0; shown > 0 && k < 3; k++)
            result.overall_difference += std::fabs(overall_coarse[k] - overall_fine[k]) / double(shown) / 3.0;
        return result;
    }

    struct Case
    {
        const char* name;
        Camera camera;
        int level;          // the level the zoom draws
        double mean_colour; // bound on the difference of the mean colours over all the model
    };

    // No pixel that shows the model when every cell is drawn shows the floor
    // or the background instead; over 8 x 8 pixel blocks the colours stay within 16
    // of 255 of every cell's picture (the most, 13.5, for cells alternating
    // solid and empty at zoom 0.9, where the holes show darker side faces),
    // and over the whole model within the case's bound.
    void check(const Case* cases, size_t count)
    {
        for (size_t i = 0; i < count; i++) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + " at zoom " + std::to_string(c.camera.zoom));
            ASSERT_TRUE(editor->load(c.name));
            redden(*editor->file);
            editor->zoom = c.camera.zoom;
            EXPECT_EQ(editor->detail_level(), c.level);
            Comparison r = compare(c.camera);
            EXPECT_GT(r.blocks, 20u);
            EXPECT_EQ(r.holes, 0u);
            EXPECT_LE(r.mean_difference, 16.0);
            EXPECT_LE(r.overall_difference, c.mean_colour);
            std::printf("%s at zoom %.2f: %zu blocks, mean difference %.2f, overall %.2f\n", c.name,
                double(c.camera.zoom), r.blocks, r.mean_difference, r.overall_difference);
        }
    }
};

// Zoomed out, a frame draws a coarser level of the model that looks like
// every cell's picture (check). From a pixel a cell upwards the level is the
// model itself.
TEST_F(EditorZoomedOut, CoarseLevelsLookLikeEveryCell)
{
    write_model_of("banded", 768, 512, 4, {-384, -256, 0}, banded_cell);
    const Case cases[] = {
        {"building1", {-58.0f, -143.0f, 0.5f, {0.0f, 0.0f, 0.0f}}, 2, 16.0},
        {"building1", {-30.0f, 33.0f, 0.1f, {0.0f, 0.0f, 0.0f}}, 5, 16.0},
        {"banded", {-58.0f, -143.0f, 0.5f, {0.0f, 0.0f, 0.0f}}, 2, 16.0},
        {"banded", {-20.0f, 10.0f, 0.1f, {100.0f, -50.0f, 0.0f}}, 5, 16.0},
        {"banded", {-58.0f, -143.0f, 0.2f, {0.0f, 0.0f, 0.0f}}, 4, 16.0},
    };
    check(cases, std::size(cases));
    for (float zoom : {1.0f, 1.5f, 10.0f}) {
        editor->zoom = zoom;
        EXPECT_EQ(editor->detail_level(), 0) << zoom;
    }
}

// Cells alternating solid and empty, every face exposed, from above, below
// and straight down.
TEST_F(EditorZoomedOut, AlternatingCellsZoomedOut)
{
    write_model_of("alternating", 256, 256, 16, {-128, -128, 0}, alternating_cell);
    const Case cases[] = {
        {"alternating", {-58.0f, -143.0f, 0.9f, {0.0f, 0.0f, 0.0f}}, 2, 16.0},
        {"alternating", {-58.0f, -143.0f, 0.3f, {0.0f, 0.0f, 0.0f}}, 3, 16.0},
        {"alternating", {-135.0f, 60.0f, 0.6f, {0.0f, 0.0f, 0.0f}}, 2, 16.0}, // from below
        {"alternating", {-90.0f, 90.0f, 0.25f, {0.0f, 0.0f, 0.0f}}, 3, 16.0},
    };
    check(cases, std::size(cases));
}

// Every neighbour of another colour: zoomed out the colours mix as every
// cell's do, not in one colour of each block.
TEST_F(EditorZoomedOut, SmallCellsOfManyColoursMix)
{
    write_model_of("alternating_mixed", 256, 256, 16, {-128, -128, 0}, [](int32_t x, int32_t y, int32_t z) {
        return (x + y + z) % 2 != 0 ? VOXEL_EMPTY : static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
    });
    const Case cases[] = {
        {"alternating_mixed", {-58.0f, -143.0f, 0.25f, {0.0f, 0.0f, 0.0f}}, 3, 7.0},
        {"alternating_mixed", {-58.0f, -143.0f, 0.1f, {0.0f, 0.0f, 0.0f}}, 5, 1.3},
    };
    check(cases, std::size(cases));
}

// ---- Every level: drawn after edits made while some levels were built and
// others not, against the same level built again from the cells; and covering
// every pixel that the cells cover ----

class EditorLevels : public EditorZoomedOut
{
protected:
    static const int VIEW = 384; // the middle of the window that views read

    // The largest zoom among 2^(-i/8) at which a frame draws level k (there
    // its cells are largest); 0 when none does.
    float zoom_for_level(int k)
    {
        const float kept = editor->zoom;
        float found = 0.0f;
        for (int i = 0; i < 8 * 40 && found == 0.0f; i++) {
            editor->zoom = std::exp2(-float(i) / 8.0f);
            if (editor->detail_level() == k)
                found = editor->zoom;
        }
        editor->zoom = kept;
        return found;
    }

    // The finest coarse level that a zoom draws: below zoom 1 the editor
    // skips the levels whose cells would cover less than two pixels.
    int finest_level()
    {
        const float kept = editor->zoom;
        editor->zoom = std::nextafter(1.0f, 0.0f);
        const int k = editor->detail_level();
        editor->zoom = kept;
        return k;
    }

    // The model's coarsest level: one cell along its longest axis.
    int coarsest_level() const
    {
        const VoxelFile& f = *editor->file;
        const int64_t longest = std::max({int64_t(f.x_size), int64_t(f.y_size), int64_t(f.z_size)});
        int k = 0;
        while ((int64_t(1) << k) < longest)
            k++;
        return k;
    }

    // The window pixels [x0, x1) x [y0, y1) of area in a frame drawn now.
    std::vector<unsigned char> draw_area(const glm::ivec4& area)
    {
        editor->update(0.0f);
        manager->draw();
        glFinish();
        std::vector<unsigned char> rgb(size_t(area[2] - area[0]) * size_t(area[3] - area[1]) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(
            area[0], area[1], area[2] - area[0], area[3] - area[1], GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    // Pans the model's middle to the middle of the view; the window area
    // where its box is drawn, give or take a pixel.
    glm::ivec4 centre_model()
    {
        editor->pan = glm::vec3(0.0f);
        const glm::vec2 middle = screen_of((editor->file->min + editor->file->max) * 0.5f);
        editor->pan = glm::vec3(glm::vec2(420.0f, 384.0f) - middle, 0.0f);
        glm::vec2 lo {float(WIDTH), float(HEIGHT)}, hi {0.0f, 0.0f};
        for (int corner = 0; corner < 8; corner++) {
            const glm::vec3& f0 = editor->file->min;
            const glm::vec3& f1 = editor->file->max;
            glm::vec2 at = screen_of(glm::vec3(
                (corner & 1) ? f1.x : f0.x, (corner & 2) ? f1.y : f0.y, (corner & 4) ? f1.z : f0.z));
            lo = glm::min(lo, at);
            hi = glm::max(hi, at);
        }
        return glm::ivec4(std::max(0, int(lo.x) - 2), std::max(0, int(lo.y) - 2),
            std::min(840, int(hi.x) + 3), std::min(HEIGHT, int(hi.y) + 3));
    }

    // The middle of the window at level k, from the start camera's angles
    // with the model's origin in the middle; with every_cell the same view
    // drawn from every cell.
    std::vector<unsigned char> view(int k, bool every_cell = false)
    {
        editor->pitch = -58.0f;
        editor->yaw = -143.0f;
        editor->zoom = zoom_for_level(k);
        editor->pan = glm::vec3(0.0f);
        EXPECT_GT(editor->zoom, 0.0f) << "no zoom draws level " << k;
        editor->full_detail = every_cell;
        std::vector<unsigned char> rgb = draw_area(
            {WIDTH / 2 - VIEW / 2, HEIGHT / 2 - VIEW / 2, WIDTH / 2 + VIEW / 2, HEIGHT / 2 + VIEW / 2});
        editor->full_detail = false;
        return rgb;
    }

    // The pixels of level k's view (view) whose centre lies more than a pixel
    // outside the model's box on screen and that are not as every cell's
    // picture has them: the level drawn past the model.
    size_t drawn_outside_box(int k, const std::vector<unsigned char>& level)
    {
        const std::vector<unsigned char> every_cell = view(k, true);
        const VoxelFile& f = *editor->file;
        std::vector<glm::vec2> corners;
        for (int c = 0; c < 8; c++)
            corners.push_back(screen_of(glm::vec3(
                (c & 1) ? f.max.x : f.min.x, (c & 2) ? f.max.y : f.min.y, (c & 4) ? f.max.z : f.min.z)));
        // The box's outline on screen, counter-clockwise (a convex hull).
        std::sort(corners.begin(), corners.end(),
            [](const glm::vec2& a, const glm::vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        auto turn = [](const glm::vec2& o, const glm::vec2& a, const glm::vec2& b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        std::vector<glm::vec2> hull;
        for (int pass = 0; pass < 2; pass++) {
            const size_t base = hull.size();
            for (const glm::vec2& p : corners) {
                while (hull.size() >= base + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0f)
                    hull.pop_back();
                hull.push_back(p);
            }
            hull.pop_back();
            std::reverse(corners.begin(), corners.end());
        }
        size_t outside = 0;
        const int x0 = WIDTH / 2 - VIEW / 2, y0 = HEIGHT / 2 - VIEW / 2;
        for (int y = 0; y < VIEW; y++)
            for (int x = 0; x < VIEW; x++) {
                const glm::vec2 centre(float(x0 + x) + 0.5f, float(y0 + y) + 0.5f);
                float beyond = -1e9f;
                for (size_t i = 0; i < hull.size(); i++) {
                    const glm::vec2 a = hull[i], b = hull[(i + 1) % hull.size()];
                    const glm::vec2 out = glm::normalize(glm::vec2(b.y - a.y, a.x - b.x));
                    beyond = std::max(beyond, glm::dot(centre - a, out));
                }
                const size_t p = (size_t(y) * VIEW + size_t(x)) * 3;
                outside += beyond > 1.0f
                    && (level[p] != every_cell[p] || level[p + 1] != every_cell[p + 1]
                        || level[p + 2] != every_cell[p + 2]);
            }
        return outside;
    }

    static size_t pixels_apart(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
    {
        size_t n = 0;
        for (size_t p = 0; p + 2 < std::min(a.size(), b.size()); p += 3)
            n += a[p] != b[p] || a[p + 1] != b[p + 1] || a[p + 2] != b[p + 2];
        return n;
    }

    // A click straight down on the grid's column (x, y), from close by.
    void click_column(int x, int y, int button = GLFW_MOUSE_BUTTON_LEFT)
    {
        const VoxelFile& f = *editor->file;
        editor->pitch = 0.0f;
        editor->yaw = 0.0f;
        editor->zoom = 10.0f;
        editor->pan = glm::vec3(0.0f);
        const glm::vec3 top(float(f.x_offset + x) + 0.5f, float(f.y_offset + y) + 0.5f, f.max.z);
        editor->pan = glm::vec3(glm::vec2(420.0f, 384.0f) - screen_of(top), 0.0f);
        click_model(top, button);
    }

    // Runs an edit with the model's grid where the levels were last built
    // from, as an allocator that hands a freed grid back would leave it: the
    // editor edits a copy while the grid it had stays alive, and the result
    // is moved back into that grid when it fits. So a change reaches the
    // levels only when the editor says so, whatever the allocator does.
    void edit_in_place(const std::function<void()>& edit)
    {
        VoxelFile& f = *editor->file;
        const size_t count = f.get_cell_count();
        unsigned char* kept = f.data;
        f.data = new unsigned char[count];
        std::copy(kept, kept + count, f.data);
        edit();
        const size_t now = f.get_cell_count();
        if (now > 0 && now <= count) {
            std::copy(f.data, f.data + now, kept);
            delete[] f.data;
            f.data = kept;
        } else {
            delete[] kept;
        }
    }

    // A model for the edits, and the empty column whose cell the first edit
    // adds.
    struct Model
    {
        const char* name;
        glm::ivec2 first_edit;
    };
    struct Edit
    {
        const char* label;
        const Model* model;
        std::function<void()> edit;
        // A top cell taken off a block that keeps cells below it may leave
        // the block's coarse cell as it was; a lone cell in a block that the
        // model's box cuts to one cell may cover no pixel.
        bool may_not_show = false;
    };
    // Which levels are built before the edits: views at these levels after
    // the load and between the first edit (a cell added) and the edit under
    // test (0: the coarsest, 1: the finest drawn); then every level is
    // viewed, coarsest or finest first.
    struct History
    {
        const char* label;
        std::vector<int> before, between;
        bool coarsest_first;
    };

    // After each edit, under each history, every level (at a zoom that draws
    // it) is drawn as it is after the whole model is marked changed, nothing
    // of it lies outside the model's box (the models' axes are odd, so the
    // last cells of every level overrun it), and the edit shows at the finest
    // level drawn.
    void check(const Edit* edits, size_t count, const std::vector<History>& histories)
    {
        for (size_t i = 0; i < count; i++)
            for (const History& h : histories) {
                const Edit& e = edits[i];
                SCOPED_TRACE(std::string(e.model->name) + ": " + e.label + ", " + h.label);
                ASSERT_TRUE(editor->load(e.model->name));
                editor->tool = &editor->block_button;
                editor->palette_index = 14;
                const int finest = finest_level();
                auto level = [&](int k) { return k == 0 ? coarsest_level() : k == 1 ? finest : k; };
                for (int k : h.before)
                    view(level(k));
                const size_t solid = editor->file->solid_count;
                click_column(e.model->first_edit.x, e.model->first_edit.y);
                ASSERT_EQ(editor->file->solid_count, solid + 1) << "the first edit adds a cell";
                std::vector<unsigned char> shown;
                for (int k : h.between)
                    shown = view(level(k));
                edit_in_place(e.edit);

                const int levels = coarsest_level();
                std::vector<std::vector<unsigned char>> drawn(size_t(levels) + 1), rebuilt(drawn.size());
                ASSERT_LE(finest, levels) << "the models are larger than the finest level's cells";
                for (int j = 0; j <= levels - finest; j++) {
                    const int k = h.coarsest_first ? levels - j : finest + j;
                    drawn[size_t(k)] = view(k);
                }
                editor->mark_model();
                for (int k = finest; k <= levels; k++)
                    rebuilt[size_t(k)] = view(k);
                for (int k = finest; k <= levels; k++)
                    EXPECT_EQ(pixels_apart(drawn[size_t(k)], rebuilt[size_t(k)]), 0u)
                        << "at level " << k << " of " << levels;
                // The edited model's box, whatever the history.
                for (int k = finest; &h == &histories.front() && k <= levels; k++)
                    EXPECT_EQ(drawn_outside_box(k, rebuilt[size_t(k)]), 0u)
                        << "pixels drawn outside the model's box at level " << k << " of " << levels;
                if (h.between == std::vector<int> {1} && !e.may_not_show) {
                    EXPECT_GT(pixels_apart(shown, rebuilt[size_t(finest)]), 0u)
                        << "the edit shows at level " << finest;
                }
            }
    }

    void write_models()
    {
        // Axes that no power of two divides, so the last block of every level
        // is partial; a lone cell in the last partial block of x and y, and
        // an empty first row that cropping cuts off.
        write_model_of("odd0001", 75, 45, 3, {-37, -22, 0}, [](int32_t x, int32_t y, int32_t z) {
            if (x == 74 && y == 44 && z == 0)
                return static_cast<unsigned char>(13);
            return x < 40 && y > 0 ? static_cast<unsigned char>(1 + (x + 2 * y + 3 * z) % 12) : VOXEL_EMPTY;
        });
        // The next frame: the same sizes, other cells.
        write_model_of("odd0002", 75, 45, 3, {-37, -22, 0}, [](int32_t x, int32_t y, int32_t) {
            return x >= 35 ? static_cast<unsigned char>(1 + (x + y) % 12) : VOXEL_EMPTY;
        });
        write_model_of("other", 41, 23, 7, {-20, -11, 0}, mixed_cell);
        // One cell thick along x; one cell along x and along z.
        write_model_of("wall", 1, 45, 5, {0, -22, 0}, [](int32_t, int32_t y, int32_t z) {
            return y >= 8 && y < 36 ? static_cast<unsigned char>(1 + (y + z) % 12) : VOXEL_EMPTY;
        });
        write_model_of("rod", 37, 1, 1, {-18, 0, 0}, [](int32_t x, int32_t, int32_t) {
            return x >= 6 && x < 31 ? static_cast<unsigned char>(1 + x % 12) : VOXEL_EMPTY;
        });
    }
    const Model odd = {"odd0001", {70, 2}};
    const Model wall = {"wall", {0, 2}};
    const Model rod = {"rod", {1, 0}};

    void use_tool(ImageButton& button) { click(float(button.x + 16), float(button.y + 16)); }
};

// Every level covers every pixel that the cells themselves cover, on models
// whose axes no power of two divides or are one cell long, so that the last
// block of a level along an axis is partial. Seen from straight above over
// the floor, and from below and from the side against the background, a
// coarse cell left out anywhere in the model's footprint shows. The models
// lie clear of the coloured axes, which would show through a hole.
TEST_F(EditorLevels, EveryLevelCoversTheCells)
{
    const glm::ivec3 clear(250, 250, 0);
    write_model_of("odd_holes", 75, 45, 3, clear, mixed_cell);
    write_model_of("plus_one", 33, 17, 2, clear, [](int32_t x, int32_t y, int32_t z) {
        return static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 16);
    });
    write_model_of("wall", 1, 45, 5, clear,
        [](int32_t, int32_t y, int32_t z) { return static_cast<unsigned char>(1 + (y + z) % 16); });
    write_model_of("rod", 37, 1, 1, clear,
        [](int32_t x, int32_t, int32_t) { return static_cast<unsigned char>(1 + x % 16); });
    const struct
    {
        const char* label;
        float pitch, yaw;
    } cameras[]
        = {{"from above", 0.0f, 0.0f}, {"from below", -135.0f, 60.0f}, {"from the side", -90.0f, 60.0f}};
    for (const char* name : {"odd_holes", "plus_one", "wall", "rod"}) {
        ASSERT_TRUE(editor->load(name));
        const int levels = coarsest_level();
        size_t model_pixels = 0;
        for (const auto& c : cameras) {
            // One level past the coarsest draws the coarsest.
            for (int k = finest_level(); k <= levels + 1; k++) {
                SCOPED_TRACE(std::string(name) + " " + c.label + " at level " + std::to_string(k));
                editor->pitch = c.pitch;
                editor->yaw = c.yaw;
                editor->zoom = zoom_for_level(k);
                ASSERT_GT(editor->zoom, 0.0f);
                const glm::ivec4 area = centre_model();
                const std::vector<unsigned char> coarse = draw_area(area);
                editor->full_detail = true;
                const std::vector<unsigned char> fine = draw_area(area);
                editor->full_detail = false;
                size_t shown = 0, holes = 0;
                for (size_t p = 0; p < fine.size(); p += 3)
                    if (shows_model(&fine[p])) {
                        shown++;
                        holes += !shows_model(&coarse[p]);
                    }
                EXPECT_EQ(holes, 0u) << "of " << shown << " pixels that show the model";
                model_pixels += shown;
            }
        }
        EXPECT_GT(model_pixels, 50u) << name;
    }
}

// A coarse cell's colour stands for the cells it covers, not for where it
// lies: on models whose pattern repeats within the cells of a level, every
// cell of that level and the coarser ones shows one colour. Seen from
// straight above, where every top is lit alike. The models lie clear of the
// coloured axes.
TEST_F(EditorLevels, APatternThatRepeatsWithinACoarseCellShowsInOneColour)
{
    const glm::ivec3 clear(250, 250, 0);
    const struct
    {
        const char* name;
        std::function<unsigned char(int32_t, int32_t, int32_t)> cell;
        int repeats_from; // the first level whose cells hold whole repeats
    } models[] = {
        // Solid and empty alternating, each neighbour of another colour (the
        // pattern repeats every 8, 4 and 2 cells along x, y and z).
        {"alternating",
            [](int32_t x, int32_t y, int32_t z) {
                return (x + y + z) % 2 != 0 ? VOXEL_EMPTY
                                            : static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
            },
            3},
        // Two colours in a checkerboard, solid.
        {"checkers",
            [](int32_t x, int32_t y, int32_t) { return static_cast<unsigned char>(1 + (x + y) % 2); }, 1},
        // Four colours in stripes along x, over a layer of a fifth.
        {"striped",
            [](int32_t x, int32_t, int32_t z) { return static_cast<unsigned char>(z == 0 ? 9 : 3 + x % 4); },
            2},
    };
    for (const auto& m : models) {
        write_model_of(m.name, 128, 64, 8, clear, m.cell);
        ASSERT_TRUE(editor->load(m.name));
        for (int k = std::max(finest_level(), m.repeats_from); k <= coarsest_level(); k++) {
            SCOPED_TRACE(std::string(m.name) + " at level " + std::to_string(k));
            editor->pitch = 0.0f;
            editor->yaw = 0.0f;
            editor->zoom = zoom_for_level(k);
            ASSERT_GT(editor->zoom, 0.0f);
            const std::vector<unsigned char> rgb = draw_area(centre_model());
            std::vector<uint32_t> colours;
            for (size_t p = 0; p < rgb.size(); p += 3)
                if (shows_model(&rgb[p]))
                    colours.push_back(
                        uint32_t(rgb[p]) | uint32_t(rgb[p + 1]) << 8 | uint32_t(rgb[p + 2]) << 16);
            ASSERT_FALSE(colours.empty());
            std::sort(colours.begin(), colours.end());
            EXPECT_EQ(std::unique(colours.begin(), colours.end()) - colours.begin(), 1)
                << "colours among " << colours.size() << " pixels of the model";
        }
    }
}

// Cell edits, in the last partial block of every level among others: a level
// that was not viewed between two of them brings both in.
TEST_F(EditorLevels, CellEditsReachEveryLevel)
{
    write_models();
    const Edit edits[] = {
        {"a cell added in the last partial block", &odd, [&] { click_column(74, 40); }},
        {"a cell removed in the last partial block", &odd,
            [&] { click_column(74, 44, GLFW_MOUSE_BUTTON_RIGHT); }},
        {"a cell painted in the last partial block", &odd,
            [&] {
                use_tool(editor->pencil_button);
                editor->palette_index = 15;
                click_column(74, 44);
                use_tool(editor->block_button);
            }},
        {"a top cell removed in the last row", &odd, [&] { click_column(39, 44, GLFW_MOUSE_BUTTON_RIGHT); },
            true},
        {"a cell added in the last partial block", &wall, [&] { click_column(0, 44); }},
        {"a top cell removed", &wall, [&] { click_column(0, 35, GLFW_MOUSE_BUTTON_RIGHT); }},
        {"a cell added in the last partial block", &rod, [&] { click_column(36, 0); }, true},
        {"a cell removed", &rod, [&] { click_column(30, 0, GLFW_MOUSE_BUTTON_RIGHT); }},
    };
    check(edits, std::size(edits),
        {{"nothing built", {}, {}, false}, {"the finest level built", {1}, {1}, true},
            {"every level built", {0}, {1}, false}});
}

// Edits of the whole model: colours, shape, sizes, offsets, another model.
TEST_F(EditorLevels, WholeModelEditsReachEveryLevel)
{
    write_models();
    const Edit edits[] = {
        // Entries 1 and 3, which the model's blocks hold in different
        // numbers (of 1 and 2, every block holds as many).
        {"colours swapped", &odd,
            [&] {
                editor->palette_index = 1;
                shift_tap(GLFW_KEY_B);
                editor->palette_index = 3;
                shift_tap(GLFW_KEY_M);
            }},
        {"an entry's colour typed", &odd,
            [&] {
                editor->palette_index = 1;
                type_into(editor->red_box, "7");
            }},
        {"an entry pasted", &odd,
            [&] {
                editor->palette_index = 5;
                shift_tap(GLFW_KEY_B);
                editor->palette_index = 1;
                shift_tap(GLFW_KEY_N);
            }},
        {"turned", &odd, [&] { tap(GLFW_KEY_R); }},
        {"turned twice", &odd,
            [&] {
                tap(GLFW_KEY_R);
                tap(GLFW_KEY_R);
            }},
        {"doubled", &odd, [&] { tap(GLFW_KEY_U); }},
        {"halved", &odd, [&] { tap(GLFW_KEY_I); }},
        {"cropped", &odd, [&] { tap(GLFW_KEY_O); }},
        {"X size cut to 70", &odd, [&] { type_into(editor->x_size_box, "70"); }},
        {"X size grown to 80 at the low end", &odd,
            [&] {
                key(GLFW_KEY_LEFT_SHIFT, true);
                type_into(editor->x_size_box, "80");
                key(GLFW_KEY_LEFT_SHIFT, false);
            }},
        {"Z size cut to 1", &odd, [&] { type_into(editor->z_size_box, "1"); }},
        {"Y offset typed", &odd, [&] { type_into(editor->y_offset_box, "-30"); }},
        {"another model loaded", &odd,
            [&] {
                click(887, 670); // Load
                type("other");
                tap(GLFW_KEY_ENTER);
                tap(GLFW_KEY_ENTER);
                ASSERT_EQ(editor->name, "other");
            }},
        {"the next frame, of the same sizes", &odd,
            [&] {
                tap(GLFW_KEY_RIGHT);
                ASSERT_EQ(editor->name, "odd0002");
            }},
        {"new", &odd, [&] { new_model(); }},
        {"turned", &rod, [&] { tap(GLFW_KEY_R); }},
        {"halved to no cells", &wall, [&] { tap(GLFW_KEY_I); }},
    };
    check(edits, std::size(edits),
        {{"the finest level built", {1}, {1}, true}, {"every level built", {0}, {1}, false}});
}

// The zoomed-out views for people to look at: each frame drawn from the coarse
// level and from every cell. Run by hand (--gtest_also_run_disabled_tests):
// drawing every cell of these models takes half a minute.
TEST_F(EditorZoomedOut, DISABLED_Screenshots)
{
    write_model_of("flat4096", 4096, 4096, 1, {0, 0, 0}, [](int32_t x, int32_t y, int32_t) {
        return static_cast<unsigned char>(1 + (x / 256 + 3 * (y / 256)) % 16);
    });
    write_model_of("alternating1024", 1024, 1024, 32, {0, 0, 0}, [](int32_t x, int32_t y, int32_t z) {
        return (x + y + z) % 2 != 0 ? VOXEL_EMPTY : static_cast<unsigned char>(1 + (x + 2 * y + 4 * z) % 8);
    });
    for (const char* name : {"flat4096", "alternating1024"}) {
        ASSERT_TRUE(editor->load(name));
        editor->pitch = -58.0f;
        editor->yaw = -143.0f;
        editor->zoom = 0.1f;
        editor->pan = glm::vec3(0.0f);
        for (bool full : {false, true}) {
            editor->full_detail = full;
            editor->update(0.0f);
            manager->draw();
            glFinish();
            ASSERT_TRUE(
                save_screen_png(std::string("voxeditor_zoomed_out_") + name + (full ? "_every_cell" : ""),
                    read_back_buffer_rgb(WIDTH, HEIGHT).data(), WIDTH, HEIGHT));
        }
        editor->full_detail = false;
    }
}

} // namespace
