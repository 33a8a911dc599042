// Map descriptions of the data generator, written in the game's map file format.
#pragma once

#include <string>
#include <vector>

namespace datagen {

struct MapItem
{
    float pos[3];
    std::string type; // objects only
    std::string model;
    int team = 255; // 255: none
    int health = 0;
    float scale = 0;
    std::string id;
    std::string icon;
};

struct MapPlan
{
    std::string file; // base name under data/maps/
    std::string name, music, skybox = "skybox", objective1, objective2, description;
    float timer = 600;
    std::vector<MapItem> objects, props;
};

std::vector<MapPlan> build_maps();
// Writes data/maps/<file>.json below the runtime directory.
bool write_map(const std::string& game, const MapPlan& map);

} // namespace datagen
