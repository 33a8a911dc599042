// Tests of the generated game data: inventory, loading with the game's loaders, decoding,
// playability of the maps and determinism of the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <physfs.h>
#include <vorbis/vorbisfile.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "map.h"
#include "voxel.h"

namespace {

const std::string DATA = std::string(BF_GAME_DIR) + "/data/";

std::vector<std::string> walk_frames(const std::string& base)
{
    std::vector<std::string> names;
    char buf[64];
    for (int i = 0; i < 8; i++) {
        std::snprintf(buf, sizeof buf, "%s%04d", base.c_str(), i);
        names.push_back(buf);
    }
    return names;
}

const std::vector<std::string> TOOLS = {"pickaxe", "block", "gun", "lazergun", "rpg", "selfkill"};
const std::vector<std::string> CATALOGUE_MODELS
    = {"table", "palette", "bullet", "intel", "crate", "intel1", "intel2", "base1", "base2", "base3", "gun",
        "lazergun", "lazertracer", "block", "rpg", "pickaxe", "rocket", "selfkill", "train", "building1"};
const std::vector<std::string> IMAGES = {"skybox", "tile", "iconbox", "pencil_tool", "block_tool", "shadow",
    "crosshair", "build_crosshair", "intel", "transmitter", "cursor", "splash", "grass"};
// The client's fixed sounds, then the ones the bundled server script plays.
const std::vector<std::string> SOUNDS = {"select", "heal", "build", "blockdestroy", "hit2", "hit", "blockhit",
    "jump", "land", "walk1", "walk2", "pickaxe", "shoot1", "shoot2", "shoot3", "rocket", "crash", "die",
    "train", "hello", "it is only a game", "pickup", "capture", "drop", "return", "start", "roundend"};
const std::vector<std::string> LOOPING_SOUNDS = {"rocket", "train"};
const std::vector<std::string> MAPS = {"republic", "riverside", "testmap"};

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// The game data through the virtual file system, mounted as the server does.
class DataTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(BF_GAME_DIR, nullptr, 1), 0);
    }
    static void TearDownTestSuite() { PHYSFS_deinit(); }

    static VoxelFile* model(const std::string& name)
    {
        VoxelFile* m = load_voxel(name);
        EXPECT_NE(m, nullptr) << name;
        return m;
    }
};

int solid_cells(VoxelFile* m)
{
    int n = 0;
    for (size_t i = 0; i < m->get_cell_count(); i++)
        n += m->data[i] != VOXEL_EMPTY;
    return n;
}

TEST_F(DataTest, EveryCatalogueModelLoadsWithCells)
{
    std::vector<std::string> names = CATALOGUE_MODELS;
    for (const char* base : {"characterwalk", "character2walk"})
        for (const std::string& f : walk_frames(base))
            names.push_back(f);
    for (const std::string& name : names) {
        VoxelFile* m = model(name);
        if (!m)
            continue;
        EXPECT_GT(solid_cells(m), 0) << name;
        // Every model is meshed and merged into boxes at load: keep them modest.
        EXPECT_LE(m->get_cell_count(), 20000u) << name;
    }
}

TEST_F(DataTest, WalkFramesCarryTheGunPointAndMove)
{
    // Team 1 is green, team 2 blue: the shirts are in the team colour.
    const std::map<std::string, RGBColor> team_colour
        = {{"characterwalk", RGBColor(72, 175, 69)}, {"character2walk", RGBColor(72, 69, 175)}};
    for (const char* base : {"characterwalk", "character2walk"}) {
        std::vector<std::string> frames = walk_frames(base);
        std::set<std::vector<unsigned char>> distinct;
        for (const std::string& name : frames) {
            VoxelFile* m = model(name);
            if (!m)
                continue;
            ReferencePoint* gun = m->get_point("gun");
            ASSERT_NE(gun, nullptr) << name;
            // In front of the body on the right (-Y), at about chest height (model units).
            EXPECT_GT(gun->x, 0) << name;
            EXPECT_LT(gun->y, 0) << name;
            EXPECT_GT(gun->z, 10) << name;
            EXPECT_LT(gun->z, 30) << name;
            // Feet on the origin: the lowest cells are at z = 0, centred on x/y.
            EXPECT_EQ(m->z_offset, 0) << name;
            EXPECT_LE(m->min.x, -4) << name;
            EXPECT_GE(m->max.x, 4) << name;
            distinct.insert(std::vector<unsigned char>(m->data, m->data + m->get_cell_count()));
            int shirt = 0;
            for (size_t i = 0; i < m->get_cell_count(); i++)
                shirt += m->data[i] != VOXEL_EMPTY && m->palette[m->data[i]] == team_colour.at(base);
            EXPECT_GT(shirt, 50) << name;
        }
        // A standing frame plus a swinging stride: more than two different poses.
        EXPECT_GE(distinct.size(), 4u) << base;
    }
    // The next frame number is absent, so the animation ends after the eighth frame.
    EXPECT_FALSE(file_exists(DATA + "gfx/characterwalk0008.vox"));
}

TEST_F(DataTest, ModelsHaveTheirRequiredShapeAndPoints)
{
    for (const std::string& tool : TOOLS) {
        VoxelFile* m = model(tool);
        if (!m)
            continue;
        ReferencePoint* hud = m->get_point("hud");
        ASSERT_NE(hud, nullptr) << tool;
        // The HUD turns the icon about this point: it must lie inside the model's box.
        EXPECT_GE(hud->x, m->min.x) << tool;
        EXPECT_LE(hud->x, m->max.x) << tool;
        EXPECT_GE(hud->z, m->min.z) << tool;
        EXPECT_LE(hud->z, m->max.z) << tool;
    }

    VoxelFile* tracer = model("lazertracer");
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer->x_offset, 0);
    for (int x = 0; x < tracer->x_size; x++)
        EXPECT_NE(tracer->get(x, 0, 0), VOXEL_EMPTY) << "beam gap at " << x;

    // The block tool shows the build colour, which the HUD writes into palette entry 0.
    VoxelFile* block = model("block");
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < block->get_cell_count(); i++)
        EXPECT_TRUE(block->data[i] == 0) << "cell " << i;

    // Intel models are odd-sized and centred by the game's half-cell shift.
    for (const char* name : {"intel", "intel1", "intel2"}) {
        VoxelFile* m = model(name);
        if (!m)
            continue;
        EXPECT_EQ(m->x_size % 2, 1) << name;
        EXPECT_EQ(m->x_offset, -(m->x_size + 1) / 2) << name;
        EXPECT_EQ(m->y_offset, -(m->y_size + 1) / 2) << name;
    }

    // The train drives along +X from its origin; its exhaust point must be at its back.
    VoxelFile* train = model("train");
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->z_offset, 0);
    EXPECT_LE(train->min.x, -10);
    EXPECT_GE(train->max.x, 10);
}

TEST_F(DataTest, PaletteModelHoldsTheBlockColours)
{
    VoxelFile* palette = model("palette");
    ASSERT_NE(palette, nullptr);
    // Row 0 is a grey ramp from black to white; the colours are all different.
    EXPECT_EQ(palette->palette[0], RGBColor(0, 0, 0));
    EXPECT_EQ(palette->palette[15], RGBColor(255, 255, 255));
    std::set<unsigned int> colours;
    for (int i = 0; i < 256; i++)
        colours.insert(palette->palette[i].r << 16 | palette->palette[i].g << 8 | palette->palette[i].b);
    EXPECT_GE(colours.size(), 250u);
}

struct MapFacts
{
    std::map<int, int> spawns, intel; // team -> count
    int crates = 0;
    std::vector<MapObject*> trains, destructibles;
    std::map<std::string, MapObject*> by_id;
};

MapFacts survey(Map& map)
{
    MapFacts f;
    for (MapObject* o : map.objects) {
        if (o->type == "spawn")
            f.spawns[o->team]++;
        else if (o->type == "intel")
            f.intel[o->team]++;
        else if (o->type == "crate")
            f.crates++;
        else if (o->type == "train")
            f.trains.push_back(o);
        else if (o->type == "model")
            f.destructibles.push_back(o);
        if (!o->id.empty())
            f.by_id[o->id] = o;
    }
    return f;
}

// Height of the floor below a point (the top of the prop cell hit straight down), or NAN
// when there is none. The map query reports the hit cell's low corner.
float floor_below(Map& map, const glm::vec3& pos)
{
    glm::vec3 hit;
    MapObject* prop = map.raytrace_prop(pos + glm::vec3(0, 0, 20), glm::vec3(0, 0, -1), hit);
    if (!prop)
        return NAN;
    return hit.z + prop->scale;
}

TEST_F(DataTest, MapsArePlayable)
{
    for (const std::string& name : MAPS) {
        SCOPED_TRACE(name);
        Map map;
        ASSERT_TRUE(map.load("data/maps/" + name + ".json"));
        EXPECT_EQ(map.id, name);
        EXPECT_FALSE(map.name.empty());
        EXPECT_GT(map.timer, 0);
        EXPECT_TRUE(file_exists(DATA + "music/" + map.music + ".ogg")) << map.music;

        MapFacts f = survey(map);
        EXPECT_GE(f.spawns[1], 1);
        EXPECT_GE(f.spawns[2], 1);
        EXPECT_EQ(f.intel[1], 1);
        EXPECT_EQ(f.intel[2], 1);
        EXPECT_GE(f.crates, 1);
        EXPECT_GE(f.destructibles.size(), 1u);
        for (MapObject* d : f.destructibles) {
            EXPECT_GT(d->health, 0) << d->model;
            EXPECT_GT(d->scale, 0) << d->model;
            EXPECT_NE(d->get_voxel(), nullptr) << d->model;
        }
        for (MapObject* p : map.props) {
            EXPECT_GT(p->scale, 0) << p->model;
            EXPECT_NE(p->get_voxel(), nullptr) << p->model;
        }

        // Everything that a player stands on or walks to has floor right below it and
        // room above it.
        for (MapObject* o : map.objects) {
            if (o->type != "spawn" && o->type != "intel" && o->type != "crate")
                continue;
            float floor = floor_below(map, o->pos);
            ASSERT_FALSE(std::isnan(floor)) << o->type << " without floor";
            EXPECT_LE(o->pos.z - floor, 2.0f) << o->type;
            EXPECT_GE(o->pos.z - floor, 0.0f) << o->type;
            EXPECT_FALSE(map.test_line(o->pos + glm::vec3(0, 0, 2), o->pos + glm::vec3(0, 0, 80)))
                << o->type << " at " << o->pos.x << "," << o->pos.y << " is inside a prop";
        }
    }
}

TEST_F(DataTest, TrainsFollowTheNodeIdConvention)
{
    for (const std::string& name : MAPS) {
        SCOPED_TRACE(name);
        Map map;
        ASSERT_TRUE(map.load("data/maps/" + name + ".json"));
        MapFacts f = survey(map);
        ASSERT_GE(f.trains.size(), 1u);
        for (size_t k = 1; k <= f.trains.size(); k++) {
            std::string train = "train" + std::to_string(k);
            ASSERT_TRUE(f.by_id.count(train)) << train;
            std::vector<glm::vec3> nodes;
            for (int i = 1; f.by_id.count(train + "_node" + std::to_string(i)); i++) {
                MapObject* n = f.by_id[train + "_node" + std::to_string(i)];
                EXPECT_EQ(n->type, "node");
                nodes.push_back(n->pos);
            }
            ASSERT_GE(nodes.size(), 3u) << train;
            // The train starts on its first node and every leg of the loop (last back to
            // first) runs over floor and is clear of props across the train's width.
            EXPECT_EQ(f.by_id[train]->pos, nodes[0]);
            for (size_t i = 0; i < nodes.size(); i++) {
                glm::vec3 a = nodes[i], b = nodes[(i + 1) % nodes.size()];
                float floor = floor_below(map, a);
                ASSERT_FALSE(std::isnan(floor)) << "node " << i + 1;
                EXPECT_NEAR(a.z - floor, 4.0f, 4.0f) << "node " << i + 1;
                glm::vec3 dir = glm::normalize(b - a), side(-dir.y, dir.x, 0);
                for (float lateral : {-45.0f, 0.0f, 45.0f})
                    for (float up : {10.0f, 60.0f, 100.0f}) {
                        glm::vec3 off = side * lateral + glm::vec3(0, 0, up);
                        EXPECT_FALSE(map.test_line(a + off, b + off))
                            << "leg " << i + 1 << " blocked at lateral " << lateral << ", height " << up;
                    }
            }
        }
        for (MapObject* o : map.objects) {
            if (o->type == "node" && !o->icon.empty()) {
                EXPECT_TRUE(file_exists(DATA + "gfx/" + o->icon + ".png")) << o->icon;
            }
        }
    }
}

// A spectator's body rests at the origin (a capsule of radius 12.5 and 72.5
// tall, standing on it), and every body stops shots and takes crates: so no
// map lets play reach it. The sensors of crate slots, intel, spawn points and
// train nodes (40 x 40 x 20 boxes) stay off it, trains pass it with their
// whole length to spare, and a shot from anywhere around meets a prop before
// any point of it.
TEST_F(DataTest, EveryMapKeepsItsOriginOutOfPlay)
{
    const float radius = 12.5f, height = 72.5f, sensor = 20.0f;
    VoxelFile* train = model("train");
    ASSERT_NE(train, nullptr);
    // The locomotive at its scale of 10, turned any way about its origin.
    const float train_reach = 10.0f
        * glm::length(
            glm::vec2(std::max(-train->min.x, train->max.x), std::max(-train->min.y, train->max.y)));
    auto horizontal_distance = [](const glm::vec3& a, const glm::vec3& b) {
        glm::vec2 p(a), q(b);
        float t = glm::dot(-p, q - p) / std::max(glm::dot(q - p, q - p), 1e-6f);
        return glm::length(p + (q - p) * std::min(1.0f, std::max(0.0f, t)));
    };
    for (const std::string& name : MAPS) {
        SCOPED_TRACE(name);
        Map map;
        ASSERT_TRUE(map.load("data/maps/" + name + ".json"));
        MapFacts f = survey(map);
        std::vector<glm::vec3> shooters;
        for (MapObject* o : map.objects) {
            if (o->type != "crate" && o->type != "intel" && o->type != "spawn" && o->type != "node")
                continue;
            bool apart = std::fabs(o->pos.x) >= sensor + radius || std::fabs(o->pos.y) >= sensor + radius
                || o->pos.z >= height || o->pos.z + sensor <= 0.0f;
            EXPECT_TRUE(apart) << o->type << " at " << o->pos.x << "," << o->pos.y;
            if (o->type != "node")
                shooters.push_back(o->pos + glm::vec3(0.0f, 0.0f, 40.0f));
        }
        for (size_t k = 1; k <= f.trains.size(); k++) {
            std::string train_id = "train" + std::to_string(k);
            std::vector<glm::vec3> nodes;
            for (int i = 1; f.by_id.count(train_id + "_node" + std::to_string(i)); i++)
                nodes.push_back(f.by_id[train_id + "_node" + std::to_string(i)]->pos);
            for (size_t i = 0; i < nodes.size(); i++)
                EXPECT_GE(horizontal_distance(nodes[i], nodes[(i + 1) % nodes.size()]), train_reach + radius)
                    << train_id << " leg " << i + 1;
        }
        // Shooters all round, level and from above, and from every spot of play.
        for (int a = 0; a < 16; a++)
            for (float rise : {0.0f, 0.3f, 0.8f}) {
                float angle = float(a) * 3.14159265f / 8.0f;
                shooters.push_back(glm::vec3(0.0f, 0.0f, 36.0f)
                    + 1000.0f
                        * glm::vec3(std::cos(angle) * (1.0f - rise), std::sin(angle) * (1.0f - rise), rise));
            }
        for (const glm::vec3& from : shooters)
            for (float x : {-radius, 0.0f, radius})
                for (float y : {-radius, 0.0f, radius})
                    for (float z : {0.5f, height / 2.0f, height}) {
                        glm::vec3 body(x, y, z);
                        EXPECT_TRUE(map.test_line(from, body))
                            << "a shot from " << from.x << "," << from.y << "," << from.z << " reaches " << x
                            << "," << y << "," << z;
                    }
    }
}

TEST_F(DataTest, SavedMapsKeepTheEditorsLayout)
{
    // Loading and saving again through the map code gives the generated bytes back.
    ASSERT_NE(PHYSFS_setWriteDir(::testing::TempDir().c_str()), 0);
    for (const std::string& name : MAPS) {
        Map map;
        ASSERT_TRUE(map.load("data/maps/" + name + ".json"));
        ASSERT_TRUE(map.save(name + ".json"));
        std::ifstream a(DATA + "maps/" + name + ".json", std::ios::binary),
            b(::testing::TempDir() + name + ".json", std::ios::binary);
        std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(sa, sb) << name;
        std::remove((::testing::TempDir() + name + ".json").c_str());
    }
}

struct Rgba
{
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    const unsigned char* at(int x, int y) const { return &px[((size_t)y * w + x) * 4]; }
};

Rgba decode(const std::string& name)
{
    Rgba img;
    int n = 0;
    unsigned char* data = stbi_load((DATA + "gfx/" + name + ".png").c_str(), &img.w, &img.h, &n, 4);
    if (data) {
        img.px.assign(data, data + (size_t)img.w * img.h * 4);
        stbi_image_free(data);
    }
    return img;
}

TEST(DataImages, EveryImageDecodes)
{
    for (const std::string& name : IMAGES) {
        Rgba img = decode(name);
        EXPECT_GE(img.w, 2) << name;
        EXPECT_GE(img.h, 2) << name;
    }
    Rgba sky = decode("skybox");
    EXPECT_EQ(sky.w * 3, sky.h * 4);
    Rgba splash = decode("splash");
    EXPECT_LE(splash.w, 800);
    EXPECT_LE(splash.h, 200);
}

TEST(DataImages, ShapesTheGameRelyOn)
{
    // The cursor's tip is its top-left pixel.
    Rgba cursor = decode("cursor");
    ASSERT_GT(cursor.w, 0);
    EXPECT_EQ(cursor.at(0, 0)[3], 255);

    // The shadow is black, opaque in the middle and clear at the corners.
    Rgba shadow = decode("shadow");
    ASSERT_GT(shadow.w, 0);
    const unsigned char* mid = shadow.at(shadow.w / 2, shadow.h / 2);
    EXPECT_EQ(mid[0] + mid[1] + mid[2], 0);
    EXPECT_GT(mid[3], 200);
    EXPECT_EQ(shadow.at(0, 0)[3], 0);

    // The menu tile repeats without a seam: opposite edges continue each other about as
    // smoothly as neighbouring columns inside the tile do.
    Rgba tile = decode("tile");
    ASSERT_GT(tile.w, 0);
    auto column_step = [&](int a, int b) {
        long sum = 0;
        for (int y = 0; y < tile.h; y++)
            for (int c = 0; c < 3; c++)
                sum += std::abs(tile.at(a, y)[c] - tile.at(b, y)[c]);
        return sum;
    };
    long inner = 0;
    for (int x = 0; x + 1 < tile.w; x++)
        inner = std::max(inner, column_step(x, x + 1));
    EXPECT_LE(column_step(tile.w - 1, 0), inner);

    // The sky's faces meet: the +Y face's right edge continues into the +X face.
    Rgba sky = decode("skybox");
    ASSERT_GT(sky.w, 0);
    int s = sky.w / 4;
    long seam = 0;
    for (int y = s; y < 2 * s; y++)
        for (int c = 0; c < 3; c++)
            seam += std::abs(sky.at(2 * s - 1, y)[c] - sky.at(2 * s, y)[c]);
    EXPECT_LT(seam / s, 12) << "mean step across the +Y/+X border";
}

struct Pcm
{
    int channels = 0;
    long rate = 0;
    std::vector<float> samples; // first channel
};

Pcm decode_ogg(const std::string& path)
{
    Pcm pcm;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return pcm;
    vorbis_info* info = ov_info(&vf, -1);
    pcm.channels = info->channels;
    pcm.rate = info->rate;
    EXPECT_NE(ov_seekable(&vf), 0) << path;
    for (;;) {
        float** out;
        int section;
        long n = ov_read_float(&vf, &out, 4096, &section);
        if (n <= 0)
            break;
        pcm.samples.insert(pcm.samples.end(), out[0], out[0] + n);
    }
    ov_clear(&vf);
    return pcm;
}

// Largest step between neighbouring samples inside the sound, and the step over the loop point.
void loop_steps(const Pcm& pcm, float& inner, float& seam)
{
    inner = 0;
    for (size_t i = 1; i < pcm.samples.size(); i++)
        inner = std::max(inner, std::fabs(pcm.samples[i] - pcm.samples[i - 1]));
    seam = std::fabs(pcm.samples.front() - pcm.samples.back());
}

TEST(DataSounds, EverySoundDecodesAsSmallMonoClip)
{
    for (const std::string& name : SOUNDS) {
        std::string path = DATA + "sounds/" + name + ".ogg";
        // Larger files would be streamed anew on every play instead of cached.
        EXPECT_LT(file_size(path), 1048576) << name;
        Pcm pcm = decode_ogg(path);
        EXPECT_EQ(pcm.channels, 1) << name;
        EXPECT_GT(pcm.samples.size(), (size_t)pcm.rate / 50) << name;
        float peak = 0;
        for (float v : pcm.samples)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f) << name << " is silent";
    }
}

TEST(DataSounds, LoopsAreSeamless)
{
    std::vector<std::string> paths;
    for (const std::string& name : LOOPING_SOUNDS)
        paths.push_back(DATA + "sounds/" + name + ".ogg");
    std::set<std::string> music;
    for (const std::string& name : MAPS) {
        std::ifstream in(DATA + "maps/" + name + ".json");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        size_t at = text.find("\"music\": \"");
        ASSERT_NE(at, std::string::npos) << name;
        at += 10;
        music.insert(text.substr(at, text.find('"', at) - at));
    }
    music.insert("Brackenfall");
    for (const std::string& name : music)
        paths.push_back(DATA + "music/" + name + ".ogg");
    for (const std::string& path : paths) {
        Pcm pcm = decode_ogg(path);
        ASSERT_GT(pcm.samples.size(), (size_t)pcm.rate / 2) << path;
        float inner, seam;
        loop_steps(pcm, inner, seam);
        EXPECT_LE(seam, inner) << path;
        // Music loops are whole pieces, long enough not to tire at once.
        if (path.find("/music/") != std::string::npos) {
            EXPECT_GE(pcm.samples.size(), (size_t)pcm.rate * 20) << path;
        }
    }
}

TEST(DataFont, FontHasEveryPrintableAsciiGlyph)
{
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, (DATA + "fonts/04B03.ttf").c_str(), 0, &face), 0);
    EXPECT_EQ(FT_Set_Char_Size(face, 16 * 64, 16 * 64, 72, 72), 0);
    for (int c = 33; c < 127; c++)
        EXPECT_NE(FT_Get_Char_Index(face, c), 0u) << "no glyph for '" << (char)c << "'";
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// The bundled server script names its maps, event sounds and allowed chat samples in
// settings at its top; every one of them must be in the data set.
TEST(DataScript, EverythingTheServerScriptNamesExists)
{
    std::ifstream in(std::string(BF_GAME_DIR) + "/server/base.py");
    ASSERT_TRUE(in.good());
    std::regex sound(R"re(^[A-Z_]*SOUND\s*=\s*"([^"]+)")re");
    std::regex samples(R"re(^CHAT_SAMPLES\s*=\s*\((.*)\))re");
    std::regex rotation(R"re(^MAP_ROTATION\s*=\s*\[(.*)\])re");
    std::regex quoted(R"re("([^"]*)")re");
    int checked = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, sound)) {
            EXPECT_TRUE(file_exists(DATA + "sounds/" + m[1].str() + ".ogg")) << m[1];
            checked++;
        }
        bool is_samples = std::regex_search(line, m, samples);
        bool is_maps = !is_samples && std::regex_search(line, m, rotation);
        if (!is_samples && !is_maps)
            continue;
        std::string list = m[1];
        for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it) {
            std::string name = (*it)[1];
            if (is_samples && !name.empty()) {
                EXPECT_TRUE(file_exists(DATA + "sounds/" + name + ".ogg")) << name;
            }
            if (is_maps) {
                EXPECT_TRUE(file_exists(DATA + "maps/" + name + ".json")) << name;
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 0) << "no names found in the script's settings";
}

std::map<std::string, std::string> read_tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    std::string cmd = "cd '" + root + "' && find . -type f | sort";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return files;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::string rel(line);
        rel.erase(rel.find_last_not_of("\n") + 1);
        std::ifstream in(root + "/" + rel, std::ios::binary);
        files[rel] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    pclose(p);
    return files;
}

TEST(DataGenerator, TwoRunsGiveTheSameBytes)
{
    std::string base = ::testing::TempDir() + "datagen_" + std::to_string(getpid());
    std::string a = base + "_a", b = base + "_b";
    for (const std::string& dir : {a, b}) {
        // The generator keeps the game's model cache until exit; a leak check in sanitizer
        // builds would turn that into a failed run.
        std::string cmd = "ASAN_OPTIONS=detect_leaks=0 '" BF_DATAGEN_EXE "' '" + dir + "' > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::map<std::string, std::string> ta = read_tree(a), tb = read_tree(b);
    EXPECT_GT(ta.size(), 80u);
    ASSERT_EQ(ta.size(), tb.size());
    for (const auto& [name, bytes] : ta) {
        ASSERT_TRUE(tb.count(name)) << name;
        EXPECT_TRUE(bytes == tb[name]) << name << " differs between runs";
    }
    std::system(("rm -rf '" + a + "' '" + b + "'").c_str());
}

} // namespace
