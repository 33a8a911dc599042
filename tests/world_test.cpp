// Tests of the physics world and the simple world objects (built in both core variants).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <physfs.h>

#include "voxel.h"
#include "world.h"
#include "world_character.h"
#include "world_entity.h"

using World::WorldObject;

namespace {

// The fixture data directory is the virtual file system's root, as the
// server mounts its working directory.
class FileSystemEnvironment : public ::testing::Environment
{
public:
    // Runs once before the first test: initialises PhysicsFS and mounts the fixture directory as a
    // search root. Map names such as "props" then resolve inside it, under the data/maps/NAME.json
    // path that get_map_path builds.
    void SetUp() override
    {
        PHYSFS_init(nullptr);
        // The final argument 1 appends the directory to the search path. No other directory is
        // mounted here.
        PHYSFS_mount(BF_TEST_SOURCE_DIR "/fixtures/world", nullptr, 1);
    }
    // Runs once after the last test and releases PhysicsFS, so every test shares one mount.
    void TearDown() override { PHYSFS_deinit(); }
};
// A namespace-scope initializer registers the environment before the tests run. Google Test takes
// ownership of the environment object. The comma expression only gives the constant a value to be
// initialised with.
const bool environment_added = (::testing::AddGlobalTestEnvironment(new FileSystemEnvironment), true);

// One fixed sub-step. The stepping test shows that World::update turns elapsed time into whole
// sub-steps of this length.
const float STEP = 1.0f / 60.0f;

// Box shapes shared by the probes, one per size, kept for the whole run.
World::BoxShape* box_shape(float size)
{
    // A function-local static keeps each shape alive until the program exits. Bodies in worlds
    // created and deleted by separate tests can therefore keep pointing at the same shape.
    static std::map<float, std::unique_ptr<World::BoxShape>> shapes;
    // operator[] inserts an empty pointer the first time a size is seen. The check below then
    // builds the shape only once per size.
    std::unique_ptr<World::BoxShape>& shape = shapes[size];
    if (!shape)
        shape.reset(new World::BoxShape(size));
    return shape.get();
}

// Names of probes in the order their destructors and on_destroy ran.
std::vector<std::string> deleted;
// deleted is filled by Probe destructors and destroy_log by on_destroy. Keeping them apart lets
// tests tell "destroyed" from "deleted". WorldTest::SetUp clears both; the plain TEST cases never
// read them.
std::vector<std::string> destroy_log;

// A scriptable object: hooks for update and contacts, counters for the rest.
class Probe : public WorldObject
{
public:
    // Only used to identify the probe in deleted, destroy_log and contact records. Several probes
    // may share a name.
    std::string name;
    // Incremented once per sub-step in which the world's object pass calls update.
    int updates = 0;
    // Counts on_destroy calls, so a test can check that destroying twice runs the hook once.
    int destroys = 0;
    // Counts on_reset calls. set_map raises it for each character it keeps.
    int resets = 0;
    // Optional hook run after the counter on every update. Empty by default, so a plain probe only
    // counts.
    std::function<void(Probe*)> on_update;
    // Optional hook run from on_collision. It receives the other object and the first flag
    // unchanged.
    std::function<void(Probe*, WorldObject*, bool)> on_contact;

    // Defaults to EFFECT_OBJECT, a type set_map does not keep. A test passes CHARACTER_OBJECT when
    // the probe must survive a map change.
    Probe(World::World* world, const std::string& name, World::ObjectType type = World::EFFECT_OBJECT)
        : WorldObject(world, type), name(name)
    { }
    // Records the name at the moment the world actually deletes the object. This is later than
    // destroy(), which only marks it.
    ~Probe() override { deleted.push_back(name); }

    // A body that floats (no gravity) and pushes nothing.
    Probe* with_box(const glm::vec3& position, float size, short group, short mask)
    {
        // The third argument is 1 here and 0 in with_static_box; that is the only difference
        // between the two calls. A shape is fetched from the shared cache for this size.
        initialize(box_shape(size), position, 1.0f, 0.5f, 0.0f, group, mask);
        // Zero gravity keeps the box where it was placed across steps. Overlap tests can then rely
        // on the same contacts each sub-step.
        set_gravity(glm::vec3(0.0f));
        // Contact response off: overlapping boxes still produce manifolds and callbacks but do not
        // push each other apart.
        set_contact_response(false);
        return this;
    }
    Probe* with_static_box(const glm::vec3& position, float size, short group, short mask)
    {
        // With 0 as the third argument and no gravity override, the body stays fixed. The destroy
        // test hits it with a ray at its initial place.
        initialize(box_shape(size), position, 0.0f, 0.5f, 0.0f, group, mask);
        return this;
    }

    // The sub-step argument is ignored. Only the call count matters.
    void update(float) override
    {
        updates++;
        if (on_update)
            on_update(this);
    }
    // Forwards every contact point. first reports whether this object is body 0 of the manifold,
    // as the dispatch test checks.
    void on_collision(WorldObject* other, btManifoldPoint&, bool first) override
    {
        if (on_contact)
            on_contact(this, other, first);
    }
    // Called by destroy() and logged in call order. set_map deletes objects without calling it.
    void on_destroy() override
    {
        destroys++;
        destroy_log.push_back(name);
    }
    // Counted so tests can see how many map changes a kept character went through.
    void on_reset() override { resets++; }
};

// Linear search by pointer identity, used on world.objects and on query results.
bool contains(const std::vector<WorldObject*>& list, const WorldObject* object)
{
    return std::find(list.begin(), list.end(), object) != list.end();
}

// True if any deleted probe had this name. Names are not unique, so this cannot tell probes of the
// same name apart.
bool was_deleted(const std::string& name)
{
    return std::find(deleted.begin(), deleted.end(), name) != deleted.end();
}

// Counts objects of one type currently in the list, including ones destroyed but not yet deleted.
int count_type(World::World& world, World::ObjectType type)
{
    int n = 0;
    // The comparison yields 0 or 1, so adding it counts matches.
    for (WorldObject* object : world.objects)
        n += object->type == type;
    return n;
}

// A solid model of the given size, every cell palette index 1.
std::unique_ptr<VoxelFile> solid_model(int x, int y, int z)
{
    // A VoxelFile of the given size with every cell set to palette index 1. Tests that need the
    // model to outlive worlds release the pointer into a static.
    std::unique_ptr<VoxelFile> voxel(new VoxelFile(x, y, z));
    for (int i = 0; i < x; i++)
        for (int j = 0; j < y; j++)
            for (int k = 0; k < z; k++)
                voxel->set(i, j, k, 1);
    return voxel;
}

class WorldTest : public ::testing::Test
{
protected:
    // Clears the global logs so was_deleted only sees objects of the current test.
    void SetUp() override
    {
        deleted.clear();
        destroy_log.clear();
    }
    // A fresh world per test. It is deleted with the fixture, which also deletes whatever objects
    // are still listed.
    World::World world;
};

// Stepping

TEST_F(WorldTest, UpdateRunsWholeSubStepsAndDropsTimeBeyondFour)
{
    // One call of update and the sub-steps it must run.
    struct Case
    {
        float dt;
        int ticks;
    };
    // Applied one after another to the same world: the remainder of a
    // partial step carries over, time beyond four steps does not.
    const Case cases[] = {
        {STEP, 1}, {2 * STEP, 2}, {10 * STEP, 4}, {0.5f * STEP, 0}, {0.5f * STEP, 1}, {0.0f, 0}, {NAN, 0},
        {-STEP, 0}, {INFINITY, 0}, {STEP, 1}, // bad times are ignored, not kept
    };
    // Walking the cases: STEP runs 1 and 2*STEP runs 2. 10*STEP runs 4, and the other 6 steps'
    // worth is dropped. The first half step runs 0, and the second half step completes it for 1.
    // Zero, NaN, negative and infinite times run 0, and the final STEP runs exactly 1, so none of
    // them left a remainder behind.
    Probe* probe = new Probe(&world, "counter");
    for (const Case& c : cases) {
        // Counts are taken as differences, so the cases can share one probe and one world.
        int before = probe->updates;
        uint32_t tick = world.tick;
        world.update(c.dt);
        // The message shows dt in steps rather than seconds.
        EXPECT_EQ(probe->updates - before, c.ticks) << "dt = " << c.dt / STEP << " steps";
        // The tick must advance by exactly the number of updates run, one per sub-step.
        EXPECT_EQ(world.tick - tick, uint32_t(c.ticks));
    }
}

TEST_F(WorldTest, TickSkipsTheLastValueWhenItWraps)
{
    // Pairs of tick before and expected tick after one on_tick. From 0xFFFFFFFE the next tick is
    // 0, so 0xFFFFFFFF never follows it. A tick set to 0xFFFFFFFF directly also moves on to 0.
    const uint32_t cases[][2] = {
        {0, 1},
        {0xFFFFFFFDu, 0xFFFFFFFEu},
        {0xFFFFFFFEu, 0},
        {0xFFFFFFFFu, 0},
    };
    for (auto& c : cases) {
        // The tick is written directly so the wrap can be reached without billions of steps.
        world.tick = c[0];
        // on_tick runs exactly one sub-step, with no time accumulation.
        world.on_tick(STEP);
        EXPECT_EQ(world.tick, c[1]) << "after " << c[0];
    }
}

// Contact dispatch

struct Call
{
    // Name of the probe whose on_collision ran.
    std::string who;
    // The object passed as the other side of the contact.
    WorldObject* other;
    // The first flag as received, true when the receiver is body 0 of the manifold.
    bool first;
};

TEST_F(WorldTest, ContactsReachOnlyObjectsThatAskedInManifoldOrder)
{
    // Two overlapping boxes; each row says which of the two asked for
    // contacts.
    const bool cases[][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (auto& c : cases) {
        // A separate world per row, so contacts and objects of earlier rows cannot leak into later
        // ones.
        World::World w;
        std::vector<Call> calls;
        // Both probes share one recorder. The record keeps the order of calls across the two.
        auto record = [&](Probe* self, WorldObject* other, bool first) {
            calls.push_back(Call {self->name, other, first});
        };
        // Two size-10 boxes 4 apart on x, both group 1 with mask 31, so they overlap and collide.
        // Contact response is off, so they stay overlapped.
        Probe* a = (new Probe(&w, "a"))->with_box(glm::vec3(0.0f), 10.0f, 1, 31);
        Probe* b = (new Probe(&w, "b"))->with_box(glm::vec3(4.0f, 0.0f, 0.0f), 10.0f, 1, 31);
        a->on_contact = b->on_contact = record;
        // collision_callback decides whether the world hands contacts to this object at all.
        // Contact generation itself does not depend on it.
        a->collision_callback = c[0];
        b->collision_callback = c[1];
        // Two sub-steps. The checks only ask whether each side heard anything and in what order,
        // not how many points arrived.
        w.update(STEP);
        w.update(STEP);

        // Every recorded call must name the partner as the other object.
        int a_calls = 0, b_calls = 0;
        for (const Call& call : calls) {
            (call.who == "a" ? a_calls : b_calls)++;
            EXPECT_EQ(call.other, call.who == "a" ? static_cast<WorldObject*>(b) : a);
        }
        // A side gets calls exactly when it asked for them.
        EXPECT_EQ(a_calls > 0, c[0]) << c[0] << c[1];
        EXPECT_EQ(b_calls > 0, c[1]) << c[0] << c[1];
        if (c[0] && c[1]) {
            // Per point: the manifold's first body first (first = true), then
            // the second (first = false).
            ASSERT_EQ(calls.size() % 2, 0u);
            // With both listening, calls come in pairs per contact point: body 0's call, then body
            // 1's, and the two calls of a pair go to different probes.
            for (size_t i = 0; i < calls.size(); i += 2) {
                EXPECT_TRUE(calls[i].first);
                EXPECT_FALSE(calls[i + 1].first);
                EXPECT_NE(calls[i].who, calls[i + 1].who);
            }
        } else if (!calls.empty()) {
            // One side alone: its first flag says whether it is body 0.
            const btCollisionObject* body0 = w.dispatcher->getManifoldByIndexInternal(0)->getBody0();
            Probe* caller = calls[0].who == "a" ? a : b;
            for (const Call& call : calls)
                EXPECT_EQ(call.first, body0 == caller->body);
        }
    }
}

TEST_F(WorldTest, ObjectDestroyedByAContactGetsNoFurtherCallsThatStep)
{
    // The probe overlaps two blocks (two manifolds, several points each) and
    // a partner that also listens.
    world.on_tick(STEP); // let nothing be pending
    // Two blocks either side of the probe, giving it two manifolds at once.
    new World::BlockObject(&world, glm::vec3(-14.0f, 0.0f, 0.0f), RGBColor(1, 2, 3));
    new World::BlockObject(&world, glm::vec3(14.0f, 0.0f, 0.0f), RGBColor(1, 2, 3));
    // Above the probe. Group 1 with mask 31 lets it pair with the probe's group 2, and the probe's
    // mask 5|1 includes group 1 in return.
    Probe* partner = (new Probe(&world, "partner"))->with_box(glm::vec3(0.0f, 4.0f, 0.0f), 4.0f, 1, 31);
    Probe* probe = (new Probe(&world, "probe"))->with_box(glm::vec3(0.0f), 8.0f, 2, 5 | 1);
    int probe_calls = 0, partner_calls = 0;
    probe->collision_callback = true;
    // The first contact destroys the probe in the middle of dispatch. Later points in the same or
    // other manifolds must then not reach it.
    probe->on_contact = [&](Probe* self, WorldObject*, bool) {
        probe_calls++;
        self->destroy();
    };
    partner->collision_callback = true;
    // Counts only contacts with the probe. Contacts with anything else are ignored.
    partner->on_contact = [&](Probe*, WorldObject* other, bool) {
        if (other == probe)
            partner_calls++;
    };
    world.update(STEP);
    world.update(STEP);
    // One call in total across both updates: none after the destroy, and none in the next step
    // since the body is gone.
    EXPECT_EQ(probe_calls, 1);
    // The partner may hear the probe once, if its pair is dispatched before the probe's first
    // call, but never after.
    EXPECT_LE(partner_calls, 1);
    // Deleted exactly once, even though destroy ran inside a contact callback.
    EXPECT_EQ(std::count(deleted.begin(), deleted.end(), "probe"), 1);
}

TEST_F(WorldTest, CallbacksMayDestroyManyObjectsInTheMiddleOfTheDispatch)
{
    // A volley of bullets into a wall whose first hit destroys the whole wall,
    // as a rocket's explosion does: every body leaves the Bullet world while
    // the contacts are being handed out.
    std::vector<World::BlockObject*> wall;
    // A 9 by 4 wall of blocks at x 200, spaced 32 on y and z.
    for (int y = -4; y <= 4; y++)
        for (int z = 0; z < 4; z++)
            wall.push_back(new World::BlockObject(
                &world, glm::vec3(200.0f, y * 32.0f, z * 32.0f + 16.0f), RGBColor(9, 9, 9)));
    // In front of the wall. Its first contact triggers the mass destroy below.
    Probe* blast = (new Probe(&world, "blast"))->with_box(glm::vec3(184.0f, 0.0f, 16.0f), 6.0f, 2, 5);
    blast->collision_callback = true;
    // Destroys all 36 blocks and the blast itself from inside one contact call, while other
    // bullets' contacts are still queued.
    blast->on_contact = [&](Probe* self, WorldObject*, bool) {
        for (World::BlockObject* block : wall)
            block->destroy();
        self->destroy();
    };
    // 36 bullets flying +x from x 150, one per block, slightly offset from the block centres.
    for (int y = -4; y <= 4; y++)
        for (int z = 0; z < 4; z++)
            new World::Bullet(&world, glm::vec3(150.0f, y * 32.0f + 3.0f, z * 32.0f + 10.0f),
                glm::vec3(1.0f, 0.0f, 0.0f), nullptr);
    // Ten sub-steps, enough for bullets at 1000 units/s to cover the distance to the wall.
    for (int i = 0; i < 10; i++)
        world.update(STEP);
    // No block is left, and no object is left merely flagged as destroyed: every destroyed object
    // was deleted by a later pass.
    EXPECT_EQ(count_type(world, World::BLOCK_OBJECT), 0);
    EXPECT_TRUE(was_deleted("blast"));
    for (WorldObject* object : world.objects)
        EXPECT_FALSE(object->destroyed);
}

TEST_F(WorldTest, ContactsOfOtherPairsStillArriveWhenACallbackDestroysBodies)
{
    // Listeners rest on posts; bombs, interleaved with them, destroy other
    // blocks (each in contact with a passive box) on their first contact.
    // Taking those bodies out reshuffles Bullet's manifold list, yet every
    // listener still hears of its contact in that same sub-step.
    std::vector<Probe*> listeners;
    // The blocks that bombs destroy. victims[j] belongs to column j.
    std::vector<WorldObject*> victims;
    // Contact counts per listener, indexed like listeners.
    std::vector<int> heard;
    // 30 columns 100 apart on x. Each holds a listener on a post, and a victim block under a
    // passive box at y 300.
    for (int i = 0; i < 30; i++) {
        // Column spacing keeps columns from touching each other.
        const float x = i * 100.0f;
        // Resting on the post block at z 16. Listeners only get on_contact after the loop.
        Probe* listener = (new Probe(&world, "listener"))->with_box(glm::vec3(x, 0.0f, 30.0f), 8.0f, 2, 5);
        listener->collision_callback = true;
        listeners.push_back(listener);
        new World::BlockObject(&world, glm::vec3(x, 0.0f, 16.0f), RGBColor());
        victims.push_back(new World::BlockObject(&world, glm::vec3(x, 300.0f, 16.0f), RGBColor()));
        (new Probe(&world, "passive"))->with_box(glm::vec3(x, 300.0f, 30.0f), 8.0f, 2, 5);
        // Columns 5, 11, 17, 23 and 29 also get a bomb on its own block at y -300. Each bomb
        // covers the six victims ending at its column, so the five bombs destroy all 30.
        if (i % 6 == 5) {
            new World::BlockObject(&world, glm::vec3(x, -300.0f, 16.0f), RGBColor());
            Probe* bomb = (new Probe(&world, "bomb"))->with_box(glm::vec3(x, -300.0f, 30.0f), 8.0f, 2, 5);
            bomb->collision_callback = true;
            // victims is captured by reference, since it still grows after this lambda is made. i
            // is captured by value, because the loop variable changes.
            bomb->on_contact = [&victims, i](Probe* self, WorldObject*, bool) {
                for (int j = i - 5; j <= i; j++)
                    victims[j]->destroy();
                self->destroy();
            };
        }
    }
    // Sized after the loop, once the number of listeners is final.
    heard.assign(listeners.size(), 0);
    for (size_t i = 0; i < listeners.size(); i++)
        listeners[i]->on_contact = [&heard, i](Probe*, WorldObject*, bool) { heard[i]++; };
    // One sub-step only: each listener must hear its contact in the same sub-step in which the
    // bombs remove bodies.
    world.update(STEP);
    for (size_t i = 0; i < listeners.size(); i++)
        EXPECT_GT(heard[i], 0) << "listener " << i;
    // 30 posts plus 5 bomb blocks remain; all 30 victims are gone.
    EXPECT_EQ(count_type(world, World::BLOCK_OBJECT), 30 + 5);
}

TEST_F(WorldTest, AMapLoadedFromACallbackEndsTheSubStepSafely)
{
    // A character without a body. It is the only object set_map keeps.
    Probe* keeper = new Probe(&world, "keeper", World::CHARACTER_OBJECT);
    // Three overlapping loaders. Each asks for a map change from inside contact dispatch, so the
    // second and third ask after the world was already cleared.
    for (int i = 0; i < 3; i++) {
        Probe* probe = (new Probe(&world, "loader"))->with_box(glm::vec3(0.0f), 8.0f, 2, 5 | 1);
        probe->collision_callback = true;
        // set_map with a map that does not exist still clears every non-character object.
        probe->on_contact = [](Probe* self, WorldObject*, bool) { self->world->set_map("nosuchmap"); };
    }
    // The block all three loaders overlap.
    new World::BlockObject(&world, glm::vec3(0.0f), RGBColor(1, 1, 1));
    Probe* updater = new Probe(&world, "updater");
    // Asks for a map change from the object pass as well.
    updater->on_update = [](Probe* self) { self->world->set_map("nosuchmap"); };
    world.update(STEP);
    world.update(STEP);
    // After both steps only the keeper remains, and no callback ran on deleted objects.
    ASSERT_EQ(world.objects.size(), 1u);
    EXPECT_EQ(world.objects[0], keeper);
}

// Deferred deletion

TEST_F(WorldTest, DestroyedObjectsAreDeletedWhenTheObjectPassReachesThem)
{
    // List order is early, self, killer, victim. Whether an object is deleted in the current pass
    // depends on whether the pass has reached it yet.
    Probe* early = new Probe(&world, "early");
    Probe* self_destroyer = new Probe(&world, "self");
    Probe* killer = new Probe(&world, "killer");
    Probe* victim = new Probe(&world, "victim");
    Probe* spawned = nullptr;
    // Destroys itself during its own update. It is deleted in the next sub-step's pass.
    self_destroyer->on_update = [](Probe* self) { self->destroy(); };
    // Only on the killer's first update, so the second sub-step runs undisturbed.
    killer->on_update = [&](Probe* self) {
        if (self->updates == 1) {
            early->destroy();  // already passed: deleted in the next sub-step
            victim->destroy(); // still ahead: deleted in this one
            // Appended during the pass. It must not be updated in the same sub-step.
            spawned = new Probe(&world, "spawned");
        }
    };
    // One sub-step: only victim, destroyed ahead of the pass, is gone.
    world.on_tick(STEP);
    EXPECT_TRUE(was_deleted("victim"));
    EXPECT_FALSE(was_deleted("early"));
    EXPECT_FALSE(was_deleted("self"));
    EXPECT_TRUE(contains(world.objects, early));
    EXPECT_TRUE(contains(world.objects, self_destroyer));
    ASSERT_NE(spawned, nullptr);
    // The object spawned mid-pass got no update in its first sub-step.
    EXPECT_EQ(spawned->updates, 0);

    // In the second sub-step the pass deletes early and self and updates spawned once.
    world.on_tick(STEP);
    EXPECT_TRUE(was_deleted("early"));
    EXPECT_TRUE(was_deleted("self"));
    EXPECT_EQ(spawned->updates, 1);
    // Survivors keep their order: the killer, then the object appended after it.
    EXPECT_EQ(world.objects, (std::vector<WorldObject*> {killer, spawned}));
}

TEST_F(WorldTest, DestroyRunsOnDestroyOnceAndTakesTheBodyOut)
{
    // Static box at the origin, reachable by a ray along x.
    Probe* probe = (new Probe(&world, "p"))->with_static_box(glm::vec3(0.0f), 10.0f, 1, 31);
    EXPECT_EQ(world.test_ray(glm::vec3(-50, 0, 0), glm::vec3(50, 0, 0)), probe);
    probe->collision_callback = true;
    // The second call must not run on_destroy again.
    probe->destroy();
    probe->destroy();
    EXPECT_EQ(probe->destroys, 1);
    EXPECT_TRUE(probe->destroyed);
    // destroy clears collision_callback, so no further contacts reach the object.
    EXPECT_FALSE(probe->collision_callback);
    // The body leaves the physics world at once; the object stays listed until the pass deletes
    // it.
    EXPECT_EQ(world.test_ray(glm::vec3(-50, 0, 0), glm::vec3(50, 0, 0)), nullptr);
    EXPECT_TRUE(contains(world.objects, probe));
}

// Maps

TEST_F(WorldTest, SetMapKeepsCharactersInOrderAndDeletesEverythingElse)
{
    // Two characters separated by other types, to check that set_map keeps their order.
    Probe* first = new Probe(&world, "first", World::CHARACTER_OBJECT);
    new Probe(&world, "block", World::BLOCK_OBJECT);
    // A block-typed probe with a body, destroyed before the map change.
    Probe* gone
        = (new Probe(&world, "gone", World::BLOCK_OBJECT))->with_static_box(glm::vec3(0.0f), 32, 1, 31);
    Probe* second = new Probe(&world, "second", World::CHARACTER_OBJECT);
    new Probe(&world, "entity", World::ENTITY_OBJECT);
    gone->destroy();

    // Deletes every non-character object. Only gone, which had already been destroyed, ran
    // on_destroy.
    world.set_map("props");
    EXPECT_TRUE(was_deleted("block"));
    EXPECT_TRUE(was_deleted("gone"));
    EXPECT_TRUE(was_deleted("entity"));
    EXPECT_EQ(destroy_log, (std::vector<std::string> {"gone"})) << "the others go without destroy";
    // The kept characters come first, in their old order, ahead of the map's objects.
    ASSERT_GE(world.objects.size(), 2u);
    EXPECT_EQ(world.objects[0], first);
    EXPECT_EQ(world.objects[1], second);
    // Each kept character is reset once per set_map call.
    EXPECT_EQ(first->resets, 1);
    EXPECT_EQ(second->resets, 1);
    // Two props with a model that loads; the one with a missing model is skipped.
    EXPECT_EQ(count_type(world, World::MODEL_OBJECT), 2);
    // The map lists three props, one of whose models fails to load.
    EXPECT_EQ(world.map.props.size(), 3u);

    // A second load replaces the props; a missing map leaves only characters.
    world.set_map("props");
    // Reloading replaces the props instead of adding to them, so there are still 2.
    EXPECT_EQ(count_type(world, World::MODEL_OBJECT), 2);
    world.set_map("nosuchmap");
    // A missing map leaves only the characters. Their reset counts reach 3, one per set_map.
    EXPECT_EQ(world.objects, (std::vector<WorldObject*> {first, second}));
    EXPECT_EQ(first->resets, 3);
}

TEST_F(WorldTest, MapPropsAreStaticBodiesThatRaysHitWhereTheVoxelsAre)
{
    // Loads the fixture map whose rings the cases below probe.
    world.set_map("props");
    // The ring at (100, 0, 0), scale 8: 3 x 1 x 3 cells, the middle one empty,
    // so it covers x 100..124, y 0..8, z 0..24 with a hole at x 108..116,
    // z 8..16.
    WorldObject* prop = nullptr;
    // Picks the ring by its x position of 100.
    for (WorldObject* object : world.objects)
        if (object->type == World::MODEL_OBJECT && object->get_position().x == 100.0f)
            prop = object;
    ASSERT_NE(prop, nullptr);
    // Props are static: zero inverse mass and the static collision filter.
    EXPECT_EQ(prop->body->getInvMass(), 0.0f);
    EXPECT_TRUE(prop->body->isStaticObject());
    EXPECT_EQ(prop->body->getBroadphaseHandle()->m_collisionFilterGroup, World::STATIC_GROUP);
    EXPECT_EQ(prop->body->getBroadphaseHandle()->m_collisionFilterMask, World::STATIC_MASK);

    struct Case
    {
        float x, z;
        bool hit;
    };
    // Rays along +y at given x and z. With cells 8 wide, x 104 and 120 are the outer columns and
    // 112 the middle one; z 4, 12 and 20 are the bottom, middle and top rows. (112, 12) is the
    // empty centre; x 126 lies past 124 and z 26 above 24.
    const Case cases[] = {
        {104, 4, true}, {112, 4, true}, {120, 20, true}, {104, 12, true},
        {112, 12, false}, // the empty middle cell
        {126, 4, false},  // beside the model
        {112, 26, false}, // above it
    };
    for (const Case& c : cases) {
        glm::vec3 point, normal;
        // Casts from y -50 to y 50, crossing the ring's y 0 to 8 span.
        WorldObject* hit
            = world.test_ray(glm::vec3(c.x, -50.0f, c.z), glm::vec3(c.x, 50.0f, c.z), point, normal);
        EXPECT_EQ(hit == prop, c.hit) << c.x << ", " << c.z;
        if (c.hit && hit == prop) {
            // A hit meets the near face at y 0, with the normal pointing back along -y toward the
            // ray's start.
            EXPECT_NEAR(point.y, 0.0f, 0.01f);
            EXPECT_NEAR(normal.y, -1.0f, 0.01f);
        }
    }
    // Resting on it: a box dropped onto the ring stops on its top.
    Probe* crate = new Probe(&world, "crate");
    crate->initialize(box_shape(4.0f), glm::vec3(104.0f, 4.0f, 60.0f), 1.0f, 0.5f, 0.0f, 4, 43);
    // Two seconds of sub-steps, enough to fall and settle.
    for (int i = 0; i < 120; i++)
        world.update(STEP);
    // The ring's top is at z 24. Resting at 26 puts the box's position 2 above that face.
    EXPECT_NEAR(crate->get_position().z, 26.0f, 0.5f);
}

TEST_F(WorldTest, AllPropsOnASegmentAreListedOnceEach)
{
    // Loads the rings, then adds a block on the ray's path that must not be listed.
    world.set_map("props");
    new World::BlockObject(&world, glm::vec3(0.0f, 0.0f, 4.0f), RGBColor(1, 1, 1));
    std::vector<WorldObject*> out;
    // Along the bottom row of both rings and through the block: each ring's
    // three cells are hit, the block is not a prop.
    world.test_ray(glm::vec3(-300.0f, 2.0f, 2.0f), glm::vec3(300.0f, 2.0f, 2.0f), out);
    // Each ring is listed once, although the ray crosses three of its cells.
    EXPECT_EQ(out.size(), 2u);
    for (WorldObject* object : out)
        EXPECT_EQ(object->type, World::MODEL_OBJECT);
    // Appends to what is there, without repeating.
    world.test_ray(glm::vec3(-300.0f, 2.0f, 2.0f), glm::vec3(300.0f, 2.0f, 2.0f), out);
    // A second call appends without repeating what out already holds.
    EXPECT_EQ(out.size(), 2u);
    out.clear();
    // A ray at z 200 passes above everything and adds nothing.
    world.test_ray(glm::vec3(-300.0f, 4.0f, 200.0f), glm::vec3(300.0f, 4.0f, 200.0f), out);
    EXPECT_TRUE(out.empty());
}

// Queries

TEST_F(WorldTest, RayMasksSeparatePlainAndShootableRays)
{
    // Along +x: a sensor, then a character, then a block.
    new World::Node(&world, glm::vec3(-100.0f, 0.0f, -10.0f));
    // Feet at z -36.25; with the 36.25 offset checked further on, the body's centre lies on the
    // ray at z 0.
    Probe* character = new Probe(&world, "character", World::CHARACTER_OBJECT);
    character->initialize(World::get_character_shape(), glm::vec3(0.0f, 0.0f, -36.25f), 1.0f, 0.0f, 0.0f,
        World::CHARACTER_GROUP, World::CHARACTER_MASK);
    // Past the character on +x, at x 100.
    World::BlockObject* block = new World::BlockObject(&world, glm::vec3(100.0f, 0.0f, 0.0f), RGBColor());
    const glm::vec3 from(-200.0f, 0.0f, 0.0f), to(200.0f, 0.0f, 0.0f);
    // A plain ray passes the sensor and the character and stops at the block.
    EXPECT_EQ(world.test_ray(from, to, false), block);
    // A shootable ray stops at the character.
    EXPECT_EQ(world.test_ray(from, to, true), character);
    // Reversed, a plain ray still reaches the block first, since it lies nearest that end.
    EXPECT_EQ(world.test_ray(to, from, false), block);
    // Seeded with a sentinel value to check that a miss leaves the outputs untouched.
    glm::vec3 point(7.0f), normal(7.0f);
    EXPECT_EQ(world.test_ray(glm::vec3(0, 200, 0), glm::vec3(0, 300, 0), point, normal, true), nullptr);
    EXPECT_EQ(point, glm::vec3(7.0f)) << "untouched on a miss";
    glm::vec3 nan(std::nanf(""));
    // A NaN start point yields no hit.
    EXPECT_EQ(world.test_ray(nan, to, true), nullptr);
}

TEST_F(WorldTest, HiddenPropsAreTransparentOnlyToShotsOfTheClient)
{
    // Props' models live for the whole run, like the cached ones.
    static VoxelFile* voxel = solid_model(1, 1, 1).release();
    World::World w;
    // A single cell at scale 8 placed at -4, covering -4 to 4 on every axis around the ray.
    World::ModelObject* prop = new World::ModelObject(&w, voxel, glm::vec3(-4.0f, -4.0f, -4.0f), 8.0f);
    World::BlockObject* block = new World::BlockObject(&w, glm::vec3(100.0f, 0.0f, 0.0f), RGBColor());
    const glm::vec3 from(-200.0f, 0.0f, 0.0f), to(200.0f, 0.0f, 0.0f);
    // Before hiding, a shootable ray stops at the prop.
    EXPECT_EQ(w.test_ray(from, to, true), prop);
#ifdef BF_CLIENT
    // Hiding is only compiled in the client. Hidden props let shootable rays through but still
    // stop plain rays.
    prop->set_hide(true);
    EXPECT_EQ(w.test_ray(from, to, true), block);
    EXPECT_EQ(w.test_ray(from, to, false), prop);
#else
    (void)block;
#endif
}

TEST_F(WorldTest, BlockCellIsFreeUnlessAStaticBodyProjectileOrCharacterIsThere)
{
    // A block whose 32-unit cell is centred at (0, 0, 16).
    new World::BlockObject(&world, glm::vec3(0.0f, 0.0f, 16.0f), RGBColor());
    // An intel at x 200. Its sensor box must not block placement.
    new World::Intel(&world, glm::vec3(200.0f, 0.0f, 0.0f), 1);
    // Characters occupy cells and block placement.
    Probe* character = new Probe(&world, "character", World::CHARACTER_OBJECT);
    character->initialize(World::get_character_shape(), glm::vec3(400.0f, 0.0f, 0.0f), 1.0f, 0.0f, 0.0f,
        World::CHARACTER_GROUP, World::CHARACTER_MASK);
    // A stationary bullet: zero direction gives zero velocity, so it stays in the cell tested
    // below.
    new World::Bullet(&world, glm::vec3(600.0f, 0.0f, 16.0f), glm::vec3(0.0f), nullptr);
    // Used for a centre that is not finite.
    const float inf = INFINITY;
    struct Case
    {
        glm::vec3 center;
        bool free;
        const char* what;
    };
    // Neighbour cells share a face with the block and are free; a centre 20 away overlaps it.
    // Sensors leave a cell free, while a character, a bullet or an infinite centre make it
    // unavailable.
    const Case cases[] = {
        {{0, 0, 16}, false, "the block's own cell"},
        {{32, 0, 16}, true, "beside it, sharing a face"},
        {{0, 32, 16}, true, "beside it on y"},
        {{0, 0, 48}, true, "on top of it"},
        {{20, 0, 16}, false, "overlapping it"},
        {{200, 0, 16}, true, "inside an intel's sensor box"},
        {{400, 0, 16}, false, "on a character"},
        {{600, 0, 16}, false, "on a bullet"},
        {{0, 0, inf}, false, "not a finite position"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world.can_place_block(c.center), c.free) << c.what;

    // A body moved between two steps blocks its new cell at once.
    character->set_position(glm::vec3(1000.0f, 0.0f, 0.0f));
    EXPECT_FALSE(world.can_place_block(glm::vec3(1000.0f, 0.0f, 16.0f)));
    EXPECT_TRUE(world.can_place_block(glm::vec3(400.0f, 0.0f, 16.0f)));
}

TEST_F(WorldTest, StaticBodiesMakeNoPairsAndAreFoundWhereTheyWereMoved)
{
    // A floor of touching blocks: static neighbours never become pairs.
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 10; y++)
            new World::BlockObject(&world, glm::vec3(x * 32.0f, y * 32.0f, 16.0f), RGBColor());
    // Sits on the floor and is moved later.
    World::BlockObject* moved = new World::BlockObject(&world, glm::vec3(0.0f, 0.0f, 48.0f), RGBColor());
    for (int i = 0; i < 10; i++)
        world.update(STEP);
    // After ten steps, static neighbours have produced no overlapping pairs.
    EXPECT_EQ(world.broadphase->getOverlappingPairCache()->getNumOverlappingPairs(), 0);

    // A static body that is moved is met at its new place, and only there.
    moved->set_position(glm::vec3(500.0f, 0.0f, 48.0f));
    EXPECT_EQ(world.test_ray(glm::vec3(500, -100, 48), glm::vec3(500, 100, 48)), moved);
    EXPECT_EQ(world.test_ray(glm::vec3(0, -100, 48), glm::vec3(0, 100, 48)), nullptr);
    // Stepping does not undo the move.
    world.update(STEP);
    EXPECT_EQ(world.test_ray(glm::vec3(500, -100, 48), glm::vec3(500, 100, 48)), moved);
    // Dropped onto the floor, a dynamic box comes to rest on it.
    Probe* crate = new Probe(&world, "crate");
    // Size-4 box with gravity, dropped at z 80 onto the floor.
    crate->initialize(box_shape(4.0f), glm::vec3(100.0f, 100.0f, 80.0f), 1.0f, 0.5f, 0.0f, 4, 43);
    for (int i = 0; i < 90; i++)
        world.update(STEP);
    // The blocks' top face is at z 32. The box rests with its position 2 above it.
    EXPECT_NEAR(crate->get_position().z, 34.0f, 0.5f);
}

TEST_F(WorldTest, BoxQueryListsTouchingObjectsOnceByGroupAndMask)
{
    // Two blocks side by side on x, and an intel above where they meet.
    World::BlockObject* a = new World::BlockObject(&world, glm::vec3(0.0f, 0.0f, 16.0f), RGBColor());
    World::BlockObject* b = new World::BlockObject(&world, glm::vec3(32.0f, 0.0f, 16.0f), RGBColor());
    World::Intel* intel = new World::Intel(&world, glm::vec3(16.0f, 0.0f, 32.0f), 1);
    std::vector<WorldObject*> out;
    // A box query around (16, 0, 30) with the character filter touches all three objects.
    world.test_aabb(glm::vec3(16.0f, 0.0f, 30.0f), 10.0f, World::CHARACTER_GROUP, World::CHARACTER_MASK, out);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(contains(out, a) && contains(out, b) && contains(out, intel));
    // A repeat call appends nothing already in out.
    world.test_aabb(glm::vec3(16.0f, 0.0f, 30.0f), 10.0f, World::CHARACTER_GROUP, World::CHARACTER_MASK, out);
    EXPECT_EQ(out.size(), 3u) << "no repeats";
    out.clear();
    // With the static filter the intel's sensor is skipped, leaving the two blocks.
    world.test_aabb(glm::vec3(16.0f, 0.0f, 30.0f), 10.0f, World::STATIC_GROUP, World::STATIC_MASK, out);
    EXPECT_EQ(out.size(), 2u) << "sensors ignore the static group";
    out.clear();
    // A box far from everything finds nothing.
    world.test_aabb(glm::vec3(500.0f, 0.0f, 0.0f), 10.0f, World::CHARACTER_GROUP, World::CHARACTER_MASK, out);
    EXPECT_TRUE(out.empty());
}

// Blocks

TEST_F(WorldTest, BlockOrdinalsCountLiveBlocksInListOrder)
{
    std::vector<World::BlockObject*> blocks;
    // Each block follows a non-block probe, so ordinals must skip other object types.
    for (int i = 0; i < 6; i++) {
        new Probe(&world, "between");
        blocks.push_back(new World::BlockObject(&world, glm::vec3(i * 32.0f, 0, 16), RGBColor(i, 0, 0)));
    }
    for (unsigned i = 0; i < blocks.size(); i++) {
        EXPECT_EQ(blocks[i]->get_index(), i);
        // get_index and get_block are inverses over live blocks.
        EXPECT_EQ(world.get_block(i), blocks[i]);
    }
    // One past the last block gives null.
    EXPECT_EQ(world.get_block(6), nullptr);

    // Destroyed but not yet deleted: no longer counted.
    blocks[1]->destroy();
    EXPECT_EQ(world.get_block(1), blocks[2]);
    EXPECT_EQ(blocks[2]->get_index(), 1u);
    // Only five live blocks remain, so ordinal 5 is out of range.
    EXPECT_EQ(world.get_block(5), nullptr);
    // After deletion the ordinals stay the same, since the destroyed block was already skipped.
    world.on_tick(STEP);
    EXPECT_EQ(world.get_block(1), blocks[2]);
    EXPECT_EQ(blocks[5]->get_index(), 4u);

    // Many ordinals at once, in any order, repeated or out of range: each
    // finds what get_block finds.
    const std::vector<uint32_t> ordinals = {4, 0, 4, 99, 2, 0xFFFFFFFFu, 1, 5, 3, 0};
    std::vector<World::WorldObject*> found;
    // One entry per ordinal, in input order, with null where get_block gives null.
    world.get_blocks(ordinals, found);
    ASSERT_EQ(found.size(), ordinals.size());
    for (size_t i = 0; i < ordinals.size(); i++)
        EXPECT_EQ(found[i], world.get_block(ordinals[i])) << ordinals[i];
    // An empty request empties found, so get_blocks replaces its output rather than appending.
    world.get_blocks({}, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(WorldTest, BlockRemovalsByOrdinalAgreeWhateverTheDeletionTiming)
{
    // The server removes ordinal 3, deletes it in its next pass, then
    // removes ordinal 4; a client handles both messages before it steps.
    World::World server, client;
    for (int i = 0; i < 8; i++) {
        new World::BlockObject(&server, glm::vec3(i * 32.0f, 0, 16), RGBColor(i, 0, 0));
        new World::BlockObject(&client, glm::vec3(i * 32.0f, 0, 16), RGBColor(i, 0, 0));
    }
    std::vector<int> removed_on_server, removed_on_client;
    // On the server, ordinal 3 is the block with red 3. After it is deleted, ordinal 4 lands on
    // red 5 (the live list is 0, 1, 2, 4, 5, ...).
    for (unsigned ordinal : {3u, 4u}) {
        auto* block = static_cast<World::BlockObject*>(server.get_block(ordinal));
        removed_on_server.push_back(block->color.r);
        block->destroy();
        server.on_tick(STEP);
    }
    // On the client nothing is deleted between the two removals. Destroyed blocks are skipped, so
    // ordinal 4 also lands on red 5.
    for (unsigned ordinal : {3u, 4u}) {
        auto* block = static_cast<World::BlockObject*>(client.get_block(ordinal));
        removed_on_client.push_back(block->color.r);
        block->destroy();
    }
    EXPECT_EQ(removed_on_client, removed_on_server);
    EXPECT_EQ(removed_on_server, (std::vector<int> {3, 5}));
}

TEST_F(WorldTest, BlockDamageCountsWholePoints)
{
    struct Case
    {
        std::vector<float> hits;
        int damage;
        bool destroyed;
    };
    // Each hit adds only its whole part. 2.9 twice gives 2 + 2 = 4, not 5.8 truncated to 5. Hits
    // below 1 add nothing, and NaN, infinite and huge values are ignored. is_destroyed becomes
    // true from 6 points.
    const Case cases[] = {
        {{5}, 5, false},
        {{6}, 6, true},
        {{1, 1, 1, 1, 1}, 5, false},
        {{1, 1, 1, 1, 1, 1}, 6, true},
        {{2.9f, 2.9f}, 4, false},
        {{0.99f, 0.5f}, 0, false},
        {{NAN, INFINITY, 1e30f}, 0, false},
    };
    for (const Case& c : cases) {
        // A new block per case at the same place. Blocks are never stepped here, so their overlap
        // does not matter.
        auto* block = new World::BlockObject(&world, glm::vec3(0.0f), RGBColor(100, 100, 100));
        for (float hit : c.hits)
            block->apply_damage(hit, nullptr);
        EXPECT_EQ(block->damage, c.damage);
        EXPECT_EQ(block->is_destroyed(), c.destroyed);
        // is_destroyed reports the damage threshold, while destroyed means destroy() was called.
        // Damage alone never calls it.
        EXPECT_FALSE(block->destroyed) << "damage alone does not remove a block";
    }
}

// Projectiles

TEST_F(WorldTest, BulletIsDestroyedByItsFirstContactInTheSameSubStep)
{
    // Its face toward the bullet is at x 84.
    World::BlockObject* block = new World::BlockObject(&world, glm::vec3(100.0f, 0.0f, 0.0f), RGBColor());
    // The bullet is deleted in the pass of the sub-step that destroys it, so
    // what it saw is kept outside it.
    static std::vector<WorldObject*> hits;
    static bool gone;
    hits.clear();
    gone = false;
    struct Recorder : World::Bullet
    {
        using World::Bullet::Bullet;
        // Runs once per contact the bullet reports, recording the target.
        void on_hit(WorldObject* target) override { hits.push_back(target); }
        // Shows that the world deleted the bullet.
        ~Recorder() override { gone = true; }
    };
    // Fired from the origin along +x with no owner.
    Recorder* bullet = new Recorder(&world, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), nullptr);
    // The direction is scaled to 1000 units/s, and the start is moved 2 along it.
    EXPECT_EQ(bullet->get_velocity(), glm::vec3(1000.0f, 0.0f, 0.0f));
    EXPECT_EQ(bullet->get_position(), glm::vec3(2.0f, 0.0f, 0.0f));
    int steps = 0;
    // Steps until the first hit, giving up after one second.
    while (hits.empty() && steps < 60) {
        world.update(STEP);
        steps++;
    }
    // The centre at 2 + 1000 t passes x = 84 - 2 in the fifth step; Bullet
    // finds contacts before it moves the bodies, so the sixth reports it.
    EXPECT_EQ(steps, 6);
    EXPECT_TRUE(gone) << "destroyed by the contact and deleted in the same sub-step";
    EXPECT_EQ(hits, (std::vector<WorldObject*> {block}));
    // The hit leaves the block itself in place.
    EXPECT_FALSE(block->destroyed);
    // No bullet remains in the world after the hit.
    EXPECT_EQ(count_type(world, World::BULLET_OBJECT), 0);
}

TEST_F(WorldTest, BulletsRunOutAfterThreeSecondsAndRocketsAfterSeven)
{
    // With gravity, speed and lifetime as the world sets them, a bullet lasts 3 s, or 180
    // sub-steps.
    World::Bullet* bullet = new World::Bullet(&world, glm::vec3(0.0f), glm::vec3(1, 0, 0), nullptr);
    // Fired straight up; it should last 7 s, or 420 sub-steps.
    World::Rocket* rocket = new World::Rocket(&world, glm::vec3(0.0f), glm::vec3(0, 0, 1), nullptr);
    // Rockets start at 1100 units/s.
    EXPECT_NEAR(rocket->get_velocity().z, 1100.0f, 1e-3f);
    for (int i = 0; i < 60; i++)
        world.update(STEP);
    // Climbing at 1100 units/s, losing 100 each second.
    EXPECT_NEAR(rocket->get_velocity().z, 1000.0f, 0.5f);
    // After 1 s the rocket has risen 1100 - 100/2 = 1050 units from its start 4 units along its
    // direction.
    EXPECT_NEAR(rocket->get_position().z, 4.0f + 1100.0f - 50.0f, 20.0f);
    // The rotation turns +x onto the flight direction, straight up.
    EXPECT_NEAR(glm::length(rocket->get_rotation() * glm::vec3(1, 0, 0) - glm::vec3(0, 0, 1)), 0.0f, 1e-3f);
    // Up to sub-step 178, just short of 3 s, the bullet is still live.
    for (int i = 60; i < 178; i++)
        world.update(STEP);
    EXPECT_FALSE(bullet->destroyed);
    // By sub-step 182 the bullet has been destroyed and deleted.
    for (int i = 178; i < 182; i++)
        world.update(STEP);
    EXPECT_FALSE(contains(world.objects, bullet));
    // Up to sub-step 418 the rocket is live.
    for (int i = 182; i < 418; i++)
        world.update(STEP);
    EXPECT_TRUE(contains(world.objects, rocket));
    EXPECT_FALSE(rocket->destroyed);
    // By sub-step 423 it has been deleted too.
    for (int i = 418; i < 423; i++)
        world.update(STEP);
    EXPECT_FALSE(contains(world.objects, rocket));
}

TEST_F(WorldTest, BulletPassesThroughItsOwnerAndHitsTheNextCharacter)
{
    // A static, since the recorders are deleted during the steps.
    static std::vector<WorldObject*> hits;
    hits.clear();
    struct Recorder : World::Bullet
    {
        using World::Bullet::Bullet;
        void on_hit(WorldObject* target) override { hits.push_back(target); }
    };
    // Shooter and victim on the same line, 100 apart.
    auto* shooter = new World::Character(&world, "shooter", glm::vec3(0.0f), 1);
    auto* victim = new World::Character(&world, "victim", glm::vec3(100.0f, 0.0f, 0.0f), 2);
    // Characters start dead; bring both into play, floating where they are.
    for (World::Character* c : {shooter, victim}) {
        // Both alive and floating, so their bodies stay on the line of fire.
        c->set_dead(false);
        c->set_gravity(glm::vec3(0.0f));
    }
    // Behind the victim, to catch anything that passes it.
    new World::BlockObject(&world, glm::vec3(300.0f, 0.0f, 36.0f), RGBColor());
    // The shooter's own bullet must pass through the shooter.
    new Recorder(&world, glm::vec3(0.0f, 0.0f, 36.0f), glm::vec3(1.0f, 0.0f, 0.0f), shooter);
    // A shot without owner from the same place hits the shooter itself.
    new Recorder(&world, glm::vec3(0.0f, 0.0f, 36.0f), glm::vec3(1.0f, 0.0f, 0.0f), nullptr);
    for (int i = 0; i < 30; i++)
        world.update(STEP);
    // Two hits in total: the victim from the owned bullet and the shooter from the ownerless one.
    // Neither bullet is left.
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_TRUE(contains(hits, victim));
    EXPECT_TRUE(contains(hits, shooter));
    EXPECT_EQ(count_type(world, World::BULLET_OBJECT), 0);
}

// Every character's body stays in the world: bullets, rockets and the hit-scan
// all end on it, alive, dead or spectating, and never reach the block behind.
TEST_F(WorldTest, ProjectilesStopOnLivingDeadAndSpectatingCharacters)
{
    // Shared by both overrides, because bullets are deleted before the checks.
    static std::vector<WorldObject*> hits;
    // Records damage instead of applying it, so hit-scan hits show up in the same list.
    struct Target : World::Character
    {
        using World::Character::Character;
        void apply_damage(float, WorldObject*) override { hits.push_back(this); }
    };
    struct Recorder : World::Bullet
    {
        using World::Bullet::Bullet;
        void on_hit(WorldObject* target) override { hits.push_back(target); }
    };
    // Three weapons against three target states, each in its own world.
    enum Kind { BULLET, ROCKET, HITSCAN };
    enum State { LIVING, DEAD, SPECTATING };
    const char* kinds[] = {"bullet", "rocket", "hit-scan"};
    const char* states[] = {"living", "dead", "spectating"};
    for (Kind kind : {BULLET, ROCKET, HITSCAN})
        for (State state : {LIVING, DEAD, SPECTATING}) {
            SCOPED_TRACE(std::string(kinds[kind]) + " against a " + states[state] + " character");
            // A fresh world per combination, so no debris carries over.
            World::World w;
            hits.clear();
            auto* target
                = new Target(&w, "target", glm::vec3(100.0f, 0.0f, 0.0f), state == SPECTATING ? 0 : 1);
            if (state != SPECTATING) {
                // Living and dead targets are first brought into play, floating in place.
                target->set_dead(false);
                target->set_gravity(glm::vec3(0.0f));
            }
            if (state == DEAD)
                target->kill();
            // Guards the setup: only the living case is alive.
            ASSERT_EQ(target->dead, state != LIVING);
            // Behind the target. Damage to it would show a shot that passed through.
            auto* block = new World::BlockObject(&w, glm::vec3(300.0f, 0.0f, 36.0f), RGBColor());
            // Behind the origin of fire, out of the line of shots.
            auto* shooter = new World::Character(&w, "shooter", glm::vec3(-200.0f, 0.0f, 0.0f), 2);
            const glm::vec3 origin(0.0f, 0.0f, 36.0f), ahead(1.0f, 0.0f, 0.0f);
            if (kind == BULLET)
                new Recorder(&w, origin, ahead, shooter);
            else if (kind == ROCKET)
                new World::Rocket(&w, origin - glm::vec3(0.0f, 0.0f, 6.0f), ahead, shooter);
            else
                shooter->hitscan(origin, ahead);
            // 0.15 s: well past the body, short of the block for a projectile
            // that flew on (1000 units/s).
            for (int i = 0; i < 9; i++)
                w.update(STEP);
            // No projectile is left after 0.15 s.
            EXPECT_EQ(count_type(w, World::BULLET_OBJECT), 0);
            EXPECT_EQ(count_type(w, World::ROCKET_OBJECT), 0);
            // Rocket hits go through their own handling, so only bullets and hit-scan are checked
            // against the list.
            if (kind != ROCKET) {
                EXPECT_EQ(hits, std::vector<WorldObject*> {target});
            }
            // Nothing reached the block, in every case.
            EXPECT_EQ(block->damage, 0);
        }
}

TEST_F(WorldTest, ClearOwnerForgetsAShooterOnEveryProjectile)
{
    auto* shooter = new World::Character(&world, "shooter", glm::vec3(0.0f), 1);
    auto* other = new World::Character(&world, "other", glm::vec3(500.0f, 0.0f, 0.0f), 2);
    // Zero direction keeps the projectiles still, so they outlive the test body.
    World::Bullet* mine = new World::Bullet(&world, glm::vec3(0.0f), glm::vec3(0.0f), shooter);
    World::Rocket* my_rocket = new World::Rocket(&world, glm::vec3(0.0f), glm::vec3(0.0f), shooter);
    World::Bullet* theirs = new World::Bullet(&world, glm::vec3(0.0f), glm::vec3(0.0f), other);
    // Clears the owner only on projectiles the shooter owns.
    world.clear_owner(shooter);
    EXPECT_EQ(mine->owner, nullptr);
    EXPECT_EQ(my_rocket->owner, nullptr);
    EXPECT_EQ(theirs->owner, other);
    // A null owner matches no projectile.
    world.clear_owner(nullptr);
    EXPECT_EQ(theirs->owner, other);
    // A character that leaves does the same through its destroy.
    other->destroy();
    EXPECT_EQ(theirs->owner, nullptr);
}

TEST_F(WorldTest, AShooterWhoLeavesIsNoLongerTheOwnerWhenItsBulletHits)
{
    static std::vector<WorldObject*> hits;
    static std::vector<World::Character*> owners;
    // The statics are reset, since they outlive earlier runs of the test.
    hits.clear();
    owners.clear();
    struct Recorder : World::Bullet
    {
        using World::Bullet::Bullet;
        // Records the target and the owner at the moment of impact.
        void on_hit(WorldObject* target) override
        {
            hits.push_back(target);
            owners.push_back(owner);
        }
    };
    auto* shooter = new World::Character(&world, "shooter", glm::vec3(0.0f), 1);
    auto* target = new World::Character(&world, "target", glm::vec3(300.0f, 0.0f, 0.0f), 2);
    // Brought into play 300 ahead of the shooter.
    target->set_dead(false); // in play, floating where it stands
    target->set_gravity(glm::vec3(0.0f));
    // Carried by the shooter, to check that the shooter's destroy drops it.
    auto* intel = new World::Intel(&world, glm::vec3(0.0f, 200.0f, 0.0f), 2);
    intel->set_character(shooter);
    new Recorder(&world, glm::vec3(0.0f, 0.0f, 36.0f), glm::vec3(1.0f, 0.0f, 0.0f), shooter);
    // The player leaves with the bullet in flight; the character is deleted
    // in the next pass, long before the bullet arrives.
    shooter->destroy();
    EXPECT_EQ(intel->carrier, nullptr);
    for (int i = 0; i < 30 && hits.empty(); i++)
        world.update(STEP);
    // The shooter was deleted before the hit, and the hit still went through.
    EXPECT_FALSE(contains(world.objects, shooter));
    EXPECT_EQ(hits, (std::vector<WorldObject*> {target}));
    // The owner seen on impact is null, not a dangling pointer.
    EXPECT_EQ(owners, (std::vector<World::Character*> {nullptr}));

    // A new map takes the carried intel away without telling its carrier.
    intel->set_character(target);
    // The map change takes the intel. The target is left with no entity and dead, and stays first
    // in the list.
    world.set_map("props");
    EXPECT_EQ(target->entity, nullptr);
    EXPECT_TRUE(target->dead);
    EXPECT_EQ(world.objects[0], target);
}

// Object accessors

TEST_F(WorldTest, SetPositionOfTheBodyOnlyShowsAfterTheNextStep)
{
    // A floating box at x 10.
    Probe* probe = (new Probe(&world, "p"))->with_box(glm::vec3(10.0f, 0.0f, 0.0f), 4.0f, 16, 1);
    const glm::vec3 target(50.0f, 20.0f, 5.0f);
    // The second argument true: the body only takes the new place at the next step.
    probe->set_position(target, true);
    // Without the flag, the requested position shows at once.
    EXPECT_EQ(probe->get_position(false), target);
    // Through the body, the old place until a step runs.
    EXPECT_EQ(probe->get_position(true), glm::vec3(10.0f, 0.0f, 0.0f));
    world.update(STEP);
    // After one step the body is there.
    EXPECT_NEAR(glm::length(probe->get_position(true) - target), 0.0f, 1e-3f);
    // With false, the body moves at once.
    probe->set_position(glm::vec3(0.0f), false);
    EXPECT_EQ(probe->get_position(true), glm::vec3(0.0f));
}

TEST_F(WorldTest, OffsetsPlaceTheBodyCentreAboveTheFeet)
{
    // No type-specific behaviour is needed; the character shape alone sets the offset.
    Probe* character = new Probe(&world, "c", World::CHARACTER_OBJECT);
    character->initialize(World::get_character_shape(), glm::vec3(5.0f, 6.0f, 7.0f), 1.0f, 0.0f, 0.0f,
        World::CHARACTER_GROUP, World::CHARACTER_MASK);
    // The body's centre sits 36.25 above the feet.
    EXPECT_EQ(character->offset, glm::vec3(0.0f, 0.0f, 36.25f));
    // get_center adds the offset to the feet position.
    EXPECT_EQ(character->get_center(), glm::vec3(5.0f, 6.0f, 43.25f));
    // get_position gives the feet, as passed to initialize.
    EXPECT_EQ(character->get_position(), glm::vec3(5.0f, 6.0f, 7.0f));
    Probe* sensor = new Probe(&world, "s", World::NODE_OBJECT);
    // The shared entity shape puts its centre 10 above the position.
    sensor->initialize(&World::common_entity_shape, glm::vec3(0.0f), 0.0f, 0.5f, 0.0f, World::SENSOR_GROUP,
        World::SENSOR_MASK);
    EXPECT_EQ(sensor->get_center(), glm::vec3(0.0f, 0.0f, 10.0f));
    // With identity rotation at the origin, the offset is added to the given point.
    EXPECT_EQ(sensor->get_transform(glm::vec3(1.0f, 2.0f, 3.0f)), glm::vec3(1.0f, 2.0f, 13.0f));
}

TEST_F(WorldTest, ObjectsWithoutABodyKeepTheirPositionAndIgnoreBodySetters)
{
    // No initialize call, so the object has no body.
    Probe* bodiless = new Probe(&world, "b", World::ENTITY_OBJECT);
    EXPECT_EQ(bodiless->get_position(), glm::vec3(0.0f));
    // The position is kept on the object itself, and both readings return it.
    bodiless->set_position(glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(bodiless->get_position(true), glm::vec3(1.0f, 2.0f, 3.0f));
    // These setters change nothing without a body.
    bodiless->set_velocity(glm::vec3(1.0f));
    bodiless->set_gravity(glm::vec3(1.0f));
    bodiless->set_angular_velocity(glm::vec3(1.0f));
    bodiless->apply_central_impulse(glm::vec3(1.0f));
    bodiless->set_euler_rotation(1.0f, 0.0f, 0.0f);
    bodiless->set_rotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    bodiless->set_contact_response(false);
    bodiless->set_enabled(false);
    // Velocity reads zero and rotation reads identity.
    EXPECT_EQ(bodiless->get_velocity(), glm::vec3(0.0f));
    EXPECT_EQ(bodiless->get_rotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // A bodiless object is still destroyed and deleted by the next pass.
    bodiless->destroy();
    world.update(STEP);
    EXPECT_TRUE(was_deleted("b"));
}

TEST_F(WorldTest, RotationsUseTheWireComponentOrder)
{
    Probe* probe = (new Probe(&world, "p"))->with_box(glm::vec3(0.0f), 4.0f, 16, 1);
    // An arbitrary rotation about a tilted axis.
    const glm::quat q = glm::angleAxis(0.5f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)));
    probe->set_rotation(q);
    glm::quat back = probe->get_rotation();
    // A quaternion and its negation are the same rotation, so the dot product is compared by
    // magnitude.
    EXPECT_NEAR(std::fabs(glm::dot(back, q)), 1.0f, 1e-5f);
    // The Euler setter must follow Bullet's setEuler argument order.
    probe->set_euler_rotation(1.5707963f, 0.0f, 0.0f); // yaw about Z in Bullet's Euler order
    btQuaternion expected;
    expected.setEuler(1.5707963f, 0.0f, 0.0f);
    back = probe->get_rotation();
    // Compared component by component, mapping glm's x, y, z, w onto Bullet's.
    EXPECT_NEAR(back.x, expected.x(), 1e-6f);
    EXPECT_NEAR(back.y, expected.y(), 1e-6f);
    EXPECT_NEAR(back.z, expected.z(), 1e-6f);
    EXPECT_NEAR(back.w, expected.w(), 1e-6f);
}

TEST(WorldFunctions, LookAtTurnsPlusXOntoTheDirection)
{
    // Includes straight up and straight down, as well as axis and diagonal directions.
    const glm::vec3 directions[] = {
        {1, 0, 0},
        {0, 1, 0},
        {-1, 0, 0},
        {0, 0, 1},
        {0, 0, -1},
        glm::normalize(glm::vec3(1, 1, 1)),
        glm::normalize(glm::vec3(-3, 2, -1)),
    };
    for (const glm::vec3& d : directions) {
        // Applies the returned rotation to +x. It must land on the unit direction.
        glm::vec3 turned = World::look_at(d) * glm::vec3(1.0f, 0.0f, 0.0f);
        EXPECT_NEAR(glm::length(turned - d), 0.0f, 1e-5f) << d.x << " " << d.y << " " << d.z;
    }
    // Map names resolve to data/maps/NAME.json.
    EXPECT_EQ(World::get_map_path("republic"), "data/maps/republic.json");
}

// Model shapes

// How many children of the shape contain the point (box edges excluded).
static int children_at(btCompoundShape* compound, const btVector3& point)
{
    // Assumes every child is an unrotated btBoxShape. Strict comparisons leave points on a box's
    // surface out.
    int n = 0;
    for (int i = 0; i < compound->getNumChildShapes(); i++) {
        auto* box = static_cast<btBoxShape*>(compound->getChildShape(i));
        // Distance from the point to the child's centre, per axis.
        btVector3 d = (point - compound->getChildTransform(i).getOrigin()).absolute();
        btVector3 half = box->getHalfExtentsWithMargin();
        n += d.x() < half.x() && d.y() < half.y() && d.z() < half.z();
    }
    return n;
}

TEST(ModelShapeTest, SolidCellsMergeIntoBoxesCoveringExactlyThem)
{
    // A solid cube, which should merge into a single box.
    std::unique_ptr<VoxelFile> cube = solid_model(3, 3, 3);
    // A 5 by 5 by 5 block with its centre cell emptied: that cell must stay uncovered.
    std::unique_ptr<VoxelFile> shell = solid_model(5, 5, 5);
    shell->set(2, 2, 2, VOXEL_EMPTY); // a hidden hole stays a hole
    std::unique_ptr<VoxelFile> single = solid_model(1, 1, 1);
    // Sized but all empty.
    std::unique_ptr<VoxelFile> empty(new VoxelFile(3, 3, 3));
    // Default constructed, with no size.
    std::unique_ptr<VoxelFile> unset(new VoxelFile());
    // An irregular pattern with a non-zero offset, checked cell by cell.
    std::unique_ptr<VoxelFile> scattered(new VoxelFile(7, 6, 5));
    scattered->set_offset(-3, 2, -1);
    // A fixed seed makes the same pattern every run.
    unsigned seed = 12345;
    for (int x = 0; x < 7; x++)
        for (int y = 0; y < 6; y++)
            for (int z = 0; z < 5; z++) {
                seed = seed * 1103515245u + 12345u;
                // Roughly two cells in three become solid, with palette values 1 to 7.
                if ((seed >> 16) % 3 != 0)
                    scattered->set(x, y, z, 1 + (seed >> 20) % 7);
            }
    struct Case
    {
        VoxelFile* voxel;
        float scale;
        // -1 means merging must give at least one box and fewer than the solid cells.
        int children; // -1: at least one, fewer than the solid cells
    };
    // Empty, unset and null voxels, and zero, negative or NaN scales, must produce no boxes.
    const Case cases[] = {
        {cube.get(), 1.0f, 1},
        {single.get(), 8.0f, 1},
        {empty.get(), 1.0f, 0},
        {unset.get(), 1.0f, 0},
        {nullptr, 1.0f, 0},
        {shell.get(), 2.0f, -1},
        {scattered.get(), 3.0f, -1},
        {cube.get(), 0.0f, 0},
        {cube.get(), -1.0f, 0},
        {cube.get(), NAN, 0},
    };
    for (const Case& c : cases) {
        // Labels failures with the case index, from pointer difference, and the scale.
        SCOPED_TRACE(testing::Message() << (&c - cases) << " scale " << c.scale);
        World::ModelShape shape(c.voxel, c.scale);
        auto* compound = static_cast<btCompoundShape*>(shape.shape);
        glm::vec3 offset(1.0f);
        // get_shape returns the compound and zeroes the offset it is given.
        EXPECT_EQ(shape.get_shape(offset), shape.shape);
        EXPECT_EQ(offset, glm::vec3(0.0f));
        if (c.children >= 0) {
            EXPECT_EQ(compound->getNumChildShapes(), c.children);
            // Skipping here is needed: the null-voxel case would otherwise be dereferenced below.
            if (c.children == 0)
                continue;
        }
        // Every solid cell's centre lies in exactly one box, no empty one in any.
        VoxelFile* v = c.voxel;
        int solid = 0;
        for (int x = 0; x < v->x_size; x++)
            for (int y = 0; y < v->y_size; y++)
                for (int z = 0; z < v->z_size; z++) {
                    // Indexes data with x outermost and z innermost, the layout the loop relies
                    // on.
                    bool is_solid = v->data[(size_t(x) * v->y_size + y) * v->z_size + z] != VOXEL_EMPTY;
                    solid += is_solid;
                    // Cell centre in model units after the offset, then scaled.
                    btVector3 centre
                        = btVector3(x + v->x_offset + 0.5f, y + v->y_offset + 0.5f, z + v->z_offset + 0.5f)
                        * c.scale;
                    // Each solid centre lies in exactly one box and each empty centre in none, so
                    // boxes neither overlap nor spill.
                    ASSERT_EQ(children_at(compound, centre), is_solid ? 1 : 0) << x << " " << y << " " << z;
                }
        if (c.children < 0) {
            EXPECT_GE(compound->getNumChildShapes(), 1);
            // Fewer boxes than solid cells shows that merging took place.
            EXPECT_LT(compound->getNumChildShapes(), solid);
        }
    }
}

TEST(ModelShapeTest, BoxesSitOnTheScaledCellsAndShareOneShapePerSize)
{
    // Five cells in a row, the middle one left empty, giving two runs of two.
    std::unique_ptr<VoxelFile> voxel(new VoxelFile(5, 1, 1));
    voxel->set_offset(-2, -2, 0);
    for (int x : {0, 1, 3, 4})
        voxel->set(x, 0, 0, 3);
    World::ModelShape shape(voxel.get(), 8.0f);
    auto* compound = static_cast<btCompoundShape*>(shape.shape);
    ASSERT_EQ(compound->getNumChildShapes(), 2);
    // Both runs have the same size, so they share one box shape.
    EXPECT_EQ(compound->getChildShape(0), compound->getChildShape(1));
    auto* box = static_cast<btBoxShape*>(compound->getChildShape(0));
    const btVector3 half = box->getHalfExtentsWithMargin();
    // Each run is 2 cells by 1 by 1 at scale 8: half extents 8, 4, 4.
    EXPECT_NEAR(half.x(), 8.0f, 1e-5f);
    EXPECT_NEAR(half.y(), 4.0f, 1e-5f);
    EXPECT_NEAR(half.z(), 4.0f, 1e-5f);
    const btVector3 first = compound->getChildTransform(0).getOrigin();
    const btVector3 second = compound->getChildTransform(1).getOrigin();
    // Cells 0 to 1 span x -16 to 0 after the -2 offset, centre -8. y spans -16 to -8, centre -12,
    // and z 0 to 8, centre 4.
    EXPECT_EQ(glm::vec3(first.x(), first.y(), first.z()), glm::vec3(-8.0f, -12.0f, 4.0f));
    // Cells 3 to 4 span x 8 to 24, centre 16.
    EXPECT_EQ(glm::vec3(second.x(), second.y(), second.z()), glm::vec3(16.0f, -12.0f, 4.0f));
}

TEST(ModelShapeTest, VoxelFileCachesOneShapePerScale)
{
    std::unique_ptr<VoxelFile> voxel = solid_model(2, 2, 2);
    // The first call builds the shape for this scale.
    World::ModelShape* one = voxel->get_shape(1.0f);
    EXPECT_EQ(voxel->get_shape(1.0f), one);
    // A different scale gets its own shape.
    EXPECT_NE(voxel->get_shape(0.5f), one);
}

// Lifetimes: objects in every state when the world goes away.

TEST_F(WorldTest, WorldDeletionReleasesObjectsInEveryState)
{
    // A static that is never freed, so the model outlives the world below.
    static VoxelFile* voxel = solid_model(4, 4, 4).release();
    {
        // A world holding a live block, a destroyed block, a model, a bullet, a destroyed rocket,
        // a node, a bodiless probe and a character probe.
        World::World w;
        new World::BlockObject(&w, glm::vec3(0.0f), RGBColor());
        (new World::BlockObject(&w, glm::vec3(64.0f, 0.0f, 0.0f), RGBColor()))->destroy();
        new World::ModelObject(&w, voxel, glm::vec3(200.0f, 0.0f, 0.0f), 2.0f);
        new World::Bullet(&w, glm::vec3(-50.0f, 0.0f, 0.0f), glm::vec3(1, 0, 0), nullptr);
        (new World::Rocket(&w, glm::vec3(-80.0f, 0.0f, 0.0f), glm::vec3(1, 0, 0), nullptr))->destroy();
        new World::Node(&w, glm::vec3(300.0f, 0.0f, 0.0f));
        new Probe(&w, "bodiless", World::ENTITY_OBJECT);
        new Probe(&w, "keeper", World::CHARACTER_OBJECT);
        // A step, a map change and a new block leave objects in all of these states.
        w.update(STEP);
        w.set_map("props");
        new World::BlockObject(&w, glm::vec3(0.0f, 100.0f, 0.0f), RGBColor());
        w.update(STEP);
    }
    // Leaving the scope deletes the world. Both probes' destructors ran, including the character
    // kept through set_map.
    EXPECT_TRUE(was_deleted("bodiless"));
    EXPECT_TRUE(was_deleted("keeper"));
}

// The same short game in any world: a map, a block, a box falling onto it
// and a bullet flying, stepped in steps and a half (a partial step's time
// carries over). Returns what it saw: ticks, object counts and positions.
std::vector<float> play_short_game(World::World& w)
{
    // Five values per update: tick, object count and the box's x, y, z.
    std::vector<float> seen;
    w.set_map("props");
    new World::BlockObject(&w, glm::vec3(0.0f, 0.0f, 16.0f), RGBColor());
    Probe* box = new Probe(&w, "falling");
    // A size-16 box with gravity, dropped onto the block below.
    box->initialize(box_shape(16.0f), glm::vec3(4.0f, 0.0f, 80.0f), 1.0f, 0.5f, 0.0f, 1, 31);
    // Flies along +x at z 16.
    new World::Bullet(&w, glm::vec3(-200.0f, 0.0f, 16.0f), glm::vec3(1.0f, 0.0f, 0.0f), nullptr);
    for (int i = 0; i < 40; i++) {
        // 1.5 steps per update, so sub-steps alternate 1 and 2 and the remainder carries. 40
        // updates run 60 sub-steps in all.
        w.update(1.5f * STEP);
        glm::vec3 p = box->get_position();
        seen.insert(seen.end(), {float(w.tick), float(w.objects.size()), p.x, p.y, p.z});
    }
    return seen;
}

#ifdef BF_CLIENT
struct RemovalCounter : public World::BlockListener
{
    // Incremented once per object the world reports removed.
    int removed = 0;
    // Changes are ignored; only removals are counted.
    void on_change(WorldObject*) override { }
    void on_remove(WorldObject*) override { removed++; }
};
#endif

TEST_F(WorldTest, ResetDeletesEverythingAndTheWorldThenRunsAsANewOne)
{
    std::vector<float> fresh;
    {
        // A brand new world plays the game once; its record is the reference.
        World::World w;
        fresh = play_short_game(w);
    }
    // A world in the middle of a game: a partial step left over, a body at
    // rest on another, objects destroyed but not yet deleted, a character.
    play_short_game(world);
    // Characters survive set_map; reset must delete them too.
    new Probe(&world, "keeper", World::CHARACTER_OBJECT);
    (new World::BlockObject(&world, glm::vec3(64.0f, 0.0f, 16.0f), RGBColor()))->destroy();
    // Leaves half a step pending, which reset must discard.
    world.update(0.5f * STEP);
    // Includes the destroyed block that is not yet deleted.
    const size_t objects = world.objects.size();
    // Only deletions made by reset are checked below.
    deleted.clear();
#ifdef BF_CLIENT
    RemovalCounter listener;
    world.block_listener = &listener;
#endif

    // Must remove objects, the tick, the map data, every body and the pending time.
    world.reset();
    EXPECT_TRUE(world.objects.empty());
    EXPECT_TRUE(was_deleted("falling"));
    EXPECT_TRUE(was_deleted("keeper")) << "characters go too, unlike with set_map";
    EXPECT_EQ(world.tick, 0u);
    EXPECT_TRUE(world.map.props.empty());
    EXPECT_TRUE(world.map.objects.empty());
    EXPECT_EQ(world.map.id, "");
    // The physics world holds no bodies, and a ray through the old block finds nothing.
    EXPECT_EQ(world.dynamics_world->getNumCollisionObjects(), 0);
    EXPECT_EQ(world.test_ray(glm::vec3(0.0f, 0.0f, 100.0f), glm::vec3(0.0f, 0.0f, -100.0f)), nullptr);
#ifdef BF_CLIENT
    // The client listener hears of every listed object, destroyed ones included.
    EXPECT_EQ(size_t(listener.removed), objects) << "told of every object";
    EXPECT_EQ(world.block_listener, &listener) << "and still registered";
    // The listener is local while the world outlives this scope, so it is unregistered here.
    world.block_listener = nullptr;
#else
    (void)objects;
#endif
    // The rerun must match the fresh world exactly, so no leftover time, tick or body survived the
    // reset.
    EXPECT_EQ(play_short_game(world), fresh) << "the same game as in a new world";
}

} // namespace
