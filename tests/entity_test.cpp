// Entities in a real world: notifications, carrying, model entities and
// trains, in the build variant this test is compiled for.
#include "characters_fixture.h"

#include "voxel.h"

#include <cmath>

using namespace chars_test;

namespace {

#ifdef BF_CLIENT
// The same assertions compile into both the client and the server variant, and this constant lets
// each test pick the expectation for the variant it runs in.
const bool CLIENT_BUILD = true;
#else
const bool CLIENT_BUILD = false;
#endif

// Remembers every on_set and the carrier it saw at that moment.
class ProbeIntel : public World::Intel
{
public:
    // One record per on_set call, kept in call order, so the tests can check both how many
    // notifications arrived and in what sequence.
    struct Call
    {
        World::Character* new_carrier;
        // The entity's carrier field as read inside on_set; the hand-over tests expect it to still
        // hold the previous carrier at that point.
        World::Character* old_carrier;
    };
    std::vector<Call> calls;

    ProbeIntel(World::World* world, const glm::vec3& position, char team)
        : World::Intel(world, position, team)
    { }
    // Reading carrier here, before anything else, shows whether the base class notifies before or
    // after it updates the carrier.
    void on_set(World::Character* who) override { calls.push_back({who, carrier}); }
};

// Yaw about Z from the quaternion, in degrees from -180 to 180. For a 90 degree turn about Z, w =
// z = 0.7071 and x = y = 0: atan2(2 * 0.5, 0.5 - 0.5) = atan2(1, 0) = 90.
float heading_degrees(World::WorldObject* o)
{
    glm::quat q = o->get_rotation(false);
    float a = std::atan2(2.0f * (q.x * q.y + q.z * q.w), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    return a * 180.0f / float(M_PI);
}

// Reads the Bullet broadphase filter group, so the tests compare the exact collision filter values
// each entity kind registers with.
short group_of(World::WorldObject* o)
{
    return o->body->getBroadphaseHandle()->m_collisionFilterGroup;
}

short mask_of(World::WorldObject* o)
{
    return o->body->getBroadphaseHandle()->m_collisionFilterMask;
}

// True unless CF_NO_CONTACT_RESPONSE is set; the sensors expect it set, so other bodies would pass
// through them.
bool responds(World::WorldObject* o)
{
    return (o->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0;
}

} // namespace

// Runs first: the "train" model does not exist yet in this process.
TEST(TrainWithoutModel, StillExistsAndMovesWithoutTouchingAnything)
{
    scratch_dir(); // the file system, without a "train" model in it
    // This is a process-wide lookup, so the check fails if any earlier test in this process has
    // already written a "train" model.
    ASSERT_EQ(World::Train::get_voxel(), nullptr);
    RecordingWorld world;
    auto* train = new World::Train(&world, glm::vec3(0, 0, 100));
    // kinds() joins the recorded event letters in order, so "C" means exactly one creation report
    // and nothing else.
    EXPECT_EQ(world.kinds(), "C");
    ASSERT_NE(train->body, nullptr);
    EXPECT_TRUE(train->dynamic);
    auto* node = new World::Node(&world, glm::vec3(300, 0, 100));
    // set_node returns true while the train is still heading for the node.
    EXPECT_TRUE(train->set_node(node, false));
    run_ticks(world, 60);
    // Sixty sub-steps at 30 units/s cover at most about 30 units; the bound of 25 leaves room for
    // the sub-steps the body needs to take up speed.
    EXPECT_GT(train->get_position(false).x, 25.0f);
    // A vertical ray straight through the train's position finds nothing, so the body made without
    // a model is never hit by rays.
    EXPECT_EQ(world.test_ray(glm::vec3(train->get_position(false)) + glm::vec3(0, 0, 50),
                  train->get_position(false) - glm::vec3(0, 0, 50)),
        nullptr);
    train->destroy();
    run_ticks(world, 1);
    // The destruction is reported once, after the single creation.
    EXPECT_EQ(world.kinds(), "CD");
}

TEST(EntitySensors, AnnounceThemselvesOnceAsStaticSensors)
{
    RecordingWorld world;
    // Each constructor is expected to announce itself with exactly one 'C' event, in creation
    // order.
    World::Entity* made[] = {new World::Intel(&world, glm::vec3(1, 2, 3), 1),
        new World::SpawnPoint(&world, glm::vec3(4, 5, 6), 2), new World::Crate(&world, glm::vec3(7, 8, 9))};
    const World::EntityType types[] = {World::INTEL_ENTITY, World::SPAWN_ENTITY, World::CRATE_ENTITY};
    // The crate is given no team, and the test expects 255 from it, the same value the model
    // entity and the train report.
    const int teams[] = {1, 2, 255};
    const glm::vec3 positions[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ASSERT_EQ(world.events.size(), 3u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        World::Entity* e = made[i];
        EXPECT_EQ(world.events[i].kind, 'C');
        EXPECT_EQ(world.events[i].entity, e);
        EXPECT_EQ(e->type, World::ENTITY_OBJECT);
        EXPECT_EQ(e->entity_type, types[i]);
        EXPECT_EQ(e->team, teams[i]);
        EXPECT_FALSE(e->dynamic);
        EXPECT_EQ(e->carrier, nullptr);
        EXPECT_EQ(e->get_position(false), positions[i]);
        // These sensors must carry group 32 and mask 4; model entities and trains are expected to
        // use group 1 and mask 31 instead.
        EXPECT_EQ(group_of(e), 32);
        EXPECT_EQ(mask_of(e), 4);
        EXPECT_FALSE(responds(e));
        EXPECT_EQ(e->get_health(), 0);
        // Sensors refuse a node and return false, whereas the train returns true for a null node.
        EXPECT_FALSE(e->set_node(nullptr, false));
    }
}

TEST(EntityCarrying, PickUpHandOverAndDropReportOnceEach)
{
    RecordingWorld world;
    auto* a = new World::Character(&world, "a", glm::vec3(100, 0, 0), 1);
    auto* b = new World::Character(&world, "b", glm::vec3(-100, 0, 0), 1);
    auto* intel = new ProbeIntel(&world, glm::vec3(0, 0, 0), 2);
    // Clears the creation events so that only carrying reports are counted from here on.
    world.events.clear();

    // Nothing changes, nothing is reported.
    intel->set_character(nullptr);
    // Removing from a character that carries nothing must be a no-op.
    a->remove_entity();
    EXPECT_EQ(world.kinds(), "");
    EXPECT_TRUE(intel->calls.empty());

    // One 'U' event names the new carrier, and the entity snaps to the carrier's position at (100,
    // 0, 0).
    intel->set_character(a);
    EXPECT_EQ(world.kinds(), "U");
    EXPECT_EQ(world.events[0].carrier, a);
    EXPECT_EQ(a->entity, intel);
    EXPECT_EQ(intel->get_position(false), glm::vec3(100, 0, 0));
    // Setting the same carrier again reports nothing and does not call on_set; only two calls
    // exist after the hand-over below.
    intel->set_character(a);
    EXPECT_EQ(world.kinds(), "U");

    // Handed from a to b: on_set sees the old carrier, a lets go, one report.
    intel->set_character(b);
    EXPECT_EQ(world.kinds(), "UU");
    ASSERT_EQ(intel->calls.size(), 2u);
    EXPECT_EQ(intel->calls[1].new_carrier, b);
    EXPECT_EQ(intel->calls[1].old_carrier, a);
    EXPECT_EQ(a->entity, nullptr);
    EXPECT_EQ(b->entity, intel);
    EXPECT_EQ(intel->get_position(false), glm::vec3(-100, 0, 0));

    // Dropped by its carrier.
    b->remove_entity();
    // A dropped entity goes back to where it was created, (0, 0, 0), not to where b stood at
    // (-100, 0, 0).
    EXPECT_EQ(world.kinds(), "UUU");
    ASSERT_EQ(intel->calls.size(), 3u);
    EXPECT_EQ(intel->calls[2].new_carrier, nullptr);
    EXPECT_EQ(intel->calls[2].old_carrier, b);
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_EQ(b->entity, nullptr);
    EXPECT_EQ(intel->get_position(false), glm::vec3(0, 0, 0));
    // A second drop finds nothing to drop and adds no event.
    b->remove_entity();
    EXPECT_EQ(world.kinds(), "UUU");

    // set_team and update_state each add one 'U', taking the string from three letters to five.
    intel->set_team(1);
    EXPECT_EQ(intel->team, 1);
    intel->update_state();
    EXPECT_EQ(world.kinds(), "UUUUU");
}

TEST(EntityCarrying, ACharacterTakingASecondEntityDropsTheFirst)
{
    RecordingWorld world;
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 0), 1);
    auto* first = new ProbeIntel(&world, glm::vec3(50, 0, 0), 2);
    auto* second = new ProbeIntel(&world, glm::vec3(-50, 0, 0), 2);
    first->set_character(c);
    // Taking second makes c drop first, so first gets a second on_set with a null new carrier.
    second->set_character(c);
    EXPECT_EQ(c->entity, second);
    EXPECT_EQ(second->carrier, c);
    EXPECT_EQ(first->carrier, nullptr);
    ASSERT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(first->calls[1].new_carrier, nullptr);
    // After the carrier is destroyed and a tick runs, neither intel may still name c.
    c->destroy();
    run_ticks(world, 1);
    EXPECT_EQ(second->carrier, nullptr);
    EXPECT_EQ(first->carrier, nullptr);
}

TEST(EntityCarrying, DestroyingACarriedEntityFreesTheCarrier)
{
    RecordingWorld world;
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 0), 1);
    auto* intel = new World::Intel(&world, glm::vec3(0, 0, 0), 2);
    intel->set_character(c);
    world.events.clear();
    intel->destroy();
    // A second destroy adds nothing: exactly one 'D' is recorded.
    intel->destroy();
    EXPECT_EQ(world.kinds(), "D");
    // The carrier link is cut on both sides right away, before any tick.
    EXPECT_EQ(c->entity, nullptr);
    EXPECT_EQ(intel->carrier, nullptr);
    run_ticks(world, 1);
    // After the tick only the character remains in the world's object list.
    EXPECT_EQ(world.objects.size(), 1u);
    EXPECT_EQ(c->entity, nullptr);
}

TEST(EntityCarrying, ALeavingCarrierDropsTheEntityFirst)
{
    RecordingWorld world;
    auto* c = new World::Character(&world, "c", glm::vec3(40, 0, 0), 1);
    auto* intel = new ProbeIntel(&world, glm::vec3(0, 0, 0), 2);
    intel->set_character(c);
    world.events.clear();
    c->destroy();
    // Only the entity's drop is reported while the carrier is being destroyed.
    EXPECT_EQ(world.kinds(), "U");
    EXPECT_EQ(intel->carrier, nullptr);
    ASSERT_EQ(intel->calls.size(), 2u);
    EXPECT_EQ(intel->calls[1].old_carrier, c);
    run_ticks(world, 2);
    // After two ticks the drawn position is also back at the creation point, not at the carrier's
    // (40, 0, 0).
    EXPECT_EQ(intel->get_position(true), glm::vec3(0, 0, 0));
}

TEST(EntityCarrying, AResetCarrierForgetsWithoutTellingTheEntity)
{
    RecordingWorld world;
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 0), 1);
    auto* intel = new ProbeIntel(&world, glm::vec3(0, 0, 0), 2);
    intel->set_character(c);
    // The character is made alive first, so the test can see on_reset mark it dead.
    c->set_dead(false);
    world.events.clear();
    c->on_reset();
    EXPECT_TRUE(c->dead);
    EXPECT_EQ(c->entity, nullptr);
    EXPECT_EQ(intel->calls.size(), 1u) << "no on_set for a reset";
    EXPECT_EQ(intel->carrier, c) << "left to whoever reloads the map";
    EXPECT_EQ(world.kinds(), "");
    // Destroying the entity afterwards leaves the character's new state alone.
    auto* other = new World::Intel(&world, glm::vec3(50, 0, 0), 2);
    other->set_character(c);
    // intel still names c as its carrier, yet destroying it must leave c carrying other.
    intel->destroy();
    EXPECT_EQ(c->entity, other);
    EXPECT_EQ(intel->carrier, nullptr);
    run_ticks(world, 1);
}

// Carrier and entity deleted together without destroy, in either order.
TEST(EntityCarrying, NoDanglingCarrierWhenTheWorldOrAMapGoes)
{
    // Both creation orders are tried, so that either object may be the one deleted while the other
    // still refers to it.
    for (bool character_first : {true, false}) {
        SCOPED_TRACE(character_first);
        auto* world = new RecordingWorld();
        World::Character* c = nullptr;
        World::Intel* intel = nullptr;
        if (character_first) {
            c = new World::Character(world, "c", glm::vec3(0, 0, 0), 1);
            intel = new World::Intel(world, glm::vec3(0, 0, 0), 2);
        } else {
            intel = new World::Intel(world, glm::vec3(0, 0, 0), 2);
            c = new World::Character(world, "c", glm::vec3(0, 0, 0), 1);
        }
        intel->set_character(c);
        world->events.clear();
        delete world; // the sanitizer build catches any late read
    }
}

TEST_F(FlatWorldTest, ANewMapDeletesEntitiesSilentlyAndResetsCarriers)
{
    // Placed 10 units up and made alive, so the map change has a live carrier to reset.
    auto* c = new World::Character(&world, "c", glm::vec3(0, 0, 10), 1);
    c->set_dead(false);
    auto* intel = new ProbeIntel(&world, glm::vec3(0, 0, 0), 2);
    // The crate and the train are gone after the map change, leaving only the two characters and
    // the floor.
    new World::Crate(&world, glm::vec3(64, 0, 0));
    new World::Train(&world, glm::vec3(0, 64, 0));
    intel->set_character(c);
    auto* late = new World::Character(&world, "late", glm::vec3(0, 0, 10), 2);
    late->set_dead(false);
    world.events.clear();

    // Loading a map reports nothing, even though entities are deleted and carriers are reset.
    world.set_map(FLAT_MAP);
    EXPECT_EQ(world.kinds(), "");
    EXPECT_TRUE(c->dead);
    EXPECT_TRUE(late->dead);
    EXPECT_EQ(c->entity, nullptr);
    ASSERT_EQ(world.objects.size(), 3u); // the two characters, in order, then the floor
    EXPECT_EQ(world.objects[0], c);
    EXPECT_EQ(world.objects[1], late);
    // Ticking afterwards runs the world once the deleted entities are gone.
    run_ticks(world, 5);
}

TEST(ModelEntity, WithoutAModelItHasNoBodyUntilOneArrives)
{
    RecordingWorld world;
    write_box_model("barrel", 2, 2, 4, -1, -1, 0);
    VoxelFile* barrel = load_voxel("barrel");
    ASSERT_NE(barrel, nullptr);

    // Built with no model, it has no body, no model and a scale of 1 until set_entity supplies
    // one.
    auto* e = new World::ModelEntity(&world);
    EXPECT_EQ(e->body, nullptr);
    EXPECT_EQ(e->model, nullptr);
    EXPECT_EQ(e->scale, 1.0f);
    EXPECT_EQ(e->get_health(), 0);
    EXPECT_EQ(e->entity_type, World::MODEL_ENTITY);
    EXPECT_EQ(e->team, 255);
    // Not announced, so it reports nothing; what the client sets sticks.
    e->set_health(30);
    e->set_team(1);
    e->set_character(nullptr);
    e->set_position(glm::vec3(5, 6, 7));
    EXPECT_EQ(world.kinds(), "");
    EXPECT_EQ(e->get_position(true), glm::vec3(5, 6, 7));
    EXPECT_EQ(e->get_health(), 30);

    // A model that failed to load changes nothing.
    e->set_entity(nullptr, glm::vec3(0, 0, 0), 4.0f);
    EXPECT_EQ(e->body, nullptr);
    EXPECT_EQ(world.kinds(), "");
    run_ticks(world, 2);

    // At scale 8 and placed at x = 100, the barrel is hit by a vertical ray at x = 100, and only
    // now is it announced with a 'C'.
    e->set_entity(barrel, glm::vec3(100, 0, 0), 8.0f);
    ASSERT_NE(e->body, nullptr);
    EXPECT_EQ(world.kinds(), "C");
    EXPECT_EQ(e->model, barrel);
    EXPECT_EQ(e->scale, 8.0f);
    EXPECT_EQ(group_of(e), 1);
    EXPECT_EQ(mask_of(e), 31);
    // The collision callback is turned on only in the server build.
    EXPECT_EQ(e->collision_callback, !CLIENT_BUILD);
    EXPECT_EQ(world.test_ray(glm::vec3(100, 0, 100), glm::vec3(100, 0, -100)), e);

    // Only the first model counts.
    btRigidBody* body = e->body;
    // A second model, position and scale are all ignored: the body and the scale of 8 stay.
    e->set_entity(barrel, glm::vec3(0, 0, 0), 2.0f);
    EXPECT_EQ(e->body, body);
    EXPECT_EQ(e->scale, 8.0f);
    EXPECT_EQ(world.kinds(), "C");
}

TEST(ModelEntity, ABodylessOneIsWithdrawnWithoutAReport)
{
    RecordingWorld world;
    // A null model gives no body, but the position and the health of 50 are still kept.
    auto* e = new World::ModelEntity(&world, nullptr, glm::vec3(1, 2, 3), 8.0f, 50);
    EXPECT_EQ(e->body, nullptr);
    EXPECT_EQ(e->get_position(false), glm::vec3(1, 2, 3));
    EXPECT_EQ(e->get_health(), 50);
    // Without a body it was never announced, so its destruction is not reported either, yet it
    // still leaves the object list after a tick.
    e->destroy();
    run_ticks(world, 1);
    EXPECT_EQ(world.kinds(), "");
    EXPECT_TRUE(world.objects.empty());
}

TEST(ModelEntity, HardContactsDamageItOnTheServerOnly)
{
    write_box_model("statue", 1, 1, 1, 0, 0, 0);
    VoxelFile* statue = load_voxel("statue");
    ASSERT_NE(statue, nullptr);
    // The cases match a hit of (impulse - 400) / 2 points from an impulse of 400 up. For example,
    // 598 gives 99 points, so 100 health drops to 1, while 600 gives exactly 100 and ends it.
    struct Case
    {
        int health;
        float impulse;
        int health_after; // when it survives
        bool destroyed;
    } cases[] = {
        {0, 399.0f, 0, false},   // below the threshold: no hit at all
        {0, 400.0f, 0, true},    // a hit of 0 still ends an entity with no health
        {100, 598.0f, 1, false}, // 99 points
        {100, 600.0f, 0, true},  // 100 points
        {100, 1000.0f, 0, true}, // 300 points
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.health << " " << k.impulse);
        RecordingWorld world;
        auto* e = new World::ModelEntity(&world, statue, glm::vec3(0, 0, 0), 1.0f, k.health);
        world.events.clear();
        btManifoldPoint point;
        point.m_appliedImpulse = k.impulse;
        // No other object is passed, so only the applied impulse on the manifold point decides the
        // damage.
        e->on_collision(nullptr, point, true);
        if (CLIENT_BUILD) {
            // The client waits for the server's messages.
            EXPECT_FALSE(e->destroyed);
            EXPECT_EQ(e->get_health(), k.health);
            EXPECT_EQ(world.kinds(), "");
        } else if (k.destroyed) {
            EXPECT_TRUE(e->destroyed);
            EXPECT_EQ(world.kinds(), "D");
        } else {
            EXPECT_FALSE(e->destroyed);
            EXPECT_EQ(e->get_health(), k.health_after);
            // A surviving entity reports 'U' only when its health actually changed.
            EXPECT_EQ(world.kinds(), k.health_after != k.health ? "U" : "");
        }
    }
}

class TrainTest : public ::testing::Test
{
protected:
    RecordingWorld world;
    World::Train* train = nullptr;
    void SetUp() override
    {
        // A 24 x 4 x 4 voxel engine at scale 10, its origin at its bottom centre.
        write_box_model("train", 24, 4, 4, -12, -2, 0);
        // Once the file is written, get_voxel must find it; it returns the same object that
        // load_voxel gives for "train".
        ASSERT_NE(World::Train::get_voxel(), nullptr);
        train = new World::Train(&world, glm::vec3(0, 0, 500));
    }
};

TEST_F(TrainTest, IsADynamicHeavyStaticGroupBody)
{
    EXPECT_EQ(world.kinds(), "C");
    EXPECT_EQ(train->entity_type, World::TRAIN_ENTITY);
    EXPECT_EQ(train->team, 255);
    EXPECT_TRUE(train->dynamic);
    EXPECT_EQ(train->velocity, glm::vec3(0.0f));
    EXPECT_EQ(group_of(train), 1);
    EXPECT_EQ(mask_of(train), 31);
    // Bullet stores the inverse mass, so the 5000 is read back as 1 / getInvMass().
    EXPECT_FLOAT_EQ(1.0f / train->body->getInvMass(), 5000.0f);
    // A zero angular factor keeps contacts from spinning the body, so only the train's own code
    // sets its heading.
    EXPECT_EQ(train->body->getAngularFactor(), btVector3(0, 0, 0));
    EXPECT_EQ(World::Train::get_voxel(), load_voxel("train"));
}

TEST_F(TrainTest, SetNodeStopsTeleportsOrHeadsForTheNode)
{
    // A null node means stop: the call returns true and the velocity becomes zero.
    EXPECT_TRUE(train->set_node(nullptr, false));
    EXPECT_EQ(train->velocity, glm::vec3(0.0f));

    // From (0, 0, 500) the offset is (300, 400, 0), of length 500. The unit direction (0.6, 0.8,
    // 0) times a speed of 30 gives (18, 24, 0).
    auto* far_node = new World::Node(&world, glm::vec3(300, 400, 500));
    EXPECT_TRUE(train->set_node(far_node, false));
    EXPECT_NEAR(train->velocity.x, 18.0f, 1e-4f);
    EXPECT_NEAR(train->velocity.y, 24.0f, 1e-4f);
    EXPECT_NEAR(train->velocity.z, 0.0f, 1e-4f);

    // Teleporting moves the body onto the node and zeroes the velocity.
    EXPECT_TRUE(train->set_node(far_node, true));
    EXPECT_EQ(train->velocity, glm::vec3(0.0f));
    EXPECT_EQ(train->get_position(false), glm::vec3(300, 400, 500));
    // Only the body moved: the drawn (interpolated) position follows with the
    // next sub-step, and set_node measures from that one.
    EXPECT_EQ(train->get_position(true), glm::vec3(0, 0, 500));

    // Arrival is closer than 5 units, the vertical part included.
    struct Case
    {
        glm::vec3 offset;
        bool heading_on;
    } cases[] = {{{4.9f, 0, 0}, false}, {{5, 0, 0}, true}, {{0, 0, -4.9f}, false}, {{0, 3, 4}, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.offset.x << "," << k.offset.y << "," << k.offset.z);
        auto* node = new World::Node(&world, glm::vec3(0, 0, 500) + k.offset);
        // The velocity is set to a nonzero value first, so the test can see whether set_node
        // clears it on arrival.
        train->velocity = glm::vec3(1, 1, 1);
        EXPECT_EQ(train->set_node(node, false), k.heading_on);
        if (k.heading_on)
            EXPECT_NEAR(glm::length(train->velocity), 30.0f, 1e-3f);
        else
            EXPECT_EQ(train->velocity, glm::vec3(0.0f));
    }
}

TEST_F(TrainTest, RunsBetweenNodesAndTurnsToItsCourse)
{
    auto* a = new World::Node(&world, glm::vec3(0, 300, 500));
    auto* b = new World::Node(&world, glm::vec3(0, 0, 500));
    // Nodes in the air and no gravity on the train: only the node logic steers.
    train->set_gravity(glm::vec3(0.0f));
    // The scripts poll the train once per sub-step here; it stops within 5
    // units of a node after 30 units/s over the rest of the way.
    for (World::Node* node : {a, b}) {
        // Measured between the drawn positions, which set_node also measures from.
        float distance = glm::length(node->get_position(true) - train->get_position(true));
        int ticks = 0;
        // The cap of 20 * 60 ticks stops the loop if the train never arrives.
        while (train->set_node(node, false) && ticks < 20 * 60) {
            run_ticks(world, 1);
            ticks++;
        }
        // Half a unit per sub-step, give or take the sub-steps the body needs
        // to take up a new velocity.
        EXPECT_NEAR(ticks, (distance - 5.0f) * 2.0f, 10.0f);
        EXPECT_LT(glm::length(train->get_position(false) - node->get_position(false)), 5.0f);
        EXPECT_EQ(train->velocity, glm::vec3(0.0f));
        // Heading settles on the direction of travel: +Y, then -Y.
        EXPECT_NEAR(heading_degrees(train), node == a ? 90.0f : -90.0f, 1.0f);
    }
    EXPECT_EQ(world.kinds(), "C") << "moving reports nothing; snapshots carry trains";
}

TEST_F(TrainTest, TurnsWithoutWrappingAndKeepsHeadingWhenGoingStraightUp)
{
    // Starts at 170 degrees while the velocity points at -170 degrees.
    train->set_euler_rotation(0, 0, float(M_PI) * 170.0f / 180.0f);
    train->set_constant_velocity(
        glm::vec3(std::cos(float(M_PI) * -170.0f / 180.0f), std::sin(float(M_PI) * -170.0f / 180.0f), 0)
        * 30.0f);
    run_ticks(world, 1);
    // The difference -340 degrees is not wrapped: the train turns through 0.
    EXPECT_NEAR(heading_degrees(train), 170.0f - 340.0f / 60.0f, 0.05f);

    train->set_euler_rotation(0, 0, float(M_PI) / 4.0f);
    // Straight-up motion has no horizontal direction, so the 45 degree heading must stay as it is.
    train->set_constant_velocity(glm::vec3(0, 0, 30));
    float z = train->get_position(false).z;
    run_ticks(world, 30);
    EXPECT_NEAR(heading_degrees(train), 45.0f, 1e-3f);
    EXPECT_EQ(train->get_velocity(), glm::vec3(0, 0, 30));
    // Thirty sub-steps at 30 units/s give about 15 units, well over the 5 required.
    EXPECT_GT(train->get_position(false).z, z + 5.0f);
}

// Its own suite, so that it runs after the test without a train model.
class TrainRideTest : public FlatWorldTest
{
};

TEST_F(TrainRideTest, ATrainLiftsACharacterStandingOnIt)
{
    // This suite runs after the test without a model, so it writes its own.
    write_box_model("train", 24, 4, 4, -12, -2, 0);
    auto* train = new World::Train(&world, glm::vec3(0, 0, 100));
    // A zero velocity holds the train still for the rider to land on.
    train->set_constant_velocity(glm::vec3(0.0f));
    run_ticks(world, 1);
    // The engine's roof is at 100 + 4 * 10 = 140.
    auto* c = new World::Character(&world, "rider", glm::vec3(0, 0, 141), 1);
    c->set_dead(false);
    // Thirty sub-steps let the rider settle onto the roof.
    run_ticks(world, 30);
    float before = c->get_position(false).z;
    EXPECT_TRUE(c->on_ground);
    train->set_constant_velocity(glm::vec3(0, 0, 30));
    run_ticks(world, 120);
    // Gravity takes 10 units/s off within each sub-step: the train climbs at 20.
    EXPECT_GT(c->get_position(false).z, before + 35.0f);
    // The rider stays on the roof, 4 * 10 = 40 units above the train's origin at its bottom.
    EXPECT_NEAR(c->get_position(false).z - train->get_position(false).z, 40.0f, 1.0f);
    EXPECT_TRUE(c->on_ground);
}

TEST_F(TrainRideTest, AFallingTrainCrushesACharacterOnTheServerOnly)
{
    write_box_model("train", 24, 4, 4, -12, -2, 0);
    // Starts on the floor and is made alive, so a crush has someone to kill.
    auto* c = new World::Character(&world, "under", glm::vec3(0, 0, 1), 1);
    c->set_dead(false);
    run_ticks(world, 30);
    ASSERT_TRUE(c->on_ground);
    auto* train = new World::Train(&world, glm::vec3(0, 0, 120));
    // At 600 units/s, thirty sub-steps cover about 300 units, far more than the 120 down to the
    // character.
    train->set_constant_velocity(glm::vec3(0, 0, -600));
    run_ticks(world, 30);
    // Crush kills are a server rule: the client waits for the server's word.
    EXPECT_EQ(c->dead, !CLIENT_BUILD);
}
