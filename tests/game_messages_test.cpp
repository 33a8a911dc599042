// The server's twenty messages applied to the game scene's mirrored world,
// fed through ClientPeer::on_packet as the connection delivers them.
#include "game_fixture.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "assets.h"
#include "audiomanager.h"
#include "configfile.h"
#include "hud.h"
#include "run.h"
#include "scenes.h"
#include "voxel_mesh.h"

namespace {

// Counts live objects of class T or any class derived from it. Objects already marked destroyed
// are skipped even while they still sit in world->objects, so a count taken right after a destroy
// message already leaves them out.
template<class T> size_t count_objects(World::World* world)
{
    size_t n = 0;
    for (World::WorldObject* object : world->objects) {
        if (!object->destroyed && dynamic_cast<T*>(object) != nullptr)
            n++;
    }
    return n;
}

// Picks blocks by the BLOCK_OBJECT type tag and keeps the order of world->objects. The block test
// reads the red channel of each block in this order and expects the sequence in which the blocks
// were built.
std::vector<World::BlockObject*> live_blocks(World::World* world)
{
    std::vector<World::BlockObject*> out;
    for (World::WorldObject* object : world->objects) {
        if (object->type == World::BLOCK_OBJECT && !object->destroyed)
            out.push_back(static_cast<World::BlockObject*>(object));
    }
    return out;
}

// A message of a type the client does not know.
class StrayPacket : public Packet
{
public:
    // Type 42 is the one the client rejects, printing "Client: Invalid packet type: 42". Both read
    // and write do nothing, so the packet carries no payload.
    StrayPacket() : Packet(42, PACKET_RELIABLE, 0) { }
    void read(DataStream&) override { }
    void write(DataStream&) const override { }
};

// One sound as the player hears it.
struct Played
{
    // The sample's key in audio->samples, or "?" when no sample owns the sound.
    std::string name;
    float volume;
    bool plain; // at the listener, not placed in the world
    bool event; // the one event sound, which silences the music
    // Compares volumes exactly, so every expected volume must be the exact value the client sets.
    bool operator==(const Played& o) const
    {
        return name == o.name && volume == o.volume && plain == o.plain && event == o.event;
    }
};

// Lets gtest print a Played in failure messages, showing it as positional unless it is plain.
std::ostream& operator<<(std::ostream& out, const Played& p)
{
    return out << '"' << p.name << "\" volume " << p.volume << (p.plain ? " plain" : " positional")
               << (p.event ? " event" : "");
}

// The sounds the audio manager handed out from index from on.
std::vector<Played> played_since(AudioManager* audio, size_t from)
{
    std::vector<Played> out;
    // Walks only the sounds appended since index from. Callers take from with sound_count() just
    // before a message, so the list holds exactly that message's sounds.
    for (size_t i = from; i < audio->sounds.size(); i++) {
        SoundBase* sound = audio->sounds[i];
        // A sound counts as the event only when it is the same pointer as audio->event_sound.
        Played played {"?", sound->get_volume(), false, sound == audio->event_sound};
        // Searches every sample's set of sounds. If more than one set holds the sound, the last
        // match gives the name.
        for (const auto& entry : audio->samples) {
            if (entry.second->sounds.count(dynamic_cast<Sound*>(sound)) != 0)
                played.name = entry.first;
        }
        // Starts at AL_FALSE so the value is defined before the query. A source relative to the
        // listener is what the tests call plain.
        ALint relative = AL_FALSE;
        alGetSourcei(sound->source, AL_SOURCE_RELATIVE, &relative);
        played.plain = relative == AL_TRUE;
        out.push_back(played);
    }
    return out;
}

} // namespace

using GameMessages = GameSceneTest;

TEST_F(GameMessages, SpawnMakesOneCharacterPerIdAndTheOwnIdIsThePlayer)
{
    // An id other than the own one makes a remote character. scene->player stays null until the
    // own id spawns.
    Character* other = spawn(5, 1, glm::vec3(100.0f, 0.0f, 50.0f));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->local);
    EXPECT_EQ(scene->player, nullptr);
    EXPECT_EQ(other->name, "player5");
    EXPECT_FALSE(other->dead);

    // A second spawn for the id: the same character, tools emptied, dead state set.
    other->get_tool(HANDGUN_TOOL)->set(7);
    // Respawning an existing id returns the same pointer. The repeated name argument is ignored,
    // as the next checks show.
    EXPECT_EQ(spawn(5, 1, glm::vec3(300.0f, 0.0f, 50.0f), true, "renamed"), other);
    EXPECT_EQ(scene->characters.size(), 1u);
    EXPECT_TRUE(other->dead);
    EXPECT_EQ(other->tools[HANDGUN_TOOL]->ammo, 0);
    EXPECT_EQ(other->name, "player5");
    EXPECT_EQ(other->interp_position, glm::vec3(100.0f, 0.0f, 50.0f)); // dead: not moved

    // Alive again: put at the new place without interpolation.
    spawn(5, 1, glm::vec3(300.0f, 0.0f, 50.0f));
    // Spawned alive again, so both the drawn position and the interpolation target jump straight
    // to 300.
    EXPECT_FALSE(other->dead);
    EXPECT_EQ(other->interp_position, glm::vec3(300.0f, 0.0f, 50.0f));
    EXPECT_EQ(other->interp_target, glm::vec3(300.0f, 0.0f, 50.0f));

    // The own id; a spectator is sent dead without a position and stands at the origin.
    Character* me = spawn(3, 0, glm::vec3(10.0f, 20.0f, 30.0f), true);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(scene->player, me);
    EXPECT_TRUE(me->local);
    EXPECT_EQ(me->get_position(), glm::vec3(0.0f));

    // 255 means nobody: such a character could never be addressed.
    EXPECT_EQ(spawn(255, 1, glm::vec3(0.0f)), nullptr);
    EXPECT_EQ(scene->characters.size(), 2u);
    // The refused 255 and the repeated spawn of id 5 added no world objects: only ids 5 and 3
    // exist.
    EXPECT_EQ(count_objects<Character>(scene->world), 2u);
}

TEST_F(GameMessages, DestroyRemovesTheCharacterAndClearsWhatPointsAtIt)
{
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 50.0f));
    Character* other = spawn(4, 2, glm::vec3(200.0f, 0.0f, 50.0f));
    // Intel entity 1 of team 1, whose carrier is set to character 4 so the destroy below has
    // something to clear.
    CreateEntity create;
    create.id = 1;
    create.entity_type = World::INTEL_ENTITY;
    receive(create);
    ChangeEntity change;
    change.id = 1;
    change.team = 1;
    change.carrier = 4;
    receive(change);
    World::Entity* intel = scene->get_entity(1);
    ASSERT_NE(intel, nullptr);
    EXPECT_EQ(intel->carrier, other);

    // The other player's lazer beam is in flight when he leaves.
    other->set_tool(LAZER_TOOL);
    other->shoot(glm::vec3(200.0f, 0.0f, 90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    LazerTracer* tracer = nullptr;
    // Keeps the last tracer in the list; only one lazer shot has been fired.
    for (World::WorldObject* object : scene->world->objects) {
        if (auto* t = dynamic_cast<LazerTracer*>(object))
            tracer = t;
    }
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer->owner, other);

    DestroyPacket destroy;
    destroy.id = 4;
    receive(destroy);
    EXPECT_EQ(scene->get_character(4), nullptr);
    EXPECT_EQ(intel->carrier, nullptr);
    // Removing a character also clears the carrier on entities and the owner on projectiles, so
    // nothing is left pointing at the removed object.
    EXPECT_EQ(tracer->owner, nullptr);

    // The server removing the player's own character leaves no player behind.
    destroy.id = 3;
    receive(destroy);
    EXPECT_EQ(scene->player, nullptr);
    EXPECT_EQ(scene->get_character(3), nullptr);
    (void)me;
    // After the step, neither destroyed character still counts in the world.
    step(0.1);
    EXPECT_EQ(count_objects<Character>(scene->world), 0u);

    // Unknown ids and 255 do nothing.
    destroy.id = 255;
    receive(destroy);
    destroy.id = 77;
    receive(destroy);
}

TEST_F(GameMessages, SnapshotsMoveTargetsButNotTheLocalPlayersOwnState)
{
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 50.0f));
    Character* other = spawn(4, 2, glm::vec3(100.0f, 0.0f, 50.0f));
    Character* spectator = spawn(6, 0, glm::vec3(0.0f), true);
    Character* fallen = spawn(7, 1, glm::vec3(500.0f, 0.0f, 50.0f), true);
    me->set_look_angle(10.0f);

    WorldPacket snapshot;
    // Ids 255 and 99 have no character; their entries must be skipped without effect.
    for (int id : {3, 4, 6, 7, 255, 99}) {
        PlayerData entry;
        entry.id = uint8_t(id);
        entry.position = glm::vec3(130.0f, 0.0f, 50.0f);
        entry.velocity = glm::vec3(30.0f, 0.0f, 0.0f);
        entry.walking = true;
        entry.walk_angle = 45.0f;
        entry.look_angle = 90.0f;
        // Each ping is ten times its id, so each character's ping shows which entry it took: 40,
        // 60 and 70.
        entry.ping = uint16_t(id * 10);
        // Both 3 and 4 report a jump, but only 4 makes a sound. The local player's own jump is not
        // played again from a snapshot.
        entry.jumped = id == 3 || id == 4;
        snapshot.players.push_back(entry);
    }
    size_t sounds = sound_count();
    receive(snapshot);
    // Only the other player jumps, heard where he stands.
    EXPECT_EQ(played_since(manager->audio, sounds), (std::vector<Played> {{"jump", 1.0f, false, false}}));

    EXPECT_TRUE(other->walking);
    EXPECT_EQ(other->look_angle, 90.0f);
    EXPECT_EQ(other->interp_target, glm::vec3(130.0f, 0.0f, 50.0f));
    // interp_start takes the position the character had before the snapshot, here 100 on x.
    EXPECT_EQ(other->interp_start, glm::vec3(100.0f, 0.0f, 50.0f));
    EXPECT_EQ(other->target_velocity, glm::vec3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(other->get_velocity(), glm::vec3(30.0f, 0.0f, 0.0f)); // at once
    EXPECT_EQ(other->ping, 40);

    // The local player's own walking, look and body stay; only the target
    // moves.
    EXPECT_FALSE(me->walking);
    EXPECT_EQ(me->look_angle, 10.0f);
    EXPECT_EQ(me->interp_target, glm::vec3(130.0f, 0.0f, 50.0f));
    EXPECT_EQ(me->target_velocity, glm::vec3(30.0f, 0.0f, 0.0f));
    // The local body keeps its own velocity of zero, while target_velocity records the server's
    // 30.
    EXPECT_EQ(me->get_velocity(), glm::vec3(0.0f));

    // A spectator and a dead character only take the ping.
    EXPECT_EQ(spectator->interp_target, glm::vec3(0.0f));
    EXPECT_EQ(spectator->ping, 60);
    EXPECT_EQ(fallen->interp_target, glm::vec3(500.0f, 0.0f, 50.0f));
    EXPECT_EQ(fallen->ping, 70);
}

TEST_F(GameMessages, RemoteCharactersReachTheirSnapshotWithoutOvershoot)
{
    Character* other = spawn(4, 1, glm::vec3(0.0f, 0.0f, 500.0f));
    // Sets the target to (60, -30, 500) from a start at the origin.
    other->set_snapshot_position(glm::vec3(60.0f, -30.0f, 500.0f), true);
    float previous_x = 0.0f;
    // Across ten frames at 1/60 s, x never goes back and never passes 60, and y never drops below
    // -30.
    for (int i = 0; i < 10; i++) {
        scene->world->update(1.0f / 60.0f);
        EXPECT_GE(other->interp_position.x, previous_x);
        EXPECT_LE(other->interp_position.x, 60.0f);
        EXPECT_GE(other->interp_position.y, -30.0f);
        previous_x = other->interp_position.x;
    }
    // One snapshot period is enough to arrive, and it stays there.
    EXPECT_EQ(other->interp_position, glm::vec3(60.0f, -30.0f, 500.0f));
    EXPECT_NEAR(glm::distance(other->get_position(), glm::vec3(60.0f, -30.0f, 500.0f)), 0.0f, 1e-3f);

    // The axis rule itself.
    EXPECT_FLOAT_EQ(interpolate_pos(0.0f, 10.0f, 0.0f, 1.0f / 60.0f), 5.0f);
    EXPECT_FLOAT_EQ(interpolate_pos(9.0f, 10.0f, 0.0f, 1.0f / 60.0f), 10.0f);
    EXPECT_FLOAT_EQ(interpolate_pos(-9.0f, -10.0f, 0.0f, 1.0f / 60.0f), -10.0f);
    EXPECT_FLOAT_EQ(interpolate_pos(3.0f, 7.0f, 7.0f, 1.0f / 60.0f), 7.0f);
}

TEST_F(GameMessages, LocalPlayerIsCorrectedFromTwentyAndSnappedFromFifty)
{
    // High above the map, where no ground stops the body: the snapshot target
    // moves with the body, so only the correction rule separates them.
    struct Row
    {
        float offset;
        const char* expect; // "none", "blend", "snap"
    };
    // Offsets of 10, 30 and 60 fall below, between and above the thresholds of 20 and 50 named in
    // the test.
    for (Row row : {Row {10.0f, "none"}, Row {30.0f, "blend"}, Row {60.0f, "snap"}}) {
        Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 5000.0f));
        me->set_gravity(glm::vec3(0.0f));
        me->set_velocity(glm::vec3(0.0f));
        me->set_snapshot_position(glm::vec3(row.offset, 0.0f, 5000.0f), false);
        // Pull the body back to the origin while the server's position stays.
        me->World::WorldObject::set_position(glm::vec3(0.0f, 0.0f, 5000.0f));
        // Start equals target, so no interpolation travel is left. Only the correction rule acts
        // on the gap between body and target.
        me->interp_start = me->interp_target;
        me->update(1.0f / 60.0f);
        float x = me->get_position().x;
        if (std::string(row.expect) == "none")
            EXPECT_FLOAT_EQ(x, 0.0f) << row.offset;
        else if (std::string(row.expect) == "blend")
            EXPECT_NEAR(x, row.offset * 2.0f / 60.0f, 1e-3f) << row.offset;
        else
            EXPECT_FLOAT_EQ(x, row.offset) << row.offset;
        // Removes the own character and steps, so the next row spawns a fresh id 3.
        DestroyPacket destroy;
        destroy.id = 3;
        receive(destroy);
        step(0.02);
    }
}

TEST_F(GameMessages, BlocksAreBuiltInOrderAndRemovedByLiveOrdinal)
{
    BuildBlocks blocks;
    for (int i = 0; i < 10; i++)
        blocks.blocks.push_back({glm::vec3(32.0f * i, 0.0f, 2000.0f), RGBColor(i, 0, 0)});
    size_t sounds = sound_count();
    receive(blocks);
    EXPECT_EQ(sound_count(), sounds + 1); // "build" once for the ten
    ASSERT_EQ(live_blocks(scene->world).size(), 10u);

    // Ordinals 3 and 4: the fourth and the fifth as the message arrived.
    RemoveBlocks remove;
    // Ordinals count live blocks at the time of the message. This one removes reds 3 and 4,
    // leaving 0, 1, 2, 5, 6, 7, 8, 9.
    remove.indices = {3, 4};
    receive(remove);
    // A second removal in the same frame counts the blocks still standing.
    RemoveBlocks again;
    // Ordinal 3 is now red 5. The repeated 3 does not remove red 6 as well, and 100 is past the
    // end, so only red 5 goes.
    again.indices = {3, 3, 100};
    receive(again);
    std::vector<int> left;
    for (World::BlockObject* block : live_blocks(scene->world))
        left.push_back(block->color.r);
    EXPECT_EQ(left, (std::vector<int> {0, 1, 2, 6, 7, 8, 9}));
    // Three blocks were removed, at three cubes each: 9.
    EXPECT_EQ(effect_count(), 9u); // three cubes per removed block

    BuildBlocks empty;
    sounds = sound_count();
    receive(empty);
    EXPECT_EQ(sound_count(), sounds);

    // With particles turned off, removing another block adds no cubes.
    manager->config->particles = false;
    remove.indices = {0};
    receive(remove);
    EXPECT_EQ(effect_count(), 9u);
}

TEST_F(GameMessages, EntitiesAreCreatedChangedAndDestroyed)
{
    spawn(4, 1, glm::vec3(0.0f, 0.0f, 50.0f));
    struct Row
    {
        int kind;
        const char* type;
    };
    // Entity kinds 0 to 4 map in order to Intel, SpawnPoint, Train, ModelEntity and Crate.
    for (Row row : {Row {0, "Intel"}, Row {1, "SpawnPoint"}, Row {2, "Train"}, Row {3, "ModelEntity"},
             Row {4, "Crate"}}) {
        CreateEntity create;
        create.id = uint8_t(10 + row.kind);
        create.entity_type = uint8_t(row.kind);
        receive(create);
        World::Entity* entity = scene->get_entity(create.id);
        ASSERT_NE(entity, nullptr) << row.type;
        EXPECT_EQ(entity->id, create.id);
        EXPECT_EQ(int(entity->entity_type), row.kind) << row.type;
    }
    EXPECT_NE(dynamic_cast<Intel*>(scene->get_entity(10)), nullptr);
    EXPECT_NE(dynamic_cast<SpawnPoint*>(scene->get_entity(11)), nullptr);
    EXPECT_NE(dynamic_cast<Train*>(scene->get_entity(12)), nullptr);
    EXPECT_NE(dynamic_cast<ModelEntity*>(scene->get_entity(13)), nullptr);
    EXPECT_NE(dynamic_cast<Crate*>(scene->get_entity(14)), nullptr);

    ChangeEntity change;
    change.id = 10;
    change.team = 2;
    // A carrier of 255 means nobody, so the intel is free and takes the sent position.
    change.carrier = 255;
    change.position = glm::vec3(64.0f, 32.0f, 100.0f);
    receive(change);
    World::Entity* intel = scene->get_entity(10);
    EXPECT_EQ(intel->team, 2);
    EXPECT_EQ(intel->carrier, nullptr);
    EXPECT_EQ(intel->get_position(), glm::vec3(64.0f, 32.0f, 100.0f));
    change.carrier = 4;
    receive(change);
    EXPECT_EQ(intel->carrier, scene->get_character(4));

    // A model entity gets its model, scale and health.
    change.id = 13;
    change.carrier = 255;
    change.model = "crate";
    change.scale = 2.0f;
    change.health = 40;
    receive(change);
    auto* model = static_cast<World::ModelEntity*>(scene->get_entity(13));
    ASSERT_NE(model->model, nullptr);
    EXPECT_EQ(model->scale, 2.0f);
    EXPECT_EQ(model->get_health(), 40);
    EXPECT_NE(model->body, nullptr);

    // Only dynamic entities with a body follow the snapshots.
    WorldPacket snapshot;
    const glm::quat turn = glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    // Id 10 is the carried intel, id 12 the train and id 99 an unknown id, which is skipped.
    for (int id : {10, 12, 99}) {
        EntityData entry;
        entry.id = uint8_t(id);
        entry.position = glm::vec3(500.0f, 500.0f, 500.0f);
        entry.velocity = glm::vec3(1.0f, 0.0f, 0.0f);
        entry.rotation = turn;
        snapshot.entities.push_back(entry);
    }
    receive(snapshot);
    // Takes the absolute value of the dot product because q and -q describe the same rotation.
    EXPECT_NEAR(std::fabs(glm::dot(scene->get_entity(12)->get_rotation(), turn)), 1.0f, 1e-5f);
    // The carried intel follows its carrier rather than the snapshot's position.
    EXPECT_EQ(intel->get_position(), scene->get_character(4)->get_position());
    EXPECT_EQ(scene->get_entity(12)->get_position(), glm::vec3(500.0f, 500.0f, 500.0f));
    EXPECT_EQ(
        static_cast<World::DynamicEntity*>(scene->get_entity(12))->velocity, glm::vec3(1.0f, 0.0f, 0.0f));

    // An id used again replaces the entry, and the old entity leaves the world.
    World::Entity* old = scene->get_entity(14);
    CreateEntity again;
    again.id = 14;
    again.entity_type = World::INTEL_ENTITY;
    receive(again);
    EXPECT_TRUE(old->destroyed);
    EXPECT_NE(dynamic_cast<Intel*>(scene->get_entity(14)), nullptr);

    DestroyEntity destroy;
    destroy.id = 12;
    receive(destroy);
    EXPECT_EQ(scene->get_entity(12), nullptr);
    // An unknown id is ignored.
    destroy.id = 200;
    receive(destroy);
    step(0.1);
    EXPECT_EQ(count_objects<Train>(scene->world), 0u);
}

TEST_F(GameMessages, UnknownKindsAndTypesPrintTheirMessage)
{
    CreateEntity create;
    create.id = 1;
    // 'A' is not one of the five kinds, so no entity is made and the type is printed as a
    // character.
    create.entity_type = 'A';
    testing::internal::CaptureStdout();
    receive(create);
    StrayPacket stray;
    receive(stray);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknown entity type: A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Client: Invalid packet type: 42\n"), std::string::npos) << out;
    EXPECT_EQ(scene->get_entity(1), nullptr);
}

TEST_F(GameMessages, ChatKillsHitPointsAndTimerReachTheHud)
{
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 50.0f));
    spawn(4, 2, glm::vec3(100.0f, 0.0f, 50.0f));

    ServerChatPacket chat;
    chat.kind = 2;
    chat.id = 4; // a server message is no player's, whatever the id says
    chat.text = "server says";
    size_t sounds = sound_count();
    receive(chat);
    EXPECT_EQ(sound_count(), sounds); // no sample, nothing played
    chat.kind = 1;
    chat.text = "team says";
    chat.sample = "hello";
    receive(chat);
    EXPECT_EQ(sound_count(), sounds + 1);
    ASSERT_EQ(scene->hud->chat_lines.size(), 2u);
    EXPECT_EQ(scene->hud->chat_lines[0].name, "");
    // A server message has no name and gets server_color.
    EXPECT_EQ(scene->hud->chat_lines[0].color, server_color);
    // Kind 1 is a team message; the sender's name gets " (Team)".
    EXPECT_EQ(scene->hud->chat_lines[1].name, "player4 (Team)");
    EXPECT_EQ(scene->hud->chat_lines[1].text, "team says");

    HPPacket hp;
    hp.hp = 60;
    hp.damaged = true;
    receive(hp);
    EXPECT_EQ(scene->hud->hp, 60.0f);
    EXPECT_EQ(scene->hit_flash, 1.0f);
    hp.damaged = false;
    receive(hp);
    EXPECT_EQ(scene->heal_flash, 1.0f);

    // A killer of 255 is nobody; an unknown victim adds nothing at all.
    KillPacket kill;
    // Victim 99 does not exist, so no kill line is added, even though the killer is known.
    kill.victim = 99;
    kill.killer = 4;
    receive(kill);
    EXPECT_TRUE(scene->hud->kill_lines.empty());
    kill.victim = 3;
    kill.killer = 255;
    // The player's own death turns off rotating and sets hp to 0.
    scene->rotating = true;
    receive(kill);
    EXPECT_TRUE(me->dead);
    EXPECT_EQ(scene->hud->hp, 0.0f);
    EXPECT_FALSE(scene->rotating);

    TimerPacket timer;
    timer.seconds = 125.0f;
    receive(timer);
    EXPECT_NEAR(scene->hud->get_map_time(), 125.0f, 0.01f);

    ScorePacket score;
    score.id = 4;
    score.score = 12;
    receive(score);
    EXPECT_EQ(scene->get_character(4)->score, 12);

    // Each team walks in its own animation.
    EXPECT_EQ(scene->get_character(4)->walk_animation, character2walk_animation);
    EXPECT_EQ(me->walk_animation, characterwalk_animation);
    ServerSetTeam team;
    team.id = 4;
    team.team = 1;
    receive(team);
    EXPECT_EQ(scene->get_character(4)->team, 1);
    EXPECT_EQ(scene->get_character(4)->walk_animation, characterwalk_animation);

    sounds = sound_count();
    HitPacket hit;
    receive(hit);
    PlaySample sample;
    sample.name = "pickup";
    receive(sample);
    sample.event = true;
    receive(sample);
    // Three sounds: the hit, the plain pickup and the pickup sent as an event.
    EXPECT_EQ(sound_count(), sounds + 3);
}

TEST_F(GameMessages, ToolsAndAmmunitionOnlyForToolsThatExist)
{
    spawn(4, 2, glm::vec3(100.0f, 0.0f, 50.0f));
    SetAmmo ammo;
    ammo.tool = RPG_TOOL;
    ammo.ammo = 3;
    receive(ammo); // no player yet: ignored

    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 50.0f));
    // Spawning does not give an RPG. The ammo message creates the tool.
    EXPECT_EQ(me->tools[RPG_TOOL], nullptr);
    receive(ammo);
    ASSERT_NE(me->tools[RPG_TOOL], nullptr);
    EXPECT_EQ(me->tools[RPG_TOOL]->ammo, 3);
    // Each of these ids is refused both as an ammo target and as a tool choice.
    for (int bad : {5, 9, 255}) {
        ammo.tool = uint8_t(bad);
        receive(ammo);
        ServerSetTool set;
        set.id = 3;
        set.tool = uint8_t(bad);
        receive(set);
        // The current tool stays the handgun held since the spawn.
        EXPECT_EQ(me->tool->type, HANDGUN_TOOL) << bad;
    }
    ServerSetTool set;
    set.id = 4;
    set.tool = LAZER_TOOL;
    receive(set);
    EXPECT_EQ(scene->get_character(4)->tool->type, LAZER_TOOL);
}

TEST_F(GameMessages, ShotsAreReplayedWithTheirProjectile)
{
    Character* other = spawn(4, 2, glm::vec3(0.0f, 0.0f, 2000.0f));
    ServerShootPacket shot;
    shot.id = 4;
    shot.position = glm::vec3(0.0f, 0.0f, 2040.0f);
    shot.direction = glm::vec3(1.0f, 0.0f, 0.0f);
    struct Row
    {
        int tool;
        size_t bullets, rockets, tracers;
    };
    size_t bullets = 0, rockets = 0, tracers = 0;
    // Pickaxe and block fire nothing. The handgun adds a bullet, the lazer a tracer and the RPG a
    // rocket. Totals accumulate because earlier projectiles stay in the world.
    for (Row row : {Row {PICKAXE_TOOL, 0, 0, 0}, Row {BLOCK_TOOL, 0, 0, 0}, Row {HANDGUN_TOOL, 1, 0, 0},
             Row {LAZER_TOOL, 0, 0, 1}, Row {RPG_TOOL, 0, 1, 0}}) {
        other->set_tool(row.tool);
        receive(shot);
        bullets += row.bullets;
        rockets += row.rockets;
        tracers += row.tracers;
        EXPECT_EQ(count_objects<Bullet>(scene->world), bullets) << row.tool;
        EXPECT_EQ(count_objects<Rocket>(scene->world), rockets) << row.tool;
        EXPECT_EQ(count_objects<LazerTracer>(scene->world), tracers) << row.tool;
    }
    // A broken direction shoots nothing.
    shot.direction = glm::vec3(0.0f);
    receive(shot);
    EXPECT_EQ(count_objects<Rocket>(scene->world), 1u);
}

TEST_F(GameMessages, ServerInfoLoadsTheMapAndEndingEmptiesTheTables)
{
    spawn(3, 1, glm::vec3(0.0f, 0.0f, 50.0f));
    CreateEntity create;
    create.id = 1;
    create.entity_type = World::CRATE_ENTITY;
    receive(create);

    ServerInfo info;
    info.map_id = "testmap";
    receive(info);
    EXPECT_TRUE(scene->joined);
    EXPECT_TRUE(scene->status.empty());
    // The scene's map pointer refers to the map owned by the world.
    EXPECT_EQ(scene->map, &scene->world->map);
    EXPECT_TRUE(scene->entities.empty());
    EXPECT_EQ(scene->characters.size(), 1u); // characters stay over a map change
    size_t nodes = 0;
    // Each "node" object of the map becomes one World::Node in the world.
    for (MapObject* object : scene->map->objects)
        nodes += object->type == "node";
    EXPECT_EQ(count_objects<World::Node>(scene->world), nodes);

    // An unsafe name is refused once, however often it comes.
    info.map_id = "../../etc/passwd";
    testing::internal::CaptureStdout();
    receive(info);
    receive(info);
    std::string out = testing::internal::GetCapturedStdout();
    // Two receives of the same refused name print a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    // Ending and restarting the scene empties characters, entities and hidden models, drops the
    // player and clears joined.
    scene->on_end();
    scene->on_start();
    EXPECT_TRUE(scene->characters.empty());
    EXPECT_TRUE(scene->entities.empty());
    EXPECT_TRUE(scene->hidden_models.empty());
    EXPECT_EQ(scene->player, nullptr);
    EXPECT_FALSE(scene->joined);
    scene->peer = client;
}

TEST_F(GameMessages, DisconnectDropsThePeerAndReturnsToTheMenu)
{
    scene->disconnect();
    EXPECT_EQ(scene->peer, nullptr);
    EXPECT_EQ(manager->next_scene, main_menu_scene);
    scene->send_chat("after the end", false); // nothing to send through
    // Cleared again once the check is done.
    manager->next_scene = nullptr;
}

TEST_F(GameMessages, EnemiesBehindWallsAreHiddenAndMatesAreNot)
{
    Character* me = spawn(3, 1, glm::vec3(0.0f, 0.0f, 3000.0f));
    Character* enemy = spawn(4, 2, glm::vec3(200.0f, 0.0f, 3000.0f));
    Character* mate = spawn(5, 1, glm::vec3(200.0f, 0.0f, 3000.0f));
    for (Character* c : {me, enemy, mate})
        c->set_gravity(glm::vec3(0.0f));
    // Gravity is off, so the three characters stay level. After 0.3 s with a clear view, the enemy
    // is fully visible.
    step(0.3);
    EXPECT_FALSE(enemy->hidden);
    EXPECT_EQ(enemy->visibility, 1.0f);

    BuildBlocks wall;
    // A block at x = 100, between the player at 0 and both others at 200.
    wall.blocks.push_back({glm::vec3(100.0f, 0.0f, 3040.0f), RGBColor(1, 1, 1)});
    receive(wall);
    step(0.05);
    // The mate stands where the enemy does but is on the player's team 1, so the wall hides only
    // the enemy.
    EXPECT_TRUE(enemy->hidden);
    EXPECT_FALSE(mate->hidden);
    step(0.2);
    // Visibility fades over time: it reaches 0 for the hidden enemy while the mate stays at 1.
    EXPECT_EQ(enemy->visibility, 0.0f);
    EXPECT_EQ(mate->visibility, 1.0f);
}

// What each message sounds like: which sample, how loud, and whether it is
// heard at the listener or placed in the world.
TEST_F(GameMessages, MessagesPlayTheirSounds)
{
    spawn(3, 1, glm::vec3(0.0f, 0.0f, 2000.0f));
    Character* other = spawn(4, 2, glm::vec3(200.0f, 0.0f, 2000.0f));
    other->set_tool(HANDGUN_TOOL);
    ServerChatPacket voiced;
    voiced.kind = 0;
    voiced.id = 4;
    voiced.text = "hi";
    voiced.sample = "hello";
    ServerChatPacket silent = voiced;
    silent.sample = "";
    HitPacket hit;
    PlaySample plain;
    plain.name = "pickup";
    PlaySample event;
    event.name = "roundend";
    event.event = true;
    BuildBlocks blocks;
    blocks.blocks.push_back({glm::vec3(0.0f, 300.0f, 2000.0f), RGBColor(1, 1, 1)});
    blocks.blocks.push_back({glm::vec3(32.0f, 300.0f, 2000.0f), RGBColor(2, 2, 2)});
    RemoveBlocks remove;
    remove.indices = {0};
    ServerShootPacket shot;
    shot.id = 4;
    shot.position = glm::vec3(200.0f, 0.0f, 2040.0f);
    shot.direction = glm::vec3(0.0f, 1.0f, 0.0f);
    KillPacket kill_other;
    kill_other.victim = 4;
    kill_other.killer = 3;
    KillPacket kill_me;
    kill_me.victim = 3;
    kill_me.killer = 255;
    struct Case
    {
        const char* what;
        Packet* packet;
        std::vector<Played> sounds;
    };
    // A voiced chat line plays at 0.25 volume. The player's own hit, samples and own death play at
    // the listener. Blocks, shots and another player's death are placed in the world.
    const std::vector<Case> cases = {
        {"a chat line with a voice", &voiced, {{"hello", 0.25f, true, false}}},
        {"a chat line without one", &silent, {}},
        {"a hit of the player's", &hit, {{"hit2", 1.0f, true, false}}},
        {"a sample", &plain, {{"pickup", 1.0f, true, false}}},
        {"an event sample", &event, {{"roundend", 1.0f, true, true}}},
        {"built blocks", &blocks, {{"build", 1.0f, false, false}}},
        {"a removed block", &remove, {{"blockdestroy", 1.0f, false, false}}},
        {"another player's shot", &shot, {{"shoot1", 1.0f, false, false}}},
        {"another player's death", &kill_other, {{"die", 1.0f, false, false}}},
        {"the player's own death", &kill_me, {{"die", 1.0f, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting again before each message means only that message's sounds are compared.
        size_t from = sound_count();
        receive(*c.packet);
        EXPECT_EQ(played_since(manager->audio, from), c.sounds);
    }
}
