// Benchmarks of the physics world: a busy sub-step, model shapes and block ordinals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <physfs.h>

#include "voxel.h"
#include "world.h"
#include "world_character.h"

namespace {

const float STEP = 1.0f / 60.0f;

// One sub-step of a match: 32 characters walking in circles on a floor of
// 2,000 blocks, among the props of the default map.
void BM_WorldUpdate(benchmark::State& state)
{
    // The map name is looked up through PhysFS, so main must have mounted the game data before
    // this runs; an empty object list means the map did not load.
    World::World world;
    world.set_map("republic");
    if (world.objects.empty())
        world.set_map("props"); // the test fixture, when the game data is not built
    // Counted before the floor goes in, so the "props" counter holds the map's own objects only.
    size_t props = world.objects.size();
    // 50 by 40 blocks, 32 apart: x runs from -800 to 768, y from -640 to 608, the floor's top
    // under the characters at z 33.
    for (int x = 0; x < 50; x++)
        for (int y = 0; y < 40; y++)
            new World::BlockObject(
                &world, glm::vec3(x * 32.0f - 800.0f, y * 32.0f - 640.0f, 16.0f), RGBColor(100, 100, 100));
    std::vector<World::Character*> characters;
    for (int i = 0; i < 32; i++) {
        // Eight columns 150 apart and four rows 250 apart; i = 9 sits at (-375, -125), and teams
        // alternate 1 and 2.
        auto* character = new World::Character(&world, "bench",
            glm::vec3((i % 8) * 150.0f - 525.0f, (i / 8) * 250.0f - 375.0f, 33.0f), 1 + i % 2);
        character->set_dead(false);
        characters.push_back(character);
    }
    float angle = 0.0f;
    for (auto _ : state) {
        angle += 1.0f;
        for (size_t i = 0; i < characters.size(); i++)
            characters[i]->set_walk(true, angle + i * 11.0f);
        world.update(STEP);
    }
    state.counters["props"] = double(props);
    state.counters["objects"] = double(world.objects.size());
}
BENCHMARK(BM_WorldUpdate)->Unit(benchmark::kMicrosecond);

void BM_ModelShape(benchmark::State& state)
{
    const int n = int(state.range(0));
    // With the argument 64 the cube holds 262,144 set voxels.
    VoxelFile voxel(n, n, n);
    for (int x = 0; x < n; x++)
        for (int y = 0; y < n; y++)
            for (int z = 0; z < n; z++)
                voxel.set(x, y, z, 1);
    for (auto _ : state) {
        World::ModelShape shape(&voxel, 8.0f);
        benchmark::DoNotOptimize(shape.shape);
    }
}
BENCHMARK(BM_ModelShape)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_GetBlock(benchmark::State& state)
{
    World::World world;
    for (int i = 0; i < 5000; i++)
        new World::BlockObject(&world, glm::vec3((i % 100) * 32.0f, (i / 100) * 32.0f, 16.0f), RGBColor());
    const unsigned n = unsigned(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(world.get_block(n));
}
// The first, a middle and the last of the 5,000 ordinals.
BENCHMARK(BM_GetBlock)->Arg(0)->Arg(2500)->Arg(4999)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    PHYSFS_init(argv[0]);
    PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    // Both mounts append, so the game data is searched before the fixtures.
    PHYSFS_mount(BF_WORLD_FIXTURES, nullptr, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PHYSFS_deinit();
    return 0;
}
