// Core figures: snapshot encoding and decoding for a full server, and the
// collision shapes of every voxel model of the data set.
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datastream.h"
#include "packet.h"
#include "voxel.h"
#include "world.h"

namespace {

// A snapshot as the server sends it with 32 players and the four trains.
WorldPacket full_snapshot()
{
    WorldPacket packet;
    for (int i = 0; i < 32; i++) {
        PlayerData p;
        p.id = uint8_t(i);
        p.position = glm::vec3(i * 37.5f, -i * 12.25f, 40.0f + i);
        p.velocity = glm::vec3(150.0f, -75.0f, i % 3 == 0 ? 250.0f : 0.0f);
        p.look_angle = 0.1f * i;
        p.walk_angle = 0.2f * i;
        p.walking = i % 2 == 0;
        p.jumped = i % 7 == 0;
        p.ping = uint16_t(20 + i);
        packet.players.push_back(p);
    }
    for (int i = 0; i < 4; i++) {
        EntityData e;
        e.id = uint8_t(100 + i);
        e.position = glm::vec3(i * 500.0f, 0.0f, 60.0f);
        e.velocity = glm::vec3(200.0f, 0.0f, 0.0f);
        e.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        packet.entities.push_back(e);
    }
    return packet;
}

// As the server does once per snapshot: a fresh growable stream per message.
void BM_WorldPacketEncode32(benchmark::State& state)
{
    WorldPacket packet = full_snapshot();
    size_t bytes = 0;
    for (auto _ : state) {
        DataStream stream;
        write_packet(packet, stream);
        bytes = stream.size;
        benchmark::DoNotOptimize(stream.data);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WorldPacketEncode32)->Unit(benchmark::kMicrosecond);

// The same bytes with the stream grown once: the fields go into a buffer of
// the message's exact size first. Shows what one growth per field costs.
void BM_WorldPacketEncode32OneGrowth(benchmark::State& state)
{
    WorldPacket packet = full_snapshot();
    size_t size = 3;
    for (const PlayerData& p : packet.players)
        size += 33 + (p.walking ? 4 : 0);
    size += packet.entities.size() * 41;
    std::vector<char> buffer(size);
    for (auto _ : state) {
        DataStream fixed(buffer.data(), buffer.size());
        write_packet(packet, fixed);
        DataStream stream;
        stream.write(buffer.data(), fixed.pos);
        benchmark::DoNotOptimize(stream.data);
    }
    DataStream check;
    write_packet(packet, check);
    bool same = check.size == size && std::equal(buffer.begin(), buffer.end(), check.data);
    state.counters["same_bytes"] = same ? 1.0 : 0.0;
}
BENCHMARK(BM_WorldPacketEncode32OneGrowth)->Unit(benchmark::kMicrosecond);

void BM_WorldPacketDecode32(benchmark::State& state)
{
    DataStream stream;
    write_packet(full_snapshot(), stream);
    std::vector<char> bytes(stream.data, stream.data + stream.size);
    for (auto _ : state) {
        Packet* packet = read_packet(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(packet);
        delete packet;
    }
}
BENCHMARK(BM_WorldPacketDecode32)->Unit(benchmark::kMicrosecond);

std::vector<VoxelFile*> data_set_models()
{
    std::vector<VoxelFile*> models;
    char** files = PHYSFS_enumerateFiles("data/gfx");
    for (char** f = files; f != nullptr && *f != nullptr; f++) {
        std::string name = *f;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vox") == 0)
            if (VoxelFile* voxel = load_voxel(name.substr(0, name.size() - 4)))
                models.push_back(voxel);
    }
    PHYSFS_freeList(files);
    return models;
}

// One compound shape per model at the props' scale, as the first prop of each
// model makes it.
void BM_ModelShapeDataSet(benchmark::State& state)
{
    std::vector<VoxelFile*> models = data_set_models();
    if (models.empty()) {
        state.SkipWithError("no data set");
        return;
    }
    for (auto _ : state) {
        for (VoxelFile* voxel : models) {
            World::ModelShape shape(voxel, 8.0f);
            benchmark::DoNotOptimize(shape.shape);
        }
    }
    state.counters["models"] = double(models.size());
}
BENCHMARK(BM_ModelShapeDataSet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    PHYSFS_init(argv[0]);
    PHYSFS_mount(BF_GAME_DIR, nullptr, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PHYSFS_deinit();
    return 0;
}
