// The voxel editor in a real client process, driven through the window
// system with xdotool as a player drives it: from the main menu to a new
// model, a few cells, a colour change and a save; the file then loads with
// exactly those cells and draws in the contact sheet.
#include <gtest/gtest.h>

#include <physfs.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "client_process.h"
#include "voxel.h"
#include "voxel_palette.h"
#include "editor_runtime.h"

namespace fs = std::filesystem;

namespace {

const int WIDTH = 1024;
const int HEIGHT = 768;

// Where the editor shows a model-space point with its start camera in a
// 1024 x 768 window.
glm::ivec2 screen_of(const glm::vec3& p)
{
    glm::mat4 projection = glm::ortho(0.0f, float(WIDTH), 0.0f, float(HEIGHT), -3000.0f, 3000.0f);
    glm::mat4 view(1.0f);
    view = glm::translate(view, glm::vec3(512.0f - 97.0f, 384.0f - 60.0f, 0.0f));
    view = glm::scale(view, glm::vec3(10.0f));
    view = glm::rotate(view, glm::radians(-58.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    view = glm::rotate(view, glm::radians(-143.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    glm::vec4 clip = projection * view * glm::vec4(p, 1.0f);
    return glm::ivec2(
        int((clip.x / clip.w + 1.0f) * 0.5f * WIDTH), int((clip.y / clip.w + 1.0f) * 0.5f * HEIGHT));
}

// Pixels of the start-up model's red roof in the middle of the view.
int roof_pixels(const Screenshot& shot)
{
    int count = 0;
    for (int y = 240; y < 420; y += 2) {
        for (int x = 300; x < 530; x += 2) {
            const unsigned char* p = shot.pixel(x, y);
            count += p[0] > 120 && p[0] > 1.5 * p[1] ? 1 : 0;
        }
    }
    return count;
}

bool grey(const unsigned char* p)
{
    return p[0] == p[1] && p[1] == p[2];
}

// Orange pixels (palette entry 37, lit or shaded) within 12 pixels of a
// window point (y down).
int orange_near(const Screenshot& shot, int x, int y)
{
    int count = 0;
    for (int y1 = std::max(0, y - 12); y1 <= std::min(shot.height - 1, y + 12); ++y1) {
        for (int x1 = std::max(0, x - 12); x1 <= std::min(shot.width - 1, x + 12); ++x1) {
            const unsigned char* p = shot.pixel(x1, y1);
            count += p[0] > p[1] + 60 && p[1] > p[2] + 30 ? 1 : 0;
        }
    }
    return count;
}

// A cell of entry 37 drawn where the click was: more orange there than
// before (the second cell stands on the first).
Effect cell_drawn(int x, int y)
{
    return {"a new orange cell at (" + std::to_string(x) + ", " + std::to_string(y) + ")",
        [=](const Screenshot& before, const Screenshot& now) {
            return now.width == WIDTH && orange_near(now, x, y) >= orange_near(before, x, y) + 20;
        }};
}

TEST(VoxelEditorProcess, BuildColourAndSaveAModel)
{
    const std::string here = working_directory();
    const std::string dir = make_editor_runtime_dir("voxeditor_process_run");
    const fs::path screens = fs::path(here) / "screens";
    fs::create_directories(screens);
    // Clicks in window pixels with y up, as the editor counts them; each
    // click, key and typing waits for the effect it is for and fails the
    // test when it does not come. Ctrl+S shows only in the file.
    Client client;
    client.log = here + "/voxeditor_process.log";
    const std::string& log = client.log;
    auto click = [&](int x, int y, const Effect& effect) { return client.click(x, HEIGHT - y, effect); };
    const Effect dialog_opens = shows("the input dialog", editor_dialog_open);
    const Effect dialog_box_left = shows("the dialog's box no longer edited",
        [](const Screenshot& s) { return editor_dialog_open(s) && !box_editing(s, editor_dialog_box); });
    const Effect dialog_closes
        = shows("the input dialog closed", [](const Screenshot& s) { return !editor_dialog_open(s); });
    ASSERT_TRUE(client.start(dir)) << read_file(log);
    // Start-up loads every asset; the menu draws once it is done.
    client.wait_for_menu("voxeditor_process_menu", 200);

    // The main menu's "Editor" button: (240, 165) to (560, 215) of its
    // 800 x 600 display space, which the 800 x 600 window shows one to one.
    // The editor is drawn once its grey is behind the view and its "New"
    // button shows the buttons' red (left of its caption).
    bool opened = client.click(button_x, editor_y,
        shows("the voxel editor's New button",
            [](const Screenshot& shot) {
                const unsigned char* p = shot.pixel(870, 30);
                return p[0] > p[1] + 40 && p[0] > p[2] + 40 && shot.pixel(10, 300)[0] == 51;
            }),
        60.0);
    client.save("voxeditor_process_start", client.seen);
    ASSERT_TRUE(opened) << "the editor did not open\n" << read_file(log);
    ASSERT_EQ(client.window_size(), "1024x768") << read_file(log);

    // New: the start-up model (a house with a red roof) gives way to an
    // empty one.
    ASSERT_TRUE(click(929, 719, shows("the empty new model", [](const Screenshot& s) {
        return s.width == WIDTH && roof_pixels(s) == 0;
    })));
    // Palette entry 37 (third row, sixth column): the marker's grey frame
    // takes its edges.
    ASSERT_TRUE(click(904, 505, shows("palette entry 37 marked", [](const Screenshot& s) {
        return s.width == WIDTH && grey(s.pixel(899, 263)) && grey(s.pixel(908, 263));
    })));

    // Cells: two floor cells and one on top of the first.
    const struct
    {
        glm::vec3 point;
        glm::ivec3 cell;
    } clicks[] = {{{-5.5f, -4.5f, 0.0f}, {2, 3, 0}}, {{-5.5f, -4.5f, 1.0f}, {2, 3, 1}},
        {{2.5f, -3.5f, 0.0f}, {10, 4, 0}}};
    for (const auto& c : clicks) {
        glm::ivec2 s = screen_of(c.point);
        ASSERT_TRUE(click(s.x, s.y, cell_drawn(s.x, HEIGHT - s.y)));
    }

    // Entry 37's red becomes 200 through the red box; Enter hands the value
    // to the palette.
    const TextBox red_box = panel_box("the red box", 849, 165, 38, 20, false);
    ASSERT_TRUE(click(860, 175, box_being_edited(red_box)));
    ASSERT_TRUE(client.keys("BackSpace BackSpace BackSpace BackSpace", box_emptied(red_box)));
    ASSERT_TRUE(client.type_into(red_box, "200"));
    ASSERT_TRUE(client.keys("Return", shows("palette entry 37 in red 200", [](const Screenshot& s) {
        const unsigned char* p = s.pixel(904, 263);
        return s.width == WIDTH && p[0] == 200 && p[1] == STANDARD_PALETTE[37].g
            && p[2] == STANDARD_PALETTE[37].b;
    })));

    // Save through the dialog under a name.
    const fs::path file = fs::path(dir) / "data" / "gfx" / "proctest.vox";
    ASSERT_TRUE(click(969, 670, dialog_opens));
    bool typed = client.type_into(editor_dialog_box, "proctest");
    client.save("voxeditor_process_dialog", client.seen);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(client.keys("Return", dialog_box_left));
    ASSERT_TRUE(client.keys("Return", dialog_closes));
    step("up to 30 s for " + file.filename().string());
    ASSERT_TRUE(poll_until([&] { return fs::exists(file); }, 30.0, 50)) << read_file(log);
    const std::string first_save = read_file(file.string());

    // One more cell, then Ctrl+S saves under that name again.
    glm::ivec2 s = screen_of(glm::vec3(-2.5f, 2.5f, 0.0f));
    ASSERT_TRUE(click(s.x, s.y, cell_drawn(s.x, HEIGHT - s.y)));
    ASSERT_TRUE(client.keys("ctrl+s"));
    step("up to 30 s for " + file.filename().string() + " saved again");
    ASSERT_TRUE(poll_until([&] { return read_file(file.string()) != first_save; }, 30.0, 50))
        << read_file(log);
    client.screenshot("voxeditor_process_saved");

    stop(client.pid);

    // The file holds exactly those cells in entry 37, whose red is 200.
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_mount((dir + "/data").c_str(), "data", 1), 0);
    VoxelFile saved;
    ASSERT_TRUE(saved.load("data/gfx/proctest.vox")) << read_file(log);
    PHYSFS_deinit();
    EXPECT_EQ(saved.x_size, 16);
    EXPECT_EQ(saved.y_size, 16);
    EXPECT_EQ(saved.z_size, 16);
    EXPECT_EQ(glm::ivec3(saved.x_offset, saved.y_offset, saved.z_offset), glm::ivec3(-8, -8, 0));
    std::vector<glm::ivec3> expected = {{2, 3, 0}, {2, 3, 1}, {5, 10, 0}, {10, 4, 0}};
    std::vector<glm::ivec3> found;
    for (int i = 0; i < saved.x_size; i++)
        for (int j = 0; j < saved.y_size; j++)
            for (int k = 0; k < saved.z_size; k++)
                if (saved.get(i, j, k) != VOXEL_EMPTY) {
                    found.push_back(glm::ivec3(i, j, k));
                    EXPECT_EQ(saved.get(i, j, k), 37);
                }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(saved.palette[37], RGBColor(200, int(STANDARD_PALETTE[37].g), int(STANDARD_PALETTE[37].b)));
    for (int i = 0; i < 255; i++)
        EXPECT_EQ(saved.palette[i], i == 37 ? saved.palette[i] : STANDARD_PALETTE[i]) << i;
    EXPECT_TRUE(saved.points.empty());

    // The contact sheet draws it with the game's other models.
    const std::string sheet = here + "/voxeditor_contactsheet";
    fs::remove_all(sheet);
    std::string command = "DISPLAY=" + client.x.display + " '" + CONTACTSHEET_EXE + "' '" + dir + "' '"
        + sheet + "' > '" + sheet + ".log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(sheet + ".log");
    ASSERT_TRUE(fs::exists(sheet + "/models.png"));
    fs::copy_file(sheet + "/models.png", screens / "voxeditor_process_contactsheet.png",
        fs::copy_options::overwrite_existing);
}

} // namespace
