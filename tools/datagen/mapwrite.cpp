// Writes generated maps through the game's own map code (Map::save), in the editor's layout.
#include "datagen.h"
#include "maps.h"

#include "map.h"

namespace datagen {

static void fill(Map& map, std::vector<MapObject*>* list, const std::vector<MapItem>& items)
{
    for (const MapItem& it : items) {
        MapObject* o = new MapObject(map, list); // appends itself; the map owns it
        o->pos = glm::vec3(it.pos[0], it.pos[1], it.pos[2]);
        o->type = it.type;
        o->model = it.model;
        o->team = (uint8_t)it.team;
        o->health = it.health;
        o->scale = it.scale;
        o->id = it.id;
        o->icon = it.icon;
        o->update();
    }
}

bool write_map(const std::string& /*game*/, const MapPlan& plan)
{
    Map map;
    map.reset(false);
    map.name = plan.name;
    map.music = plan.music;
    map.skybox = plan.skybox;
    map.objective1 = plan.objective1;
    map.objective2 = plan.objective2;
    map.description = plan.description;
    map.timer = plan.timer;
    fill(map, &map.objects, plan.objects);
    fill(map, &map.props, plan.props);
    return map.save("data/maps/" + plan.file + ".json");
}

} // namespace datagen
