// Small on-disk fixture for the character and entity tests.
#include "characters_fixture.h"

#include <physfs.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace chars_test {

namespace {

void put_int(std::ofstream& out, int32_t v)
{
    uint32_t u = uint32_t(v);
    char bytes[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff)};
    out.write(bytes, 4);
}

struct Scratch
{
    std::string path;
    Scratch()
    {
        char name[] = "/tmp/bf-chars-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path = name;
        std::filesystem::create_directories(path + "/data/gfx");
        std::filesystem::create_directories(path + "/data/maps");
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        PHYSFS_mount(path.c_str(), nullptr, 1);
        PHYSFS_setWriteDir(path.c_str());

        write_model("floor", 20, 20, 1, -10, -10, -1);
        std::ofstream map(path + "/data/maps/flat.json");
        map << R"({"name": "Flat", "objects": [],
                   "props": [{"pos": [0, 0, 0], "model": "floor", "scale": 16}]})";
    }
    // The file system stays up until the process ends: shut down from this
    // static destructor, it made the exit-time leak check lose track of the
    // model cache's entries in the client build.
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void write_model(const std::string& name, int x, int y, int z, int ox, int oy, int oz)
    {
        std::ofstream out(path + "/data/gfx/" + name + ".vox", std::ios::binary);
        put_int(out, x);
        put_int(out, y);
        put_int(out, z);
        put_int(out, ox);
        put_int(out, oy);
        put_int(out, oz);
        out << std::string(size_t(x) * y * z, char(1));
        std::string palette(768, char(0));
        palette[3] = char(200); // entry 1: red
        out << palette;
        out.put(0); // no reference points
    }
};

Scratch& scratch()
{
    static Scratch instance;
    return instance;
}

} // namespace

void write_box_model(const std::string& name, int x, int y, int z, int ox, int oy, int oz)
{
    scratch().write_model(name, x, y, z, ox, oy, oz);
}

const std::string& scratch_dir()
{
    return scratch().path;
}

void run_ticks(World::World& world, int n)
{
    for (int i = 0; i < n; i++)
        world.update(1.0f / 60.0f);
}

std::string RecordingWorld::kinds() const
{
    std::string s;
    for (const EntityEvent& e : events)
        s += e.kind;
    return s;
}

void FlatWorldTest::SetUp()
{
    scratch_dir();
    world.set_map(FLAT_MAP);
    ASSERT_EQ(world.objects.size(), 1u) << "the floor prop did not load";
}

} // namespace chars_test
