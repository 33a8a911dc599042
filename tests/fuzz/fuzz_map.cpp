// Fuzz target: a map JSON file through Map::load, its items queried as the game queries them, then saved and loaded again.
#include <cstdint>

#include "fuzz_vfs.h"
#include "map.h"
#include "voxel.h"

namespace {

// One model file a map may name ("box"), so that items with models get shapes.
void make_model()
{
    static bool made = false;
    if (made)
        return;
    VoxelFile box(2, 2, 2);
    box.set(0, 0, 0, 1);
    box.set(1, 1, 1, 2);
    FUZZ_CHECK(box.save("data/gfx/box.vox"));
    made = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = mount_scratch();
    make_model();
    if (!write_bytes(root + "/data/maps/fuzz.json", data, size))
        return 0;

    Map map;
    if (!map.load("data/maps/fuzz.json")) {
        FUZZ_CHECK(map.objects.empty() && map.props.empty());
        return 0;
    }
    FUZZ_CHECK(map.id == "fuzz");

    // The queries the server and the editors run over the items.
    const glm::vec3 origin(0.0f, 0.0f, 100.0f), down(0.0f, 0.0f, -1.0f);
    glm::vec3 hit;
    map.raytrace_prop(origin, down, hit);
    map.get_closest(origin, glm::vec3(0.6f, 0.0f, -0.8f));
    map.test_line(glm::vec3(-50.0f), glm::vec3(50.0f));
    for (std::vector<MapObject*>* list : {&map.objects, &map.props}) {
        for (MapObject* item : *list) {
            FUZZ_CHECK(item->list == list && item->map == &map);
            glm::vec3 min, max;
            item->get_box(min, max);
            item->get_voxel();
            item->get_collision();
        }
    }

    // A map the game could load must save, and the saved file load back
    // with the same items.
    FUZZ_CHECK(map.save("data/maps/copy.json"));
    Map copy;
    FUZZ_CHECK(copy.load("data/maps/copy.json"));
    FUZZ_CHECK(copy.objects.size() == map.objects.size());
    FUZZ_CHECK(copy.props.size() == map.props.size());
    FUZZ_CHECK(copy.name == map.name && copy.description == map.description);
    for (size_t i = 0; i < map.objects.size(); i++) {
        FUZZ_CHECK(copy.objects[i]->type == map.objects[i]->type);
        FUZZ_CHECK(copy.objects[i]->team == map.objects[i]->team);
    }
    return 0;
}
