// Client start-up and the application loop (GameManager).
#pragma once

#include <cstdint>
#include <string>

#include "frame_scene.h"
#include "network.h"

struct GLFWwindow;
class AudioManager;
class ConfigFile;

// The master server host: the host part of the BF_MASTER setting
// ("host[:port]", shared with the server program), else the local machine.
std::string master_host_from_setting(const char* setting);
// That host for this process's BF_MASTER: the server the client joins without a
// command-line address, which the main menu's footer names too.
const std::string& get_master_server_host();
const std::uint16_t default_server_port = DEFAULT_SERVER_PORT;

// The one application object: owns the window, the configuration and the audio
// manager, dispatches window events to the current scene and runs the frame
// loop. Built once at start-up and kept for the whole run.
class GameManager
{
public:
    std::string host; // the server the game scene connects to
    std::uint16_t port;
    unsigned int color_texture;        // GL textures of the ambient-occlusion pass
    unsigned int depth_texture;        // (graphics level 1 only)
    int window_width, window_height;   // window pixels
    int display_width, display_height; // mouse scaling target; (-1, -1) = none
    GLFWwindow* window;
    FrameScene* scene;      // current scene; null until the first frame
    FrameScene* next_scene; // becomes current at the start of the next frame
    AudioManager* audio;
    ConfigFile* config;
    double last_time;
    bool quit_flag;      // the current scene agreed to quit; ends run
    bool quit_requested; // Escape pressed, no other key since; cleared each frame

    // Opens the window, reads config.txt, creates the audio manager, assets,
    // font, then has the game build its scenes (initialize_scenes). Exits
    // with status 1 when no window can be opened.
    GameManager();

    void run();
    void update();
    void quit();
    void draw();

    void on_mouse_key(int button, bool pressed);
    // Raw window pixels, y down; transformed before the scene sees them.
    void on_mouse_move(int x, int y);
    void on_mouse_scroll(double dx, double dy);
    void on_key(int key, bool pressed);
    void on_text(const std::string& text);
    void on_resize(int width, int height);
    // Window pixels (y down) to scene coordinates (y up, display units).
    void transform_mouse_coordinates(int& x, int& y);

    // Services for the scenes.
    void set_scene(FrameScene* scene);
    void set_normal_mouse();
    void set_hidden_mouse();
    void set_captured_mouse();
    void set_display_size(int width, int height);
    void resize(int width, int height);
    void get_mouse_pos(int& x, int& y);
    // Ambient occlusion over the frame drawn so far (graphics level 1 only).
    void post_process(float znear, float zfar);

private:
    // The constructor's steps, in its order.
    // Starts the window system and the clock and opens the window; exits with
    // status 1 when either fails.
    void open_window();
    // Without vertex and fragment shaders the graphics level drops to 0.
    void check_shader_support();
    void register_input_callbacks();
    // At graphics level 1: the shader and its textures, or level 0 without them.
    void set_up_ambient_occlusion();
};

// The manager the window-system callbacks reach; set by its constructor.
extern GameManager* global_manager;

// The server address of the command line: with exactly one argument, its
// first five characters are skipped and the rest is host[:port]. Returns true
// (and sets host and port) in that case only.
bool read_server_address(int argc, char** argv, std::string& host, std::uint16_t& port);
