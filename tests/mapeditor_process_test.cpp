// The map editor in a real client process, driven through the window system
// with xdotool as a player drives it: from the main menu through the voxel
// editor to a new map with a floor, a spawn point and an intel for each team
// and a crate slot, saved through the dialog; a real server whose scripts name
// that map then runs it, and scripted players spawn on the new spawn points.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "client_process.h"
#include "e2e_helpers.h"
#include "editor_runtime.h"
#include "serverprocess.h"
#include "testclient.h"

namespace fs = std::filesystem;

namespace {

const int HEIGHT = 768;
const std::string MAP_NAME = "workshop";

// The Add menu opens centred on the mouse, which rests one pixel right of
// where the "Add" button was clicked; its six entries are 65 pixels apart,
// "Prop" at the top. Window pixels, y down.
const int ADD_X = 880, ADD_Y = HEIGHT - 225;
const int MENU_X = ADD_X + 1;
int menu_entry_y(int entry)
{
    int menu_bottom = (HEIGHT - ADD_Y) - 2;
    return HEIGHT - (menu_bottom + 5 + (5 - entry) * 65 + 30);
}
enum Entry { PROP = 0, SPAWN = 1, INTEL = 2, CRATE = 5 };

// The panel's number boxes (lower-left corner with y up, as the editor lays
// them out; 148 wide without their arrows).
const TextBox X_BOX = panel_box("the X box", 849, 190, 148, 20);
const TextBox Y_BOX = panel_box("the Y box", 849, 165, 148, 20);
const TextBox Z_BOX = panel_box("the Z box", 849, 140, 148, 20);
const TextBox SCALE_BOX = panel_box("the Scale box", 849, 40, 148, 20);
const TextBox TEAM_BOX = panel_box("the Team box", 849, 15, 148, 20);

// The Add menu open: its six red entries left of the panel, where the view
// is otherwise.
bool add_menu_open(const Screenshot& shot)
{
    if (shot.width != 1024)
        return false;
    for (int entry = 0; entry < 6; ++entry) {
        const unsigned char* p = shot.pixel(MENU_X - 41, menu_entry_y(entry));
        if (!(p[0] > p[1] + 40 && p[0] > p[2] + 40))
            return false;
    }
    return true;
}

// The player at the editor: each click, key and typing waits for the effect
// it is for and fails the test when it does not come; the caller stops on
// false.
class EditorPlayer
{
public:
    Client& client;
    explicit EditorPlayer(Client& c) : client(c) { }

    [[nodiscard]] bool click(int x, int y, const Effect& effect) { return client.click(x, y, effect); }
    [[nodiscard]] bool keys(const std::string& names, const Effect& effect)
    {
        return client.keys(names, effect);
    }
    // A panel box's value replaced: a click in starts editing, the old value
    // is erased, the new one typed, and Enter ends editing, which hands the
    // value to the editor.
    [[nodiscard]] bool set_box(const TextBox& box, const std::string& value)
    {
        return click(900, (box.top + box.bottom) / 2, box_being_edited(box))
            && keys("BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace",
                box_emptied(box))
            && client.type_into(box, value) && keys("Return", box_left(box));
    }
    // An entry of the Add menu; the prop's entry opens the dialog that asks
    // for its model, the others add their item as the menu closes.
    [[nodiscard]] bool add(Entry entry)
    {
        if (!click(ADD_X, ADD_Y, shows("the Add menu", add_menu_open)))
            return false;
        if (entry == PROP)
            return click(MENU_X, menu_entry_y(entry), dialog_opens);
        return click(MENU_X, menu_entry_y(entry), shows("the Add menu closed", [](const Screenshot& s) {
            return s.width == 1024 && !add_menu_open(s);
        }));
    }
    // The input dialog answered and confirmed (the first Enter ends the text
    // box, the second confirms and closes the dialog).
    [[nodiscard]] bool answer(const std::string& text)
    {
        return client.type_into(editor_dialog_box, text) && keys("Return", dialog_box_left)
            && keys("Return", dialog_closes);
    }

    const Effect dialog_opens = shows("the input dialog", editor_dialog_open);
    const Effect dialog_box_left = shows("the dialog's box no longer edited",
        [](const Screenshot& s) { return editor_dialog_open(s) && !box_editing(s, editor_dialog_box); });
    const Effect dialog_closes
        = shows("the input dialog closed", [](const Screenshot& s) { return !editor_dialog_open(s); });
};

// Which editor is on screen, told by the panel: the map editor's "New" button
// fills its panel from y 265 up to 753 with the buttons' red.
bool map_editor_shown(const Screenshot& shot)
{
    if (shot.width != 1024)
        return false;
    for (int y : {HEIGHT - 300, HEIGHT - 500, HEIGHT - 700}) {
        const unsigned char* p = shot.pixel(929, y);
        if (!(p[0] > p[1] + 40 && p[0] > p[2] + 40))
            return false;
    }
    return true;
}

// Pixels of the 3D view (left of the panel, below the navigation buttons)
// in the editor's clear colour.
double empty_view_share(const Screenshot& shot)
{
    long empty = 0, all = 0;
    for (int y = 40; y < HEIGHT - 40; y += 4) {
        for (int x = 0; x < 840; x += 4) {
            const unsigned char* p = shot.pixel(x, y);
            empty += (p[0] == 51 && p[1] == 51 && p[2] == 51) ? 1 : 0;
            all++;
        }
    }
    return double(empty) / double(all);
}

// The bundled scripts with the rotation naming only the given map.
std::string scripts_for(const std::string& map)
{
    std::string text = read_file(std::string(BF_GAME_DIR) + "/server/base.py");
    std::regex rotation("MAP_ROTATION = \\[[^\\]]*\\]");
    std::string changed = std::regex_replace(text, rotation, "MAP_ROTATION = [\"" + map + "\"]");
    return changed == text ? std::string() : changed;
}

glm::vec3 vec_of(const rapidjson::Value& item)
{
    const rapidjson::Value& p = item["pos"];
    return glm::vec3(p[0].GetFloat(), p[1].GetFloat(), p[2].GetFloat());
}

// The saved map's item of the given type and team, or null.
const rapidjson::Value* find_object(const rapidjson::Document& map, const std::string& type, int team)
{
    for (const rapidjson::Value& item : map["objects"].GetArray()) {
        int item_team = item.HasMember("team") ? item["team"].GetInt() : -1;
        if (item["type"].GetString() == type && item_team == team)
            return &item;
    }
    return nullptr;
}

// Joins, picks a team and returns where the player spawned.
bool spawn_on_team(TestClient& client, int team, glm::vec3& position)
{
    size_t from = client.received.size();
    client.set_team(team);
    if (!wait_alive(client, from, 30.0))
        return false;
    for (SpawnPacket* spawn : client.all<SpawnPacket>(from)) {
        if (spawn->id == client.player_id && !spawn->dead)
            position = spawn->position;
    }
    return true;
}

// From the main menu through the voxel editor's "Map" button into the map
// editor; its first picture lands in shot.
void enter_map_editor(Client& client, EditorPlayer& player, const std::string& shot_name, Screenshot& shot)
{
    client.wait_for_menu(shot_name + "_menu", 200);
    ASSERT_TRUE(client.click(button_x, editor_y,
        shows("the voxel editor's grey",
            [](const Screenshot& s) {
                const unsigned char* p = s.pixel(10, 300);
                return p[0] == 51 && p[1] == 51 && p[2] == 51;
            }),
        60.0))
        << read_file(client.log);
    ASSERT_EQ(client.window_size(), "1024x768") << read_file(client.log);
    // One click: a second one on the map editor would hit its "Voxel" button.
    bool shown = player.click(140, HEIGHT - 748, shows("the map editor's panel", map_editor_shown));
    shot = client.seen;
    client.save(shot_name + "_start", shot);
    ASSERT_TRUE(shown) << read_file(client.log);
}

// Waits for a file the client writes; true once it is there (the save
// renames a finished file into place).
bool wait_for_file(const fs::path& path)
{
    step("up to 30 s for " + path.filename().string());
    return poll_until([&] { return fs::exists(path); }, 30.0, 50);
}

TEST(MapEditorProcess, ANewMapSavedInTheEditorIsPlayedByARealServer)
{
    const std::string dir = make_editor_runtime_dir("mapeditor_process_run");
    const fs::path saved = fs::path(dir) / "data" / "maps" / (MAP_NAME + ".json");
    ASSERT_FALSE(fs::exists(saved));

    Client client;
    ASSERT_TRUE(client.start(dir)) << read_file(client.log);
    EditorPlayer player(client);
    Screenshot shot;
    ASSERT_NO_FATAL_FAILURE(enter_map_editor(client, player, "mapeditor_process", shot));
    EXPECT_LT(empty_view_share(shot), 0.5) << "the bundled map is drawn";

    // New: an empty map; the view shows only the focus point.
    const Effect view_empty
        = shows("an empty view", [](const Screenshot& s) { return empty_view_share(s) >= 0.95; });
    bool emptied = player.click(929, HEIGHT - 500, view_empty);
    client.save("mapeditor_process_new", client.seen);
    ASSERT_TRUE(emptied) << empty_view_share(client.seen);

    // A floor at the focus point, twice the default scale.
    ASSERT_TRUE(player.add(PROP));
    ASSERT_TRUE(player.answer("ground"));
    ASSERT_TRUE(player.set_box(SCALE_BOX, "16"));

    const struct
    {
        Entry entry;
        const char* x;
        const char* y;
        const char* z;
        const char* team;
    } items[] = {{SPAWN, "-128", "0", "1", "1"}, {SPAWN, "128", "0", "1", "2"},
        {INTEL, "-200", "0", "0", "1"}, {INTEL, "200", "0", "0", "2"}, {CRATE, "0", "150", "0", nullptr}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.x + std::string(" ") + item.y);
        ASSERT_TRUE(player.add(item.entry));
        ASSERT_TRUE(player.set_box(X_BOX, item.x));
        ASSERT_TRUE(player.set_box(Y_BOX, item.y));
        ASSERT_TRUE(player.set_box(Z_BOX, item.z));
        if (item.team != nullptr) {
            ASSERT_TRUE(player.set_box(TEAM_BOX, item.team));
        }
    }
    client.screenshot("mapeditor_process_built");

    // Save through the dialog.
    ASSERT_TRUE(player.click(969, HEIGHT - 250, player.dialog_opens));
    bool typed = client.type_into(editor_dialog_box, MAP_NAME);
    client.save("mapeditor_process_dialog", client.seen);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(player.keys("Return", player.dialog_box_left));
    ASSERT_TRUE(player.keys("Return", player.dialog_closes));
    ASSERT_TRUE(wait_for_file(saved)) << read_file(client.log);
    client.screenshot("mapeditor_process_saved");
    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);

    // The file holds what was built.
    rapidjson::Document map;
    map.Parse(read_file(saved.string()).c_str());
    ASSERT_FALSE(map.HasParseError()) << read_file(saved.string());
    ASSERT_TRUE(map.HasMember("props") && map.HasMember("objects")) << read_file(saved.string());
    ASSERT_EQ(map["props"].Size(), 1u) << read_file(saved.string());
    const rapidjson::Value& floor = map["props"][0];
    EXPECT_STREQ(floor["model"].GetString(), "ground");
    EXPECT_EQ(floor["scale"].GetFloat(), 16.0f);
    EXPECT_EQ(vec_of(floor), glm::vec3(0.0f));
    EXPECT_FALSE(std::signbit(floor["pos"][0].GetDouble())) << "written as -0";
    EXPECT_EQ(map["objects"].Size(), 5u) << read_file(saved.string());
    const struct
    {
        const char* type;
        int team;
        glm::vec3 pos;
    } expected[] = {{"spawn", 1, {-128, 0, 1}}, {"spawn", 2, {128, 0, 1}}, {"intel", 1, {-200, 0, 0}},
        {"intel", 2, {200, 0, 0}}, {"crate", -1, {0, 150, 0}}};
    for (const auto& e : expected) {
        const rapidjson::Value* item = find_object(map, e.type, e.team);
        ASSERT_NE(item, nullptr) << e.type << " " << e.team << "\n" << read_file(saved.string());
        EXPECT_EQ(vec_of(*item), e.pos) << e.type << " " << e.team;
    }

    // A server whose scripts name only that map.
    std::string scripts = scripts_for(MAP_NAME);
    ASSERT_FALSE(scripts.empty()) << "the bundled scripts have no rotation line";
    ServerProcess server(scripts);
    fs::copy_file(saved, fs::path(server.dir) / "data" / "maps" / (MAP_NAME + ".json"));
    ASSERT_TRUE(server.start()) << server.out() << server.err();

    const struct
    {
        const char* name;
        int team;
        glm::vec3 spawn;
    } players[] = {{"Greenhorn", 1, {-128, 0, 1}}, {"Bluebell", 2, {128, 0, 1}}};
    std::vector<std::unique_ptr<TestClient>> joined;
    for (const auto& p : players) {
        SCOPED_TRACE(p.name);
        step(std::string(p.name) + " joins the server and picks team " + std::to_string(p.team));
        joined.push_back(join(server, p.name));
        TestClient& c = *joined.back();
        ServerInfo* info = c.wait_for<ServerInfo>(0, 10.0);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->map_id, MAP_NAME);
        glm::vec3 at(0.0f);
        ASSERT_TRUE(spawn_on_team(c, p.team, at)) << server.out() << server.err();
        EXPECT_EQ(at, p.spawn);
    }
    // They stand on the floor: still at their spawn points a moment later.
    step("the players stand for 1.5 s");
    for (size_t i = 0; i < joined.size(); i++) {
        SCOPED_TRACE(players[i].name);
        joined[i]->pump(1.5);
        glm::vec3 now(0.0f);
        ASSERT_TRUE(position_of(*joined[i], joined[i]->player_id, now));
        EXPECT_LT(glm::distance(glm::vec2(now), glm::vec2(players[i].spawn)), 8.0f);
        EXPECT_GT(now.z, -4.0f);
        EXPECT_LT(now.z, 16.0f);
    }
    EXPECT_EQ(server.err().find("No spawns defined"), std::string::npos) << server.err();
    for (auto& c : joined)
        c->disconnect();
    EXPECT_EQ(server.stop(), 0) << server.out() << server.err();
}

// A map whose prop names a model that is not there: the editor shows the prop
// as a placeholder block in the middle of the view, a click there selects it
// (the handles appear), Delete removes it, and the map saved afterwards has
// the other items only.
TEST(MapEditorProcess, APropWithoutItsModelIsPickedAndDeleted)
{
    const std::string dir = make_editor_runtime_dir("mapeditor_process_placeholder");
    const fs::path maps = fs::path(dir) / "data" / "maps";
    std::ofstream(maps / "broken.json") << R"({
    "name": "Broken",
    "objects": [{"pos": [300, 300, 0], "type": "spawn", "team": 1}],
    "props": [{"pos": [0, 0, 0], "model": "nosuchmodel", "scale": 8}]
})";
    const fs::path saved = maps / "mended.json";

    Client client;
    ASSERT_TRUE(client.start(dir)) << read_file(client.log);
    EditorPlayer player(client);
    Screenshot shot;
    ASSERT_NO_FATAL_FAILURE(enter_map_editor(client, player, "mapeditor_placeholder", shot));

    // Load "broken": the camera looks at the origin, where the block stands.
    // The block's colour around the middle of the view.
    auto block_shown = [](const Screenshot& s) {
        int count = 0;
        for (int y = HEIGHT / 2 - 40; y < HEIGHT / 2 + 10; y += 2)
            for (int x = 512 - 30; x < 512 + 30; x += 2) {
                const unsigned char* p = s.pixel(x, y);
                count += p[0] > p[1] + 60 && p[2] > p[1] + 60;
            }
        return count;
    };
    ASSERT_TRUE(player.click(887, HEIGHT - 250, player.dialog_opens));
    ASSERT_TRUE(player.answer("broken"));
    bool loaded = client.wait_for_screen([&](const Screenshot& s) { return block_shown(s) > 20; }, 20.0);
    client.save("mapeditor_placeholder_loaded", client.seen);
    ASSERT_TRUE(loaded) << "the placeholder block is drawn: " << block_shown(client.seen);

    // Picked: the white box and the three handles (red, blue, green) appear.
    auto handle_green = [](const Screenshot& s) {
        int count = 0;
        for (int y = 0; y < HEIGHT; y += 2)
            for (int x = 300; x < 720; x += 2) {
                const unsigned char* p = s.pixel(x, y);
                count += p[0] == 154 && p[1] == 200 && p[2] == 2;
            }
        return count;
    };
    bool picked = player.click(512, HEIGHT / 2 - 12,
        shows("the z handle", [&](const Screenshot& s) { return handle_green(s) > 10; }));
    client.save("mapeditor_placeholder_picked", client.seen);
    ASSERT_TRUE(picked) << "the z handle is drawn: " << handle_green(client.seen);

    bool deleted = player.keys(
        "Delete", shows("the block gone", [&](const Screenshot& s) { return block_shown(s) < 5; }));
    client.save("mapeditor_placeholder_deleted", client.seen);
    ASSERT_TRUE(deleted) << "the block is gone: " << block_shown(client.seen);

    ASSERT_TRUE(player.click(969, HEIGHT - 250, player.dialog_opens)); // Save
    ASSERT_TRUE(player.answer("mended"));
    ASSERT_TRUE(wait_for_file(saved)) << read_file(client.log);
    EXPECT_EQ(client.quit_with_escape(), 0) << read_file(client.log);

    rapidjson::Document map;
    map.Parse(read_file(saved.string()).c_str());
    ASSERT_FALSE(map.HasParseError()) << read_file(saved.string());
    EXPECT_EQ(map["props"].Size(), 0u) << read_file(saved.string());
    ASSERT_EQ(map["objects"].Size(), 1u) << read_file(saved.string());
    EXPECT_STREQ(map["objects"][0]["type"].GetString(), "spawn");
}

} // namespace
