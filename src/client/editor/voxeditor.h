// The voxel model editor scene: one .vox model edited in place with the mouse,
// a side panel, a colour picker and whole-model keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "color.h"
#include "commoneditor.h"
#include "gui.h"

class VoxelFile;
class VoxelCollision;
class VoxelModel;
class VoxelLevels;
// Deletes the editor's levels where their type is known.
struct VoxelLevelsDeleter
{
    void operator()(VoxelLevels* levels) const;
};

// The model editor. Created once by initialize_scenes and kept for the whole
// run with its model, name, panel, clipboards and camera; it owns its model
// (never a cached one), the model's collision descriptor and every widget.
// All 2D positions are window pixels, y up.
class VoxelEditor : public CommonEditor
{
public:
    std::string name;          // the file is data/gfx/<name>.vox; empty after New
    VoxelFile* file;           // owned
    VoxelCollision* collision; // owned; the mouse ray is tested against it
    VoxelModel* model;         // file's mesh, owned with it
    glm::vec3 hit_voxel;       // low corner of the cell under the mouse
    glm::vec3 place_point;     // where a new cell goes
    bool has_target;
    bool target_is_cell; // the target is hit_voxel's cell, not the floor

    Button new_button, load_button, save_button, back_button, map_button;
    ImageButton pencil_button, block_button;
    ImageButton* tool;
    RangeControl x_size_box, y_size_box, z_size_box, x_offset_box, y_offset_box, z_offset_box;
    RangeControl red_box, green_box, blue_box;
    RangeControl ref_x_box, ref_y_box, ref_z_box;
    Button new_ref_button, del_ref_button;
    ListControl ref_list;
    ControlList tools_list, panel_list, nav_list;

    int palette_index;            // the current entry, 0 to 254
    float hue, saturation, value; // the picker: degrees 0-360, then 0-1
    int last_width, last_height;
    bool insert_held, delete_held;
    float repeat_timer; // seconds until the next repeated Insert/Delete
    RGBColor palette_clipboard[256];
    RGBColor entry_clipboard;
    int entry_clipboard_index; // -1 until the first one-entry copy
    bool shift_down, ctrl_down;
    InputDialog dialog;
    unsigned int floor_texture; // the floor's checkerboard; 0 until the first draw
    // The plain way to draw a frame: every cell of the model, and the colour
    // square one pixel quad at a time. The same picture as the usual way (the
    // cells in view, the square from a texture) wherever a cell covers at
    // least a pixel, at a far higher cost; the tests check the two against
    // each other. False.
    bool plain_drawing;
    unsigned int square_texture; // the colour square at square_hue; 0 until drawn
    float square_hue;

    explicit VoxelEditor(GameManager* manager);
    ~VoxelEditor() override;
    VoxelEditor(const VoxelEditor&) = delete;
    VoxelEditor& operator=(const VoxelEditor&) = delete;

    void on_start() override;
    // Leaving reloads the model cache, so what was saved here is what the
    // map editor and the game show.
    void on_end() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool down) override;
    void on_mouse_move(int x, int y) override;
    bool hover_controls(int x, int y) override;
    void follow_pointer() override;
    void on_key(int key, bool down) override;
    // Insert, Delete, Shift and Ctrl, and Alt in the common editor.
    bool hold_key(int key, bool down) override;
    void let_go() override;
    void on_text(const std::string& text) override;
    void on_resize(int w, int h) override;

    bool load(const std::string& n);
    void save(const std::string& n);
    void set_animation_frame(int step);
    void update_hit();
    void add_voxel();
    void delete_voxel();
    void pick_color();
    void update_palette(int x, int y);
    void set_palette_rgb();
    void update_controls();
    void update_ref_controls();
    // New: an empty 16 x 16 x 16 grid on the standard palette.
    void new_model();

    static void on_new(ControlBase* control, void* data);
    static void on_load(ControlBase* control, void* data);
    static void on_save(ControlBase* control, void* data);
    static void on_load_now(ControlBase* control, void* data);
    static void on_save_now(ControlBase* control, void* data);
    static void on_x_size(ControlBase* control, void* data);
    static void on_y_size(ControlBase* control, void* data);
    static void on_z_size(ControlBase* control, void* data);
    static void on_x_off(ControlBase* control, void* data);
    static void on_y_off(ControlBase* control, void* data);
    static void on_z_off(ControlBase* control, void* data);
    static void on_r_color(ControlBase* control, void* data);
    static void on_g_color(ControlBase* control, void* data);
    static void on_b_color(ControlBase* control, void* data);
    static void on_ref_x(ControlBase* control, void* data);
    static void on_ref_y(ControlBase* control, void* data);
    static void on_ref_z(ControlBase* control, void* data);
    static void on_ref_list(ControlBase* control, void* data);
    static void on_new_ref(ControlBase* control, void* data);
    static void on_del_ref(ControlBase* control, void* data);
    static void on_tool_select(ControlBase* control, void* data);
    static void on_back(ControlBase* control, void* data);
    static void on_map(ControlBase* control, void* data);

private:
    // The grid cell that holds point p (truncated toward zero); false when it
    // lies outside the grid.
    bool get_cell(const glm::vec3& p, int& x, int& y, int& z) const;
    void select_entry(int index);
    void show_entry();
    void set_entry_from_hsv();
    void change_size(int axis, RangeControl& box);
    void change_offset(int axis, RangeControl& box);
    void change_color(int component, RangeControl& box);
    void change_ref(int axis, RangeControl& box);
    void swap_entries();
    void scale_model(float factor);

    // The keys that are not held act on their press.
    void on_key_pressed(int key);
    void pick_target_color();
    void copy_palette_entry();
    void copy_palette();
    void paste_palette_entry();
    void paste_palette();
    void show_palette_change();
    void optimize_model();
    void rotate_model();
    void next_frame();
    void previous_frame();
    void save_model();
    void grow_model();
    void shrink_model();
    void build_view();
    void draw_floor();
    void draw_selected_point();
    void draw_panel();
    void draw_square();
    void draw_tools();

public:
    // ---- Detail levels (voxeditor_lod.cpp) ----
    // Where the model's cells are smaller than a pixel on screen it is drawn
    // from a coarser level of itself: level k has one cell for each block of
    // 2^k cells a side (never less than one cell thick), solid where any cell
    // of the block is, in the colour of one of its highest solid cells. A
    // level is built on the first frame that needs it; afterwards every
    // change marks the cells it touched and a frame rebuilds only the blocks
    // over those.
    // Draw every face that may be in view at any zoom, as the model's own
    // mesh does: the picture the coarse levels and the left-out covered faces
    // stand in for. False.
    bool full_detail = false;
    // The level a frame draws at the current zoom: 0 (the cells themselves)
    // while a cell covers at least a pixel, else the finest level whose cells
    // cover two.
    int detail_level() const;
    // Tell the levels that cell (x, y, z) changed, or that any cell may have
    // (a new grid, a load, a resize, a turn, a swap of colours).
    void mark_cell(int x, int y, int z);
    void mark_model();

private:
    std::unique_ptr<VoxelLevels, VoxelLevelsDeleter> levels; // made on the first coarse frame
    // The model at the current zoom's level of detail.
    void draw_model();
};

// Largest floor the editor shows, in cell columns (x times y): its
// checkerboard stays exact while every column edge is an exact float.
const int64_t EDITOR_MAX_FLOOR_COLUMNS = int64_t(1) << 24;

// True when the editor can show a model of x * y * z cells at an interactive
// rate: a grid a file may hold (each frame walks its cells) whose floor, one
// quad whatever its size, is within EDITOR_MAX_FLOOR_COLUMNS.
bool is_editable_voxel_size(int64_t x, int64_t y, int64_t z);

// The name of frame f of the animation that name belongs to (its last four
// characters read as a number): false when name has no such number or the
// step leads below frame 0.
bool animation_frame_name(const std::string& name, int step, std::string& next, int& frame);
