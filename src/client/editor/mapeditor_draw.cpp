// Map editor: drawing the map, the focus point, the selection with its axis
// handles, the side panel and the status line.
#include "mapeditor.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>

#include "draw.h"
#include "fonts.h"
#include "world_mesh.h"

namespace {

void line(const glm::vec3& a, const glm::vec3& b)
{
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
}

// The twelve edges of a box.
void draw_box_lines(const glm::vec3& lo, const glm::vec3& hi)
{
    glBegin(GL_LINES);
    for (int i = 0; i < 4; i++) {
        bool a = (i & 1) != 0, b = (i & 2) != 0;
        line(glm::vec3(a ? hi.x : lo.x, b ? hi.y : lo.y, lo.z),
            glm::vec3(a ? hi.x : lo.x, b ? hi.y : lo.y, hi.z));
        line(glm::vec3(a ? hi.x : lo.x, lo.y, b ? hi.z : lo.z),
            glm::vec3(a ? hi.x : lo.x, hi.y, b ? hi.z : lo.z));
        line(glm::vec3(lo.x, a ? hi.y : lo.y, b ? hi.z : lo.z),
            glm::vec3(hi.x, a ? hi.y : lo.y, b ? hi.z : lo.z));
    }
    glEnd();
}

} // namespace

void MapEditor::draw()
{
    begin_3d_view();

    // The map as it draws itself (props, then objects with their boxes and
    // labels), but an item out of reach as its placeholder block where it
    // can be reached: a model of a huge grid would otherwise cover the view.
    // Props get the polygon offsets the game gives them; objects come after
    // them, so they take steps apart from the props they touch without
    // moving any prop's.
    std::vector<MapObject*> items = map.props;
    items.insert(items.end(), map.objects.begin(), map.objects.end());
    const std::vector<float> offsets = spread_item_offsets(items);
    for (size_t i = 0; i < items.size(); i++) {
        MapObject* item = items[i];
        if (!is_placeholder(item)) {
            if (item->voxel != nullptr)
                draw_map_prop(*item, offsets[i]);
            else
                item->draw();
            continue;
        }
        glm::vec3 lo, hi;
        get_placeholder_box(item, lo, hi);
        draw_cube(lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, 180, 40, 160, 255);
    }
    glm::vec3 focus = get_focus();
    draw_cube(focus.x, focus.y, focus.z, 5.0f, 200, 20, 20, 255);

    glDisable(GL_LIGHTING);
    if (selected != nullptr) {
        glm::vec3 lo, hi;
        get_item_box(selected, lo, hi);
        glColor4ub(255, 255, 255, 255);
        glLineWidth(1.0f);
        draw_box_lines(lo, hi);
        // The handles lie in front of everything.
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glm::vec3 b;
        float length, width;
        get_handles(b, length, width);
        glm::vec3 x_end = b + glm::vec3(length, width, width);
        glm::vec3 yb = b + glm::vec3(0.01f), y_end = b + glm::vec3(width, length, width);
        glm::vec3 zb = b + glm::vec3(0.02f), z_end = b + glm::vec3(width, width, length);
        if (drag_x)
            draw_cube(b.x, b.y, b.z, x_end.x, x_end.y, x_end.z, 173, 0, 37, 255);
        else
            draw_cube(b.x, b.y, b.z, x_end.x, x_end.y, x_end.z, 248, 0, 53, 255);
        if (drag_y)
            draw_cube(yb.x, yb.y, yb.z, y_end.x, y_end.y, y_end.z, 21, 81, 178, 255);
        else
            draw_cube(yb.x, yb.y, yb.z, y_end.x, y_end.y, y_end.z, 30, 117, 255, 255);
        if (drag_z)
            draw_cube(zb.x, zb.y, zb.z, z_end.x, z_end.y, z_end.z, 107, 140, 1, 255);
        else
            draw_cube(zb.x, zb.y, zb.z, z_end.x, z_end.y, z_end.z, 154, 200, 2, 255);
    }

    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(gui_projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushMatrix();
    glTranslatef(float(panel_list.offset_x), float(panel_list.offset_y), 0.0f);
    draw_rect(844, 10, 1014, 758, 140, 140, 140, 255);
    glPopMatrix();
    panel_list.draw();
    nav_list.draw();

    glColor4ub(255, 255, 255, 255);
    fixedsys_font->draw(status, 20.0f, 20.0f);
}
