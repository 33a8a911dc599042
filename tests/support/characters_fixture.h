// Small on-disk fixture for the character and entity tests: a scratch data
// directory mounted in the virtual file system, with a flat floor map.
#pragma once

#include "world.h"
#include "world_character.h"
#include "world_entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chars_test {

// Writes data/gfx/<name>.vox: a box of x * y * z solid cells (palette index 1)
// with the given cell offsets.
void write_box_model(const std::string& name, int x, int y, int z, int ox, int oy, int oz);

// The scratch directory (created on first use, mounted as the file system's
// root and write directory, removed at exit).
const std::string& scratch_dir();

// Steps the world by n sub-steps of exactly 1/60 s.
void run_ticks(World::World& world, int n);

// Map "flat": one prop, a 320 x 320 floor whose top is at z = 0, spanning
// x and y from -160 to 160.
const char* const FLAT_MAP = "flat";

// The entity notifications in the order they happened.
struct EntityEvent
{
    char kind; // 'C' create, 'U' change, 'D' destroy
    World::Entity* entity;
    World::Character* carrier; // the entity's carrier when it was reported
};

class RecordingWorld : public World::World
{
public:
    std::vector<EntityEvent> events;

    // Inside this class "World" names the base class, hence the leading ::.
    void on_entity_create(::World::Entity* e) override { events.push_back({'C', e, e->carrier}); }
    void on_entity_change(::World::Entity* e) override { events.push_back({'U', e, e->carrier}); }
    void on_entity_destroy(::World::Entity* e) override { events.push_back({'D', e, e->carrier}); }
    std::string kinds() const;
};

// A world with the flat map loaded.
class FlatWorldTest : public ::testing::Test
{
protected:
    RecordingWorld world;
    void SetUp() override;
};

} // namespace chars_test
