// Characters in a real world on a real map, in the build variant this test is
// compiled for (the server and the client build differ in crush kills and
// the fire rate).
#include "characters_fixture.h"

#include "tool.h"

#include <cmath>

using namespace chars_test;

namespace {

#ifdef BF_CLIENT
const bool CLIENT_BUILD = true;
#else
const bool CLIENT_BUILD = false;
#endif

float radians(float degrees)
{
    return degrees * float(M_PI) / 180.0f;
}

// Counts kills and remembers the damage it takes.
class ProbeCharacter : public World::Character
{
public:
    int kills = 0;
    float damage = 0.0f;
    World::WorldObject* source = nullptr;
    int hits = 0;

    ProbeCharacter(World::World* world, const glm::vec3& position)
        : World::Character(world, "probe", position, 1)
    { }
    void kill() override
    {
        if (!dead)
            kills++;
        World::Character::kill();
    }
    void apply_damage(float d, World::WorldObject* s) override
    {
        hits++;
        damage = d;
        source = s;
    }
};

// A character standing on the floor, alive, settled.
World::Character* spawn_on_floor(World::World& world, const glm::vec3& at)
{
    auto* c = new World::Character(&world, "walker", at + glm::vec3(0, 0, 1), 1);
    c->set_dead(false);
    run_ticks(world, 30);
    return c;
}

} // namespace

TEST(CharacterBasics, FreshCharacterIsDeadWithAnEmptyHandgun)
{
    World::World world;
    auto* c = new World::Character(&world, "fresh", glm::vec3(0, 0, 100), 2);
    EXPECT_TRUE(c->dead);
    EXPECT_FALSE(c->is_tool(HANDGUN_TOOL));
    EXPECT_FALSE(c->use_tool());
    ASSERT_NE(c->tool, nullptr);
    EXPECT_EQ(c->tool->type, HANDGUN_TOOL);
    EXPECT_EQ(c->tool->ammo, 0);
    EXPECT_EQ(c->tools[HANDGUN_TOOL], c->tool);
    for (int t : {PICKAXE_TOOL, BLOCK_TOOL, LAZER_TOOL, RPG_TOOL})
        EXPECT_EQ(c->tools[t], nullptr) << t;
    // Crush kills and the server's contact rules run on the server only.
    EXPECT_EQ(c->collision_callback, !CLIENT_BUILD);
    EXPECT_EQ(c->entity, nullptr);
    EXPECT_EQ(c->team, 2);
    EXPECT_EQ(c->name, "fresh");
    EXPECT_EQ(c->type, World::CHARACTER_OBJECT);
    // Characters meet the static world, projectiles, rays and sensors, never
    // each other, and never tip over.
    EXPECT_EQ(c->body->getBroadphaseHandle()->m_collisionFilterGroup, 4);
    EXPECT_EQ(c->body->getBroadphaseHandle()->m_collisionFilterMask, 43);
    EXPECT_EQ(c->body->getAngularFactor(), btVector3(0, 0, 0));
}

TEST_F(FlatWorldTest, DeadCharacterHangsStillAndLivingOneFalls)
{
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 200), 1);
    run_ticks(world, 30);
    EXPECT_EQ(c->get_position(false), glm::vec3(0, 0, 200));
    EXPECT_EQ(c->get_velocity(), glm::vec3(0.0f));

    c->set_dead(false);
    run_ticks(world, 30);
    EXPECT_LT(c->get_position(false).z, 150.0f);
    EXPECT_LT(c->get_velocity().z, -200.0f);

    c->set_dead(true);
    glm::vec3 stopped = c->get_position(false);
    run_ticks(world, 10);
    EXPECT_EQ(c->get_velocity(), glm::vec3(0.0f));
    EXPECT_NEAR(glm::length(c->get_position(false) - stopped), 0.0f, 1e-3f);
}

TEST_F(FlatWorldTest, WalkingIsExactly100UnitsPerSecondInTheWalkDirection)
{
    for (float angle : {0.0f, 90.0f, 225.0f, -30.0f}) {
        SCOPED_TRACE(angle);
        auto* c = spawn_on_floor(world, glm::vec3(0, 0, 0));
        ASSERT_TRUE(c->on_ground);
        c->set_walk(true, angle);
        run_ticks(world, 1); // the first sub-step still moves at the old velocity
        glm::vec3 start = c->get_position(false);
        const float vx = 100.0f * std::cos(radians(angle)), vy = 100.0f * std::sin(radians(angle));
        for (int i = 0; i < 60; i++) {
            run_ticks(world, 1);
            glm::vec3 v = c->get_velocity();
            ASSERT_NEAR(v.x, vx, 1e-3f) << "tick " << i;
            ASSERT_NEAR(v.y, vy, 1e-3f) << "tick " << i;
            ASSERT_TRUE(c->on_ground) << "tick " << i;
        }
        // The floor is a compound of 16-unit boxes; its seams nudge the
        // capsule a little, the velocity itself is exact.
        glm::vec3 moved = c->get_position(false) - start;
        EXPECT_NEAR(moved.x, vx, 1.0f);
        EXPECT_NEAR(moved.y, vy, 1.0f);
        EXPECT_NEAR(moved.z, 0.0f, 0.5f);

        c->set_walk(false, angle);
        run_ticks(world, 1);
        glm::vec3 v = c->get_velocity();
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        c->destroy();
        run_ticks(world, 1);
    }
}

TEST_F(FlatWorldTest, JumpRequestedInTheAirWaitsForTheGround)
{
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 120), 1);
    c->set_dead(false);
    c->set_jump(true);
    int ticks = 0;
    while (!c->on_ground && ticks < 120) {
        EXPECT_TRUE(c->jump);
        EXPECT_LE(c->get_velocity().z, 0.0f);
        run_ticks(world, 1);
        ticks++;
    }
    ASSERT_TRUE(c->on_ground) << "never landed";
    // The sub-step that found ground started the jump.
    EXPECT_FALSE(c->jump);
    EXPECT_EQ(c->get_velocity().z, 270.0f);
    float low = c->get_position(false).z;
    run_ticks(world, 20);
    EXPECT_GT(c->get_position(false).z, low + 30.0f);
}

TEST_F(FlatWorldTest, DoJumpJumpsEvenInTheAir)
{
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 300), 1);
    c->set_dead(false);
    run_ticks(world, 10);
    ASSERT_FALSE(c->on_ground);
    c->set_jump(true);
    c->do_jump();
    EXPECT_EQ(c->get_velocity().z, 270.0f);
    EXPECT_FALSE(c->jump);
}

// Ground rays against a block whose top is at z = 16.
class GroundTest : public ::testing::Test
{
protected:
    World::World world;
    World::Character* c = nullptr;
    void SetUp() override
    {
        new World::BlockObject(&world, glm::vec3(0, 0, 0), RGBColor(10, 20, 30));
        c = new World::Character(&world, "c", glm::vec3(0, 0, 100), 1);
    }
};

TEST_F(GroundTest, FeetWithin5UnitsOfATopAreOnGround)
{
    struct Case
    {
        float height;
        bool ground;
    } cases[] = {{4.9f, true}, {5.1f, false}, {0.0f, true}, {-30.0f, true}, {-59.0f, true}};
    // A surface up to 60 above the feet still counts: the rays start there.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.height);
        c->set_position(glm::vec3(0, 0, 16 + k.height));
        EXPECT_EQ(c->test_ground(5.0f), k.ground);
        EXPECT_EQ(c->test_ground(0, 0, 5.0f), k.ground);
    }
}

TEST_F(GroundTest, EachCornerRayAloneFindsTheEdge)
{
    const float corners[4][2] = {{-10.5f, -10.5f}, {10.5f, -10.5f}, {10.5f, 10.5f}, {-10.5f, 10.5f}};
    for (const auto& corner : corners) {
        // Stand off the block's corner so that only this ray is over it.
        float x = corner[0] < 0 ? 21.0f : -21.0f;
        float y = corner[1] < 0 ? 21.0f : -21.0f;
        SCOPED_TRACE(testing::Message() << "corner " << corner[0] << "," << corner[1]);
        c->set_position(glm::vec3(x, y, 18));
        EXPECT_FALSE(c->test_ground(0, 0, 5.0f));
        for (const auto& other : corners)
            EXPECT_EQ(c->test_ground(other[0], other[1], 5.0f), &other == &corner);
        EXPECT_TRUE(c->test_ground(5.0f));
    }
    c->set_position(glm::vec3(40, 40, 18));
    EXPECT_FALSE(c->test_ground(5.0f));
}

TEST_F(GroundTest, GroundRaysIgnoreCharactersAndSensors)
{
    c->set_position(glm::vec3(300, 0, 0));
    new World::Character(&world, "under", glm::vec3(300, 0, -40), 1);
    new World::Intel(&world, glm::vec3(300, 0, -10), 2);
    EXPECT_FALSE(c->test_ground(5.0f));
}

TEST(CharacterCrush, ImpulseOf850KillsAndLessDoesNot)
{
    World::World world;
    auto* c = new ProbeCharacter(&world, glm::vec3(0, 0, 0));
    auto* block = new World::BlockObject(&world, glm::vec3(0, 0, -16), RGBColor());
    struct Case
    {
        float impulse;
        bool dies;
    } cases[] = {{849.9f, false}, {850.0f, true}, {5000.0f, true}, {0.0f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.impulse);
        c->set_dead(false);
        c->kills = 0;
        btManifoldPoint point;
        point.m_appliedImpulse = k.impulse;
        c->on_collision(block, point, true);
        EXPECT_EQ(c->dead, k.dies);
        EXPECT_EQ(c->kills, k.dies ? 1 : 0);
    }
    // A dead character ignores impulses.
    c->set_dead(true);
    c->kills = 0;
    btManifoldPoint point;
    point.m_appliedImpulse = 10000.0f;
    c->on_collision(block, point, false);
    EXPECT_EQ(c->kills, 0);
}

TEST(CharacterTools, UseAndCooldownDifferBetweenTheBuilds)
{
    World::World world;
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 0), 1);
    c->tool->set(2);
    EXPECT_FALSE(c->use_tool()) << "dead characters use nothing";
    c->set_dead(false);
    EXPECT_TRUE(c->is_tool(HANDGUN_TOOL));

    EXPECT_TRUE(c->use_tool());
    EXPECT_FLOAT_EQ(c->cooldown, 0.1f);
    if (CLIENT_BUILD) {
        // The client predicts: the fire rate holds, the ammunition stays.
        EXPECT_FALSE(c->use_tool());
        EXPECT_EQ(c->tool->ammo, 2);
        run_ticks(world, 5);
        EXPECT_FALSE(c->use_tool());
        run_ticks(world, 2);
        EXPECT_EQ(c->cooldown, 0.0f);
        EXPECT_TRUE(c->use_tool());
        EXPECT_EQ(c->tool->ammo, 2);
    } else {
        // The server only counts ammunition.
        EXPECT_TRUE(c->use_tool());
        EXPECT_EQ(c->tool->ammo, 0);
        EXPECT_FALSE(c->use_tool());
        EXPECT_FLOAT_EQ(c->cooldown, 0.1f);
    }

    // The pickaxe is unlimited; its delay is 0.3 s.
    c->set_tool(PICKAXE_TOOL);
    run_ticks(world, 7);
    EXPECT_TRUE(c->is_tool(PICKAXE_TOOL));
    EXPECT_TRUE(c->use_tool());
    EXPECT_FLOAT_EQ(c->cooldown, 0.3f);
    EXPECT_EQ(c->use_tool(), !CLIENT_BUILD);
}

TEST(CharacterTools, ToolsAreMadeOnDemandAndResetEmptiesOnlyTheOnesHeld)
{
    World::World world;
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 0), 1);
    Tool* blocks = c->get_tool(BLOCK_TOOL);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(c->get_tool(BLOCK_TOOL), blocks);
    EXPECT_EQ(c->tool->type, HANDGUN_TOOL) << "get_tool does not change the tool in hand";
    EXPECT_EQ(c->set_tool(BLOCK_TOOL), blocks);
    EXPECT_EQ(c->tool, blocks);
    EXPECT_EQ(c->get_tool(TOOL_COUNT), nullptr);
    EXPECT_EQ(c->get_tool(-1), nullptr);
    EXPECT_EQ(c->set_tool(7), nullptr);
    EXPECT_EQ(c->tool, blocks) << "a bad tool type keeps the tool in hand";

    blocks->set(20);
    c->tools[HANDGUN_TOOL]->set(100);
    c->get_tool(PICKAXE_TOOL);
    c->reset();
    EXPECT_EQ(blocks->ammo, 0);
    EXPECT_EQ(c->tools[HANDGUN_TOOL]->ammo, 0);
    EXPECT_EQ(c->tools[LAZER_TOOL], nullptr);
    EXPECT_EQ(c->tools[RPG_TOOL], nullptr);
    c->set_dead(false);
    c->set_tool(PICKAXE_TOOL);
    EXPECT_TRUE(c->use_tool());
}

TEST(CharacterAim, GunPositionIsAheadRightAndAbove)
{
    World::World world;
    auto* c = new World::Character(&world, "c", glm::vec3(100, 50, 10), 1);
    struct Case
    {
        float angle;
        glm::vec3 offset;
    } cases[]
        = {{0.0f, {20, -10, 40}}, {90.0f, {10, 20, 40}}, {180.0f, {-20, 10, 40}}, {270.0f, {-10, -20, 40}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        c->set_look_angle(k.angle);
        glm::vec3 gun;
        c->get_gun_pos(gun);
        glm::vec3 d = gun - glm::vec3(100, 50, 10);
        EXPECT_NEAR(d.x, k.offset.x, 1e-3f);
        EXPECT_NEAR(d.y, k.offset.y, 1e-3f);
        EXPECT_NEAR(d.z, k.offset.z, 1e-3f);
    }
    c->set_look_direction(glm::vec3(0, 3, 4));
    EXPECT_NEAR(c->look_direction.y, 0.6f, 1e-6f);
    EXPECT_NEAR(c->look_direction.z, 0.8f, 1e-6f);
    c->set_look_direction(glm::vec3(0.0f));
    EXPECT_NEAR(c->look_direction.y, 0.6f, 1e-6f) << "a zero direction keeps the old aim";
}

TEST(CharacterShots, HitscanAndPickaxeReachTheirRangesAndSources)
{
    World::World world;
    // The shots start from explicit points, away from the shooter's own body.
    auto* shooter = new World::Character(&world, "shooter", glm::vec3(0, 300, 0), 1);
    // Blocks whose near faces are 109 and 134 units ahead of the origin.
    auto* near_block = new World::BlockObject(&world, glm::vec3(125, 0, 40), RGBColor());
    const glm::vec3 origin(0, 0, 40), ahead(1, 0, 0);

    shooter->use_pickaxe(origin, ahead);
    EXPECT_EQ(near_block->damage, 4);
    shooter->hitscan(origin, ahead);
    EXPECT_EQ(near_block->damage, 9);

    // Beyond the pickaxe's 125 units only the hit-scan reaches.
    near_block->set_position(glm::vec3(150, 0, 40));
    run_ticks(world, 1); // static bodies' bounds follow on the next sub-step
    near_block->damage = 0;
    shooter->use_pickaxe(origin, ahead);
    EXPECT_EQ(near_block->damage, 0);
    shooter->hitscan(origin, ahead);
    EXPECT_EQ(near_block->damage, 5);

    // A character in the way: the hit-scan hits it (also dead), credited to
    // the shooter; the pickaxe passes through it to the block.
    auto* victim = new ProbeCharacter(&world, glm::vec3(60, 0, 10));
    near_block->set_position(glm::vec3(110, 0, 40));
    run_ticks(world, 1); // static bodies' bounds follow on the next sub-step
    near_block->damage = 0;
    shooter->hitscan(origin, ahead);
    EXPECT_EQ(victim->hits, 1);
    EXPECT_EQ(victim->damage, 5.0f);
    EXPECT_EQ(victim->source, shooter);
    EXPECT_EQ(near_block->damage, 0);
    shooter->use_pickaxe(origin, ahead);
    EXPECT_EQ(victim->hits, 1);
    EXPECT_EQ(near_block->damage, 4);

    // Into the void, or with no direction at all: nothing.
    shooter->hitscan(origin, glm::vec3(-1, 0, 0));
    shooter->hitscan(origin, glm::vec3(0.0f));
    shooter->use_pickaxe(origin, glm::vec3(NAN, 0, 0));
    EXPECT_EQ(victim->hits, 1);
    EXPECT_EQ(near_block->damage, 4);

    // A long direction vector does not stretch the pickaxe's reach.
    near_block->set_position(glm::vec3(200, 0, 40));
    run_ticks(world, 1); // static bodies' bounds follow on the next sub-step
    shooter->use_pickaxe(origin, ahead * 1000.0f);
    EXPECT_EQ(near_block->damage, 4);
}

TEST(CharacterLeaving, ItsShotsInFlightForgetIt)
{
    World::World world;
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 0), 1);
    auto* bullet = new World::Bullet(&world, glm::vec3(0, 0, 500), glm::vec3(1, 0, 0), c);
    auto* rocket = new World::Rocket(&world, glm::vec3(0, 0, 600), glm::vec3(1, 0, 0), c);
    c->destroy();
    EXPECT_EQ(bullet->owner, nullptr);
    EXPECT_EQ(rocket->owner, nullptr);
    run_ticks(world, 2);
}
