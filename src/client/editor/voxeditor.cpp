// Voxel editor: construction, entering, input, the panel's file actions and
// the whole-model keys.
#include "voxeditor.h"

#include <cmath>
#include <utility>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include "assets.h"
#include "audiomanager.h"
#include "collision.h"
#include "mapeditor.h"
#include "run.h"
#include "scenes.h"
#include "voxel.h"
#include "voxel_mesh.h"

namespace {

const float REPEAT_INTERVAL = 0.08f; // seconds between held Insert/Delete actions

// The side panel's grey rectangle, in panel coordinates; clicks inside it
// never edit the model.
bool inside_panel(int px, int py)
{
    return 844 < px && px < 1014 && 10 < py && py < 758;
}

// Moves a loaded model's content into the editor's own model object, which
// the collision descriptor and the mesh keep pointing at.
void take_model(VoxelFile& to, VoxelFile& from)
{
    std::swap(to.data, from.data);
    std::swap(to.solid_count, from.solid_count);
    to.x_size = from.x_size;
    to.y_size = from.y_size;
    to.z_size = from.z_size;
    to.set_offset(from.x_offset, from.y_offset, from.z_offset);
    for (int i = 0; i < 256; i++)
        to.palette[i] = from.palette[i];
    to.points = std::move(from.points);
}

} // namespace

bool is_editable_voxel_size(int64_t x, int64_t y, int64_t z)
{
    if (!is_readable_voxel_size(x, y, z))
        return false;
    // Each axis is below 2^31, so the product fits.
    return x * y <= EDITOR_MAX_FLOOR_COLUMNS;
}

VoxelEditor::VoxelEditor(GameManager* manager)
    : CommonEditor(manager), file(nullptr), collision(nullptr), model(nullptr), hit_voxel(0.0f),
      place_point(0.0f), has_target(false), target_is_cell(false), new_button("New", 849, 685, 160, 68),
      load_button("Load", 849, 660, 77, 20), save_button("Save", 931, 660, 77, 20),
      back_button("Back", 10, 738, 80, 20), map_button("Map", 100, 738, 80, 20),
      pencil_button(pencil_tool_image, 20, 568, 32, 32, 2.0f),
      block_button(block_tool_image, 20, 608, 32, 32, 2.0f), tool(nullptr),
      x_size_box("X Size", 849, 65, 160, 20, false), y_size_box("Y Size", 849, 40, 160, 20, false),
      z_size_box("Z Size", 849, 15, 160, 20, false), x_offset_box("X Offset", 849, 140, 160, 20, false),
      y_offset_box("Y Offset", 849, 115, 160, 20, false), z_offset_box("Z Offset", 849, 90, 160, 20, false),
      red_box("", 849, 165, 50, 20, false), green_box("", 904, 165, 50, 20, false),
      blue_box("", 959, 165, 50, 20, false), ref_x_box("Ref X", 849, 585, 160, 20, false),
      ref_y_box("Ref Y", 849, 560, 160, 20, false), ref_z_box("Ref Z", 849, 535, 160, 20, false),
      new_ref_button("New ref", 849, 635, 77, 20), del_ref_button("Del ref", 931, 635, 77, 20),
      ref_list("Ref", 849, 610, 160, 20), palette_index(0), hue(0.0f), saturation(0.0f), value(0.0f),
      last_width(1024), last_height(768), insert_held(false), delete_held(false), repeat_timer(0.0f),
      entry_clipboard(), entry_clipboard_index(-1), shift_down(false), ctrl_down(false), floor_texture(0),
      plain_drawing(false), square_texture(0), square_hue(0.0f)
{
    pitch = -58.0f;
    yaw = -143.0f;
    zoom = 10.0f;
    pan = glm::vec3(-97.0f, -60.0f, 0.0f);

    file = new VoxelFile();
    collision = new VoxelCollision(file, glm::vec3(0.0f), 1.0f);
    model = file->get_model();

    tools_list.add(&pencil_button);
    tools_list.add(&block_button);
    ControlBase* panel[] = {&dialog, &new_button, &load_button, &save_button, &x_size_box, &y_size_box,
        &z_size_box, &x_offset_box, &y_offset_box, &z_offset_box, &red_box, &green_box, &blue_box, &ref_x_box,
        &ref_y_box, &ref_z_box, &ref_list, &new_ref_button, &del_ref_button};
    for (ControlBase* control : panel)
        panel_list.add(control);
    nav_list.add(&back_button);
    nav_list.add(&map_button);

    const struct
    {
        ControlBase* control;
        void (*callback)(ControlBase*, void*);
    } callbacks[] = {{&new_button, on_new}, {&load_button, on_load}, {&save_button, on_save},
        {&new_ref_button, on_new_ref}, {&del_ref_button, on_del_ref}, {&ref_list, on_ref_list},
        {&ref_x_box, on_ref_x}, {&ref_y_box, on_ref_y}, {&ref_z_box, on_ref_z}, {&red_box, on_r_color},
        {&green_box, on_g_color}, {&blue_box, on_b_color}, {&x_offset_box, on_x_off},
        {&y_offset_box, on_y_off}, {&z_offset_box, on_z_off}, {&x_size_box, on_x_size},
        {&y_size_box, on_y_size}, {&z_size_box, on_z_size}, {&pencil_button, on_tool_select},
        {&block_button, on_tool_select}, {&back_button, on_back}, {&map_button, on_map}};
    for (const auto& c : callbacks)
        c.control->set_callback(c.callback, this);

    // Without the start-up model the editor begins on an empty new one, so
    // the mouse ray always has a grid to walk.
    if (!load("building1"))
        new_model();
    update_controls();
    update_ref_controls();
    tool = &block_button;
}

VoxelEditor::~VoxelEditor()
{
    if (floor_texture != 0)
        glDeleteTextures(1, &floor_texture);
    if (square_texture != 0)
        glDeleteTextures(1, &square_texture);
    delete collision;
    // The mesh of a model the cache never saw dies with the model.
    delete model;
    file->model = nullptr;
    delete file;
}

void VoxelEditor::on_start()
{
    audio->stop_music();
    CommonEditor::on_start();
    palette_index = 0;
    // No size report comes when the window already has the editor's size, so
    // the view starts from the size the window has now.
    if (manager->window_width > 0 && manager->window_height > 0)
        on_resize(manager->window_width, manager->window_height);
    take_hover();
}

void VoxelEditor::on_end()
{
    CommonEditor::on_end();
    // The cache's copies of models saved here would otherwise stay as they
    // were until a game starts, and the map editor would show the old ones.
    // They are reloaded in place, meshes included, so every holder sees the
    // files as they are now.
    reload_voxels();
}

void VoxelEditor::update(float dt)
{
    tools_list.update(dt);
    panel_list.update(dt);
    nav_list.update(dt);
    CommonEditor::update(dt);
    build_view();

    if (!insert_held && !delete_held)
        return;
    repeat_timer -= dt;
    if (repeat_timer > 0.0f)
        return;
    repeat_timer += REPEAT_INTERVAL;
    if (insert_held)
        add_voxel();
    else
        delete_voxel();
}

// The model origin sits at window pixel (512, 384) + pan whatever the
// window's size; one model unit is zoom pixels.
void VoxelEditor::build_view()
{
    glm::mat4 m(1.0f);
    m = glm::translate(m, glm::vec3(512.0f + pan.x, 384.0f + pan.y, pan.z));
    m = glm::scale(m, glm::vec3(zoom));
    m = glm::rotate(m, glm::radians(pitch), glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, glm::radians(yaw), glm::vec3(0.0f, 0.0f, 1.0f));
    view = m;
    update_view_projection();
}

void VoxelEditor::on_mouse_key(int button, bool down)
{
    if (panel_takes_mouse_key(panel_list, button, down))
        return;
    tools_list.on_mouse_key(button, down);
    nav_list.on_mouse_key(button, down);
    CommonEditor::on_mouse_key(button, down);
    if (alt_down || !down)
        return;

    if (button == 1) {
        delete_voxel();
        return;
    }
    if (button != 0)
        return;
    int px = mouse_x - panel_list.offset_x;
    int py = mouse_y - panel_list.offset_y;
    if (!inside_panel(px, py)) {
        add_voxel();
        return;
    }
    if (849 < px && px <= 1008 && 190 < py && py <= 349) {
        saturation = float(px - 849) / 160.0f;
        value = float(py - 190) / 160.0f;
        set_palette_rgb();
    } else if (849 < px && px <= 1008 && 355 < py && py <= 364) {
        hue = float(px - 849) / 160.0f * 360.0f;
        set_entry_from_hsv();
    } else if (0 <= px - 849 && px - 849 < 160 && 0 <= py - 370 && py - 370 < 160) {
        int c = (px - 849) / 10;
        int r = (py - 370) / 10;
        int i = (15 - r) * 16 + c;
        // Entry 255 is the empty cell value and cannot be painted with.
        if (i != palette_index && i <= 254)
            select_entry(i);
    }
}

bool VoxelEditor::hover_controls(int x, int y)
{
    panel_list.on_mouse_move(x, y);
    if (panel_list.has_focus())
        return false;
    tools_list.on_mouse_move(x, y);
    nav_list.on_mouse_move(x, y);
    return true;
}

void VoxelEditor::on_mouse_move(int x, int y)
{
    pointer_x = x;
    pointer_y = y;
    if (!hover_controls(x, y))
        return;
    CommonEditor::on_mouse_move(x, y);
    if (alt_down)
        return;
    // Dragging in the colour picker changes the colour continuously.
    if (left_down)
        update_palette(x - panel_list.offset_x, y - panel_list.offset_y);
    update_hit();
}

void VoxelEditor::follow_pointer()
{
    // The target follows the pointer as after a move: not while Alt is held.
    if (!alt_down)
        update_hit();
}

void VoxelEditor::on_key(int key, bool down)
{
    if (panel_takes_key(panel_list, key, down))
        return;
    bool alt_before = alt_down;
    bool held = hold_key(key, down);
    if (alt_before && !alt_down)
        update_hit();
    if (!held && down)
        on_key_pressed(key);
}

bool VoxelEditor::hold_key(int key, bool down)
{
    switch (key) {
    case GLFW_KEY_INSERT:
        insert_held = down;
        repeat_timer = 0.0f;
        return true;
    case GLFW_KEY_DELETE:
        delete_held = down;
        repeat_timer = 0.0f;
        return true;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
        shift_down = down;
        return true;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
        ctrl_down = down;
        return true;
    default:
        return CommonEditor::hold_key(key, down);
    }
}

void VoxelEditor::let_go()
{
    insert_held = false;
    delete_held = false;
    repeat_timer = 0.0f;
    shift_down = false;
    ctrl_down = false;
    CommonEditor::let_go();
}

void VoxelEditor::on_key_pressed(int key)
{
    enum class Modifier { any, shift, no_shift, ctrl };
    using Action = void (VoxelEditor::*)();
    // The first row whose key matches and whose modifier is held acts.
    static const struct
    {
        int key;
        Modifier modifier;
        Action action;
    } actions[] = {
        {GLFW_KEY_C, Modifier::any, &VoxelEditor::pick_target_color},
        {GLFW_KEY_B, Modifier::shift, &VoxelEditor::copy_palette_entry},
        {GLFW_KEY_B, Modifier::no_shift, &VoxelEditor::copy_palette},
        {GLFW_KEY_N, Modifier::shift, &VoxelEditor::paste_palette_entry},
        {GLFW_KEY_N, Modifier::no_shift, &VoxelEditor::paste_palette},
        {GLFW_KEY_M, Modifier::shift, &VoxelEditor::swap_entries},
        {GLFW_KEY_O, Modifier::any, &VoxelEditor::optimize_model},
        {GLFW_KEY_RIGHT, Modifier::any, &VoxelEditor::next_frame},
        {GLFW_KEY_LEFT, Modifier::any, &VoxelEditor::previous_frame},
        {GLFW_KEY_S, Modifier::ctrl, &VoxelEditor::save_model},
        {GLFW_KEY_R, Modifier::any, &VoxelEditor::rotate_model},
        {GLFW_KEY_U, Modifier::any, &VoxelEditor::grow_model},
        {GLFW_KEY_I, Modifier::any, &VoxelEditor::shrink_model},
    };
    for (const auto& a : actions) {
        if (a.key != key)
            continue;
        bool held = a.modifier == Modifier::any || (a.modifier == Modifier::shift && shift_down)
            || (a.modifier == Modifier::no_shift && !shift_down)
            || (a.modifier == Modifier::ctrl && ctrl_down);
        if (held) {
            (this->*a.action)();
            return;
        }
    }
}

void VoxelEditor::pick_target_color()
{
    if (has_target)
        pick_color();
}

void VoxelEditor::copy_palette_entry()
{
    entry_clipboard = file->palette[palette_index];
    entry_clipboard_index = palette_index;
    status = "Palette index copied.";
}

void VoxelEditor::copy_palette()
{
    for (int i = 0; i < 256; i++)
        palette_clipboard[i] = file->palette[i];
    status = "Palette copied.";
}

void VoxelEditor::paste_palette_entry()
{
    file->palette[palette_index] = entry_clipboard;
    status = "Palette index pasted.";
    show_palette_change();
}

void VoxelEditor::paste_palette()
{
    for (int i = 0; i < 256; i++)
        file->palette[i] = palette_clipboard[i];
    status = "Palette pasted.";
    show_palette_change();
}

void VoxelEditor::show_palette_change()
{
    file->update_model();
    show_entry();
}

void VoxelEditor::optimize_model()
{
    // Cropping never lengthens an axis; only a grid that cannot be had is
    // refused, and never in silence.
    if (!file->optimize())
        status = "Crop refused: the model would be too large.";
    else
        file->update_model();
    mark_model();
    update_controls();
    update_hit();
}

void VoxelEditor::rotate_model()
{
    file->rotate();
    mark_model();
    update_controls();
    update_hit();
}

void VoxelEditor::next_frame()
{
    set_animation_frame(1);
}

void VoxelEditor::previous_frame()
{
    set_animation_frame(-1);
}

void VoxelEditor::save_model()
{
    save(name);
}

void VoxelEditor::grow_model()
{
    scale_model(2.0f);
}

void VoxelEditor::shrink_model()
{
    scale_model(0.5f);
}

void VoxelEditor::on_text(const std::string& text)
{
    panel_list.on_text(text);
}

void VoxelEditor::on_resize(int w, int h)
{
    int dw = w - last_width;
    int dh = h - last_height;
    last_width = w;
    last_height = h;
    // The panel keeps to the top-right corner, the tools and the navigation
    // to the top-left one.
    nav_list.offset_y += dh;
    panel_list.offset_x += dw;
    panel_list.offset_y += dh;
    tools_list.offset_y += dh;
    projection = glm::ortho(0.0f, float(w), 0.0f, float(h), -3000.0f, 3000.0f);
    viewport = glm::vec4(0.0f, 0.0f, float(w), float(h));
}

bool VoxelEditor::load(const std::string& n)
{
    // Read aside first: a model the editor cannot edit must not replace the
    // one on screen (and its unsaved changes).
    VoxelFile loaded;
    if (!loaded.load("data/gfx/" + n + ".vox"))
        return false;
    // A grid with an empty axis has no cells and passes the reader's cap
    // whatever its other axes, but it still has a floor.
    if (!is_editable_voxel_size(loaded.x_size, loaded.y_size, loaded.z_size)) {
        status = "Load refused: the model is too large to edit.";
        return false;
    }
    take_model(*file, loaded);
    while (!ref_list.items.empty())
        ref_list.remove_item(&ref_list.items.back());
    name = n;
    update_controls();
    show_entry();
    for (const ReferencePoint& point : file->points)
        ref_list.add_item(point.name, nullptr);
    update_ref_controls();
    mark_model();
    file->update_model();
    return true;
}

void VoxelEditor::save(const std::string& n)
{
    if (n.empty()) {
        status = "No path specified.";
        return;
    }
    name = n;
    // The file system's reason is printed by the save itself.
    status = file->save("data/gfx/" + n + ".vox") ? "Saved." : "Could not save.";
}

void VoxelEditor::on_new(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->new_model();
    editor->update_hit();
}

void VoxelEditor::on_load(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->dialog.set_callback(on_load_now, editor);
    editor->dialog.start("Load model name", editor->last_width / 2, editor->last_height / 2);
}

void VoxelEditor::on_save(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->dialog.set_callback(on_save_now, editor);
    editor->dialog.start("Save model name", editor->last_width / 2, editor->last_height / 2);
}

void VoxelEditor::on_load_now(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->load(editor->dialog.get());
}

void VoxelEditor::on_save_now(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->save(editor->dialog.get());
}

void VoxelEditor::on_tool_select(ControlBase* control, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->tool = static_cast<ImageButton*>(control);
}

void VoxelEditor::on_back(ControlBase*, void* data)
{
    static_cast<VoxelEditor*>(data)->set_scene(main_menu_scene);
}

void VoxelEditor::on_map(ControlBase*, void* data)
{
    static_cast<VoxelEditor*>(data)->set_scene(map_editor_scene);
}
