// The game's maps: "republic" (the default), "riverside" and the tiny "testmap".
//
// Id convention shared with the bundled server scripts (the script cannot list map objects):
//   trains are named "train1", "train2", ...; the nodes of train K are "trainK_node1",
//   "trainK_node2", ... in travel order, and the train loops from the last node back to node 1.
//   Destructible models that a script may want are named after what they are ("tower",
//   "barrier1", ...); spawns, intel and crates are not named.
#include "datagen.h"
#include "maps.h"

#include <cmath>

namespace datagen {

static MapItem object(const std::string& type, float x, float y, float z, int team = 255)
{
    MapItem i;
    i.pos[0] = x;
    i.pos[1] = y;
    i.pos[2] = z;
    i.type = type;
    i.team = team;
    return i;
}

static MapItem prop(const std::string& model, float x, float y, float z, float scale)
{
    MapItem i;
    i.pos[0] = x;
    i.pos[1] = y;
    i.pos[2] = z;
    i.model = model;
    i.scale = scale;
    return i;
}

static MapItem destructible(
    const std::string& model, float x, float y, float scale, int health, const std::string& id)
{
    MapItem i = prop(model, x, y, 0, scale);
    i.type = "model";
    i.health = health;
    i.id = id;
    return i;
}

// A train standing on its first node, and its nodes in travel order (z: a little above the
// floor so that it slides freely; the nodes sit at the train's origin height).
static void add_train(MapPlan& m, int k, const std::vector<std::pair<float, float>>& nodes, float z,
    const std::string& first_icon)
{
    std::string train = "train" + std::to_string(k);
    MapItem t = object("train", nodes[0].first, nodes[0].second, z);
    t.id = train;
    m.objects.push_back(t);
    for (size_t i = 0; i < nodes.size(); i++) {
        MapItem n = object("node", nodes[i].first, nodes[i].second, z);
        n.id = train + "_node" + std::to_string(i + 1);
        if (i == 0)
            n.icon = first_icon;
        m.objects.push_back(n);
    }
}

static void add_bases(MapPlan& m, float x1, float y1, float x2, float y2, float intel_dx)
{
    m.objects.push_back(object("spawn", x1, y1, 1, 1));
    m.objects.push_back(object("spawn", x2, y2, 1, 2));
    m.objects.push_back(object("intel", x1 - intel_dx, y1, 0, 1));
    m.objects.push_back(object("intel", x2 + intel_dx, y2, 0, 2));
}

// Spectators' bodies rest at the map's origin, and every body in the world
// stops shots and takes crates. So each map stands a solid prop around the
// origin, wide and tall enough to hold a body whole (a watch tower: 64 x 64
// units of stone, 208 high), and keeps crates, intel, spawns and trains away.
static void add_origin_tower(MapPlan& m, float floor_z)
{
    m.props.push_back(prop("tower", 0, 0, floor_z, 8));
}

// Moves a whole map, so that a chosen spot of it lies at the origin.
static void shift(MapPlan& m, float dx, float dy)
{
    for (std::vector<MapItem>* items : {&m.objects, &m.props})
        for (MapItem& i : *items) {
            i.pos[0] += dx;
            i.pos[1] += dy;
        }
}

static void set_texts(MapPlan& m)
{
    m.skybox = "skybox";
    m.objective1 = "Bring the Bluekin intel to your base";
    m.objective2 = "Bring the Greenite intel to your base";
    m.timer = 600;
}

// Republic: a town square between two walled bases; the train circles the square.
static MapPlan republic()
{
    MapPlan m;
    m.file = "republic";
    m.name = "Republic";
    m.music = "Republic";
    m.description = "Two walled camps face each other across the old town square";
    set_texts(m);
    add_bases(m, -820, 0, 820, 0, 110);
    for (float y : {-420.0f, 420.0f, 90.0f})
        m.objects.push_back(object("crate", 0, y, 0));
    m.objects.push_back(object("crate", -560, 0, 0));
    m.objects.push_back(object("crate", 560, 0, 0));
    add_train(m, 1, {{-500, -760}, {500, -760}, {500, 760}, {-500, 760}}, 4, "transmitter");
    m.objects.push_back(destructible("tower", 0, 250, 8, 300, "tower"));
    m.objects.push_back(destructible("barrier", -300, -250, 8, 80, "barrier1"));
    m.objects.push_back(destructible("barrier", 300, 250, 8, 80, "barrier2"));

    m.props.push_back(prop("ground", 0, 0, 0, 32));
    // Camp walls with a gap in the middle, houses behind them.
    for (float side : {-1.0f, 1.0f}) {
        m.props.push_back(prop("wall", side * 660, -300, 0, 8));
        m.props.push_back(prop("wall", side * 660, 300, 0, 8));
        m.props.push_back(prop(side < 0 ? "building1" : "house2", side * 820, -420, 0, 8));
        m.props.push_back(prop(side < 0 ? "building1" : "house2", side * 820, 420, 0, 8));
        m.props.push_back(prop("tower", side * 900, -880, 0, 8));
        m.props.push_back(prop("tower", side * 900, 880, 0, 8));
        m.props.push_back(prop("fence", side * 300, 560, 0, 8));
        m.props.push_back(prop("fence", side * 300, -560, 0, 8));
        m.props.push_back(prop("rock", side * 380, 0, 0, 8));
        m.props.push_back(prop("boulder", side * 160, -380, 0, 8));
        m.props.push_back(prop("tree", side * 240, 330, 0, 8));
        m.props.push_back(prop("tree2", side * 620, 640, 0, 8));
        m.props.push_back(prop("pine", side * 620, -640, 0, 8));
        m.props.push_back(prop("pine", side * 960, 200, 0, 8));
        m.props.push_back(prop("tree", side * 960, -200, 0, 8));
    }
    // The square: low houses along the tracks and short walls to run between.
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            m.props.push_back(prop(sy < 0 ? "house2" : "building1", sx * 230, sy * 630, 0, 8));
            m.props.push_back(prop("wall_short", sx * 180, sy * 120, 0, 8));
        }
    m.props.push_back(prop("wall_x", 0, -150, 0, 8));
    m.props.push_back(prop("pine", 0, 920, 0, 8));
    m.props.push_back(prop("pine", 0, -920, 0, 8));
    // The old watch tower in the middle of the square.
    add_origin_tower(m, 0);
    return m;
}

// Riverside: the teams hold the two banks of a river; two footbridges and a rail bridge
// cross it.
static MapPlan riverside()
{
    MapPlan m;
    m.file = "riverside";
    m.name = "Riverside";
    m.music = "Riverside";
    m.description = "A slow river splits the valley; the bridges decide the day";
    set_texts(m);
    add_bases(m, -850, -350, 850, 350, 110);
    for (float s : {-1.0f, 1.0f}) {
        m.objects.push_back(object("crate", s * 420, s * 520, 0));
        m.objects.push_back(object("crate", s * 600, -s * 300, 0));
    }
    m.objects.push_back(object("crate", 0, 0, 0));
    add_train(m, 1, {{-700, 0}, {0, 0}, {700, 0}}, 4, "transmitter");
    m.objects.push_back(destructible("barrier", -40, -520, 8, 100, "barrier1"));
    m.objects.push_back(destructible("barrier", 40, 520, 8, 100, "barrier2"));
    m.objects.push_back(destructible("tower", -260, 300, 8, 300, "tower1"));
    m.objects.push_back(destructible("tower", 260, -300, 8, 300, "tower2"));

    // Banks: 896 wide each, river bed 48 below (a jump gets you out).
    m.props.push_back(prop("bank", -576, 0, 0, 32));
    m.props.push_back(prop("bank", 576, 0, 0, 32));
    m.props.push_back(prop("river", 0, 0, -48, 32));
    m.props.push_back(prop("bridge", 0, -520, 0, 8));
    m.props.push_back(prop("bridge", 0, 520, 0, 8));
    m.props.push_back(prop("railbridge", 0, 0, 0, 8));
    for (float s : {-1.0f, 1.0f}) {
        m.props.push_back(prop(s < 0 ? "building1" : "house2", s * 820, s * 720, 0, 8));
        m.props.push_back(prop("wall", s * 640, -s * 500, 0, 8));
        m.props.push_back(prop("wall_x", s * 500, s * 200, 0, 8));
        m.props.push_back(prop("fence", s * 850, -s * 150, 0, 8));
        m.props.push_back(prop("boulder", s * 420, -s * 760, 0, 8));
        m.props.push_back(prop("rock", s * 300, s * 140, 0, 8));
        m.props.push_back(prop("rock", s * 700, s * 560, 0, 8));
        m.props.push_back(prop("pine", s * 220, s * 880, 0, 8));
        m.props.push_back(prop("pine", s * 380, s * 900, 0, 8));
        m.props.push_back(prop("tree", s * 960, -s * 600, 0, 8));
        m.props.push_back(prop("tree2", s * 230, -s * 820, 0, 8));
        m.props.push_back(prop("pine", s * 960, s * 120, 0, 8));
        m.props.push_back(prop("tower", s * 960, -s * 960, 0, 8));
        // Cover at the bridge heads.
        m.props.push_back(prop("wall_short", s * 250, -s * 640, 0, 8));
        m.props.push_back(prop("wall_short", s * 250, s * 400, 0, 8));
        m.props.push_back(prop("rock", s * 520, -s * 120, 0, 8));
        m.props.push_back(prop("tree", s * 700, -s * 860, 0, 8));
    }
    // The valley lies so that the origin is in the river halfway between the
    // rail bridge and the north footbridge, where an old watch tower stands
    // on the river bed.
    shift(m, 0, -280);
    add_origin_tower(m, -48);
    return m;
}

// Tiny map for tests: one floor, everything a match needs, within 512 x 512 units.
static MapPlan testmap()
{
    MapPlan m;
    m.file = "testmap";
    m.name = "Test map";
    m.music = "Brackenfall";
    m.description = "Small map for tests";
    set_texts(m);
    m.timer = 120;
    add_bases(m, -150, 0, 150, 0, 50);
    m.objects.push_back(object("crate", 0, 150, 0));
    add_train(m, 1, {{-150, -180}, {150, -180}, {0, -150}}, 4, "");
    m.objects.push_back(destructible("barrier", 0, 70, 4, 50, "barrier1"));
    m.props.push_back(prop("testfloor", 0, 0, 0, 32));
    add_origin_tower(m, 0);
    return m;
}

std::vector<MapPlan> build_maps()
{
    return {republic(), riverside(), testmap()};
}

bool generate_maps(const std::string& game)
{
    bool ok = true;
    for (const MapPlan& m : build_maps())
        ok = write_map(game, m) && ok;
    return ok;
}

} // namespace datagen
