// Frames over maps of many props (run under xvfb-run): the map editor's frame
// and the game's frame (a spectator at the join screen) over the shipped
// "republic" map (43 props) and over the same map with extra props of the
// shipped small models, 100 and 400 props in all, most of them in view. The
// maps are written at run time into a directory of the benchmark's own, seen
// by the virtual file system under data/maps. The last frame of each run is
// saved as a PNG beside the benchmark's build.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_manager.h"
#include "game.h"
#include "game_net.h"
#include "mapeditor.h"
#include "run.h"
#include "scenes.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of the whole process (the rasteriser's threads too), seconds.
double process_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

const int SHIPPED_PROPS = 43; // of the shipped "republic" map

// The extra props: the shipped small models at half the shipped maps' scale,
// in rows over the ground in front of the spectator camera (which looks along
// +y at the map's centre), widening with the distance as the view does. Every
// fifth prop has a twin half its width along x, so the two overlap and their
// top and front faces lie in one plane: the faces that the polygon offsets
// keep apart.
std::vector<glm::vec3> twins; // where the overlapping pairs meet, of the last map made

std::string extra_props(int count)
{
    twins.clear();
    struct Model
    {
        const char* name;
        float width; // along x, in world units at scale 4
    };
    const Model models[] = {{"rock", 40}, {"boulder", 64}, {"barrier", 12}, {"table", 40}, {"crate", 64},
        {"block", 16}, {"base1", 48}};
    std::ostringstream out;
    int made = 0;
    for (int row = 0; made < count; row++) {
        float y = -180.0f + 70.0f * float(row % 14);
        float half = 260.0f + 0.55f * (y + 180.0f);
        // Later passes over the same rows sit between the earlier ones.
        float shift = 23.0f * float(row / 14);
        for (float x = -half + shift; x <= half && made < count; x += 90.0f) {
            const Model& m = models[made % 7];
            out << "{\"pos\": [" << x << ", " << y << ", 0], \"model\": \"" << m.name
                << "\", \"scale\": 4},\n";
            made++;
            if (made % 5 == 0 && made < count) {
                twins.push_back(glm::vec3(x + m.width * 0.25f, y, 0.0f));
                out << "{\"pos\": [" << x + m.width * 0.5f << ", " << y << ", 0], \"model\": \"" << m.name
                    << "\", \"scale\": 4},\n";
                made++;
            }
        }
    }
    return out.str();
}

// Maps "props43", "props100" and "props400": the shipped map with extra props
// put first in its prop list.
bool mount_maps()
{
    static const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("bf_props_bench_" + std::to_string(getpid()));
    static const bool mounted = [] {
        std::ifstream in(std::string(BF_GAME_DIR) + "/data/maps/republic.json");
        std::stringstream text;
        text << in.rdbuf();
        const std::string shipped = text.str();
        size_t props = shipped.find("\"props\"");
        size_t open = props == std::string::npos ? props : shipped.find('[', props);
        if (open == std::string::npos)
            return false;
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        for (int total : {SHIPPED_PROPS, 100, 400}) {
            std::string map = shipped;
            map.insert(open + 1, "\n" + extra_props(total - SHIPPED_PROPS));
            std::ofstream((dir / ("props" + std::to_string(total) + ".json")).string()) << map;
        }
        return PHYSFS_mount(dir.c_str(), "data/maps", 0) != 0;
    }();
    return mounted;
}

// How many of the props have their position inside the view.
int props_in_view(const Map& map, const glm::mat4& view_projection)
{
    int in_view = 0;
    for (const MapObject* item : map.props) {
        glm::vec4 c = view_projection * glm::vec4(item->pos + glm::vec3(0.0f, 0.0f, 8.0f), 1.0f);
        in_view += c.w > 0.0f && std::abs(c.x) <= c.w && std::abs(c.y) <= c.w;
    }
    return in_view;
}

void save_frame(const std::string& name)
{
    GLint box[4];
    glGetIntegerv(GL_VIEWPORT, box);
    const int w = box[2], h = box[3];
    std::vector<unsigned char> pixels(size_t(w) * h * 3), flipped(pixels.size());
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < h; y++)
        std::copy_n(&pixels[size_t(h - 1 - y) * w * 3], w * 3, &flipped[size_t(y) * w * 3]);
    std::filesystem::create_directories(BF_SCREENS_DIR);
    std::string path = std::string(BF_SCREENS_DIR) + "/" + name + ".png";
    if (stbi_write_png(path.c_str(), w, h, 3, flipped.data(), w * 3) == 0)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// Wall time a frame and processor time a frame of all the process's threads:
// on a busy machine the second is the steadier measure of the work.
void report(benchmark::State& state, Clock::time_point start, double cpu_start, int props, int in_view)
{
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = process_seconds() - cpu_start;
    double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["frame_ms"] = 1e3 * seconds / frames;
    state.counters["process_cpu_ms"] = 1e3 * cpu / frames;
    state.counters["props"] = props;
    state.counters["props_in_view"] = in_view;
}

// The map editor with the map loaded and the camera pulled back over the
// ground in front of the spectator's view; nothing selected.
void BM_MapEditorProps(benchmark::State& state)
{
    GameManager* manager = get_bench_manager();
    if (manager == nullptr || !mount_maps()) {
        state.SkipWithError("no window or no map directory");
        return;
    }
    MapEditor* editor = open_bench_editor<MapEditor>(manager, map_editor_scene);
    const std::string name = "props" + std::to_string(state.range(0));
    editor->clear_selection();
    if (!editor->map.load("data/maps/" + name + ".json")) {
        state.SkipWithError("the generated map did not load");
        return;
    }
    editor->update_controls();
    editor->pitch = -45.0f;
    editor->yaw = 0.0f;
    editor->zoom = 0.45f;
    editor->pan = glm::vec3(0.0f, -300.0f, 0.0f);
    const float dt = 1.0f / 60.0f;
    // The models' meshes are recorded in the first frames.
    for (int i = 0; i < 3; i++) {
        editor->update(dt);
        manager->draw();
        glFinish();
    }
    auto start = Clock::now();
    double cpu_start = process_seconds();
    for (auto _ : state) {
        editor->update(dt);
        manager->draw();
        glFinish();
    }
    report(state, start, cpu_start, int(editor->map.props.size()),
        props_in_view(editor->map, editor->view_projection));
    save_frame("props_editor_" + name);
    // Close-ups of overlapping pairs, each from two angles a degree apart:
    // where their faces share a plane the picture shows one prop, not stripes.
    if (state.range(0) == 400) {
        for (size_t i = 0; i < 4 && i * 5 < twins.size(); i++) {
            for (int turn = 0; turn < 2; turn++) {
                editor->pan = -(twins[i * 5] + glm::vec3(0.0f, 0.0f, 10.0f));
                editor->zoom = 4.0f;
                editor->pitch = -35.0f;
                editor->yaw = 20.0f + float(turn);
                editor->update(dt);
                manager->draw();
                save_frame("props_editor_pair" + std::to_string(i) + "_" + std::to_string(turn));
            }
        }
    }
}
BENCHMARK(BM_MapEditorProps)->Arg(43)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The game scene fed through a connection object of the benchmark's own,
// with the map named by its server and no player of its own: the spectator
// camera at the join screen.
struct Game
{
    GameScene* scene = nullptr;
    ClientPeer* client = nullptr;

    bool start(GameManager* manager)
    {
        if (scene != nullptr)
            return true;
        manager->host = "127.0.0.1";
        manager->port = 9;
        manager->set_scene(game_scene);
        manager->update(); // the scene changes here
        if (manager->scene != game_scene || game_scene->world == nullptr)
            return false;
        scene = game_scene;
        client = new ClientPeer(scene, scene->host, nullptr);
        client->id = 0;
        scene->peer = client;
        return true;
    }

    void frame(GameManager* manager)
    {
        scene->update(1.0f / 60.0f);
        manager->draw();
        glfwSwapBuffers(manager->window);
        glFinish();
    }
};

Game game;

void BM_GameProps(benchmark::State& state)
{
    GameManager* manager = get_bench_manager();
    if (manager == nullptr || !mount_maps() || !game.start(manager)) {
        state.SkipWithError("no window, no map directory or no game scene");
        return;
    }
    ServerInfo info;
    info.map_id = "props" + std::to_string(state.range(0));
    game.client->on_packet(info);
    // The camera settles over the map's centre.
    for (int i = 0; i < 60; i++)
        game.frame(manager);
    auto start = Clock::now();
    double cpu_start = process_seconds();
    for (auto _ : state)
        game.frame(manager);
    report(state, start, cpu_start, int(game.scene->map->props.size()),
        props_in_view(*game.scene->map, game.scene->view_projection));
    save_frame("props_game_" + info.map_id);
}
BENCHMARK(BM_GameProps)->Arg(43)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
