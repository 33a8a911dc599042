// Voxel editor: the mouse target, cell edits, the palette and picker, sizes,
// reference points and animation frames.
#include "voxeditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "collision.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "voxel_palette.h"

namespace {

// Typed offsets keep every cell edge of the largest grid the editor makes
// within 2^24 of the origin, where a float (the mesh's vertices, the box,
// the mouse ray) still holds every integer exactly.
const int OFFSET_LIMIT = (1 << 24) - VOXEL_MAX_SIZE;

// The interval of ray parameters in which o + d t lies between lo and hi on
// one axis; false when it never does.
bool slab(float o, float d, float lo, float hi, float& t0, float& t1)
{
    // With no motion along this axis the ray is inside the slab for every t or for none, so the
    // answer rests only on where the origin lies.
    if (d == 0.0f) {
        t0 = -INFINITY;
        t1 = INFINITY;
        return lo < o && o < hi;
    }
    // The parameters where the ray crosses each bound; for a negative d they come out reversed,
    // e.g. o = 0, d = -2, lo = -4, hi = 2 gives t0 = 2, t1 = -1, and the swap turns that into [-1,
    // 2].
    t0 = (lo - o) / d;
    t1 = (hi - o) / d;
    if (t0 > t1)
        std::swap(t0, t1);
    return true;
}

} // namespace

// The last four characters of the name are read as the frame number and the stem is kept, so
// "walk0003" with step 1 gives next "walk0004" and frame 4; a result below zero gives false, and
// next and frame are written only on success.
bool animation_frame_name(const std::string& name, int step, std::string& next, int& frame)
{
    if (name.size() < 4)
        return false;
    std::string stem = name.substr(0, name.size() - 4);
    std::istringstream digits(name.substr(name.size() - 4));
    int value = 0;
    if (!(digits >> value) || value == -1)
        return false;
    // Four characters give at most 9999, so the sum cannot overflow.
    int f = value + step;
    if (f < 0)
        return false;
    char number[16];
    // The %04d format pads to four digits, so the new name has the same length as the old one up
    // to frame 9999.
    std::snprintf(number, sizeof number, "%04d", f);
    next = stem + number;
    frame = f;
    return true;
}

// Subtracts the grid's offset on each axis and checks the point against the size, writing x, y and
// z only when all three axes land in the grid.
bool VoxelEditor::get_cell(const glm::vec3& p, int& x, int& y, int& z) const
{
    const int sizes[3] = {file->x_size, file->y_size, file->z_size};
    const int offsets[3] = {file->x_offset, file->y_offset, file->z_offset};
    int cell[3];
    for (int c = 0; c < 3; c++) {
        float local = p[c] - float(offsets[c]);
        // Truncation toward zero: anything above -1 and below the size is in.
        if (!(local > -1.0f && local < float(sizes[c])))
            return false;
        cell[c] = int(local);
        if (cell[c] < 0 || cell[c] >= sizes[c])
            return false;
    }
    x = cell[0];
    y = cell[1];
    z = cell[2];
    return true;
}

// Finds the cell under the mouse and the point where a new block would go, either in front of the
// face that was hit or just above the floor.
void VoxelEditor::update_hit()
{
    glm::vec3 origin, direction;
    get_mouse_ray(origin, direction);

    RayCollision ray(origin, direction);
    glm::vec3 hit;
    Face face;
    if (raytrace(&ray, collision, hit, face)) {
        hit_voxel = hit;
        float t = 0.0f;
        // t is where the ray enters the unit box of the hit cell, and stepping 0.01 back from it
        // puts place_point in the empty cell in front of that face, which the block tool fills.
        if (!test_ray_aabb(origin, direction, hit_voxel, hit_voxel + glm::vec3(1.0f), t))
            t = 0.0f;
        place_point = origin + direction * (std::max(t, 0.0f) - 0.01f);
        has_target = true;
        target_is_cell = true;
        return;
    }

    // The floor: the plane of the box's bottom, within the box's x and y.
    target_is_cell = false;
    has_target = false;
    if (direction.z == 0.0f)
        return;
    // tz is the ray parameter where the ray meets the plane z = min.z; a negative value means that
    // plane is behind the eye.
    float tz = (file->min.z - origin.z) / direction.z;
    float tx0, tx1, ty0, ty1;
    if (!std::isfinite(tz) || tz < 0.0f)
        return;
    if (!slab(origin.x, direction.x, file->min.x, file->max.x, tx0, tx1)
        || !slab(origin.y, direction.y, file->min.y, file->max.y, ty0, ty1))
        return;
    // The floor hit counts only when tz falls inside both the x and y intervals, meaning the point
    // lies over the box's footprint.
    if (tz < tx0 || tz > tx1 || tz < ty0 || tz > ty1)
        return;
    place_point = origin + direction * (tz - 0.01f);
    has_target = true;
}

// The block tool fills the cell at place_point, and the pencil recolours the hit cell with the
// current entry.
void VoxelEditor::add_voxel()
{
    if (has_target) {
        int x, y, z;
        bool changed = false;
        if (tool == &block_button && get_cell(place_point, x, y, z)) {
            file->set(x, y, z, static_cast<unsigned char>(palette_index));
            changed = true;
        } else if (tool == &pencil_button && target_is_cell && get_cell(hit_voxel, x, y, z)) {
            file->set(x, y, z, static_cast<unsigned char>(palette_index));
            changed = true;
        }
        if (changed) {
            // mark_cell grows the coarse levels' dirty box before the mesh is rebuilt, so the
            // levels redraw the changed cell.
            mark_cell(x, y, z);
            file->update_model();
        }
    }
    // Runs after every edit so the target follows the changed model.
    update_hit();
}

void VoxelEditor::delete_voxel()
{
    if (!has_target || !target_is_cell)
        return;
    // With the pencil the delete action picks a colour instead of clearing a cell.
    if (tool == &pencil_button) {
        pick_color();
        return;
    }
    int x, y, z;
    if (get_cell(hit_voxel, x, y, z)) {
        file->set(x, y, z, VOXEL_EMPTY);
        mark_cell(x, y, z);
        file->update_model();
    }
    update_hit();
}

void VoxelEditor::pick_color()
{
    if (!has_target || !target_is_cell)
        return;
    int x, y, z;
    if (!get_cell(hit_voxel, x, y, z))
        return;
    unsigned char v = file->get(x, y, z);
    // An empty cell has no colour, so the current entry stays as it is.
    if (v == VOXEL_EMPTY)
        return;
    palette_index = v;
    show_entry();
}

// The colour boxes and the picker follow the current entry.
void VoxelEditor::show_entry()
{
    const RGBColor& c = file->palette[palette_index];
    red_box.set(int(c.r));
    green_box.set(int(c.g));
    blue_box.set(int(c.b));
    // The picker is set from the entry's bytes scaled into 0..1.
    rgb_to_hsv(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, hue, saturation, value);
}

void VoxelEditor::select_entry(int index)
{
    palette_index = index;
    show_entry();
}

// The current entry from the picker; the boxes show the result and the
// picker keeps its own values (a grey keeps its hue).
void VoxelEditor::set_entry_from_hsv()
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
    hsv_to_rgb(hue, saturation, value, r, g, b);
    RGBColor& c = file->palette[palette_index];
    // Each channel is truncated, so 1.0 gives 255 and 0.5 gives 127.
    c = RGBColor(int(r * 255.0f), int(g * 255.0f), int(b * 255.0f));
    red_box.set(int(c.r));
    green_box.set(int(c.g));
    blue_box.set(int(c.b));
    file->update_model();
}

void VoxelEditor::set_palette_rgb()
{
    set_entry_from_hsv();
}

void VoxelEditor::update_palette(int x, int y)
{
    // The square sets saturation from x and value from y, and the strip below it sets hue; for
    // example x = 929 gives saturation 0.5, or a hue of 180. Clicks outside both leave the entry
    // unchanged.
    if (849 < x && x <= 1008 && 190 < y && y <= 349) {
        saturation = float(x - 849) / 160.0f;
        value = float(y - 190) / 160.0f;
    } else if (849 < x && x <= 1008 && 355 < y && y <= 364) {
        hue = float(x - 849) / 160.0f * 360.0f;
    } else {
        return;
    }
    set_entry_from_hsv();
}

void VoxelEditor::update_controls()
{
    x_size_box.set(int(file->x_size));
    y_size_box.set(int(file->y_size));
    z_size_box.set(int(file->z_size));
    x_offset_box.set(int(file->x_offset));
    y_offset_box.set(int(file->y_offset));
    z_offset_box.set(int(file->z_offset));
}

void VoxelEditor::update_ref_controls()
{
    bool any = !ref_list.items.empty();
    ref_list.set_enabled(any);
    ref_x_box.set_enabled(any);
    ref_y_box.set_enabled(any);
    ref_z_box.set_enabled(any);
    // The index is checked against both the list and the points, so a selection past the end of
    // either leaves the boxes as they are.
    if (!any || ref_list.index < 0 || size_t(ref_list.index) >= file->points.size())
        return;
    const ReferencePoint& point = file->points[size_t(ref_list.index)];
    ref_x_box.set(int(point.x));
    ref_y_box.set(int(point.y));
    ref_z_box.set(int(point.z));
}

void VoxelEditor::new_model()
{
    name.clear();
    // A 16-cell cube; the offset of -8, -8, 0 centres it on the origin in x and y and puts its
    // floor at z = 0.
    file->reset(16, 16, 16);
    file->set_offset(-8, -8, 0);
    for (int i = 0; i < 255; i++)
        file->palette[i] = STANDARD_PALETTE[i];
    // Items are removed from the back until the list is empty.
    while (!ref_list.items.empty())
        ref_list.remove_item(&ref_list.items.back());
    update_ref_controls();
    update_controls();
    // The grid is new, so every coarse level is marked for a rebuild.
    mark_model();
    file->update_model();
    update_hit();
}

void VoxelEditor::change_size(int axis, RangeControl& box)
{
    int sizes[3] = {file->x_size, file->y_size, file->z_size};
    // The box's value, with the current size as the default; zero or less becomes one cell.
    int n = box.get_int(sizes[axis]);
    if (n <= 0)
        n = 1;
    box.set(n);
    int origin[3] = {0, 0, 0};
    // With Shift the high end stays: the window starts below the old grid.
    if (shift_down)
        origin[axis] = sizes[axis] - n;
    sizes[axis] = n;
    // An axis already longer than the editor makes may stay or shrink, so a
    // long model can be cut down; the floor stays one the editor shows.
    if (!file->can_resize_to(sizes[0], sizes[1], sizes[2])
        || !is_editable_voxel_size(sizes[0], sizes[1], sizes[2])
        || !file->resize(origin[0], origin[1], origin[2], sizes[0], sizes[1], sizes[2]))
        status = "Size refused: the model would be too large.";
    else {
        mark_model();
        file->update_model();
    }
    // On a refusal this resets the boxes to the sizes the file still has.
    update_controls();
    update_hit();
}

void VoxelEditor::change_offset(int axis, RangeControl& box)
{
    int offsets[3] = {file->x_offset, file->y_offset, file->z_offset};
    // Clamped to plus or minus OFFSET_LIMIT; the coarse levels are not marked because draw_model
    // places them with the offset at draw time.
    int n = std::min(OFFSET_LIMIT, std::max(-OFFSET_LIMIT, box.get_int(offsets[axis])));
    box.set(n);
    offsets[axis] = n;
    file->set_offset(offsets[0], offsets[1], offsets[2]);
    update_hit();
}

void VoxelEditor::change_color(int component, RangeControl& box)
{
    int v = box.get_int(0);
    RGBColor& c = file->palette[palette_index];
    if (v != -1) {
        // Values outside 0..255 are clamped, so 300 is stored as 255.
        unsigned char clamped = static_cast<unsigned char>(std::min(255, std::max(0, v)));
        if (component == 0)
            c.r = clamped;
        else if (component == 1)
            c.g = clamped;
        else
            c.b = clamped;
        file->update_model();
    }
    // Refreshes the boxes from the stored entry, so a clamped value shows as stored.
    show_entry();
}

void VoxelEditor::change_ref(int axis, RangeControl& box)
{
    // The selected list index is the index into the points, so it must be valid for both.
    if (ref_list.items.empty() || ref_list.index < 0 || size_t(ref_list.index) >= file->points.size())
        return;
    ReferencePoint& point = file->points[size_t(ref_list.index)];
    int v = box.get_int(0);
    if (axis == 0)
        point.x = v;
    else if (axis == 1)
        point.y = v;
    else
        point.z = v;
}

// Swaps the clipboard entry and the current entry in every cell (3 ↔ 7 turns each 3 into 7 and
// each 7 into 3), while the palette's colours stay where they are; a negative clipboard index
// means nothing has been copied.
void VoxelEditor::swap_entries()
{
    if (entry_clipboard_index < 0)
        return;
    unsigned char a = static_cast<unsigned char>(entry_clipboard_index);
    unsigned char b = static_cast<unsigned char>(palette_index);
    size_t count = file->get_cell_count();
    for (size_t i = 0; i < count; i++) {
        if (file->data[i] == a)
            file->data[i] = b;
        else if (file->data[i] == b)
            file->data[i] = a;
    }
    mark_model();
    file->update_model();
    status = "Palette swapped.";
}

void VoxelEditor::scale_model(float factor)
{
    // Halving only shrinks; doubling cannot lengthen an axis past the edit
    // limit, so the floor stays within what the editor shows.
    if (!file->scale(factor, factor, factor))
        status = "Scale refused: the model would be too large.";
    else {
        mark_model();
        file->update_model();
    }
    update_controls();
    update_hit();
}

void VoxelEditor::set_animation_frame(int step)
{
    std::string next;
    int frame = 0;
    if (!animation_frame_name(name, step, next, frame))
        return;
    // The status changes only when the next frame's file loads.
    if (load(next))
        status = "Moved to animation frame " + std::to_string(frame) + ".";
}

// Each of these callbacks receives the editor through data and passes on its axis or channel index
// together with the box it belongs to.
void VoxelEditor::on_x_size(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_size(0, editor->x_size_box);
}

void VoxelEditor::on_y_size(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_size(1, editor->y_size_box);
}

void VoxelEditor::on_z_size(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_size(2, editor->z_size_box);
}

void VoxelEditor::on_x_off(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_offset(0, editor->x_offset_box);
}

void VoxelEditor::on_y_off(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_offset(1, editor->y_offset_box);
}

void VoxelEditor::on_z_off(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_offset(2, editor->z_offset_box);
}

void VoxelEditor::on_r_color(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_color(0, editor->red_box);
}

void VoxelEditor::on_g_color(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_color(1, editor->green_box);
}

void VoxelEditor::on_b_color(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_color(2, editor->blue_box);
}

void VoxelEditor::on_ref_x(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_ref(0, editor->ref_x_box);
}

void VoxelEditor::on_ref_y(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_ref(1, editor->ref_y_box);
}

void VoxelEditor::on_ref_z(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    editor->change_ref(2, editor->ref_z_box);
}

void VoxelEditor::on_ref_list(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    ListControl& list = editor->ref_list;
    // An arrow key only moves the selection, so the boxes show the new point; any other change
    // edits the text, which becomes the selected point's name.
    if (list.by_arrow) {
        editor->update_ref_controls();
        return;
    }
    if (list.items.empty() || list.index < 0 || size_t(list.index) >= editor->file->points.size())
        return;
    editor->file->points[size_t(list.index)].name = list.text;
}

void VoxelEditor::on_new_ref(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    // A name is made from the item count, so with two items the new point is "ref3" at index 2;
    // the point and the item are added together so the list and the points keep the same order.
    int k = static_cast<int>(editor->ref_list.items.size());
    std::string point_name = "ref" + std::to_string(k + 1);
    editor->file->add_point(point_name, 0, 0, 0);
    editor->ref_list.add_item(point_name, nullptr);
    editor->ref_list.set_index(k);
    editor->update_ref_controls();
}

void VoxelEditor::on_del_ref(ControlBase*, void* data)
{
    auto* editor = static_cast<VoxelEditor*>(data);
    ListControl& list = editor->ref_list;
    if (editor->file->points.empty() || list.items.empty())
        return;
    // The point and the list item go together, which keeps the two aligned by index.
    editor->file->remove_point(list.index);
    list.remove_item(list.get_item());
    editor->update_ref_controls();
}
