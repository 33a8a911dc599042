// The game scene's world mesh: the default map drawn through it against the
// per-object drawing, pixel by pixel, and blocks added, damaged and removed
// under it.
#include "screen_png.h"
#include "game_fixture.h"

#include <GL/glew.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "audiomanager.h"
#include "configfile.h"
#include "game_entities.h"
#include "run.h"
#include "voxel.h"
#include "voxel_mesh.h"
#include "world_mesh.h"

namespace {

const int W = 800, H = 600;

// Channel steps by which a pixel may differ and still count as the same:
// lighting baked on the processor rounds a little differently from GL's.
const int SAME = 3;

struct Frame
{
    std::vector<unsigned char> rgb; // rows from the bottom
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * W + x) * 3]; }
};

Frame grab()
{
    Frame f;
    f.rgb.resize(size_t(W) * H * 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    return f;
}

int difference(const unsigned char* a, const unsigned char* b)
{
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// A frame as a PNG under the build's tests/screens/, top row first.
void save(const Frame& f, const std::string& name)
{
    EXPECT_TRUE(save_screen_png(name, f.rgb.data(), W, H)) << name;
}

// How two frames differ: the pixels off by more than SAME; of those, the
// closed cracks (the new pixel takes the colour of an unchanged neighbour, as
// where the one-pixel gap between two blocks closes) and the ones that belong
// to a 2 x 2 square of changed pixels. Where faces meet, a pixel whose centre
// lies on the edge may go to the other face now that vertices are computed
// apart from the object's matrix, and the occlusion pass follows the depth
// there; a changed surface shows as an area.
struct Comparison
{
    int slight = 0; // off by 1 to SAME steps
    int differing = 0;
    int cracks_closed = 0;
    int in_area = 0;
    int largest = 0;
};

Comparison compare(const Frame& before, const Frame& after, const std::string& name)
{
    Comparison c;
    std::vector<bool> off(size_t(W) * H, false);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            int d = difference(before.at(x, y), after.at(x, y));
            c.largest = std::max(c.largest, d);
            c.slight += d > 0 && d <= SAME;
            off[size_t(y) * W + x] = d > SAME;
        }
    }
    auto is_off = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && off[size_t(y) * W + x]; };
    Frame diff;
    diff.rgb.assign(size_t(W) * H * 3, 0);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            if (!is_off(x, y))
                continue;
            c.differing++;
            bool closed = false;
            for (int dy = -1; dy <= 1 && !closed; dy++) {
                for (int dx = -1; dx <= 1 && !closed; dx++) {
                    int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= W || ny >= H)
                        continue;
                    closed = !is_off(nx, ny) && difference(after.at(x, y), after.at(nx, ny)) <= SAME;
                }
            }
            bool area = false;
            for (int dy = -1; dy <= 0; dy++) {
                for (int dx = -1; dx <= 0; dx++)
                    area = area
                        || (is_off(x + dx, y + dy) && is_off(x + dx + 1, y + dy) && is_off(x + dx, y + dy + 1)
                            && is_off(x + dx + 1, y + dy + 1));
            }
            c.cracks_closed += closed;
            c.in_area += area;
            unsigned char* p = &diff.rgb[(size_t(y) * W + x) * 3];
            p[0] = 255;
            p[1] = closed ? 255 : 0;
            p[2] = area ? 0 : 255;
        }
    }
    save(diff, name + "_diff");
    return c;
}

} // namespace

class WorldMeshTest : public GameSceneTest
{
protected:
    // Frames of the scene's own loop, so the camera settles.
    void frames(int n)
    {
        for (int i = 0; i < n; i++) {
            scene->update(1.0f / 60.0f);
            scene->draw();
        }
    }
    // The frame as drawn now, through the mesh or through each object.
    Frame draw(bool mesh)
    {
        if (!mesh)
            drop_mesh();
        else if (scene->mesh == nullptr)
            make_mesh();
        scene->draw();
        Frame f = grab();
        if (scene->mesh == nullptr)
            make_mesh();
        return f;
    }
    // The scene's mesh made afresh from the world, or gone, registered and
    // unregistered as the scene does it.
    void make_mesh()
    {
        scene->mesh = new WorldMesh(scene->world);
        scene->world->block_listener = scene->mesh;
    }
    void drop_mesh()
    {
        scene->world->block_listener = nullptr;
        delete scene->mesh;
        scene->mesh = nullptr;
    }
    void build(const std::vector<ColorBlock>& blocks)
    {
        BuildBlocks packet;
        packet.blocks = blocks;
        receive(packet);
    }
    // The screen box of a 32-unit block, widened by a pixel for its edges.
    void screen_box(const glm::vec3& center, int& x0, int& y0, int& x1, int& y1)
    {
        x0 = y0 = 1 << 20;
        x1 = y1 = -(1 << 20);
        for (int i = 0; i < 8; i++) {
            glm::vec3 corner = center + glm::vec3(i & 1 ? 16 : -16, i & 2 ? 16 : -16, i & 4 ? 16 : -16);
            float x, y;
            ASSERT_TRUE(scene->project(corner, x, y));
            x0 = std::min(x0, int(x) - 2);
            y0 = std::min(y0, int(y) - 2);
            x1 = std::max(x1, int(x) + 2);
            y1 = std::max(y1, int(y) + 2);
        }
    }
};

// The default map with 2,000 blocks and eight players, seen from several
// cameras, with ambient occlusion off and on: the mesh draws what the objects
// drew one by one, except that the cracks between blocks close.
TEST_F(WorldMeshTest, DefaultMapLooksAsBefore)
{
    ServerInfo info;
    info.map_id = "republic";
    receive(info);
    std::vector<ColorBlock> blocks;
    for (int i = 0; i < 2000; i++) {
        int x = i % 50, y = i / 50;
        blocks.push_back(
            ColorBlock {glm::vec3(x * 32.0f - 784.0f, y * 32.0f - 640.0f, (i % 10 == 0) ? 48.0f : 16.0f),
                // Runs of one colour, so faces merge and meet other colours.
                RGBColor(uint8_t(100 + (x / 4) * 10), uint8_t(120), uint8_t(200 - (y / 3) * 8))});
    }
    build(blocks);
    // Some damaged blocks darken.
    for (int n = 0; n < 2000; n += 37)
        scene->world->get_block(unsigned(n))->apply_damage(float(n % 6), nullptr);
    for (int id = 4; id < 12; id++)
        spawn(id, 1 + id % 2, glm::vec3(-600.0f + id * 90.0f, -200.0f + id * 40.0f, 80.0f));

    struct View
    {
        const char* name;
        float yaw, zoom;
        int graphics;
    } views[] = {
        {"near", 30.0f, 500.0f, 0},
        {"far", 200.0f, 1000.0f, 0},
        {"side", 90.0f, 1000.0f, 1},
        {"ao", 30.0f, 500.0f, 1},
    };
    auto compare_now = [&](const std::string& view) {
        SCOPED_TRACE(view);
        Frame lists = draw(false);
        Frame mesh = draw(true);
        std::string name = "world_mesh_" + view;
        save(lists, name + "_before");
        save(mesh, name + "_after");
        Comparison c = compare(lists, mesh, name);
        std::printf("%s: %d pixels differ by 1 to %d steps, %d by more (%d closed cracks, %d in an area), "
                    "largest %d\n",
            view.c_str(), c.slight, SAME, c.differing, c.cracks_closed, c.in_area, c.largest);
        EXPECT_EQ(c.in_area, 0);
        EXPECT_LT(c.differing, W * H / 1000);
    };
    for (const View& v : views) {
        manager->config->graphics = v.graphics;
        scene->target_yaw = v.yaw;
        scene->zoom = v.zoom;
        scene->cursor_x = 560.0f;
        scene->cursor_y = 200.0f;
        frames(60);
        compare_now(v.name);
    }

    // A prop between camera and player is left out of the opaque pass and
    // drawn translucent afterwards, as before.
    for (World::WorldObject* object : scene->world->objects) {
        auto* prop = dynamic_cast<World::ModelObject*>(object);
        if (prop != nullptr && prop->model->file->name == "tower"
            && glm::length(prop->get_position()) < 1.0f) {
            prop->set_hide(true);
            scene->hidden_models.push_back(prop);
        }
    }
    ASSERT_EQ(scene->hidden_models.size(), 1u);
    compare_now("hidden");
}

// A block added beside a row of its colour, damaged, then removed: each time
// only the pixels of its cell change, the picture is what the objects draw one
// by one, and only its chunk is merged again.
TEST_F(WorldMeshTest, BlocksChangeTheMeshWhereTheyAre)
{
    manager->config->graphics = 0;
    manager->config->particles = false; // no cubes flying from the removed block
    scene->target_yaw = 20.0f;
    scene->zoom = 400.0f;
    std::vector<ColorBlock> row;
    for (int i = 0; i < 5; i++)
        row.push_back(ColorBlock {glm::vec3(-112.0f + i * 32.0f, 16.0f, 16.0f), RGBColor(200, 150, 60)});
    row.push_back(ColorBlock {glm::vec3(-80.0f, 48.0f, 16.0f), RGBColor(60, 150, 200)});
    build(row);
    frames(60);
    ASSERT_NE(scene->mesh, nullptr);
    Frame start = draw(true);
    size_t builds = scene->mesh->chunk_builds;
    scene->draw();
    EXPECT_EQ(scene->mesh->chunk_builds, builds) << "an unchanged world merged its faces again";

    const glm::vec3 cell(48.0f, 16.0f, 16.0f);
    int x0, y0, x1, y1;
    screen_box(cell, x0, y0, x1, y1);
    auto check = [&](const Frame& before, const Frame& after, const char* step) {
        SCOPED_TRACE(step);
        int inside = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int d = difference(before.at(x, y), after.at(x, y));
                if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                    inside += d > SAME;
                else if (d > SAME)
                    ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the block";
                if (HasFailure())
                    return;
            }
        }
        EXPECT_GT(inside, 50) << "the block's pixels did not change";
        // And the mesh shows what each object draws by itself.
        Frame lists = draw(false);
        Comparison c = compare(lists, after, std::string("world_mesh_") + step);
        EXPECT_EQ(c.in_area, 0);
        EXPECT_LT(c.differing, W * H / 1000);
    };

    build({ColorBlock {cell, RGBColor(200, 150, 60)}});
    Frame added = draw(true);
    EXPECT_EQ(scene->mesh->chunk_builds, builds + 1);
    save(added, "world_mesh_block_added");
    check(start, added, "added");

    World::WorldObject* block = scene->world->get_block(6);
    ASSERT_NE(block, nullptr);
    block->apply_damage(3.0f, nullptr);
    Frame damaged = draw(true);
    save(damaged, "world_mesh_block_damaged");
    check(added, damaged, "damaged");
    // Darker where it shows.
    float x, y;
    ASSERT_TRUE(scene->project(cell + glm::vec3(0.0f, 0.0f, 16.0f), x, y));
    const unsigned char* lit = added.at(int(x), int(y));
    const unsigned char* dark = damaged.at(int(x), int(y));
    EXPECT_LT(dark[1] + 20, lit[1]);
    EXPECT_LT(dark[2] + 5, lit[2]);

    RemoveBlocks remove;
    remove.indices.push_back(6);
    receive(remove);
    Frame removed = draw(true);
    save(removed, "world_mesh_block_removed");
    check(damaged, removed, "removed");
    for (size_t i = 0; i < start.rgb.size(); i++) {
        if (start.rgb[i] != removed.rgb[i]) {
            ADD_FAILURE() << "removing the block did not give back the first picture";
            break;
        }
    }

    // The row's last block sits on a chunk's border: the chunk before it
    // shows its face again.
    scene->draw();
    builds = scene->mesh->chunk_builds;
    screen_box(glm::vec3(16.0f, 16.0f, 16.0f), x0, y0, x1, y1);
    remove.indices = {4};
    receive(remove);
    Frame shorter = draw(true);
    EXPECT_EQ(scene->mesh->chunk_builds, builds + 2);
    save(shorter, "world_mesh_border_removed");
    check(removed, shorter, "border");
}

// Props whose models sit at the ends of the int range of a model file's
// offsets, and one as far out as a map's float reaches: one frame draws them
// without overflowing (the sanitizer build stops on an overflow), and the
// picture, with an ordinary prop in view, is what the objects draw one by one.
TEST_F(WorldMeshTest, PropsAtTheEndsOfTheRanges)
{
    manager->config->graphics = 0;
    scene->target_yaw = 30.0f;
    scene->zoom = 400.0f;
    struct Row
    {
        const char* label;
        int x, y, z; // offsets
        glm::vec3 position;
        float scale;
    } rows[] = {
        {"highest offsets", INT_MAX, INT_MAX, INT_MAX, glm::vec3(0.0f), 0.001f},
        {"lowest offsets", INT_MIN, INT_MIN, INT_MIN, glm::vec3(0.0f), 0.001f},
        {"both ends", INT_MAX - 1, INT_MIN, INT_MAX - 2, glm::vec3(0.0f), 0.001f},
        {"far position", -1, -1, 0, glm::vec3(1.0e20f, -1.0e20f, 0.0f), 1.0f},
        {"ordinary, in view", -2, -2, 0, glm::vec3(0.0f), 10.0f},
    };
    std::vector<std::unique_ptr<VoxelFile>> models;
    std::vector<World::ModelObject*> props;
    for (const Row& row : rows) {
        models.push_back(std::make_unique<VoxelFile>(4, 4, 4));
        VoxelFile& model = *models.back();
        // A solid block with a notch, so faces merge and corners land on edges.
        for (int x = 0; x < 4; x++)
            for (int y = 0; y < 4; y++)
                for (int z = 0; z < 4; z++)
                    model.set(x, y, z, (x == 3 && z == 3) ? VOXEL_EMPTY : (unsigned char)(1 + (y & 1)));
        model.palette[1] = RGBColor(200, 60, 60);
        model.palette[2] = RGBColor(60, 200, 60);
        model.set_offset(row.x, row.y, row.z);
        props.push_back(new World::ModelObject(scene->world, &model, row.position, row.scale));
    }
    frames(30);
    Frame lists = draw(false);
    Frame mesh = draw(true);
    save(lists, "world_mesh_int_limits_before");
    save(mesh, "world_mesh_int_limits_after");
    Comparison c = compare(lists, mesh, "world_mesh_int_limits");
    EXPECT_EQ(c.in_area, 0);
    EXPECT_LT(c.differing, W * H / 1000);
    // The ordinary prop shows: its red and green faces are on the screen.
    int coloured = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const unsigned char* p = mesh.at(x, y);
            coloured += std::abs(p[0] - p[1]) > 60 && p[2] < 100;
        }
    }
    EXPECT_GT(coloured, 500);

    // The props go before their models.
    for (World::ModelObject* prop : props)
        prop->destroy();
    step(0.05);
    scene->draw();
    for (auto& model : models) {
        delete model->model;
        model->model = nullptr;
    }
}

// Props in view, each drawn alone through the mesh and translucent on its
// own: both with the prop's step, one of a few, as the software rasteriser
// compiles code for every distinct offset.
TEST_F(WorldMeshTest, PropsDrawWithFewDistinctPolygonOffsets)
{
    manager->config->graphics = 0;
    VoxelFile model(2, 2, 2);
    for (int i = 0; i < 8; i++)
        model.set(i & 1, (i >> 1) & 1, i >> 2, 1);
    model.palette[1] = RGBColor(200, 60, 60);
    // 8 units wide, 20 apart, but the second overlaps the first with the
    // same random offset: their coincident faces must still differ.
    std::vector<World::ModelObject*> props;
    for (int i = 0; i < 40; i++) {
        glm::vec3 at(float(i % 8) * 20.0f - 80.0f, float(i / 8) * 20.0f, 0.0f);
        props.push_back(
            new World::ModelObject(scene->world, &model, i == 1 ? glm::vec3(-76, 0, 0) : at, 4.0f));
    }
    props[1]->polygon_offset = props[0]->polygon_offset;
    frames(30);
    std::set<float> drawn;
    std::vector<float> mesh_offsets;
    auto check_drawn = [&](const char* how, size_t i) {
        float factor = 0.0f, units = 0.0f;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        EXPECT_GE(factor, 0.5f) << how << " prop " << i;
        EXPECT_LT(factor, 1.0f) << how << " prop " << i;
        EXPECT_EQ(units, polygon_offset_units(factor)) << how << " prop " << i;
        drawn.insert(factor);
        return factor;
    };
    for (size_t i = 0; i < props.size(); i++) {
        for (World::ModelObject* prop : props)
            prop->hide = prop != props[i];
        glPolygonOffset(0.0f, 0.0f);
        scene->world->draw(scene->view_projection);
        mesh_offsets.push_back(check_drawn("mesh", i));
        glPolygonOffset(0.0f, 0.0f);
        props[i]->draw(0.5f);
        EXPECT_EQ(check_drawn("translucent", i), mesh_offsets[i]) << "prop " << i;
    }
    EXPECT_LE(drawn.size(), 16u);
    EXPECT_NE(mesh_offsets[0], mesh_offsets[1]);

    // The props go before their model.
    for (World::ModelObject* prop : props) {
        prop->hide = false;
        prop->destroy();
    }
    step(0.05);
    scene->draw();
    delete model.model;
    model.model = nullptr;
}

// A rocket's removal, one message per block as the server sends it: the
// frames that follow, cubes in flight, are those of the same blocks each
// making its three cubes and its "blockdestroy" by itself, as removed blocks
// always did, from the same random seed, pixel for pixel.
TEST_F(WorldMeshTest, RocketRemovalLooksAsBefore)
{
    manager->config->graphics = 0;
    manager->config->particles = true;
    const glm::vec3 blast(0.0f, 48.0f, 112.0f);
    struct Run
    {
        std::vector<Frame> frames;
        size_t sounds = 0;
    };
    auto play = [&](bool by_message) {
        Run run;
        // A fresh game, so both runs start from the same world.
        scene->on_end();
        delete client;
        manager->audio->update(0.0f);
        scene->on_start();
        client = new ClientPeer(scene, scene->host, nullptr);
        client->id = 3;
        scene->peer = client;
        std::vector<ColorBlock> wall;
        for (int x = 0; x < 13; x++)
            for (int z = 0; z < 8; z++)
                wall.push_back(ColorBlock {glm::vec3(-192.0f + 32.0f * x, 48.0f, 16.0f + 32.0f * z),
                    RGBColor(uint8_t(100 + 12 * x), uint8_t(40 + 25 * z), uint8_t(90))});
        build(wall);
        scene->target_yaw = 20.0f;
        scene->zoom = 500.0f;
        scene->cursor_x = 400.0f;
        scene->cursor_y = 300.0f;
        for (int i = 0; i < 240; i++)
            scene->update(1.0f / 60.0f);
        manager->audio->update(0.0f);
        const size_t sounds = sound_count();
        std::srand(41);
        for (const ColorBlock& c : wall) {
            if (glm::length(c.position - blast) > 100.0f)
                continue;
            // Its ordinal among the blocks still standing, as the server counts.
            uint32_t ordinal = 0;
            World::BlockObject* block = nullptr;
            for (World::WorldObject* object : scene->world->objects) {
                if (object->type != World::BLOCK_OBJECT || object->destroyed)
                    continue;
                if (object->get_position() == c.position) {
                    block = static_cast<World::BlockObject*>(object);
                    break;
                }
                ordinal++;
            }
            if (block == nullptr) {
                ADD_FAILURE() << "no block at " << c.position.x << ", " << c.position.z;
                continue;
            }
            if (by_message) {
                RemoveBlocks remove;
                remove.indices = {ordinal};
                receive(remove);
            } else {
                glm::vec3 position = block->get_position();
                for (int i = 0; i < 3; i++)
                    new CubeParticle(scene, position, block->color, 210.0f);
                scene->audio->play_sample("blockdestroy", position, 1.0f);
                block->destroy();
            }
        }
        run.sounds = sound_count() - sounds;
        for (int shot = 0; shot < 3; shot++) {
            for (int i = 0; i < 10; i++)
                scene->update(1.0f / 60.0f);
            scene->draw();
            run.frames.push_back(grab());
        }
        return run;
    };
    Run before = play(false);
    Run after = play(true);
    EXPECT_GT(before.sounds, 10u) << "the blast takes a dozen blocks or more";
    EXPECT_EQ(after.sounds, before.sounds);
    for (size_t i = 0; i < before.frames.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        std::string name = "world_mesh_rocket_removal_" + std::to_string(i);
        save(before.frames[i], name + "_before");
        save(after.frames[i], name + "_after");
        Comparison c = compare(before.frames[i], after.frames[i], name);
        EXPECT_EQ(c.differing + c.slight, 0) << "largest difference " << c.largest;
    }
}
