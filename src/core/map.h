// Maps: the JSON map format, map items and the queries over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <rapidjson/fwd.h>

#include "collision.h"
#include "voxel.h"

class Map;
#ifdef BF_CLIENT
class Image;
#endif

// One map item: a gameplay object (`type` set) or a prop (scenery model).
// Owned by its map; it lives in exactly one of the map's two lists.
class MapObject
{
public:
    std::string type;
    std::string model;
    float scale;    // world units per voxel
    glm::vec3 pos;  // model origin, or bottom centre of the box without a model
    uint8_t team;   // 255: none
    int32_t health; // 0: not destructible
    std::string id;
    std::string icon;
    VoxelFile* voxel;     // shared from the model cache, never freed here
    Collision* collision; // owned; made by update()
    std::vector<MapObject*>* list;
    Map* map;
#ifdef BF_CLIENT
    float polygon_offset; // depth offset in [0.5, 1) against coincident faces
#endif

    MapObject(Map& map, std::vector<MapObject*>* list);
    ~MapObject();
    MapObject(const MapObject&) = delete;
    MapObject& operator=(const MapObject&) = delete;

    void update();
    MapObject* clone();
    void set_list(std::vector<MapObject*>* list);
    size_t get_index() const;
    VoxelFile* get_voxel();
    void get_box(glm::vec3& min, glm::vec3& max);
    Collision* get_collision();
#ifdef BF_CLIENT
    void draw();
    Image* get_icon();
#endif
};

// A playing field: descriptive strings, the play time and two item lists.
// The map owns its items; load and reset delete them.
class Map
{
public:
    std::string name;
    std::string id; // base name of the file last loaded; never written
    std::string music;
    std::string skybox;
    std::string description;
    std::string objective1;
    std::string objective2;
    std::vector<MapObject*> objects;
    std::vector<MapObject*> props;
    float timer; // play time in seconds

    Map();
    explicit Map(const std::string& path);
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    void initialize();
    void reset(bool keep);
    // Back to a map as constructed: no items, no strings, the default play time.
    void clear();
    // False when the file cannot be read or parsed (the lists are then empty).
    bool load(const std::string& path);
    // False (with a message) when the file cannot be written; an older file
    // of that name is then left as it was.
    bool save(const std::string& path);
    MapObject* add_object(const std::string& type, const glm::vec3& pos, float unused);
    MapObject* add_prop(const std::string& model, const glm::vec3& pos, float unused);
#ifdef BF_CLIENT
    void draw(bool with_objects);
#endif

    // Queries over the items, in list order (props only unless stated).
    MapObject* test_collision(Collision* shape);
    bool test_line(const glm::vec3& from, const glm::vec3& to);
    MapObject* raytrace_prop(const glm::vec3& origin, const glm::vec3& direction, glm::vec3& hit, Face& face);
    MapObject* raytrace_prop(const glm::vec3& origin, const glm::vec3& direction, glm::vec3& hit);
    // Nearest prop or object (props first on equal distance).
    MapObject* get_closest(const glm::vec3& origin, const glm::vec3& direction);
};

// "data/maps/republic.json" -> "republic".
std::string get_path_basename(const std::string& path);

// Parses an open file as one JSON document, iteratively (deep nesting cannot
// exhaust the stack). A NUL byte ends the document. False on a parse error.
bool parse_json_file(PHYSFS_File* fp, rapidjson::Document& document);
