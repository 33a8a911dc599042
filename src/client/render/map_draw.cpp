// Client drawing of maps: props, gameplay items with their labels, and icons.
#include "map.h"

#include <GL/gl.h>

#include "draw.h"
#include "files.h"
#include "fonts.h"
#include "image.h"
#include "voxel_mesh.h"
#include "world_mesh.h"

void (*map_prop_drawing)(const MapObject& item) = nullptr;

void draw_map_prop(const MapObject& item, float offset)
{
    set_prop_polygon_offset(offset);
    if (map_prop_drawing != nullptr)
        map_prop_drawing(item);
    glPushMatrix();
    glTranslatef(item.pos.x, item.pos.y, item.pos.z);
    glScalef(item.scale, item.scale, item.scale);
    item.voxel->get_model()->draw();
    glPopMatrix();
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void MapObject::draw()
{
    if (voxel != nullptr) {
        draw_map_prop(*this, drawn_polygon_offset(polygon_offset));
        return;
    }
    // An item whose model could not be loaded is not drawn at all.
    if (!model.empty())
        return;
    glPushMatrix();
    glm::vec3 min, max;
    get_box(min, max);
    draw_cube(min.x, min.y, min.z, max.x, max.y, max.z, 20, 20, 147, 255);
    glTranslatef((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, max.z + 2.0f);
    glColor4ub(255, 255, 255, 255);
    glScalef(0.75f, 0.75f, 0.75f);
    if (fixedsys_font != nullptr)
        fixedsys_font->draw_center(type, 0.0f, 0.0f);
    glPopMatrix();
}

// The icon name comes from the map file and becomes a plain file path.
Image* MapObject::get_icon()
{
    if (icon.empty() || !is_safe_name(icon))
        return nullptr;
    return load_image_center(icon, true);
}

std::vector<float> spread_item_offsets(const std::vector<MapObject*>& items)
{
    std::vector<PropPlace> places;
    places.reserve(items.size());
    for (const MapObject* item : items)
        places.push_back({item->voxel, item->pos, item->scale});
    return spread_prop_offsets(places);
}

// Props with a model get the offsets the game gives them; objects with one
// come after every prop, so they take steps apart from the props they touch
// without moving any prop's.
void Map::draw(bool with_objects)
{
    std::vector<MapObject*> items = props;
    if (with_objects)
        items.insert(items.end(), objects.begin(), objects.end());
    const std::vector<float> offsets = spread_item_offsets(items);
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i]->voxel != nullptr)
            draw_map_prop(*items[i], offsets[i]);
        else
            items[i]->draw();
    }
}
