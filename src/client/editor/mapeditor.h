// The map editor scene: props and gameplay objects placed, picked, dragged on
// a grid and edited in a side panel; maps loaded from and saved to data/maps/.
#pragma once

#include <glm/glm.hpp>

#include "commoneditor.h"
#include "gui.h"
#include "map.h"

// Created once by initialize_scenes and kept for the whole run with its map,
// selection, camera and grid. All 2D positions are window pixels, y up; 3D
// positions are world units, z up. The camera looks at the focus point -pan.
class MapEditor : public CommonEditor
{
public:
    Map map;
    glm::mat4 gui_projection;
    MapObject* selected; // an item of map, or null
    MapObject* copied;   // the item Ctrl+C marked (not a copy of it), or null
    ContextMenu add_menu;
    EditBox id_box;
    RangeControl scale_box, team_box, grid_box, health_box, x_box, y_box, z_box;
    Button new_button, load_button, save_button, back_button, voxel_button, add_button;
    ControlList panel_list, nav_list;
    bool drag_x, drag_y, drag_z;
    glm::vec3 drag_plane_point;
    glm::vec3 drag_plane_normal;
    glm::vec3 drag_hit;
    bool dragging;
    bool forward_held, back_held, left_held, right_held, up_held, down_held;
    bool ctrl_down;
    int last_width, last_height;
    glm::vec3 drag_pos; // unsnapped position of the dragged item
    float grid;         // snapping step in world units; 0 snaps nothing
    InputDialog dialog;

    explicit MapEditor(GameManager* manager);

    void on_start() override;
    void update(float dt) override;
    void draw() override;
    void on_mouse_key(int button, bool down) override;
    void on_mouse_move(int x, int y) override;
    bool hover_controls(int x, int y) override;
    void on_key(int key, bool down) override;
    // The camera keys W, S, A, D, Space and C (but for Ctrl+C, a copy) and
    // Ctrl, and Alt in the common editor.
    bool hold_key(int key, bool down) override;
    // The camera keys and Ctrl, and a handle drag, which the left button holds.
    void let_go() override;
    void on_text(const std::string& text) override;
    void on_resize(int w, int h) override;

    void update_controls();
    // Moves drag_hit to where the mouse ray meets the drag plane.
    void update_pan();
    glm::vec3 get_focus() const;
    // Clears the selection and the copy mark and ends any handle drag; every
    // path that deletes items goes through it first.
    void clear_selection();
    void end_drag();
    // The selected item's handle origin and the handle bars' length and width.
    void get_handles(glm::vec3& origin, float& length, float& width);
    // The item's box as the editor shows and picks it: the placeholder
    // block for an item whose model cannot be drawn.
    void get_item_box(MapObject* item, glm::vec3& min, glm::vec3& max);
    // The nearest item under the ray, placeholders included; null for none.
    MapObject* pick(const glm::vec3& origin, const glm::vec3& direction);

    static void on_new(ControlBase* control, void* data);
    static void on_load(ControlBase* control, void* data);
    static void on_save(ControlBase* control, void* data);
    static void on_load_now(ControlBase* control, void* data);
    static void on_save_now(ControlBase* control, void* data);
    static void on_add(ControlBase* control, void* data);
    static void on_close_add(ControlBase* control, void* data);
    static void on_add_prop(ControlBase* control, void* data);
    static void on_add_prop_now(ControlBase* control, void* data);
    static void on_add_spawn(ControlBase* control, void* data);
    static void on_add_intel(ControlBase* control, void* data);
    static void on_add_train(ControlBase* control, void* data);
    static void on_add_node(ControlBase* control, void* data);
    static void on_add_crate(ControlBase* control, void* data);
    static void on_pos_x(ControlBase* control, void* data);
    static void on_pos_y(ControlBase* control, void* data);
    static void on_pos_z(ControlBase* control, void* data);
    static void on_team(ControlBase* control, void* data);
    static void on_scale(ControlBase* control, void* data);
    static void on_grid(ControlBase* control, void* data);
    static void on_id(ControlBase* control, void* data);
    static void on_health(ControlBase* control, void* data);
    static void on_back(ControlBase* control, void* data);
    static void on_voxel_button(ControlBase* control, void* data);

private:
    void add_object(const std::string& type);
    void set_position(int axis, RangeControl& box);
};

// How far from the origin, in world units, the editor draws and picks items:
// a million, far beyond any map, where a float still resolves a sixteenth of
// a unit for the grid, the drag and the mouse ray.
const float MAP_EDITOR_REACH = 1.0e6f;
// The smallest scale at which the editor draws and picks a model: a cell of
// 1/64 unit still covers two pixels at the closest zoom, and the mouse ray
// taken into such a model's cells keeps its precision.
const float MAP_EDITOR_MIN_SCALE = 1.0f / 64.0f;

// True for a finite value within MAP_EDITOR_REACH of 0 (per coordinate).
bool is_in_reach(float v);
bool is_in_reach(const glm::vec3& p);
// True for an item the map would show nowhere in reach, so that it could be
// neither seen nor picked: its position is out of reach or not finite; or it
// names a model that is missing, has no solid cell, has a scale that is not
// positive or too small to see, or whose grid (offsets and scale applied)
// reaches out of range. The editor shows it as a placeholder block, so that it
// can still be selected, moved and deleted; the item's own values and the
// map's queries stay as they are until the user edits them.
bool is_placeholder(MapObject* item);
// Where the editor shows an item: its position with every coordinate that is
// out of reach or not finite taken as 0.
glm::vec3 get_shown_position(const MapObject* item);
// The placeholder block: 32 units standing at the item's shown position.
void get_placeholder_box(const MapObject* item, glm::vec3& min, glm::vec3& max);

// n rounded to a power of two (down or up; 0 stays 0), after clamping to
// [0, 2^30] so the result always fits an int.
int round_power_of_two(int n, bool down);
// v rounded half away from zero to a multiple of step; v itself when step <= 0.
float snap_to_grid(float v, float step);
// Slab test of a ray against a box: the exit distance is not negative and the
// entry distance not beyond it.
bool ray_meets_box(const glm::vec3& o, const glm::vec3& d, const glm::vec3& lo, const glm::vec3& hi);
