// Trains running their loops on the bundled maps, a huge model as a map prop,
// and the world's contact and ground-ray shortcuts against Bullet's own.
#include <gtest/gtest.h>
#include <physfs.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "characters_fixture.h"
#include "voxel.h"
#include "world.h"
#include "world_character.h"
#include "world_entity.h"

namespace {

const float STEP = 1.0f / 60.0f;
const float TRAIN_SPEED = 30.0f;
const char* const BUNDLED_MAPS[] = {"republic", "riverside"};

// The scratch directory first (the tests' own models and maps), the game's
// data behind it (the bundled maps and the "train" model).
void mount_game()
{
    chars_test::scratch_dir();
    static const bool mounted = PHYSFS_mount(BF_GAME_DIR, nullptr, 1) != 0;
    ASSERT_TRUE(mounted);
}

// A map's train with its nodes, made as the server makes them and driven as
// the bundled scripts drive them: towards the current node until set_node
// reports arrival, then on to the next, looping.
struct Line
{
    World::Train* train;
    std::vector<World::Node*> nodes;
    size_t current = 0;

    // True when the train arrived this pass and now heads for the next node.
    bool drive()
    {
        if (nodes.empty() || train->set_node(nodes[current], false))
            return false;
        current = (current + 1) % nodes.size();
        train->set_node(nodes[current], false);
        return true;
    }
};

std::vector<Line> make_lines(World::World& world)
{
    std::map<std::string, glm::vec3> by_id;
    for (MapObject* item : world.map.objects)
        by_id[item->id] = item->pos;
    std::vector<Line> lines;
    for (int k = 1; by_id.count("train" + std::to_string(k)); k++) {
        const std::string name = "train" + std::to_string(k);
        Line line {new World::Train(&world, by_id[name]), {}};
        for (int n = 1; by_id.count(name + "_node" + std::to_string(n)); n++)
            line.nodes.push_back(new World::Node(&world, by_id[name + "_node" + std::to_string(n)]));
        lines.push_back(line);
    }
    return lines;
}

TEST(TrainTest, EveryTrainRunsRoundItsNodesOnTheBundledMaps)
{
    mount_game();
    for (const char* map : BUNDLED_MAPS) {
        SCOPED_TRACE(map);
        World::World world;
        world.set_map(map);
        std::vector<Line> lines = make_lines(world);
        ASSERT_FALSE(lines.empty());
        for (size_t k = 0; k < lines.size(); k++) {
            Line& line = lines[k];
            SCOPED_TRACE(testing::Message() << "train" << k + 1);
            ASSERT_GE(line.nodes.size(), 2u);
            // Twice round the loop, each leg timed from when the train turns
            // towards its node.
            const size_t legs = 2 * line.nodes.size();
            line.drive();
            for (size_t leg = 0; leg < legs; leg++) {
                const size_t target = line.current;
                const float distance
                    = glm::length(line.nodes[target]->get_position(true) - line.train->get_position(true));
                const int allowed = int(std::ceil(1.2f * distance / TRAIN_SPEED / STEP));
                int passes = 0;
                bool arrived = false;
                while (!arrived && passes <= allowed) {
                    world.update(STEP);
                    passes++;
                    arrived = line.drive();
                }
                ASSERT_TRUE(arrived) << "leg " << leg << " to node " << target + 1 << ": " << distance
                                     << " units not covered in " << passes * STEP << " s";
                EXPECT_EQ(line.current, (target + 1) % line.nodes.size());
            }
        }
    }
}

// A 1024 x 1024 x 2 filled model, within the model reader's limits, as the
// only prop of a map "slab": a floor 4096 units wide whose top is at z = 0.
void write_slab_map()
{
    chars_test::write_box_model("slab", 1024, 1024, 2, -512, -512, -2);
    std::ofstream map(chars_test::scratch_dir() + "/data/maps/slab.json");
    map << R"({"name": "Slab", "objects": [],
               "props": [{"pos": [0, 0, 0], "model": "slab", "scale": 4}]})";
}

TEST(MergedFloorTest, HugeFilledModelLoadsAsAPropAtOnce)
{
    mount_game();
    write_slab_map();
    World::World world;
    const auto start = std::chrono::steady_clock::now();
    world.set_map("slab");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(world.map.props.size(), 1u);
    ASSERT_NE(world.map.props[0]->voxel, nullptr);
    ASSERT_EQ(world.objects.size(), 1u);
    auto* compound = static_cast<btCompoundShape*>(world.objects[0]->shape);
    EXPECT_EQ(compound->getNumChildShapes(), 1);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(seconds, 2.0);
#else
    EXPECT_LT(seconds, 60.0);
#endif
}

TEST(MergedFloorTest, CharacterStandsWalksAndFallsOffTheEdge)
{
    mount_game();
    write_slab_map();
    World::World world;
    world.set_map("slab");
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 40), 1);
    c->set_dead(false);
    chars_test::run_ticks(world, 60);
    ASSERT_TRUE(c->on_ground);
    EXPECT_NEAR(c->get_position(false).z, 0.0f, 0.5f);

    c->set_walk(true, 0.0f);
    chars_test::run_ticks(world, 1);
    const glm::vec3 start = c->get_position(false);
    for (int i = 0; i < 60; i++) {
        chars_test::run_ticks(world, 1);
        ASSERT_TRUE(c->on_ground) << "tick " << i;
    }
    const glm::vec3 moved = c->get_position(false) - start;
    EXPECT_NEAR(moved.x, 100.0f, 1.0f);
    EXPECT_NEAR(moved.y, 0.0f, 0.5f);
    EXPECT_NEAR(moved.z, 0.0f, 0.5f);

    // 20 units short of the edge at x = 2048: a second's walk later the
    // capsule has left it and falls.
    c->set_position(glm::vec3(2028, 0, 0));
    chars_test::run_ticks(world, 60);
    EXPECT_FALSE(c->on_ground);
    EXPECT_LT(c->get_position(false).z, -20.0f);
    EXPECT_GT(c->get_position(false).x, 2048.0f);
}

// Bullet's own convex-against-compound algorithm in place of the world's.
void use_bullets_compound_algorithm(World::World& world)
{
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; type++) {
        if (!btBroadphaseProxy::isConvex(type))
            continue;
        world.dispatcher->registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, type,
            world.collision_configuration->getCollisionAlgorithmCreateFunc(COMPOUND_SHAPE_PROXYTYPE, type));
        world.dispatcher->registerCollisionCreateFunc(type, COMPOUND_SHAPE_PROXYTYPE,
            world.collision_configuration->getCollisionAlgorithmCreateFunc(type, COMPOUND_SHAPE_PROXYTYPE));
    }
}

// A busy server scene: the map's props and trains, a floor of 2,000 blocks,
// 16 walkers on the blocks and 16 from the spawn points onto the props and
// off their edges, turning as they go and jumping now and then.
struct Scene
{
    World::World world;
    std::vector<Line> lines;
    std::vector<World::Character*> walkers;

    Scene(const char* map, bool bullets_algorithm)
    {
        if (bullets_algorithm)
            use_bullets_compound_algorithm(world);
        world.set_map(map);
        for (int x = 0; x < 50; x++)
            for (int y = 0; y < 40; y++)
                new World::BlockObject(
                    &world, glm::vec3(x * 32.0f - 800.0f, y * 32.0f - 640.0f, 16.0f), RGBColor(1, 2, 3));
        lines = make_lines(world);
        std::vector<glm::vec3> spawns;
        for (MapObject* item : world.map.objects) {
            if (item->type == "spawn")
                spawns.push_back(item->pos);
        }
        for (int i = 0; i < 32; i++) {
            glm::vec3 p = i < 16 || spawns.empty()
                ? glm::vec3((i % 8) * 150.0f - 525.0f, (i / 8 % 2) * 250.0f - 375.0f, 33.0f)
                : spawns[i % spawns.size()] + glm::vec3((i % 3) * 30.0f, 0.0f, 2.0f);
            auto* c = new World::Character(&world, "w", p, 1);
            c->set_dead(false);
            c->set_position(p);
            walkers.push_back(c);
        }
    }

    void pass(int n)
    {
        for (size_t i = 0; i < walkers.size(); i++) {
            walkers[i]->set_walk((n / 100 + i) % 5 != 0, float(n) + i * 11.0f);
            if ((n + i * 7) % 311 == 0)
                walkers[i]->set_jump(true);
        }
        for (Line& line : lines)
            line.drive();
        world.update(STEP);
    }
};

bool same_bits(const glm::vec3& a, const glm::vec3& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The ground test as the closest-hit query answers it.
bool closest_ground(World::World& world, World::Character* c)
{
    const float offsets[5][2] = {{0, 0}, {-10.5f, -10.5f}, {10.5f, -10.5f}, {10.5f, 10.5f}, {-10.5f, 10.5f}};
    const glm::vec3 p = c->get_position(false);
    for (const auto& o : offsets) {
        if (world.test_ray(glm::vec3(p.x + o[0], p.y + o[1], p.z + 60.0f),
                glm::vec3(p.x + o[0], p.y + o[1], (p.z + 60.0f) - 65.0f), false)
            != nullptr)
            return true;
    }
    return false;
}

TEST(ShortcutTest, ContactsAndGroundFlagsMatchBulletsOwnQueriesBitForBit)
{
    mount_game();
    for (const char* map : BUNDLED_MAPS) {
        SCOPED_TRACE(map);
        Scene ours(map, false), bullets(map, true);
        int grounded = 0, airborne = 0;
        for (int n = 0; n < 1000; n++) {
            ours.pass(n);
            bullets.pass(n);
            for (size_t i = 0; i < ours.walkers.size(); i++) {
                World::Character* a = ours.walkers[i];
                World::Character* b = bullets.walkers[i];
                ASSERT_TRUE(same_bits(a->get_position(false), b->get_position(false)))
                    << "walker " << i << " pass " << n;
                ASSERT_TRUE(same_bits(a->get_velocity(), b->get_velocity()))
                    << "walker " << i << " pass " << n;
                ASSERT_EQ(a->on_ground, b->on_ground) << "walker " << i << " pass " << n;
                ASSERT_EQ(a->test_ground(5.0f), closest_ground(ours.world, a))
                    << "walker " << i << " pass " << n;
                (a->on_ground ? grounded : airborne)++;
            }
            for (size_t i = 0; i < ours.lines.size(); i++) {
                ASSERT_TRUE(same_bits(
                    ours.lines[i].train->get_position(false), bullets.lines[i].train->get_position(false)))
                    << "train " << i << " pass " << n;
            }
        }
        // The scene exercises both answers.
        EXPECT_GT(grounded, 10000);
        EXPECT_GT(airborne, 1000);
    }
}

} // namespace
