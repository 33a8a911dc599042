// Writes every fuzz target's seed corpus (valid messages and files made here) under the directory given as argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_files.h"
#include "fuzz_vfs.h"
#include "hostile_text.h"
#include "map.h"
#include "packet_samples.h"
#include "voxel.h"

namespace fs = std::filesystem;

namespace {

// Set once by main from its only argument; seed writes each file as out_root/target/name, so each
// fuzz target gets its own corpus directory.
std::string out_root;

// Creates the target's directory on every call, which does nothing once it exists, and aborts
// through FUZZ_CHECK if the write fails, so a seed can never go missing silently.
void seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    fs::create_directories(out_root + "/" + target);
    FUZZ_CHECK(write_bytes(out_root + "/" + target + "/" + name, bytes));
}

std::string slurp(const std::string& path)
{
    // Binary mode keeps every byte as saved, so a seed read back from a saved file matches it
    // exactly.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void packet_seeds()
{
    // Each sample is encoded as a whole message, and the file is named after the sample with
    // spaces turned to underscores, so a sample named "a b" becomes the file "a_b".
    auto put = [](const std::string& target, const std::vector<Sample>& samples) {
        for (const Sample& s : samples) {
            std::vector<uint8_t> bytes = encode(*s.packet);
            std::string name = s.name;
            for (char& c : name)
                if (c == ' ')
                    c = '_';
            seed(target, name, std::string(bytes.begin(), bytes.end()));
        }
    };
    // Messages the server sends seed the client's packet target, and messages clients send seed
    // the server's.
    put("fuzz_packet_client", server_to_client_samples());
    put("fuzz_packet_server", client_to_server_samples());
}

// Message sequences for the game scene: each record a 16-bit length and one
// message; a length of 0 is a frame.
class Sequence
{
public:
    std::string bytes;
    Sequence& add(const Packet& packet)
    {
        std::vector<uint8_t> message = encode(packet);
        // The length goes low byte first: a 300-byte message gives the bytes 0x2C then 0x01.
        bytes += char(message.size() & 0xFF);
        bytes += char(message.size() >> 8);
        bytes.append(message.begin(), message.end());
        return *this;
    }
    Sequence& frames(int n)
    {
        // Each frame is a record of length 0, written as two zero bytes.
        for (int i = 0; i < n; i++)
            bytes.append(2, '\0');
        return *this;
    }
};

// Opens every message sequence: the server info naming map "fuzz", then spawns for ids 3 and 5 on
// teams 1 and 2, then two frames, so the messages added later can name players that exist.
Sequence game_start()
{
    Sequence s;
    ServerInfo info;
    info.map_id = "fuzz";
    s.add(info);
    SpawnPacket me;
    me.id = 3;
    me.team = 1;
    me.position = glm::vec3(100.0f, 0.0f, 60.0f);
    me.name = "me";
    s.add(me);
    SpawnPacket other;
    other.id = 5;
    other.team = 2;
    other.position = glm::vec3(-100.0f, 0.0f, 60.0f);
    other.name = "other";
    s.add(other);
    return s.frames(2);
}

void game_seeds()
{
    Sequence match = game_start();
    WorldPacket world;
    PlayerData entry;
    entry.id = 5;
    entry.position = glm::vec3(-90.0f, 5.0f, 60.0f);
    entry.walking = true;
    entry.walk_angle = 90.0f;
    entry.look_angle = 45.0f;
    entry.jumped = true;
    world.players.push_back(entry);
    // The same entry is pushed again with only the id changed, so both players get the same
    // movement.
    entry.id = 3;
    world.players.push_back(entry);
    match.add(world).frames(1);
    ServerSetTool tool;
    tool.id = 5;
    tool.tool = 4;
    match.add(tool);
    ServerShootPacket shot;
    shot.id = 5;
    shot.position = glm::vec3(-90.0f, 5.0f, 80.0f);
    shot.direction = glm::vec3(1.0f, 0.0f, 0.0f);
    match.add(shot).frames(2);
    BuildBlocks blocks;
    // Four blocks 32 apart along x, at x = 0, 32, 64 and 96, each with a different red value.
    for (int i = 0; i < 4; i++)
        blocks.blocks.push_back({glm::vec3(32.0f * float(i), 64.0f, 16.0f), RGBColor(i, 2, 3)});
    match.add(blocks);
    RemoveBlocks remove;
    remove.indices = {1, 2};
    match.add(remove);
    // Entity kinds 0 to 4 get ids 10 to 14, each created and then changed. Kind 0 gets carrier 5,
    // the other kinds 255, and only kind 3 gets a model and scale.
    for (int kind = 0; kind <= 4; kind++) {
        CreateEntity create;
        create.id = uint8_t(10 + kind);
        create.entity_type = uint8_t(kind);
        match.add(create);
        ChangeEntity change;
        change.id = create.id;
        change.team = 1;
        change.carrier = kind == 0 ? 5 : 255;
        change.position = glm::vec3(20.0f * float(kind), -50.0f, 40.0f);
        change.health = 50;
        if (kind == 3) {
            change.model = "box";
            change.scale = 2.0f;
        }
        match.add(change);
    }
    match.frames(1);
    TimerPacket timer;
    timer.seconds = 125.0f;
    SetAmmo ammo;
    ammo.tool = 2;
    ammo.ammo = 9;
    HPPacket hp;
    hp.hp = 40;
    hp.damaged = true;
    ServerChatPacket chat;
    chat.kind = 1;
    chat.id = 5;
    chat.text = "hello";
    ScorePacket score;
    score.id = 3;
    score.score = 4;
    ServerSetTeam team;
    team.id = 5;
    team.team = 1;
    KillPacket kill;
    kill.victim = 5;
    kill.killer = 3;
    HitPacket hit;
    hit.id = 5;
    DestroyEntity gone;
    // Id 13 is the kind-3 entity from the loop (10 + 3).
    gone.id = 13;
    DestroyPacket left;
    left.id = 5;
    // These eight messages all arrive within one frame.
    match.add(timer).add(ammo).add(hp).add(chat).add(score).add(team).add(kill).add(hit).frames(1);
    match.add(gone).add(left).frames(1);
    seed("fuzz_game_messages", "match", match.bytes);

    // Every message of the protocol's samples once, in a game.
    Sequence samples = game_start();
    // Each server-to-client sample once, each followed by its own frame.
    for (const Sample& sample : server_to_client_samples())
        samples.add(*sample.packet).frames(1);
    seed("fuzz_game_messages", "samples", samples.bytes);
}

void vox_seeds(const std::string& scratch)
{
    // A 3x2x4 model whose cell (2,1,3) is its far corner, holding palette index 254.
    VoxelFile small(3, 2, 4);
    small.set_offset(-1, 0, 2);
    small.set(0, 0, 0, 0);
    small.set(2, 1, 3, 254);
    small.palette[254] = RGBColor(200, 10, 20);
    // The save goes through the virtual file system rooted at the scratch directory, so the file
    // is read back from scratch/data/gfx by its real path.
    FUZZ_CHECK(small.save("data/gfx/small.vox"));
    seed("fuzz_vox", "small", slurp(scratch + "/data/gfx/small.vox"));

    // The same model plus two points, one with an empty name and one outside the model (x -4, z
    // 9), saved as a second seed.
    small.add_point("muzzle", 1, 2, 3);
    small.add_point("", -4, 0, 9);
    FUZZ_CHECK(small.save("data/gfx/points.vox"));
    seed("fuzz_vox", "points", slurp(scratch + "/data/gfx/points.vox"));

    VoxelFile empty(0, 0, 0);
    FUZZ_CHECK(empty.save("data/gfx/empty.vox"));
    seed("fuzz_vox", "empty", slurp(scratch + "/data/gfx/empty.vox"));
}

void map_seeds(const std::string& scratch)
{
    // Writes data/gfx/box.vox before the map that names model "box" is built and saved.
    VoxelFile box(2, 2, 2);
    box.set(1, 1, 1, 3);
    FUZZ_CHECK(box.save("data/gfx/box.vox"));

    Map map;
    map.name = "Seed";
    map.description = "two teams";
    map.objective1 = "take";
    map.timer = 300.0f;
    MapObject* spawn = map.add_object("spawn", glm::vec3(1.0f, 2.0f, 3.0f), 0.0f);
    spawn->team = 1;
    spawn->id = "s1";
    MapObject* intel = map.add_object("intel", glm::vec3(-5.0f, 0.5f, 0.0f), 0.0f);
    intel->team = 2;
    intel->model = "box";
    intel->scale = 2.0f;
    intel->health = 100;
    intel->update();
    map.add_prop("box", glm::vec3(0.0f, 0.0f, 10.0f), 0.0f);
    FUZZ_CHECK(map.save("data/maps/seed.json"));
    seed("fuzz_map", "saved", slurp(scratch + "/data/maps/seed.json"));

    // Hand-written maps: one with a two-element position, one with the wrong JSON type in most
    // fields, and one of deep array nesting.
    seed("fuzz_map", "minimal",
        "{\"objects\": [{\"pos\": [1, 2]}], \"props\": [{\"model\": \"box\", \"pos\": [0, 0, 0], \"scale\": "
        "1}]}");
    seed("fuzz_map", "kinds",
        "{\"name\": 5, \"timer\": \"x\", \"objects\": {\"a\": 1}, \"props\": [[], {\"pos\": \"1\", \"team\": "
        "1e30, \"health\": -1, \"model\": \"../x\"}]}");
    seed("fuzz_map", "nested", "[[[[[[[[[[[[[[[[{}]]]]]]]]]]]]]]]]");
}

void text_seeds()
{
    seed("fuzz_debug", "empty", "{}");
    seed("fuzz_debug", "values",
        "{\"a\": 1.5, \"b\": -2, \"speed\": 1e38, \"color\": [255, 128, 0], \"offset\": [1.5, 2, -3.25, 9]}");
    seed("fuzz_debug", "kinds",
        "{\"a\": \"x\", \"b\": [1], \"color\": [300, -1, 1e40], \"offset\": {\"x\": 1}, \"speed\": null}");
    seed("fuzz_debug", "array", "[1, 2, 3]");

    // The game's shipped config file, read from the source tree.
    seed("fuzz_config", "default", slurp(std::string(BF_ROOT_DIR) + "/game/config.txt"));
    // A huge sample count, a nan sensitivity, an unknown key, a numeric key and an indented
    // continuation line.
    seed("fuzz_config", "bindings",
        "[client]\nname = Tester ; comment\nup=KP_8\nsamples = 99999999999\nmouse_sensitivity = nan\n"
        "music = off\n[bindings]\nF1 = /kill\nnosuchkey = x\n1 = left button\n  continued line\n");
    // An unclosed section header, a key without a value, a value without a key, an empty section,
    // both comment markers, and a header preceded by non-ASCII bytes.
    seed("fuzz_config", "broken", "[client\nname\n=value\n[]\n;only a comment\n#another\n\xef\xbb\xbf[x]\n");
}

// Names and chat lines as the font meets them: plain, valid UTF-8 of every
// length, and the hostile strings of the text tests (but the single bytes).
void font_seeds()
{
    seed("fuzz_font", "plain", "Blockhead: over here!");
    seed("fuzz_font", "utf8", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    // The explicit length 12 keeps the NUL byte and "after"; without it the string would stop at
    // "before".
    seed("fuzz_font", "zero", std::string("before\0after", 12));
    int n = 0;
    for (const hostile_text::Row& row : hostile_text::rows()) {
        // rfind with position 0 tests for the prefix "byte ". Only the rows that are kept advance
        // n, so the names run hostile0, hostile1 and so on without gaps.
        if (row.label.rfind("byte ", 0) != 0)
            seed("fuzz_font", "hostile" + std::to_string(n++), row.bytes);
    }
}

void sound_seeds(const std::string& scratch)
{
    WavLayout mono;
    mono.samples = tone(200, 1, 8000);
    seed("fuzz_wav", "mono", wav_bytes(mono));
    WavLayout stereo;
    stereo.channels = 2;
    stereo.fmt_size = 18;
    // Twelve bytes: "LIST", a four-byte size of 4, then "abcd", an extra chunk placed before the
    // data.
    stereo.chunk_before_data = std::string("LIST\4\0\0\0abcd", 12);
    stereo.samples = tone(100, 2, 22050);
    stereo.sample_rate = 22050;
    seed("fuzz_wav", "stereo", wav_bytes(stereo));
    WavLayout odd;
    odd.data_before_fmt = true;
    // The stated data size is fixed at 1000000, whatever the samples hold, and the data chunk
    // comes before fmt.
    odd.data_size = 1000000;
    odd.samples = tone(20, 1, 8000);
    seed("fuzz_wav", "odd", wav_bytes(odd));

    // Both Ogg seeds reuse one scratch file; each is read back before the next write replaces it.
    std::string ogg = scratch + "/tone.ogg";
    FUZZ_CHECK(write_ogg(ogg, 2000, 1, 8000));
    seed("fuzz_ogg", "mono", slurp(ogg));
    FUZZ_CHECK(write_ogg(ogg, 1000, 2, 11025));
    seed("fuzz_ogg", "stereo", slurp(ogg));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    out_root = argv[1];
    // Must run before the model and map seeds, whose saves go through the virtual file system it
    // mounts; it also gives the real path the saved files are read back from.
    const std::string& scratch = mount_scratch();
    packet_seeds();
    game_seeds();
    vox_seeds(scratch);
    map_seeds(scratch);
    text_seeds();
    font_seeds();
    sound_seeds(scratch);
    return 0;
}
