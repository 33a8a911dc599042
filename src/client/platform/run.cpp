// Client start-up and the application loop (GameManager).
#include "run.h"

#include "draw.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "assets.h"
#include "audiomanager.h"
#include "configfile.h"
#include "datastream.h"
#include "files.h"
#include "fonts.h"
#include "map.h"
#include "network.h"
#include "shader.h"
#include "timer.h"

// Set by the constructor before any callback is registered; every callback below dereferences it
// without a check.
GameManager* global_manager = nullptr;

namespace {

// Window-system action codes.
const int action_release = 0;
const int action_repeat = 2;

// Cursor positions are doubles; a captured cursor can wander far.
int truncate_coordinate(double value)
{
    // The negated comparisons also send NaN to INT_MIN. Casting an out-of-range double to int is
    // undefined, so a value such as 3e10 is clamped to INT_MAX first.
    if (!(value > static_cast<double>(INT_MIN)))
        return INT_MIN;
    if (!(value < static_cast<double>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(value);
}

// A missing or broken source leaves a program that links without the pass's
// fragment stage (or not at all); only a program that samples the depth works.
bool is_ssao_shader_usable()
{
    if (ssao_shader == nullptr)
        return false;
    GLint linked = GL_FALSE;
    glGetProgramiv(ssao_shader->program, GL_LINK_STATUS, &linked);
    // glGetUniformLocation gives -1 when the linked program has no active uniform of that name.
    return linked == GL_TRUE && glGetUniformLocation(ssao_shader->program, "depth_texture") != -1;
}

void error_callback(int code, const char* description)
{
    std::cout << "Window error (" << code << "): " << description << std::endl;
}

void mouse_button_callback(GLFWwindow*, int button, int action, int)
{
    global_manager->on_mouse_key(button, action == GLFW_PRESS);
}

void cursor_position_callback(GLFWwindow*, double x, double y)
{
    global_manager->on_mouse_move(truncate_coordinate(x), truncate_coordinate(y));
}

void key_callback(GLFWwindow*, int key, int, int action, int)
{
    // Only Backspace repeats, so held letters type one character.
    if (action == action_repeat && key != GLFW_KEY_BACKSPACE)
        return;
    global_manager->on_key(key, action != action_release);
}

void char_callback(GLFWwindow*, unsigned int codepoint)
{
    // Typed text is plain ASCII: the font has no other glyphs.
    if (codepoint > 127)
        return;
    global_manager->on_text(std::string(1, static_cast<char>(codepoint)));
}

void scroll_callback(GLFWwindow*, double dx, double dy)
{
    global_manager->on_mouse_scroll(dx, dy);
}

void window_size_callback(GLFWwindow*, int width, int height)
{
    global_manager->on_resize(width, height);
}

} // namespace

GameManager::GameManager()
    : port(default_server_port), color_texture(0), depth_texture(0), window_width(0), window_height(0),
      display_width(-1), display_height(-1), window(nullptr), scene(nullptr), next_scene(nullptr),
      audio(nullptr), config(nullptr), last_time(0.0), quit_flag(false), quit_requested(false)
{
    // The callbacks reach the manager from here on, also during start-up.
    global_manager = this;

    if (!PHYSFS_mount("data", "data", 1))
        print_filesystem_error("data");
    if (!PHYSFS_setWriteDir("."))
        print_filesystem_error(".");

    // Read before the window opens, because open_window takes its sample count and vsync setting
    // from it.
    config = new ConfigFile("config.txt");

    open_window();
    // Runs after the context is current, since glewInit needs one. It may lower config->graphics,
    // which set_up_ambient_occlusion then reads.
    check_shader_support();
    register_input_callbacks();
    set_up_ambient_occlusion();

    // The window opens at 800x600, so the display size equals the window size and no mouse scaling
    // happens until one of them changes. The on_resize call gives the occlusion textures their
    // storage, with no scene yet to notify.
    set_display_size(800, 600);
    on_resize(800, 600);

    audio = new AudioManager(config);
    initialize_assets();
    initialize_fonts();
    initialize_scenes(this);

    // Taken after the assets and scenes are built, so their set-up time does not count toward the
    // first frame's dt.
    last_time = bf_get_time();
    std::srand(static_cast<unsigned int>(std::time(nullptr)));
}

void GameManager::open_window()
{
    glfwSetErrorCallback(error_callback);
    if (!glfwInit())
        std::exit(1);
    bf_init_time();

    if (config->samples != 0)
        glfwWindowHint(GLFW_SAMPLES, config->samples);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    window = glfwCreateWindow(800, 600, "Brackenfall", nullptr, nullptr);
    if (window == nullptr) {
        std::cerr << "Could not create the game window" << std::endl;
        glfwTerminate();
        std::exit(1);
    }
    glfwMakeContextCurrent(window);
    // 1 waits for the vertical blank at each swap. It applies to the current context, so it must
    // follow glfwMakeContextCurrent.
    glfwSwapInterval(config->vsync ? 1 : 0);

    set_fixed_gl_state();
}

void GameManager::check_shader_support()
{
    glewInit();
    const char* const shader_extensions[] = {"GL_ARB_vertex_shader", "GL_ARB_fragment_shader"};
    // Stops at the first missing extension, so at most one is named.
    for (const char* extension : shader_extensions) {
        if (!glewGetExtension(extension)) {
            std::cout << "OpenGL extension '" << extension << "' not supported." << std::endl;
            std::cout << "Not all OpenGL extensions supported. Setting graphics level to minimum"
                      << std::endl;
            config->graphics = 0;
            break;
        }
    }
}

void GameManager::register_input_callbacks()
{
    glfwSetMouseButtonCallback(window, mouse_button_callback);
    glfwSetCursorPosCallback(window, cursor_position_callback);
    glfwSetKeyCallback(window, key_callback);
    glfwSetCharCallback(window, char_callback);
    glfwSetScrollCallback(window, scroll_callback);
    glfwSetWindowSizeCallback(window, window_size_callback);
}

void GameManager::set_up_ambient_occlusion()
{
    // These are two separate tests: the first can drop the level to 0, and the second then sees
    // that.
    if (config->graphics == 1) {
        load_shaders();
        if (!is_ssao_shader_usable()) {
            // Without its program the pass would draw the depth over the frame.
            std::cout << "Could not use the ambient occlusion shader. Setting graphics level to "
                         "minimum"
                      << std::endl;
            config->graphics = 0;
        }
    }
    if (config->graphics == 1) {
        ssao_shader->bind();
        // The shader samples the colour from unit 0 and the depth from unit 1; post_process binds
        // the depth texture to unit 1.
        ssao_shader->uniform("color_texture", 0);
        ssao_shader->uniform("depth_texture", 1);
        Shader::unbind();

        // Only names and parameters are set here; on_resize gives both textures storage at the
        // window size.
        glGenTextures(1, &color_texture);
        glBindTexture(GL_TEXTURE_2D, color_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        glGenTextures(1, &depth_texture);
        glBindTexture(GL_TEXTURE_2D, depth_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        // Samples of the depth texture return the depth in all four channels.
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void GameManager::run()
{
    // do-while: at least one frame runs, and the loop ends as soon as quit sets quit_flag.
    do {
        update();
    } while (!quit_flag);
    glfwTerminate();
    PHYSFS_deinit();
}

void GameManager::update()
{
    // Switching before the poll sends this frame's events to the new scene. Its time restarts at
    // 0, and on_start runs after the old scene's on_end.
    if (next_scene != nullptr) {
        if (scene != nullptr)
            scene->on_end();
        // on_end may have chosen another scene: read the pending one again.
        scene = next_scene;
        next_scene = nullptr;
        scene->time = 0.0;
        scene->on_start();
    }

    glfwPollEvents();

    // If the scene refuses, the frame goes on. A close request from the window stays set, so the
    // scene is asked again every frame, while an Escape request is asked only once because quit
    // clears it.
    if (quit_requested || glfwWindowShouldClose(window)) {
        quit();
        if (quit_flag)
            return;
    }

    double now = bf_get_time();
    // dt is the wall time since the last frame, unclamped; the audio is updated even when no scene
    // is current.
    double dt = now - last_time;
    last_time = now;
    if (scene != nullptr)
        scene->time += dt;

    audio->update(static_cast<float>(dt));
    if (scene != nullptr)
        scene->update(static_cast<float>(dt));

    draw();
    glfwSwapBuffers(window);
}

void GameManager::quit()
{
    quit_requested = false;
    // Without a scene there is nobody to refuse.
    if (scene == nullptr || scene->on_quit())
        quit_flag = true;
}

void GameManager::draw()
{
    // Skips a window with no area and frames before the first scene.
    if (window_width <= 0 || window_height <= 0 || scene == nullptr)
        return;
    glViewport(0, 0, window_width, window_height);
    glEnable(GL_MULTISAMPLE);
    scene->draw();
    glDisable(GL_MULTISAMPLE);
}

void GameManager::on_mouse_key(int button, bool pressed)
{
    if (scene != nullptr)
        scene->on_mouse_key(button, pressed);
}

void GameManager::on_mouse_move(int x, int y)
{
    transform_mouse_coordinates(x, y);
    if (scene != nullptr)
        scene->on_mouse_move(x, y);
}

void GameManager::on_mouse_scroll(double dx, double dy)
{
    if (scene != nullptr)
        scene->on_mouse_scroll(dx, dy);
}

void GameManager::on_key(int key, bool pressed)
{
    // Escape's press asks to quit and any other key's event takes the ask
    // back, so Escape followed by another key in the same poll does not quit.
    // Escape's own release leaves the ask standing: on a slow frame a quick
    // tap's press and release land in one poll, and the tap still counts.
    if (key != GLFW_KEY_ESCAPE)
        quit_requested = false;
    else if (pressed)
        quit_requested = true;
    if (scene != nullptr)
        scene->on_key(key, pressed);
}

void GameManager::on_text(const std::string& text)
{
    if (scene != nullptr)
        scene->on_text(text);
}

void GameManager::on_resize(int width, int height)
{
    // The scene is told before window_width and window_height change, so during its on_resize it
    // still sees the old size in them.
    if (scene != nullptr)
        scene->on_resize(width, height);
    window_width = width;
    window_height = height;
    if (config->graphics != 1)
        return;
    // Passing null data reallocates both textures at the new size with undefined contents;
    // post_process refills the depth texture each frame.
    glBindTexture(GL_TEXTURE_2D, color_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, depth_texture);
    glTexImage2D(
        GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (ssao_shader != nullptr) {
        ssao_shader->bind();
        ssao_shader->uniform("texture_size", static_cast<float>(width), static_cast<float>(height));
        Shader::unbind();
    }
}

void GameManager::transform_mouse_coordinates(int& x, int& y)
{
    // Flips to y up first. With a 1600x1200 window and an 800x600 display, raw (400, 300) becomes
    // y 900 and then (200, 450).
    y = window_height - y;
    if (display_width == -1 && display_height == -1)
        return;
    if (display_width == window_width && display_height == window_height)
        return;
    // A minimised window has no size to scale from.
    if (window_width <= 0 || window_height <= 0)
        return;
    x = static_cast<int>(
        static_cast<float>(display_width) / static_cast<float>(window_width) * static_cast<float>(x));
    y = static_cast<int>(
        static_cast<float>(display_height) / static_cast<float>(window_height) * static_cast<float>(y));
}

void GameManager::set_scene(FrameScene* new_scene)
{
    // Takes effect at the start of the next update; of several calls within one frame, only the
    // last counts.
    next_scene = new_scene;
}

void GameManager::set_normal_mouse()
{
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

void GameManager::set_hidden_mouse()
{
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}

void GameManager::set_captured_mouse()
{
    // Hides the cursor and frees its movement from the window edges, so positions can run far
    // outside the window; truncate_coordinate clamps them.
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
}

void GameManager::set_display_size(int width, int height)
{
    display_width = width;
    display_height = height;
}

void GameManager::resize(int width, int height)
{
    glfwSetWindowSize(window, width, height);
}

// Polls the cursor now instead of waiting for an event, and returns it in the same scene
// coordinates as on_mouse_move.
void GameManager::get_mouse_pos(int& x, int& y)
{
    double mouse_x = 0.0;
    double mouse_y = 0.0;
    glfwGetCursorPos(window, &mouse_x, &mouse_y);
    x = truncate_coordinate(mouse_x);
    y = truncate_coordinate(mouse_y);
    transform_mouse_coordinates(x, y);
}

void GameManager::post_process(float znear, float zfar)
{
    if (config->graphics != 1)
        return;
    // Saves the enables, blending and depth state, so glPopAttrib undoes the depth test,
    // GL_GREATER and blending set below, including the enable on unit 1.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, window_width, 0.0, window_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // The shader gives each pixel's light from the depth alone and the blend
    // multiplies it into the frame, so the colour is never copied.
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, depth_texture);
    // Copies the depth buffer of the frame drawn so far, window-sized, into the texture on unit 1,
    // redefining its storage on each call.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, window_width, window_height, 0);

    ssao_shader->bind();
    ssao_shader->uniform("znear", 0.02f * znear);
    ssao_shader->uniform("zfar", 0.02f * zfar);

    // The quad lies at depth 1, so it passes only where something nearer was
    // drawn: the sky keeps its colour without running the shader.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // The result is the destination colour times the shader output, so a shader value of 1 leaves
    // a pixel as it is and smaller values darken it.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float w = static_cast<float>(window_width);
    const float h = static_cast<float>(window_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(w, 0.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(w, h, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, h, -1.0f);
    glEnd();

    glBindTexture(GL_TEXTURE_2D, 0);
    // Unit 0 is made active again before the pop so that later texture calls do not land on unit
    // 1.
    glActiveTexture(GL_TEXTURE0);
    Shader::unbind();

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

std::string master_host_from_setting(const char* setting)
{
    std::string host;
    int port = 0;
    // Only the host is kept; the port read alongside it is discarded.
    read_master_setting(setting, host, port, 0);
    return host;
}

const std::string& get_master_server_host()
{
    // A function-local static: BF_MASTER is read once, on the first call, and later changes to the
    // environment are ignored.
    static const std::string host = master_host_from_setting(std::getenv("BF_MASTER"));
    return host;
}

bool read_server_address(int argc, char** argv, std::string& host, std::uint16_t& port)
{
    // Any other argument count, none included, leaves host and port as they were.
    if (argc != 2)
        return false;
    std::string address = argv[1];
    // An argument of 5 characters or fewer leaves an empty address; 'xxxxxhost:7000' leaves
    // 'host:7000'.
    address = address.size() > 5 ? address.substr(5) : std::string();
    int number = 0;
    split_address(address, host, number, default_server_port, 0);
    // Above 65535 the low 16 bits remain; no number gives 0.
    port = static_cast<std::uint16_t>(number);
    return true;
}
