// Maps: JSON load and pretty save, defaults, bad files, items and lists, safe saves.
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "map.h"
#include "model_fs.h"

namespace {

// Fixture for the map tests: paths such as data/maps/... and data/gfx/... are relative to the
// test's file tree, which the inherited write_file, read_file and exists helpers use.
class MapTest : public ModelFsTest
{
protected:
    // A one-cell model for props.
    void write_model(const std::string& name)
    {
        // A 1x1x1 model saved as data/gfx/<name>.vox; add_prop and update() later find it under
        // that name and give the item a voxel and VOXEL_COLLISION. Because this helper returns
        // void, a failed ASSERT here ends only the helper, not the calling test.
        VoxelFile v;
        ASSERT_TRUE(v.reset(1, 1, 1));
        v.set(0, 0, 0, 0);
        ASSERT_TRUE(v.save("data/gfx/" + name + ".vox"));
    }

    // Loads text as a map file, returning what was printed.
    std::string load_text(Map& map, const std::string& text, bool expect_ok)
    {
        // Every text goes to the same data/maps/t.json, so after any load, good or bad, map.id is
        // "t". Only the load's own output is captured.
        write_file("data/maps/t.json", text);
        testing::internal::CaptureStdout();
        bool ok = map.load("data/maps/t.json");
        std::string out = testing::internal::GetCapturedStdout();
        // Only the first 80 characters go into the failure message, since some texts run to 200000
        // characters.
        EXPECT_EQ(ok, expect_ok) << text.substr(0, 80);
        return out;
    }
};

TEST_F(MapTest, SaveWritesPrettyJsonWithShortFloatsAndLoadGivesTheSameItems)
{
    write_model("mt_prop");
    Map map;
    // The quote must come out escaped, while the two UTF-8 bytes and the slash are written
    // unchanged, as the expected text shows.
    map.name = "Test \"map\" \xc3\xa9/";
    map.music = "";
    map.skybox = "sky";
    map.description = "line\nnext\x01";
    map.objective1 = "take";
    map.objective2 = "";
    map.timer = 1000000.0f;
    MapObject* spawn = map.add_object("spawn", glm::vec3(1.0f / 3.0f, -2.5f, 0.0f), 1.0f);
    // team is kept in a byte that is written signed: 200 - 256 gives -56 in the file, and loading
    // turns it back into 200.
    spawn->team = 200;
    spawn->health = -7;
    spawn->id = "s1";
    spawn->icon = "flag";
    // An item built straight into map.objects with default fields; the expected text shows only
    // its pos is written, and on load it gets team 255 and an empty type.
    MapObject* bare = new MapObject(map, &map.objects);
    (void)bare;
    // With six significant digits, 123456789 is written as 1.23457e+08, so the loaded z is
    // 123457000, not the original value.
    MapObject* prop = map.add_prop("mt_prop", glm::vec3(0.0001f, 0.00001f, 123456789.0f), 1.0f);
    EXPECT_EQ(prop->scale, 8.0f);
    prop->scale = 0.5f;
    ASSERT_TRUE(map.save("data/maps/round.json"));

    // Four-space indent with fixed key order: name, music, skybox, objective1, objective2,
    // description, timer, objects, props. Empty strings such as music are still written. The spawn
    // has no scale key and the prop has no type key.
    const std::string expected = "{\n"
                                 "    \"name\": \"Test \\\"map\\\" \xc3\xa9/\",\n"
                                 "    \"music\": \"\",\n"
                                 "    \"skybox\": \"sky\",\n"
                                 "    \"objective1\": \"take\",\n"
                                 "    \"objective2\": \"\",\n"
                                 "    \"description\": \"line\\nnext\\u0001\",\n"
                                 "    \"timer\": 1e+06,\n"
                                 "    \"objects\": [\n"
                                 "        {\n"
                                 "            \"pos\": [\n"
                                 "                0.333333,\n"
                                 "                -2.5,\n"
                                 "                0\n"
                                 "            ],\n"
                                 "            \"type\": \"spawn\",\n"
                                 "            \"team\": -56,\n"
                                 "            \"health\": -7,\n"
                                 "            \"id\": \"s1\",\n"
                                 "            \"icon\": \"flag\"\n"
                                 "        },\n"
                                 "        {\n"
                                 "            \"pos\": [\n"
                                 "                0,\n"
                                 "                0,\n"
                                 "                0\n"
                                 "            ]\n"
                                 "        }\n"
                                 "    ],\n"
                                 "    \"props\": [\n"
                                 "        {\n"
                                 "            \"pos\": [\n"
                                 "                0.0001,\n"
                                 "                1e-05,\n"
                                 "                1.23457e+08\n"
                                 "            ],\n"
                                 "            \"model\": \"mt_prop\",\n"
                                 "            \"scale\": 0.5\n"
                                 "        }\n"
                                 "    ]\n"
                                 "}";
    EXPECT_EQ(read_file("data/maps/round.json"), expected);

    Map back;
    ASSERT_TRUE(back.load("data/maps/round.json"));
    // The id comes from the file's base name (round.json gives "round"), not from any member of
    // the file.
    EXPECT_EQ(back.id, "round");
    EXPECT_EQ(back.name, map.name);
    EXPECT_EQ(back.music, "");
    EXPECT_EQ(back.skybox, "sky");
    EXPECT_EQ(back.description, map.description);
    EXPECT_EQ(back.objective1, "take");
    EXPECT_EQ(back.timer, 1000000.0f);
    ASSERT_EQ(back.objects.size(), 2u);
    ASSERT_EQ(back.props.size(), 1u);
    const MapObject* s = back.objects[0];
    EXPECT_EQ(s->type, "spawn");
    EXPECT_NEAR(s->pos.x, 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(s->pos.y, -2.5f);
    EXPECT_EQ(s->team, 200);
    EXPECT_EQ(s->health, -7);
    EXPECT_EQ(s->id, "s1");
    EXPECT_EQ(s->icon, "flag");
    // The file held no scale for the spawn, so it loads as 0. An item without a model gets a box
    // for collision, while the prop with a loaded model gets VOXEL_COLLISION.
    EXPECT_EQ(s->scale, 0.0f);
    EXPECT_EQ(s->collision->type, AABB_COLLISION);
    EXPECT_EQ(back.objects[1]->team, 255);
    EXPECT_EQ(back.objects[1]->type, "");
    const MapObject* p = back.props[0];
    EXPECT_EQ(p->model, "mt_prop");
    EXPECT_EQ(p->scale, 0.5f);
    EXPECT_EQ(p->pos.z, 123457000.0f);
    ASSERT_NE(p->voxel, nullptr);
    EXPECT_EQ(p->collision->type, VOXEL_COLLISION);
    // A loaded item points back to the map that loaded it and to the list it is in.
    EXPECT_EQ(p->map, &back);
    EXPECT_EQ(p->list, &back.props);

    // Saving what was loaded gives the same text again.
    ASSERT_TRUE(back.save("data/maps/round2.json"));
    std::string again = read_file("data/maps/round2.json");
    EXPECT_EQ(again, read_file("data/maps/round.json"));
}

TEST_F(MapTest, EmptyMapWritesEmptyArrays)
{
    Map map;
    map.reset(false);
    ASSERT_TRUE(map.save("data/maps/empty.json"));
    std::string text = read_file("data/maps/empty.json");
    // reset(false) gives the defaults "Untitled map" and timer 600, and empty lists are written as
    // [] on one line.
    EXPECT_NE(text.find("\"name\": \"Untitled map\""), std::string::npos);
    EXPECT_NE(text.find("\"timer\": 600,"), std::string::npos);
    EXPECT_NE(text.find("\"objects\": [],\n    \"props\": []\n}"), std::string::npos) << text;
}

TEST_F(MapTest, MissingOrMistypedMembersTakeTheirDefaults)
{
    Map map;
    load_text(map,
        "{\"name\": 5, \"skybox\": \"\", \"timer\": \"long\", \"objective1\": \"a\\u0000b\","
        " \"objects\": ["
        "  {\"team\": -1, \"health\": 2.5, \"scale\": \"big\", \"pos\": [1, \"x\"]},"
        "  {\"team\": 1.0, \"health\": 4294967296, \"pos\": 7, \"type\": 3},"
        "  {\"team\": 258, \"health\": -3, \"pos\": [1e3, 2, 3, 4], \"scale\": 2},"
        "  5, [], null,"
        "  {\"team\": 2147483648, \"scale\": 1e38}"
        " ], \"props\": {}}",
        true);
    EXPECT_EQ(map.name, "");
    EXPECT_EQ(map.music, "");
    EXPECT_EQ(map.skybox, "skybox");
    EXPECT_EQ(map.objective1, "a");
    EXPECT_EQ(map.timer, 600.0f);
    EXPECT_TRUE(map.props.empty());
    ASSERT_EQ(map.objects.size(), 4u);
    struct Expect
    {
        int team, health;
        float scale;
        glm::vec3 pos;
    } expect[] = {
        {255, 0, 0.0f, glm::vec3(1, 0, 0)},
        {255, 0, 0.0f, glm::vec3(0, 0, 0)},
        {2, -3, 2.0f, glm::vec3(1000, 2, 3)},
        {255, 0, 0.0f, glm::vec3(0, 0, 0)},
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map.objects[i]->team, expect[i].team);
        EXPECT_EQ(map.objects[i]->health, expect[i].health);
        EXPECT_EQ(map.objects[i]->pos, expect[i].pos);
        EXPECT_EQ(map.objects[i]->type, "");
        // Every loaded object gets a collision descriptor, even when its fields fell back to
        // defaults.
        ASSERT_NE(map.objects[i]->collision, nullptr);
    }
    EXPECT_EQ(map.objects[2]->scale, 2.0f);
    EXPECT_EQ(map.objects[0]->scale, 0.0f);
}

TEST_F(MapTest, BadFilesPrintAMessageAndLeaveAnEmptyMap)
{
    // 200000 unclosed '[' characters, so the parse must fail rather than run out of stack.
    std::string deep(200000, '[');
    struct Case
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "this is not a map"},
        {"truncated", "{\"name\": \"x\", \"objects\": [{\"pos\": [1, 2"},
        {"root is an array", "[{\"name\": \"x\"}]"},
        {"root is a string", "\"map\""},
        {"something after the root", "{} {}"},
        {"NUL before the end", std::string("{\"name\": \0\"x\"}", 14)},
        {"deep nesting", "{\"objects\": " + deep},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map map;
        // The map is filled first (a spawn and the name "before") so that the checks show a failed
        // load empties both item lists and sets id from the path, but leaves name as it was.
        map.reset(false);
        map.add_object("spawn", glm::vec3(0.0f), 1.0f);
        map.name = "before";
        std::string out = load_text(map, c.text, false);
        EXPECT_EQ(out, "Error parsing map: data/maps/t.json\n");
        EXPECT_TRUE(map.objects.empty());
        EXPECT_TRUE(map.props.empty());
        EXPECT_EQ(map.id, "t");
        EXPECT_EQ(map.name, "before");
    }
}

TEST_F(MapTest, NulAfterTheRootEndsTheDocument)
{
    Map map;
    // Length 22 is the 14-character object, the NUL and "garbage". Text after the NUL is ignored,
    // whereas "{} {}" in the bad-file cases is an error.
    load_text(map, std::string("{\"name\": \"ok\"}\0garbage", 22), true);
    EXPECT_EQ(map.name, "ok");

    // Deep but well-formed nesting is read without recursion and skipped.
    std::string deep = "{\"objects\": [" + std::string(200000, '[') + std::string(200000, ']')
        + ", {\"type\": \"spawn\"}], \"name\": \"deep\"}";
    // The same map is loaded again: its name changes from "ok" to "deep", and the nested arrays
    // are dropped as non-objects while the spawn after them is kept.
    load_text(map, deep, true);
    EXPECT_EQ(map.name, "deep");
    ASSERT_EQ(map.objects.size(), 1u);
    EXPECT_EQ(map.objects[0]->type, "spawn");
}

TEST_F(MapTest, MissingAndUnsafePathsEmptyTheMap)
{
    Map map;
    map.add_object("spawn", glm::vec3(0.0f), 1.0f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map.load("data/maps/nothing.json"));
    std::string out = testing::internal::GetCapturedStdout();
    // A failed read prints the filesystem error first and then, on a new line, the "Could not load
    // map" line. Even then, the id is taken from the path and the objects are cleared.
    EXPECT_EQ(out.rfind("Filesystem error (data/maps/nothing.json): ", 0), 0u) << out;
    EXPECT_NE(out.find("\nCould not load map: data/maps/nothing.json\n"), std::string::npos);
    EXPECT_TRUE(map.objects.empty());
    EXPECT_EQ(map.id, "nothing");

    // A map name from the network must not reach outside the data tree.
    write_file("secret.json", "{\"name\": \"secret\"}");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(map.load("data/maps/../../secret.json"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Could not load map: data/maps/../../secret.json"), std::string::npos);
    // The file's contents never reach the map: the name stays whatever it was before the refused
    // load.
    EXPECT_NE(map.name, "secret");
}

TEST_F(MapTest, ItemModelNamesFromTheFileStayInsideTheModelDirectory)
{
    // A real model sits at data/evil.vox, so the test would load it if the ../ name were not
    // refused.
    write_file("data/evil.vox", read_source_file("fixtures/model/points.vox"));
    Map map;
    std::string out
        = load_text(map, "{\"props\": [{\"model\": \"../evil\", \"scale\": 1, \"pos\": [0, 0, 0]}]}", true);
    EXPECT_NE(out.find("Refused unsafe model name: ../evil"), std::string::npos) << out;
    ASSERT_EQ(map.props.size(), 1u);
    EXPECT_EQ(map.props[0]->voxel, nullptr);
    // The item is kept but is invisible to the queries.
    glm::vec3 hit(9.0f);
    // The hit vector starts at the sentinel 9 and must come back unchanged: a prop without a voxel
    // is never hit.
    EXPECT_EQ(map.raytrace_prop(glm::vec3(0, 0, 100), glm::vec3(0, 0, -1), hit), nullptr);
    EXPECT_EQ(hit, glm::vec3(9.0f));
    glm::vec3 min, max;
    map.props[0]->get_box(min, max);
    // Without a model the prop at the origin still has a box, 32 units wide, running from -16 to
    // 16 in x and y and from 0 to 32 in z.
    EXPECT_EQ(min, glm::vec3(-16, -16, 0));
    EXPECT_EQ(max, glm::vec3(16, 16, 32));
}

TEST_F(MapTest, ResetCloneAndListsBehaveAsTheEditorExpects)
{
    write_model("mt_box");
    Map map;
    map.description = "desc";
    map.objective1 = "obj";
    map.music = "tune";
    map.add_prop("mt_box", glm::vec3(1, 2, 3), 1.0f);
    MapObject* crate = map.add_object("model", glm::vec3(4, 5, 6), 1.0f);
    crate->model = "mt_box";
    crate->scale = 2.0f;
    crate->team = 1;
    crate->health = 50;
    crate->id = "door";
    crate->icon = "i";
    crate->update();
    EXPECT_EQ(crate->collision->type, VOXEL_COLLISION);
    EXPECT_NE(crate->voxel, nullptr);

    // clone appends to the same list (index 1 of two) and copies model, scale and team, but not
    // health, id or icon. Its collision stays null until update() is called.
    MapObject* copy = crate->clone();
    EXPECT_EQ(map.objects.size(), 2u);
    EXPECT_EQ(copy->get_index(), 1u);
    EXPECT_EQ(copy->model, "mt_box");
    EXPECT_EQ(copy->scale, 2.0f);
    EXPECT_EQ(copy->team, 1);
    EXPECT_EQ(copy->health, 0);
    EXPECT_EQ(copy->id, "");
    EXPECT_EQ(copy->icon, "");
    EXPECT_EQ(copy->collision, nullptr);
    copy->update();

    // Clearing the model switches the descriptor to a box.
    copy->model.clear();
    copy->update();
    EXPECT_EQ(copy->collision->type, AABB_COLLISION);
    EXPECT_EQ(copy->voxel, nullptr);

    // set_list moves the item from objects to the end of props. Calling it again with the same
    // list does not duplicate it (props stays at 2). Moving props[0] to props puts it at the end,
    // so the crate becomes index 0.
    crate->set_list(&map.props);
    EXPECT_EQ(map.objects.size(), 1u);
    EXPECT_EQ(crate->get_index(), 1u);
    crate->set_list(&map.props);
    EXPECT_EQ(map.props.size(), 2u);
    map.props[0]->set_list(&map.props);
    EXPECT_EQ(map.props[1]->model, "mt_box");
    EXPECT_EQ(crate->get_index(), 0u);

    // Deleting an item takes it out of its list.
    delete copy;
    EXPECT_TRUE(map.objects.empty());

    // reset(true) clears the items but keeps music. reset(false) restores name, id, music, skybox
    // and timer, yet keeps description and objective1.
    map.reset(true);
    EXPECT_TRUE(map.props.empty());
    EXPECT_EQ(map.music, "tune");
    map.reset(false);
    EXPECT_EQ(map.name, "Untitled map");
    EXPECT_EQ(map.id, "newmap");
    EXPECT_EQ(map.music, "Brackenfall");
    EXPECT_EQ(map.skybox, "skybox");
    EXPECT_EQ(map.timer, 600.0f);
    EXPECT_EQ(map.description, "desc");
    EXPECT_EQ(map.objective1, "obj");
}

TEST_F(MapTest, NonFiniteNumbersAreSavedAsZeroSoTheFileStaysReadable)
{
    Map map;
    map.reset(false);
    MapObject* item = map.add_object("node", glm::vec3(NAN, INFINITY, 3.0f), 1.0f);
    item->scale = NAN;
    map.timer = -INFINITY;
    // NaN and infinite values are written as 0, so the file parses again: pos (NaN, inf, 3) comes
    // back as (0,0,3), and a timer of -inf comes back as 0.
    ASSERT_TRUE(map.save("data/maps/nan.json"));
    Map back;
    ASSERT_TRUE(back.load("data/maps/nan.json"));
    ASSERT_EQ(back.objects.size(), 1u);
    EXPECT_EQ(back.objects[0]->pos, glm::vec3(0, 0, 3));
    EXPECT_EQ(back.objects[0]->scale, 0.0f);
    EXPECT_EQ(back.timer, 0.0f);
}

TEST_F(MapTest, FailedSaveReportsAndKeepsTheOldFile)
{
    Map map;
    map.reset(false);
    ASSERT_TRUE(map.save("data/maps/keep.json"));
    const std::string old_text = read_file("data/maps/keep.json");
    for (int i = 0; i < 200; i++)
        map.add_object("crate", glm::vec3(float(i)), 1.0f);

    // With SIGXFSZ ignored, writing past the 2000-byte RLIMIT_FSIZE fails the write instead of
    // ending the process. The 200 objects make the file larger than that.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStdout();
    bool ok = map.save("data/maps/keep.json");
    std::string out = testing::internal::GetCapturedStdout();
    // The limit is restored before any check, so a failing EXPECT cannot leave later tests
    // limited.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Could not save map: data/maps/keep.json\n"), std::string::npos) << out;
    // The failed save must leave the old file untouched and leave no keep.json.tmp behind.
    EXPECT_EQ(read_file("data/maps/keep.json"), old_text);
    EXPECT_FALSE(exists("data/maps/keep.json.tmp"));

    testing::internal::CaptureStdout();
    // data/nowhere does not exist, so the save fails and reports the filesystem error before the
    // "Could not save map" line.
    EXPECT_FALSE(map.save("data/nowhere/x.json"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Filesystem error (data/nowhere/x.json): ", 0), 0u) << out;
    EXPECT_NE(out.find("\nCould not save map: data/nowhere/x.json\n"), std::string::npos);
}

TEST(MapNames, PathBasename)
{
    // Only the directory and the last extension are stripped: "a/b.c.d" gives "b.c", a dot in the
    // directory ("dir.x/name") is ignored, and a trailing slash gives "".
    const char* cases[][2] = {
        {"data/maps/republic.json", "republic"},
        {"republic", "republic"},
        {"a/b.c.d", "b.c"},
        {"dir/", ""},
        {"dir.x/name", "name"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(get_path_basename(c[0]), c[1]) << c[0];
}

} // namespace
