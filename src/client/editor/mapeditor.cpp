// Map editor: construction, camera, input, the panel's callbacks and the
// file actions.
#include "mapeditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <GLFW/glfw3.h>

#include "run.h"
#include "scenes.h"
#include "voxeditor.h"

namespace {

// Movement is divided by zoom in update, so at the starting zoom of 0.7 the focus moves about 571
// units per second.
const float MOVE_SPEED = 400.0f; // focus units per second at zoom 1

// The side panel's grey area in panel coordinates: clicks there never pick.
bool inside_panel(int px, int py)
{
    // Takes coordinates already shifted by the panel's offsets, so the excluded area follows the
    // panel when a resize moves it.
    return 845 <= px && px <= 1013 && 11 <= py && py <= 757;
}

// +1 with only a held, -1 with only b held, else 0.
float axis_input(bool a, bool b)
{
    return float(int(a) - int(b));
}

} // namespace

int round_power_of_two(int n, bool down)
{
    // Clamping to 2^30 keeps p from ever being shifted past the largest power of two an int holds.
    const int limit = 1 << 30;
    // Zero and every negative value give 0, whichever way the rounding goes.
    if (n <= 0)
        return 0;
    if (n > limit)
        n = limit;
    int p = 1;
    // p climbs to the first power of two not below n, for example 8 for n = 5.
    while (p < n)
        p <<= 1;
    // Halves only when n was not already a power of two: 5 gives 4 down and 8 up, while 8 gives 8
    // either way.
    if (down && p > n)
        p >>= 1;
    return p;
}

float snap_to_grid(float v, float step)
{
    // Written as a negation so that a NaN step also returns v unchanged.
    if (!(step > 0.0f))
        return v;
    float q = v / step;
    // Halves go away from zero: with step 8, v = 12 gives q = 1.5 and so 16, and v = -12 gives
    // -16.
    q = q >= 0.0f ? std::trunc(q + 0.5f) : std::trunc(q - 0.5f);
    return q * step;
}

bool is_in_reach(float v)
{
    return std::fabs(v) <= MAP_EDITOR_REACH; // false for NaN
}

bool is_in_reach(const glm::vec3& p)
{
    return is_in_reach(p.x) && is_in_reach(p.y) && is_in_reach(p.z);
}

bool is_placeholder(MapObject* item)
{
    // The position is checked first, so an out-of-reach item is a placeholder whatever its model.
    if (!is_in_reach(item->pos))
        return true;
    // An item that names no model is drawn and picked by its own box, never as a placeholder.
    if (item->model.empty())
        return false;
    Collision* c = item->collision;
    if (c == nullptr || c->type != VOXEL_COLLISION || !static_cast<VoxelCollision*>(c)->is_usable())
        return true;
    // The model's grid, offsets and scale included, must lie in reach too,
    // and its cells be large enough to be seen and hit.
    auto* placed = static_cast<VoxelCollision*>(c);
    glm::vec3 lo, hi;
    placed->get_box(lo, hi);
    // The negated comparison also treats a NaN scale as too small.
    if (!(placed->scale >= MAP_EDITOR_MIN_SCALE) || !is_in_reach(lo) || !is_in_reach(hi))
        return true;
    // A model must also have at least one solid cell, or nothing of it could be seen or hit.
    return item->voxel == nullptr || !has_solid_cell(*item->voxel);
}

glm::vec3 get_shown_position(const MapObject* item)
{
    glm::vec3 p = item->pos;
    // Each coordinate is handled on its own, so (1e7, 5, 3) is shown at (0, 5, 3).
    for (int i = 0; i < 3; i++)
        if (!is_in_reach(p[i]))
            p[i] = 0.0f;
    return p;
}

void get_placeholder_box(const MapObject* item, glm::vec3& min, glm::vec3& max)
{
    // A block of 32 units standing where the item is shown.
    glm::vec3 p = get_shown_position(item);
    // The block is centred on x and y and rises from z; an item at (100, 0, 10) gets (84, -16, 10)
    // to (116, 16, 42).
    min = p + glm::vec3(-16.0f, -16.0f, 0.0f);
    max = p + glm::vec3(16.0f, 16.0f, 32.0f);
}

bool ray_meets_box(const glm::vec3& o, const glm::vec3& d, const glm::vec3& lo, const glm::vec3& hi)
{
    // Entry and exit are tracked as multiples of d, and only their order and sign are compared, so
    // d need not be normalized.
    float enter = -INFINITY, leave = INFINITY;
    for (int i = 0; i < 3; i++) {
        // A ray parallel to this axis's slab either lies within it for all t or misses the box
        // entirely.
        if (d[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i])
                return false;
            continue;
        }
        float t1 = (lo[i] - o[i]) / d[i];
        float t2 = (hi[i] - o[i]) / d[i];
        // A negative direction component reverses which face is entered first.
        if (t1 > t2)
            std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    // leave >= 0 accepts a ray that starts inside the box, where enter is negative; with origin 0,
    // d = (1, 0, 0) and a box spanning x 2 to 4, enter is 2 and leave is 4, a hit.
    return leave >= 0.0f && enter <= leave;
}

MapEditor::MapEditor(GameManager* manager)
    : CommonEditor(manager), gui_projection(1.0f), selected(nullptr), copied(nullptr), add_menu(100, 400),
      id_box("Identifier", 849, 90, 160, 20), scale_box("Scale", 849, 40, 160, 20, false),
      team_box("Team", 849, 15, 160, 20, false), grid_box("Grid", 849, 115, 160, 20, true),
      health_box("Health", 849, 65, 160, 20, false), x_box("X", 849, 190, 160, 20, false),
      y_box("Y", 849, 165, 160, 20, false), z_box("Z", 849, 140, 160, 20, false),
      new_button("New", 849, 265, 160, 488), load_button("Load", 849, 240, 77, 20),
      save_button("Save", 931, 240, 77, 20), back_button("Back", 10, 738, 80, 20),
      voxel_button("Voxel", 100, 738, 80, 20), add_button("Add", 849, 215, 160, 20), drag_x(false),
      drag_y(false), drag_z(false), drag_plane_point(0.0f), drag_plane_normal(0.0f), drag_hit(0.0f),
      dragging(false), forward_held(false), back_held(false), left_held(false), right_held(false),
      up_held(false), down_held(false), ctrl_down(false), last_width(1024), last_height(768), drag_pos(0.0f),
      grid(8.0f)
{
    // A starting map is loaded at construction, before any scene switch.
    map.load("data/maps/republic.json");
    // The starting pitch lies within the -90 to -10 range that on_mouse_move keeps.
    pitch = -52.0f;
    yaw = -150.0f;
    zoom = 0.7f;
    pan = glm::vec3(0.0f);
    // The grid box shows the starting grid of 8.
    grid_box.set(grid);

    add_menu.add("Prop", on_add_prop, this);
    add_menu.add("Spawn", on_add_spawn, this);
    add_menu.add("Intel", on_add_intel, this);
    add_menu.add("Train", on_add_train, this);
    add_menu.add("Node", on_add_node, this);
    add_menu.add("Crate", on_add_crate, this);
    // Called once, after every entry has been added.
    add_menu.initialize();

    ControlBase* panel[] = {&dialog, &new_button, &load_button, &save_button, &add_button, &scale_box,
        &team_box, &grid_box, &id_box, &health_box, &add_menu, &x_box, &y_box, &z_box};
    for (ControlBase* control : panel)
        panel_list.add(control);
    nav_list.add(&back_button);
    nav_list.add(&voxel_button);

    // Each control is bound to its static callback with this editor as data, which the callbacks
    // cast back.
    const struct
    {
        ControlBase* control;
        ControlCallback callback;
    } callbacks[]
        = {{&new_button, on_new}, {&load_button, on_load}, {&save_button, on_save}, {&add_button, on_add},
            {&add_menu, on_close_add}, {&x_box, on_pos_x}, {&y_box, on_pos_y}, {&z_box, on_pos_z},
            {&grid_box, on_grid}, {&id_box, on_id}, {&health_box, on_health}, {&scale_box, on_scale},
            {&team_box, on_team}, {&back_button, on_back}, {&voxel_button, on_voxel_button}};
    for (const auto& c : callbacks)
        c.control->set_callback(c.callback, this);

    // With nothing selected this only disables the item boxes.
    update_controls();
}

void MapEditor::on_start()
{
    // No size report comes when the window already has the editor's size.
    if (manager->window_width > 0 && manager->window_height > 0)
        on_resize(manager->window_width, manager->window_height);
    // The layout is brought to the window's size before the common editor starts.
    CommonEditor::on_start();
    take_hover();
}

glm::vec3 MapEditor::get_focus() const
{
    // Subtracted from zero so that an untouched pan gives 0, not -0, in
    // the positions of new items and so in saved files.
    return glm::vec3(0.0f) - pan;
}

void MapEditor::update(float dt)
{
    panel_list.update(dt);
    nav_list.update(dt);
    CommonEditor::update(dt);

    // Distance for this frame; holding both keys of a pair cancels it through axis_input.
    float a = MOVE_SPEED * dt;
    float f = axis_input(forward_held, back_held) * a;
    float s = axis_input(right_held, left_held) * a;
    // Space makes u negative and lowers pan.z, and because the focus is -pan, it raises the focus.
    float u = axis_input(down_held, up_held) * a;
    float psi = glm::radians(yaw);
    // Strafe and forward input are rotated by the yaw; division by zoom keeps the speed on screen
    // similar when zoomed out.
    pan.x += (s * std::cos(psi) + f * std::sin(psi)) / zoom;
    pan.y += (f * std::cos(psi) - s * std::sin(psi)) / zoom;
    pan.z += u / zoom;

    float theta = glm::radians(pitch);
    // The camera orbits the focus at a distance of 500 / zoom, about 714 units at zoom 0.7.
    float r = 500.0f / zoom;
    glm::vec3 focus = get_focus();
    // For pitch in -90 to -10, cos(theta) is positive, so the eye is above the focus; at -90 it is
    // level with the focus.
    glm::vec3 eye = focus
        + r * glm::vec3(-std::sin(psi) * std::sin(theta), -std::cos(psi) * std::sin(theta), std::cos(theta));
    glm::vec3 g = glm::normalize(focus - eye);
    // The cross product with z would be zero if the camera looked straight down; the pitch limit
    // of -10 in on_mouse_move keeps it nonzero.
    glm::vec3 side = glm::normalize(glm::cross(g, glm::vec3(0.0f, 0.0f, 1.0f)));
    glm::vec3 up = glm::cross(side, g);
    // Builds by hand the same right-handed view matrix that glm::lookAt(eye, focus, z up) gives:
    // rows side, up and -g, then the eye's translation.
    glm::mat4 m(1.0f);
    for (int i = 0; i < 3; i++) {
        m[i][0] = side[i];
        m[i][1] = up[i];
        m[i][2] = -g[i];
    }
    m[3][0] = -glm::dot(side, eye);
    m[3][1] = -glm::dot(up, eye);
    m[3][2] = glm::dot(g, eye);
    view = m;
    update_view_projection();
}

void MapEditor::on_resize(int w, int h)
{
    // Deltas are taken from the previous size, which starts at 1024 x 768, the size the panel's
    // coordinates are laid out for.
    int dw = w - last_width;
    int dh = h - last_height;
    last_width = w;
    last_height = h;
    // The panel keeps to the top-right corner, the navigation to the top-left.
    nav_list.offset_y += dh;
    panel_list.offset_x += dw;
    panel_list.offset_y += dh;
    gui_projection = glm::mat4(1.0f);
    float fw = float(w), fh = float(h);
    float n = -5000.0f, f = 8000.0f;
    // An orthographic projection that maps pixels 0..w and 0..h to -1..1 for the 2D controls.
    gui_projection[0][0] = 2.0f / fw;
    gui_projection[1][1] = 2.0f / fh;
    gui_projection[2][2] = -2.0f / (f - n);
    gui_projection[3][0] = -1.0f;
    gui_projection[3][1] = -1.0f;
    gui_projection[3][2] = -(f + n) / (f - n);
    viewport = glm::vec4(0.0f, 0.0f, fw, fh);
    float near_plane = 5.0f, far_plane = 8000.0f;
    // The vertical field of view is 50 degrees, with t = 1 / tan(25°), about 2.14.
    float t = 1.0f / std::tan(glm::radians(25.0f));
    // A height of 0 would divide by zero, so the aspect falls back to 1.
    float aspect = h > 0 ? fw / fh : 1.0f;
    // A standard perspective projection with its near plane at 5 and far plane at 8000.
    projection = glm::mat4(0.0f);
    projection[0][0] = t / aspect;
    projection[1][1] = t;
    projection[2][2] = -(far_plane + near_plane) / (far_plane - near_plane);
    projection[2][3] = -1.0f;
    projection[3][2] = -2.0f * far_plane * near_plane / (far_plane - near_plane);
}

void MapEditor::update_controls()
{
    RangeControl* boxes[] = {&scale_box, &team_box, &health_box, &x_box, &y_box, &z_box};
    // With no selection, the boxes are disabled and keep the values they last showed.
    bool on = selected != nullptr;
    for (RangeControl* box : boxes)
        box->set_enabled(on);
    id_box.set_enabled(on);
    if (!on)
        return;
    scale_box.set(selected->scale);
    // Team 255 stands for no team and is shown as -1, matching on_team.
    team_box.set(selected->team == 255 ? -1 : int(selected->team));
    id_box.set(selected->id);
    health_box.set(int(selected->health));
    x_box.set(selected->pos.x);
    y_box.set(selected->pos.y);
    z_box.set(selected->pos.z);
}

void MapEditor::end_drag()
{
    dragging = drag_x = drag_y = drag_z = false;
}

void MapEditor::clear_selection()
{
    selected = nullptr;
    copied = nullptr;
    end_drag();
    update_controls();
}

void MapEditor::get_item_box(MapObject* item, glm::vec3& min, glm::vec3& max)
{
    if (is_placeholder(item))
        get_placeholder_box(item, min, max);
    else
        item->get_box(min, max);
}

// Each item by what the editor shows of it: its model's cells, its box, or
// its placeholder block. The nearest wins, props before objects on equal
// distance, as the map's own query orders them.
MapObject* MapEditor::pick(const glm::vec3& origin, const glm::vec3& direction)
{
    MapObject* best = nullptr;
    float best_distance = INFINITY;
    // Used only for the cell-level trace against voxel models.
    RayCollision ray(origin, direction);
    // Box hits return t in multiples of direction; multiplying by its length puts them in the same
    // units as voxel hit distances: t = 10 with a length of 2 gives 20.
    const float length = glm::length(direction);
    // Props are scanned first, and the strict comparison below keeps the earlier item on a tie, so
    // props win equal distances.
    for (std::vector<MapObject*>* list : {&map.props, &map.objects}) {
        for (MapObject* item : *list) {
            bool block = is_placeholder(item);
            Collision* c = item->collision;
            float distance;
            // A drawable voxel model is hit only on its cells, so a ray through the empty parts of
            // its box passes on to the items behind it.
            if (!block && c != nullptr && c->type == VOXEL_COLLISION) {
                glm::vec3 hit;
                Face face;
                if (!raytrace(&ray, static_cast<VoxelCollision*>(c), hit, face))
                    continue;
                distance = glm::length(hit - origin);
            } else {
                glm::vec3 lo, hi;
                if (block)
                    get_placeholder_box(item, lo, hi);
                else
                    item->get_box(lo, hi);
                float t;
                if (!test_ray_aabb(origin, direction, lo, hi, t))
                    continue;
                distance = t * length;
            }
            if (distance < best_distance) {
                best = item;
                best_distance = distance;
            }
        }
    }
    return best;
}

void MapEditor::get_handles(glm::vec3& origin, float& length, float& width)
{
    glm::vec3 lo, hi;
    get_item_box(selected, lo, hi);
    // Dividing by zoom keeps the handles a constant size on screen: at zoom 0.7 the width is about
    // 5.7 and the length about 114.
    width = 4.0f / zoom;
    length = 80.0f / zoom;
    // Moving the origin back by half the width centres each bar's cross-section on the box's
    // centre.
    origin = (lo + hi) * 0.5f - glm::vec3(width * 0.5f);
}

void MapEditor::update_pan()
{
    glm::vec3 o, d;
    get_mouse_ray(o, d);
    float dn = glm::dot(d, drag_plane_normal);
    // A ray along the plane meets it nowhere: keep the last hit.
    if (std::fabs(dn) < 1e-6f)
        return;
    // The ray parameter where it meets the plane; a hit behind the eye is accepted like any other.
    float t = glm::dot(drag_plane_point - o, drag_plane_normal) / dn;
    glm::vec3 hit = o + d * t;
    // Infinite or NaN hits are dropped so drag_hit stays usable for the differences taken in
    // on_mouse_move.
    if (std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z))
        drag_hit = hit;
}

void MapEditor::on_mouse_key(int button, bool down)
{
    // Every press or release ends a drag; releasing the left button is what finishes a handle
    // drag.
    end_drag();
    if (panel_takes_mouse_key(panel_list, button, down))
        return;
    nav_list.on_mouse_key(button, down);
    CommonEditor::on_mouse_key(button, down);
    // Only a left press without Alt picks or grabs a handle; Alt with the left button pans in
    // on_mouse_move instead.
    if (alt_down || !down || button != 0)
        return;
    // Mouse coordinates are moved into panel coordinates because resizing shifts the panel.
    if (inside_panel(mouse_x - panel_list.offset_x, mouse_y - panel_list.offset_y))
        return;

    glm::vec3 o, d;
    get_mouse_ray(o, d);
    if (selected != nullptr) {
        glm::vec3 b;
        float length, width;
        get_handles(b, length, width);
        drag_plane_point = b;
        // From where the item is shown: a drag gives a placeholder at a
        // position out of reach a finite one.
        drag_pos = get_shown_position(selected);
        glm::vec3 bars[3] = {glm::vec3(length, width, width), glm::vec3(width, length, width),
            glm::vec3(width, width, length)};
        bool* flags[3] = {&drag_x, &drag_y, &drag_z};
        // Axes are tried in the order x, y, z, so where the bars overlap near the origin, x is
        // taken.
        for (int axis = 0; axis < 3; axis++) {
            if (!ray_meets_box(o, d, b, b + bars[axis]))
                continue;
            *flags[axis] = true;
            dragging = true;
            // The plane contains the dragged axis and faces the camera as far as it can; a view
            // along the axis gives a zero normal, and update_pan then keeps the previous hit.
            drag_plane_normal = -d;
            drag_plane_normal[axis] = 0.0f;
            // Sets the reference hit against which later moves measure their differences.
            update_pan();
            return;
        }
    }
    // A click that misses the handles reselects, and a click on empty space clears the selection.
    selected = pick(o, d);
    update_controls();
}

bool MapEditor::hover_controls(int x, int y)
{
    panel_list.on_mouse_move(x, y);
    // While a panel control has focus, the camera and drags ignore the mouse, because
    // on_mouse_move returns early.
    if (panel_list.has_focus())
        return false;
    nav_list.on_mouse_move(x, y);
    return true;
}

void MapEditor::on_mouse_move(int x, int y)
{
    pointer_x = x;
    pointer_y = y;
    if (!hover_controls(x, y))
        return;
    float dx = float(x - mouse_x);
    float dy = float(y - mouse_y);
    mouse_x = x;
    mouse_y = y;

    if (!dragging) {
        float psi = glm::radians(yaw);
        if (right_down) {
            // Rotation is 0.25 degrees per pixel, with pitch kept between -90 and -10.
            pitch -= 0.25f * dy;
            if (pitch <= -90.0f)
                pitch = -90.0f;
            else if (pitch > -10.0f)
                pitch = -10.0f;
            yaw += 0.25f * dx;
        } else if (alt_down && left_down) {
            // Alt-drag pans along the ground in directions aligned with the view, scaled by zoom
            // like keyboard movement.
            pan.x += (-dx * std::cos(psi) - dy * std::sin(psi)) / zoom;
            pan.y += (dx * std::sin(psi) - dy * std::cos(psi)) / zoom;
        }
        return;
    }
    if (selected == nullptr) {
        end_drag();
        return;
    }
    glm::vec3 before = drag_hit;
    update_pan();
    // Only one flag is set when a drag starts.
    int axis = drag_x ? 0 : (drag_y ? 1 : 2);
    // Only the dragged axis of the unsnapped position moves; with grid 8, moves of 3 and then 2
    // units leave x at 0 and then put it at 8 as the sum crosses 4.
    drag_pos[axis] += drag_hit[axis] - before[axis];
    for (int i = 0; i < 3; i++)
        selected->pos[i] = snap_to_grid(drag_pos[i], grid);
    selected->update();
    update_controls();
}

void MapEditor::on_key(int key, bool down)
{
    if (panel_takes_key(panel_list, key, down))
        return;
    // Held keys consume both press and release, so only presses of the other keys reach the
    // switch; plain C is held, so only Ctrl+C arrives here.
    if (hold_key(key, down) || !down)
        return;

    switch (key) {
    case GLFW_KEY_C: // with Ctrl held: the camera key's press is a copy
        // Only the pointer is kept; copying with nothing selected clears the mark.
        copied = selected;
        break;
    case GLFW_KEY_V:
        if (ctrl_down && copied != nullptr) {
            MapObject* copy = copied->clone();
            glm::vec3 focus = get_focus();
            for (int i = 0; i < 3; i++)
                copy->pos[i] = snap_to_grid(focus[i], grid);
            copy->update();
        }
        break;
    case GLFW_KEY_DELETE:
        if (selected != nullptr) {
            MapObject* item = selected;
            // The mark is cleared so that a later paste does not clone the deleted item.
            if (copied == item)
                copied = nullptr;
            selected = nullptr;
            // The drag is ended because the item it moved is about to be deleted.
            end_drag();
            delete item;
            update_controls();
        }
        break;
    default:
        break;
    }
}

bool MapEditor::hold_key(int key, bool down)
{
    switch (key) {
    case GLFW_KEY_W:
        forward_held = down;
        return true;
    case GLFW_KEY_S:
        back_held = down;
        return true;
    case GLFW_KEY_A:
        left_held = down;
        return true;
    case GLFW_KEY_D:
        right_held = down;
        return true;
    case GLFW_KEY_SPACE:
        up_held = down;
        return true;
    case GLFW_KEY_C:
        // A Ctrl+C press is passed on as a copy, while its release still clears down_held.
        if (down && ctrl_down)
            return false;
        down_held = down;
        return true;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
        // Both Ctrl keys share one flag, so releasing either one clears it.
        ctrl_down = down;
        return true;
    default:
        return CommonEditor::hold_key(key, down);
    }
}

void MapEditor::let_go()
{
    // update keeps moving the camera for as long as a flag stays set.
    forward_held = back_held = left_held = right_held = up_held = down_held = false;
    ctrl_down = false;
    end_drag();
    CommonEditor::let_go();
}

void MapEditor::on_text(const std::string& text)
{
    panel_list.on_text(text);
}

void MapEditor::on_new(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    // The selection goes first because reset removes the items it points to.
    editor->clear_selection();
    editor->map.reset(false);
}

void MapEditor::on_load(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    // One dialog serves loading, saving and adding props; the callback set last decides what its
    // answer does.
    editor->dialog.set_callback(on_load_now, editor);
    // The dialog opens centred in the window.
    editor->dialog.start("Load map name", editor->last_width / 2, editor->last_height / 2);
}

void MapEditor::on_save(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    editor->dialog.set_callback(on_save_now, editor);
    editor->dialog.start("Save map name", editor->last_width / 2, editor->last_height / 2);
}

void MapEditor::on_load_now(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    editor->clear_selection();
    // A typed name such as republic becomes data/maps/republic.json.
    editor->map.load("data/maps/" + editor->dialog.get() + ".json");
}

void MapEditor::on_save_now(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    // The file system's reason is printed by the save itself.
    bool ok = editor->map.save("data/maps/" + editor->dialog.get() + ".json");
    // draw shows this status line.
    editor->status = ok ? "Saved." : "Could not save.";
}

void MapEditor::on_add(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    // The menu opens at the mouse.
    editor->add_menu.set_pos(editor->mouse_x, editor->mouse_y);
    editor->add_menu.set_enabled(true);
    editor->add_menu.set_focus(true);
}

void MapEditor::on_close_add(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    editor->add_menu.set_enabled(false);
    editor->add_menu.set_focus(false);
}

void MapEditor::on_add_prop(ControlBase* control, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    // The menu is closed before the dialog asks for a model name.
    on_close_add(control, data);
    editor->dialog.set_callback(on_add_prop_now, editor);
    editor->dialog.start("Load model name", editor->last_width / 2, editor->last_height / 2);
}

void MapEditor::on_add_prop_now(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    // The new prop is placed at the focus with scale 1 and becomes the selection.
    editor->selected = editor->map.add_prop(editor->dialog.get(), editor->get_focus(), 1.0f);
    editor->update_controls();
}

void MapEditor::add_object(const std::string& type)
{
    // Closes the menu just as its own callback would.
    on_close_add(&add_menu, this);
    selected = map.add_object(type, get_focus(), 1.0f);
    update_controls();
}

void MapEditor::on_add_spawn(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->add_object("spawn");
}

void MapEditor::on_add_intel(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->add_object("intel");
}

void MapEditor::on_add_train(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->add_object("train");
}

void MapEditor::on_add_node(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->add_object("node");
}

void MapEditor::on_add_crate(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->add_object("crate");
}

// Typed positions are not snapped.
void MapEditor::set_position(int axis, RangeControl& box)
{
    if (selected == nullptr)
        return;
    selected->pos[axis] = box.get_float(0.0f);
    selected->update();
}

void MapEditor::on_pos_x(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    editor->set_position(0, editor->x_box);
}

void MapEditor::on_pos_y(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    editor->set_position(1, editor->y_box);
}

void MapEditor::on_pos_z(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    editor->set_position(2, editor->z_box);
}

// Stepping with the arrows runs through -1, 1, 2: 0 toggles between a team
// and none.
void MapEditor::on_team(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    MapObject* item = editor->selected;
    if (item == nullptr)
        return;
    // Typed 3 becomes 2 and -5 becomes -1; 0 gives team 1 when there was no team, and no team
    // otherwise.
    int n = editor->team_box.get_int(0);
    if (n > 2)
        n = 2;
    else if (n < 0)
        n = -1;
    else if (n == 0)
        n = item->team == 255 ? 1 : -1;
    editor->team_box.set(n);
    item->team = n < 0 ? 255 : uint8_t(n);
    item->update();
}

void MapEditor::on_scale(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    if (editor->selected == nullptr)
        return;
    RangeControl& box = editor->scale_box;
    // down_pressed chooses the direction: stepping down from 4 to 3 gives 2, and stepping up from
    // 4 to 5 gives 8, so scales are 0 or whole powers of two.
    int n = round_power_of_two(box.get_int(0), box.down_pressed);
    box.set(n);
    editor->selected->scale = float(n);
    editor->selected->update();
}

void MapEditor::on_grid(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    RangeControl& box = editor->grid_box;
    int typed = box.get_int(0);
    // Negative values become 0, and a grid of 0 turns snapping off.
    if (typed < 0)
        typed = 0;
    std::printf("Grid: %d\n", typed);
    int n = round_power_of_two(typed, box.down_pressed);
    box.set(n);
    editor->grid = float(n);
    // Stepping a position box with the arrows moves it by one grid cell.
    editor->x_box.set_step(editor->grid);
    editor->y_box.set_step(editor->grid);
    editor->z_box.set_step(editor->grid);
}

void MapEditor::on_id(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    if (editor->selected != nullptr)
        editor->selected->id = editor->id_box.text;
}

// Props and destructible models change kind with their health.
void MapEditor::on_health(ControlBase*, void* data)
{
    auto* editor = static_cast<MapEditor*>(data);
    MapObject* item = editor->selected;
    if (item == nullptr)
        return;
    int n = editor->health_box.get_int(0);
    if (n < 0)
        n = 0;
    editor->health_box.set(n);
    item->health = n;
    if (!item->type.empty() && item->type != "model")
        return;
    // Always moved, also within the list it is in: its place in the saved
    // file, and so the order in which a server creates it, follows the edit.
    item->type = n > 0 ? "model" : "";
    item->set_list(n > 0 ? &editor->map.objects : &editor->map.props);
}

void MapEditor::on_back(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->set_scene(main_menu_scene);
}

void MapEditor::on_voxel_button(ControlBase*, void* data)
{
    static_cast<MapEditor*>(data)->set_scene(voxel_editor_scene);
}
