// Client effects: melting into cube particles, smoke, looping sounds that
// follow rockets and trains, drawing with missing models, and what removed
// blocks show and sound like.
#include "game_fixture.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>

#include "assets.h"
#include "audio.h"
#include "audiomanager.h"
#include "configfile.h"
#include "run.h"
#include "voxel.h"
#include "voxel_mesh.h"

namespace {

template<class T> size_t count_live(World::World* world)
{
    size_t n = 0;
    for (World::WorldObject* object : world->objects) {
        if (!object->destroyed && dynamic_cast<T*>(object) != nullptr)
            n++;
    }
    return n;
}

// The surface voxels of a model visited with the given step, counted apart
// from the game's own loop.
size_t surface_cells(const VoxelFile& f, int step)
{
    auto empty = [&](int x, int y, int z) {
        return x < 0 || y < 0 || z < 0 || x >= f.x_size || y >= f.y_size || z >= f.z_size
            || f.data[(size_t(x) * f.y_size + y) * f.z_size + z] == VOXEL_EMPTY;
    };
    size_t n = 0;
    for (int x = 0; x < f.x_size; x += step)
        for (int y = 0; y < f.y_size; y += step)
            for (int z = 0; z < f.z_size; z += step)
                if (!empty(x, y, z)
                    && (empty(x + 1, y, z) || empty(x - 1, y, z) || empty(x, y + 1, z) || empty(x, y - 1, z)
                        || empty(x, y, z + 1) || empty(x, y, z - 1)))
                    n++;
    return n;
}

} // namespace

using GameEffects = GameSceneTest;

TEST_F(GameEffects, DeathMeltsIntoCubesThatSettleAndGo)
{
    ASSERT_NE(characterwalk_animation, nullptr);
    VoxelModel* frame = characterwalk_animation->get_frame(0);
    ASSERT_NE(frame, nullptr);
    size_t expected = surface_cells(*frame->file, 2);
    ASSERT_GT(expected, 0u);

    Character* victim = spawn(4, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    size_t sounds = sound_count();
    victim->kill();
    EXPECT_TRUE(victim->dead);
    EXPECT_EQ(count_live<CubeParticle>(scene->world), expected);
    EXPECT_EQ(sound_count(), sounds + 1); // "die"
    victim->kill();                       // already dead: nothing more
    EXPECT_EQ(count_live<CubeParticle>(scene->world), expected);

    step(2.9);
    EXPECT_EQ(count_live<CubeParticle>(scene->world), expected);
    step(0.2);
    EXPECT_EQ(count_live<CubeParticle>(scene->world), 0u);
}

TEST_F(GameEffects, ParticlesAndSmokeOffMakeNone)
{
    manager->config->particles = false;
    manager->config->smoke = false;
    spawn(4, 1, glm::vec3(2000.0f, 2000.0f, 3000.0f))->kill();
    Character* shooter = spawn(5, 2, glm::vec3(0.0f, 0.0f, 3000.0f));
    shooter->set_tool(RPG_TOOL);
    shooter->shoot(glm::vec3(0.0f, 0.0f, 3040.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    step(1.0);
    EXPECT_EQ(count_live<CubeParticle>(scene->world), 0u);
    EXPECT_EQ(count_live<SmokeParticle>(scene->world), 0u);

    // With smoke on, the rocket trails it.
    manager->config->smoke = true;
    step(0.5);
    EXPECT_GT(count_live<SmokeParticle>(scene->world), 10u);
}

TEST_F(GameEffects, RocketWithoutHitCrashesAndMeltsAtTheEndOfItsLife)
{
    ASSERT_NE(rocket_model, nullptr);
    manager->config->smoke = false;
    Character* shooter = spawn(5, 2, glm::vec3(0.0f, 0.0f, 3000.0f));
    shooter->set_tool(RPG_TOOL);
    shooter->shoot(glm::vec3(0.0f, 0.0f, 3040.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    ASSERT_EQ(count_live<Rocket>(scene->world), 1u);
    step(6.9);
    EXPECT_EQ(count_live<Rocket>(scene->world), 1u);
    step(0.2);
    EXPECT_EQ(count_live<Rocket>(scene->world), 0u);
    EXPECT_EQ(count_live<CubeParticle>(scene->world), surface_cells(*rocket_model->file, 1));
}

TEST_F(GameEffects, LoopingSoundsThatDidNotStartAreHeldUntilTheirObjectGoes)
{
    Character* shooter = spawn(5, 2, glm::vec3(0.0f, 0.0f, 3000.0f));
    shooter->set_tool(RPG_TOOL);
    shooter->shoot(glm::vec3(0.0f, 0.0f, 3040.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    Rocket* rocket = nullptr;
    for (World::WorldObject* object : scene->world->objects) {
        if (auto* r = dynamic_cast<Rocket*>(object))
            rocket = r;
    }
    ASSERT_NE(rocket, nullptr);
    ASSERT_NE(rocket->sound, nullptr);
    auto* train = new Train(scene, glm::vec3(500.0f, 0.0f, 3000.0f));
    ASSERT_NE(train->sound, nullptr);

    // Sounds that read stopped at once, as without a device or a sample: the
    // manager's sweep must not delete them under their holders.
    rocket->sound->stop();
    train->sound->stop();
    for (int i = 0; i < 3; i++) {
        manager->audio->update(0.0f);
        step(0.1);
    }
    EXPECT_NE(std::find(manager->audio->sounds.begin(), manager->audio->sounds.end(), train->sound),
        manager->audio->sounds.end());

    // The rocket lets go of its sound when it goes; the train when the world
    // is deleted without destroying it.
    step(7.0);
    manager->audio->update(0.0f);
    EXPECT_EQ(count_live<Rocket>(scene->world), 0u);
    scene->on_end();
    manager->audio->update(0.0f);
    for (SoundBase* sound : manager->audio->sounds)
        EXPECT_FALSE(sound->held);
}

TEST_F(GameEffects, DrawingSkipsMissingModels)
{
    Character* c = spawn(4, 1, glm::vec3(0.0f, 0.0f, 100.0f));
    auto* intel = new Intel(scene, glm::vec3(0.0f), 1);
    auto* crate = new Crate(scene, glm::vec3(0.0f));
    auto* base = new SpawnPoint(scene, glm::vec3(0.0f), 2);
    auto* model = new ModelEntity(scene);
    Animation* animation = c->walk_animation;
    VoxelModel* saved[] = {intel1_model, crate_model, base2_model, bullet_model, rocket_model};
    c->walk_animation = nullptr;
    c->tool->model = nullptr;
    intel1_model = crate_model = base2_model = bullet_model = rocket_model = nullptr;
    c->draw();
    intel->draw();
    intel->draw_overhead(glm::vec3(0.0f));
    crate->draw();
    base->draw();
    model->draw();
    // A model entity without a model melts nothing when it goes.
    model->destroy();
    EXPECT_EQ(count_live<CubeParticle>(scene->world), 0u);
    c->walk_animation = animation;
    intel1_model = saved[0];
    crate_model = saved[1];
    base2_model = saved[2];
    bullet_model = saved[3];
    rocket_model = saved[4];
    c->draw();
    scene->draw();
}

TEST_F(GameEffects, JumpIsReportedOnceAndAHardLandingIsHeard)
{
    BuildBlocks floor;
    for (int x = -1; x <= 1; x++)
        for (int y = -1; y <= 1; y++)
            floor.blocks.push_back({glm::vec3(32.0f * x, 32.0f * y, 2984.0f), RGBColor(9, 9, 9)});
    receive(floor);
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 3000.5f));
    step(0.3);
    ASSERT_TRUE(me->on_ground);
    manager->audio->update(0.0f);
    size_t sounds = sound_count();

    me->set_jump(true);
    step(1.0 / 60.0);
    EXPECT_TRUE(me->jumped);
    EXPECT_FALSE(me->jump);
    EXPECT_EQ(sound_count(), sounds + 1); // "jump"
    me->jumped = false;
    step(0.2);
    EXPECT_FALSE(me->jumped);

    // A fall from high up lands with a sound; the server agrees with every
    // position on the way down.
    me->set_snapshot_position(glm::vec3(0.0f, 0.0f, 3300.0f), false);
    manager->audio->update(0.0f);
    sounds = sound_count();
    bool landed = false;
    for (int i = 0; i < 120 && !landed; i++) {
        glm::vec3 p = me->get_position();
        me->interp_position = me->interp_target = me->interp_start = p;
        scene->world->update(1.0f / 60.0f);
        landed = me->on_ground;
    }
    EXPECT_TRUE(landed);
    EXPECT_EQ(sound_count(), sounds + 1); // "land"
}

// One removal message takes every block it names. Its first 32 blocks each
// make three cubes at their place in their colour and play their own
// "blockdestroy" there; the blocks past 32 go without effects, so a message
// naming thousands costs no more than one of 32. With particles off the
// sounds stay and the cubes go.
TEST_F(GameEffects, BlockRemovalEffectsForTheFirst32BlocksOfAMessage)
{
    struct Row
    {
        const char* label;
        int blocks;
        bool particles;
        size_t shown; // blocks with their cubes (when particles are on) and sound
    } rows[] = {
        {"one block, as the server sends it", 1, true, 1},
        {"two blocks", 2, true, 2},
        {"32 blocks", 32, true, 32},
        {"33 blocks", 33, true, 32},
        {"20,000 blocks", 20000, true, 32},
        {"20,000 blocks, particles off", 20000, false, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        manager->config->particles = row.particles;
        BuildBlocks build;
        for (int i = 0; i < row.blocks; i++)
            build.blocks.push_back({glm::vec3(float(i % 100) * 32.0f, float(i / 100) * 32.0f, 3000.0f),
                RGBColor(i % 256, 90, 40)});
        receive(build);
        manager->audio->update(0.0f);
        const size_t sounds = sound_count();
        const size_t effects = effect_count();
        RemoveBlocks remove;
        for (int i = 0; i < row.blocks; i++)
            remove.indices.push_back(uint32_t(i));
        auto start = std::chrono::steady_clock::now();
        receive(remove);
        double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: the message took %.1f ms\n", row.label, ms);

        // Every block gone; three cubes for each of the first blocks, at its
        // place in its colour, in the message's order.
        for (World::WorldObject* object : scene->world->objects)
            EXPECT_FALSE(object->type == World::BLOCK_OBJECT && !object->destroyed);
        ASSERT_EQ(effect_count(), effects + (row.particles ? 3 * row.shown : 0));
        size_t seen = 0;
        for (World::WorldObject* object : scene->world->objects) {
            auto* cube = dynamic_cast<CubeParticle*>(object);
            if (cube == nullptr || cube->destroyed || seen++ < effects)
                continue;
            size_t block = (seen - effects - 1) / 3;
            EXPECT_EQ(cube->get_position(), build.blocks[block].position) << "cube " << seen;
            EXPECT_EQ(cube->color.g, build.blocks[block].color.g);
        }
        // One sound for each of them, where its block was.
        ASSERT_EQ(sound_count(), sounds + row.shown);
        for (size_t i = 0; i < row.shown; i++) {
            SoundBase* sound = manager->audio->sounds[sounds + i];
            if (sound->source == 0)
                continue;
            float x = 0.0f, y = 0.0f, z = 0.0f;
            alGetSource3f(sound->source, AL_POSITION, &x, &y, &z);
            EXPECT_EQ(glm::vec3(x, y, z), build.blocks[i].position) << "sound " << i;
        }

        // The world lets them go in its next step.
        step(1.0 / 60.0);
        for (World::WorldObject* object : scene->world->objects)
            EXPECT_NE(object->type, World::BLOCK_OBJECT);
    }
}
