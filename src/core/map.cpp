// Maps: the JSON map format, map items and the queries over them.
#include "map.h"

#include "datastream.h"
#include "files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace {

// rapidjson input over an open PhysFS file: the file's bytes, then a NUL at
// the end (so a NUL inside the file ends the document there). Reads are
// buffered; the bytes seen are the same as one read per byte.
class PhysfsReadStream
{
public:
    // Ch and the members below are what rapidjson's stream interface expects; the put side is only
    // there to satisfy it.
    typedef char Ch;

    // The first buffer is read here, so the file must already be open at the point where the JSON
    // starts.
    explicit PhysfsReadStream(PHYSFS_File* file) : file(file) { fill(); }

    // Once input runs out, or a read fails, Peek yields NUL, which rapidjson treats as the end of
    // the text.
    Ch Peek() const { return pos < length ? buffer[pos] : '\0'; }
    Ch Take()
    {
        Ch c = Peek();
        // The buffer is refilled as soon as its last byte is taken, which keeps Peek const; after
        // a short or failed read length stays 0 and every later call returns NUL.
        if (pos < length) {
            pos++;
            count++;
            if (pos == length)
                fill();
        }
        return c;
    }
    // Counts bytes consumed across all refills, so rapidjson's error offsets are positions in the
    // whole file.
    size_t Tell() const { return count; }

    // Write side, never used by the reader.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) { }
    void Flush() { }
    size_t PutEnd(Ch*) { return 0; }

private:
    void fill()
    {
        pos = 0;
        length = 0;
        // A read error (negative) and end of file (zero) both leave the buffer empty.
        PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer, sizeof(buffer));
        if (got > 0)
            length = size_t(got);
    }

    PHYSFS_File* file;
    char buffer[4096];
    size_t pos = 0, length = 0, count = 0;
};

typedef rapidjson::GenericValue<rapidjson::UTF8<>> JsonValue;

// Any JSON number as a double; def for anything else.
double get_double(const JsonValue& value, double def)
{
    return value.IsNumber() ? value.GetDouble() : def;
}

const JsonValue* find_member(const JsonValue& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    // FindMember searches in order, so with duplicate keys the first one in the file is used.
    auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// A JSON string up to its first NUL; empty for anything else.
std::string read_string(const JsonValue& object, const char* name)
{
    const JsonValue* value = find_member(object, name);
    if (value == nullptr || !value->IsString())
        return std::string();
    return std::string(value->GetString());
}

void read_vec3(const JsonValue* value, glm::vec3& out)
{
    // Zeroed first, so a missing member, a non-array or a short array leaves the rest at 0: [1, 2]
    // gives (1, 2, 0), and non-numeric entries read as 0.
    out = glm::vec3(0.0f);
    if (value == nullptr || !value->IsArray())
        return;
    for (rapidjson::SizeType i = 0; i < 3 && i < value->Size(); i++)
        out[int(i)] = float(get_double((*value)[i], 0.0));
}

void load_objects(Map& map, std::vector<MapObject*>* list, const JsonValue* array)
{
    if (array == nullptr || !array->IsArray())
        return;
    // Non-object elements are skipped. Each item joins list inside its constructor, before any of
    // its fields are filled.
    for (const JsonValue& element : array->GetArray()) {
        if (!element.IsObject())
            continue;
        MapObject* item = new MapObject(map, list);
        item->type = read_string(element, "type");
        read_vec3(find_member(element, "pos"), item->pos);
        const JsonValue* scale = find_member(element, "scale");
        // A scale that is present but not a number gives 0, the same as an absent one.
        item->scale = scale == nullptr ? 0.0f : float(get_double(*scale, 0.0));
        item->model = read_string(element, "model");
        const JsonValue* team = find_member(element, "team");
        // Only an integer team counts, and its low byte is kept: -1 becomes 255 (no team), 256
        // becomes 0, and 2.5 means no team.
        item->team = team != nullptr && team->IsInt() ? uint8_t(team->GetInt() & 0xFF) : 255;
        const JsonValue* health = find_member(element, "health");
        // A non-integer or absent health gives 0, which marks the item as not destructible.
        item->health = health != nullptr && health->IsInt() ? health->GetInt() : 0;
        item->id = read_string(element, "id");
        item->icon = read_string(element, "icon");
        // Builds the collision shape from the fields just read, loading the model for items that
        // name one.
        item->update();
    }
}

typedef rapidjson::PrettyWriter<rapidjson::StringBuffer> JsonWriter;

// Floats go out as "%g" of the value widened to double. NaN and infinities
// are not JSON and would make the whole file unreadable, so they are written
// as 0.
void write_float(JsonWriter& writer, float value)
{
    if (!std::isfinite(value))
        value = 0.0f;
    char text[32];
    // Six significant digits are kept, so 1234567.0 is written as 1.23457e+06 and reloads as
    // 1234570.
    int n = std::snprintf(text, sizeof(text), "%g", double(value));
    writer.RawValue(text, size_t(n), rapidjson::kNumberType);
}

void write_string(JsonWriter& writer, const std::string& text)
{
    // The explicit length writes strings containing NUL bytes in full, though read_string cuts
    // them at the first NUL on load.
    writer.String(text.c_str(), rapidjson::SizeType(text.size()));
}

void write_vec3(JsonWriter& writer, const glm::vec3& v)
{
    writer.StartArray();
    write_float(writer, v.x);
    write_float(writer, v.y);
    write_float(writer, v.z);
    writer.EndArray();
}

void save_objects(const char* key, std::vector<MapObject*>& list, JsonWriter& writer)
{
    // Every item gets pos; the other keys are written only when they differ from the defaults
    // load_objects assumes, so an omitted key reloads as the same default.
    writer.Key(key);
    writer.StartArray();
    for (MapObject* item : list) {
        writer.StartObject();
        writer.Key("pos");
        write_vec3(writer, item->pos);
        if (!item->type.empty()) {
            writer.Key("type");
            write_string(writer, item->type);
        }
        if (!item->model.empty()) {
            writer.Key("model");
            write_string(writer, item->model);
        }
        if (item->team != 255) {
            writer.Key("team");
            // Written as a signed byte: 0 to 127 stay as they are, 128 to 254 become negative (200
            // as -56), and the & 0xFF on load turns -56 back into 200.
            writer.Int(int(int8_t(item->team)));
        }
        if (item->health != 0) {
            writer.Key("health");
            writer.Int(item->health);
        }
        if (item->scale != 0.0f || std::isnan(item->scale)) {
            writer.Key("scale");
            write_float(writer, item->scale);
        }
        if (!item->id.empty()) {
            writer.Key("id");
            write_string(writer, item->id);
        }
        if (!item->icon.empty()) {
            writer.Key("icon");
            write_string(writer, item->icon);
        }
        writer.EndObject();
    }
    writer.EndArray();
}

void delete_items(std::vector<MapObject*>& list)
{
    // Works on a copy because each delete runs ~MapObject, which erases the item from list while
    // the loop would still be walking it.
    std::vector<MapObject*> items = list;
    for (MapObject* item : items)
        delete item;
    list.clear();
}

// Ray against one item's descriptor (boxes and placed models only).
bool trace_item(MapObject* item, RayCollision& ray, glm::vec3& hit, Face& face)
{
    // Only box and voxel shapes are traced; an item with no collision yet, or with any other kind
    // of shape, counts as a miss.
    Collision* collision = item->collision;
    if (collision == nullptr)
        return false;
    if (collision->type == AABB_COLLISION)
        return raytrace(&ray, static_cast<AABBCollision*>(collision), hit, face);
    if (collision->type == VOXEL_COLLISION)
        return raytrace(&ray, static_cast<VoxelCollision*>(collision), hit, face);
    return false;
}

bool boxes_touch(const AABBCollision& a, const AABBCollision& b)
{
    // The bounds are inclusive, so two boxes that only share a face, such as x in [0, 32] and [32,
    // 64], count as touching.
    for (int c = 0; c < 3; c++)
        if (!(a.min[c] <= b.max[c] && b.min[c] <= a.max[c]))
            return false;
    return true;
}

// Dispatches on both shape kinds. Pairs with no case, such as voxel against voxel or ray against
// ray, never touch. hit, face and t are scratch outputs that are thrown away.
bool shapes_touch(Collision* query, Collision* prop)
{
    glm::vec3 hit;
    Face face;
    float t;
    switch (query->type) {
    case AABB_COLLISION: {
        AABBCollision* box = static_cast<AABBCollision*>(query);
        if (prop->type == AABB_COLLISION)
            return boxes_touch(*box, *static_cast<AABBCollision*>(prop));
        if (prop->type == VOXEL_COLLISION)
            return intersects(box, static_cast<VoxelCollision*>(prop));
        if (prop->type == RAY_COLLISION) {
            RayCollision* ray = static_cast<RayCollision*>(prop);
            return test_ray_aabb(ray->origin, ray->direction, box->min, box->max, t);
        }
        return false;
    }
    case VOXEL_COLLISION: {
        VoxelCollision* model = static_cast<VoxelCollision*>(query);
        if (prop->type == AABB_COLLISION)
            return intersects(static_cast<AABBCollision*>(prop), model);
        if (prop->type == RAY_COLLISION)
            return raytrace(static_cast<RayCollision*>(prop), model, hit, face);
        return false;
    }
    case RAY_COLLISION: {
        RayCollision* ray = static_cast<RayCollision*>(query);
        if (prop->type == AABB_COLLISION) {
            AABBCollision* box = static_cast<AABBCollision*>(prop);
            return test_ray_aabb(ray->origin, ray->direction, box->min, box->max, t);
        }
        if (prop->type == VOXEL_COLLISION)
            return raytrace(ray, static_cast<VoxelCollision*>(prop), hit, face);
        return false;
    }
    }
    return false;
}

// Nearest hit over one list; best_distance carries over between lists and a
// later item wins only when strictly nearer.
void find_nearest(std::vector<MapObject*>& list, RayCollision& ray, MapObject*& best, float& best_distance,
    glm::vec3& best_hit, Face& best_face)
{
    for (MapObject* item : list) {
        glm::vec3 hit;
        Face face;
        if (!trace_item(item, ray, hit, face))
            continue;
        // Distance runs from the ray origin to the hit point: a hit at (3, 4, 0) seen from the
        // origin is 5 away.
        float d = glm::length(hit - ray.origin);
        // The null test lets the first hit win whatever best_distance holds, so callers may start
        // it at 0.
        if (best == nullptr || d < best_distance) {
            best = item;
            best_distance = d;
            best_hit = hit;
            best_face = face;
        }
    }
}

} // namespace

std::string get_path_basename(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot after the last slash is cut: "maps/a.b.json" gives "a.b", a name with no
    // dot is kept whole, and ".json" gives an empty string.
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base;
}

bool parse_json_file(PHYSFS_File* fp, rapidjson::Document& document)
{
    PhysfsReadStream stream(fp);
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    return !document.HasParseError();
}

// MapObject

MapObject::MapObject(Map& map, std::vector<MapObject*>* list)
    : scale(0.0f), pos(0.0f), team(255), health(0), voxel(nullptr), collision(nullptr), list(list), map(&map)
#ifdef BF_CLIENT
      ,
      polygon_offset(0.5f)
#endif
{
    // The item joins list at construction, so list must outlive it, and every new item is already
    // owned by its map.
    list->push_back(this);
}

MapObject::~MapObject()
{
    delete collision;
    list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

void MapObject::update()
{
    // The shape kind follows model. Without a model the item is a 32-unit box standing on pos;
    // with one it gets a voxel shape. A shape of the wrong kind is replaced, and one of the right
    // kind is reused and set again.
    CollisionType kind = model.empty() ? AABB_COLLISION : VOXEL_COLLISION;
    if (collision != nullptr && collision->type != kind) {
        delete collision;
        collision = nullptr;
    }
    if (collision == nullptr) {
        if (kind == AABB_COLLISION)
            collision = new AABBCollision();
        else
            collision = new VoxelCollision();
    }
    if (kind == AABB_COLLISION) {
        // Cleared so that a box item never keeps the model of an earlier update.
        voxel = nullptr;
        // pos (100, 50, 10) gives a box from (84, 34, 10) to (116, 66, 42).
        static_cast<AABBCollision*>(collision)->set(
            pos + glm::vec3(-16.0f, -16.0f, 0.0f), pos + glm::vec3(16.0f, 16.0f, 32.0f));
        return;
    }
    // The model is looked up again on every update, and the voxel shape is rebuilt from it
    // together with pos and scale.
    voxel = load_voxel(model);
    static_cast<VoxelCollision*>(collision)->set(voxel, pos, scale);
#ifdef BF_CLIENT
    // rand() is scaled by 2^-31, and the offset is 0.5 plus half of that, so each item drawn gets
    // its own value.
    float r = float(std::rand()) * (1.0f / 2147483648.0f);
    polygon_offset = 0.5f * r + 0.5f;
#endif
}

MapObject* MapObject::clone()
{
    // The copy joins the same list and takes type, scale, pos, team and model. health, id and icon
    // start at their defaults, and it has no collision until update() runs.
    MapObject* copy = new MapObject(*map, list);
    copy->type = type;
    copy->scale = scale;
    copy->pos = pos;
    copy->team = team;
    copy->model = model;
    return copy;
}

void MapObject::set_list(std::vector<MapObject*>* new_list)
{
    // The item leaves its old list before it is appended, so moving it within the same list puts
    // it last.
    list->erase(std::remove(list->begin(), list->end(), this), list->end());
    new_list->push_back(this);
    list = new_list;
}

size_t MapObject::get_index() const
{
    // A linear search; an item absent from its list would give list->size().
    return size_t(std::find(list->begin(), list->end(), this) - list->begin());
}

VoxelFile* MapObject::get_voxel()
{
    // An item without a model returns null without touching its shape. A model item with a null
    // voxel runs update(), which rebuilds its collision as well.
    if (model.empty())
        return nullptr;
    if (voxel == nullptr)
        update();
    return voxel;
}

// An item whose model is missing gets the 32-unit block of an item without one.
void MapObject::get_box(glm::vec3& min, glm::vec3& max)
{
    if (collision != nullptr && collision->type == VOXEL_COLLISION && voxel != nullptr) {
        static_cast<VoxelCollision*>(collision)->get_box(min, max);
        return;
    }
    if (collision != nullptr && collision->type == AABB_COLLISION) {
        static_cast<AABBCollision*>(collision)->get_box(min, max);
        return;
    }
    min = pos + glm::vec3(-16.0f, -16.0f, 0.0f);
    max = pos + glm::vec3(16.0f, 16.0f, 32.0f);
}

Collision* MapObject::get_collision()
{
    return collision;
}

// Map

// Play time of a map that sets none, in seconds.
const float DEFAULT_TIMER = 600.0f;

Map::Map() : timer(DEFAULT_TIMER)
{ }

void Map::clear()
{
    reset(true);
    // reset(true) only deletes the items; the strings are emptied here rather than set to reset's
    // defaults.
    for (std::string* text : {&name, &id, &music, &skybox, &description, &objective1, &objective2})
        text->clear();
    timer = DEFAULT_TIMER;
}

Map::Map(const std::string& path) : Map()
{
    // A failed load still leaves a usable empty map whose id comes from the path.
    load(path);
}

// The map deletes the items still in its lists: nothing uses them afterwards.
Map::~Map()
{
    delete_items(objects);
    delete_items(props);
}

void Map::initialize()
{ }

// With keep set only the items go. Otherwise name, id, music, skybox and timer get the values of a
// new map, while description and the objectives keep their text either way.
void Map::reset(bool keep)
{
    delete_items(objects);
    delete_items(props);
    if (keep)
        return;
    name = "Untitled map";
    id = "newmap";
    music = "Brackenfall";
    skybox = "skybox";
    timer = DEFAULT_TIMER;
}

bool Map::load(const std::string& path)
{
    // Items are deleted and id is set before any check, so a refused or unreadable path still
    // leaves an empty map named after the file. The other strings from an earlier load remain
    // until a parse succeeds.
    delete_items(objects);
    delete_items(props);
    id = get_path_basename(path);

    std::string shown = printable(path);
    // The path is checked before PhysFS sees it, and every message uses its printable form.
    if (!is_safe_name(path)) {
        std::printf("Refused unsafe map path: %s\n", shown.c_str());
        std::printf("Could not load map: %s\n", shown.c_str());
        std::fflush(stdout);
        return false;
    }
    PHYSFS_File* fp = PHYSFS_openRead(path.c_str());
    if (fp == nullptr) {
        print_filesystem_error(shown.c_str());
        std::printf("Could not load map: %s\n", shown.c_str());
        std::fflush(stdout);
        return false;
    }
    rapidjson::Document document;
    bool parsed = parse_json_file(fp, document);
    PHYSFS_close(fp);
    if (!parsed || !document.IsObject()) {
        std::printf("Error parsing map: %s\n", shown.c_str());
        std::fflush(stdout);
        return false;
    }

    name = read_string(document, "name");
    music = read_string(document, "music");
    skybox = read_string(document, "skybox");
    description = read_string(document, "description");
    objective1 = read_string(document, "objective1");
    objective2 = read_string(document, "objective2");
    // An empty or absent skybox falls back to "skybox"; the other strings may stay empty.
    if (skybox.empty())
        skybox = "skybox";
    const JsonValue* time = find_member(document, "timer");
    // A timer that is present but not a number also gives DEFAULT_TIMER; 300 sets 300 seconds.
    timer = float(time == nullptr ? DEFAULT_TIMER : get_double(*time, DEFAULT_TIMER));
    // Each list keeps the order of its array in the file.
    load_objects(*this, &objects, find_member(document, "objects"));
    load_objects(*this, &props, find_member(document, "props"));
    return true;
}

bool Map::save(const std::string& path)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    // The whole file is formatted in memory, with four-space indents, before the save file is
    // opened. id is not written, because load takes it from the file name.
    writer.SetIndent(' ', 4);
    writer.StartObject();
    writer.Key("name");
    write_string(writer, name);
    writer.Key("music");
    write_string(writer, music);
    writer.Key("skybox");
    write_string(writer, skybox);
    writer.Key("objective1");
    write_string(writer, objective1);
    writer.Key("objective2");
    write_string(writer, objective2);
    writer.Key("description");
    write_string(writer, description);
    writer.Key("timer");
    write_float(writer, timer);
    save_objects("objects", objects, writer);
    save_objects("props", props, writer);
    writer.EndObject();

    std::string shown = printable(path);
    PHYSFS_File* fp = open_save_file(path);
    bool ok = false;
    if (fp != nullptr) {
        PHYSFS_sint64 put = PHYSFS_writeBytes(fp, buffer.GetString(), buffer.GetSize());
        // A short or failed write counts as a failure, so finish_save_file deletes the temporary
        // file and any older map stays as it was.
        ok = finish_save_file(fp, path, put >= 0 && size_t(put) == buffer.GetSize());
    }
    if (!ok) {
        std::printf("Could not save map: %s\n", shown.c_str());
        std::fflush(stdout);
    }
    return ok;
}

// The trailing float is ignored. With no model set, update() gives the object the 32-unit box.
MapObject* Map::add_object(const std::string& type, const glm::vec3& pos, float)
{
    MapObject* item = new MapObject(*this, &objects);
    item->type = type;
    item->pos = pos;
    item->update();
    return item;
}

MapObject* Map::add_prop(const std::string& model, const glm::vec3& pos, float)
{
    MapObject* item = new MapObject(*this, &props);
    item->model = model;
    item->pos = pos;
    // New props start at 8 world units per voxel.
    item->scale = 8.0f;
    item->update();
    return item;
}

// Queries

MapObject* Map::test_collision(Collision* shape)
{
    // Returns the first touching prop in list order, not the nearest one; objects are never
    // tested.
    if (shape == nullptr)
        return nullptr;
    for (MapObject* item : props)
        if (item->collision != nullptr && shapes_touch(shape, item->collision))
            return item;
    return nullptr;
}

bool Map::test_line(const glm::vec3& from, const glm::vec3& to)
{
    glm::vec3 delta = to - from;
    float limit = glm::length(delta);
    // A zero, NaN or infinite length counts as unblocked.
    if (!(limit > 0.0f) || !std::isfinite(limit))
        return false;
    // The direction is normalised, so hit distances can be compared with limit directly.
    RayCollision ray(from, delta / limit);
    float nearest = limit;
    for (MapObject* item : props) {
        glm::vec3 hit;
        Face face;
        if (trace_item(item, ray, hit, face))
            nearest = std::min(nearest, glm::length(hit - from));
    }
    // Blocked only when a hit lies strictly before to: from (0, 0, 0) to (10, 0, 0), a hit at 10
    // leaves the line clear while one at 9.5 blocks it.
    return limit > nearest;
}

MapObject* Map::raytrace_prop(const glm::vec3& origin, const glm::vec3& direction, glm::vec3& hit, Face& face)
{
    RayCollision ray(origin, direction);
    MapObject* best = nullptr;
    float best_distance = 0.0f;
    glm::vec3 best_hit;
    Face best_face = FACE_X0;
    find_nearest(props, ray, best, best_distance, best_hit, best_face);
    // On a miss, hit and face are left as the caller passed them.
    if (best != nullptr) {
        hit = best_hit;
        face = best_face;
    }
    return best;
}

MapObject* Map::raytrace_prop(const glm::vec3& origin, const glm::vec3& direction, glm::vec3& hit)
{
    Face face;
    return raytrace_prop(origin, direction, hit, face);
}

MapObject* Map::get_closest(const glm::vec3& origin, const glm::vec3& direction)
{
    RayCollision ray(origin, direction);
    MapObject* best = nullptr;
    float best_distance = 0.0f;
    glm::vec3 hit;
    Face face;
    // Both passes share best_distance, so an object replaces the prop found first only when it is
    // strictly nearer.
    find_nearest(props, ray, best, best_distance, hit, face);
    find_nearest(objects, ray, best, best_distance, hit, face);
    return best;
}
