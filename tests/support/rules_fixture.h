// The small test ground the in-process rule and script tests run on, and the
// entry point every test script ends with.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A walled-off floor with both teams' spawns and intel, a crate and a train
// on its two nodes. A test adds crates after the first one and models at the
// end (JSON objects, each preceded by a comma), so that the entities it shares
// with the other tests keep their order.
inline std::string rules_map_json(const std::string& crates = "", const std::string& models = "")
{
    return R"JSON({
    "name": "Rules",
    "objective1": "take theirs",
    "objective2": "keep ours",
    "description": "test ground",
    "timer": 30,
    "objects": [
        {"pos": [-300, 0, 1], "type": "spawn", "team": 1, "id": "spawn_a"},
        {"pos": [300, 0, 1], "type": "spawn", "team": 2},
        {"pos": [-400, 0, 0], "type": "intel", "team": 1, "id": "intel_a"},
        {"pos": [400, 0, 0], "type": "intel", "team": 2, "id": "intel_b"},
        {"pos": [0, 300, 0], "type": "crate", "id": "crate_a"})JSON"
        + crates + R"JSON(,
        {"pos": [-200, -400, 4], "type": "train", "id": "train1"},
        {"pos": [-200, -400, 4], "type": "node", "id": "train1_node1"},
        {"pos": [200, -400, 4], "type": "node", "id": "train1_node2"})JSON"
        + models + R"JSON(
    ],
    "props": [
        {"pos": [0, 0, 0], "model": "ground", "scale": 32}
    ]
})JSON";
}

// The map files for InProcessServer: the test ground as data/maps/rules.json.
inline std::vector<std::pair<std::string, std::string>> rules_map(
    const std::string& crates = "", const std::string& models = "")
{
    return {{"data/maps/rules.json", rules_map_json(crates, models)}};
}

// The scripts' entry point: the server calls it once with its capsule, and the
// tests reach the game object as the module's `game`.
const char* const SCRIPT_ENTRY = R"PY(
def create_server(capsule):
    global game
    game = Game(capsule)
    return game
)PY";
