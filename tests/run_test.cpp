// The client's frame loop with a real window: input dispatch, quitting, scene
// switching, mouse scaling and the ambient-occlusion pass.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiomanager.h"
#include "private_manager.h"
#include "configfile.h"
#include "menu.h"
#include "run.h"
#include "scene.h"
#include "scenes.h"
#include "shader.h"
#include "timer.h"
#include "voxeditor.h"
#include "window_callbacks.h"

// Last: the X11 headers define names such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// GLFW's X11 accessors (its native header also wants the RandR headers).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

// One manager for the whole program, as in the client; built on first use,
// with a window on an X server of its own (other tests' windows would cover
// it and hide what it shows).
GameManager* the_manager()
{
    // A function-local static is initialised once, on the first call, and every later call returns
    // the same pointer. All tests in this program therefore share one window, one GL context and
    // one scene list. Anything a test changes there, such as window size, graphics level, current
    // scene or quit flags, carries into later tests unless it is put back.
    static GameManager* manager = open_private_manager();
    return manager;
}

// Records every call it gets as one line of a shared log.
class RecordingScene : public Scene
{
public:
    // Prefix of every log line, so a test can tell which scene saw an event.
    std::string label;
    // Points at the fixture's vector; the scene does not own it.
    std::vector<std::string>* log;
    // Returned from on_quit; false makes the scene refuse a close or Escape request.
    bool agree_to_quit = true;
    // Stays -1 until on_start runs, so a scene that never started can be told apart.
    double time_at_start = -1.0;
    float time_at_update = -1.0f;
    // Cleared after one use in update. The on_end and on_start switches below are never cleared
    // here and fire on every end or start until a test resets them.
    Scene* switch_on_update = nullptr;
    Scene* switch_on_end = nullptr;
    Scene* switch_on_start = nullptr;
    bool record_draw_state = false;

    // Every recording scene is bound to the shared manager, so building the first fixture also
    // builds the manager if no earlier test has.
    RecordingScene(const std::string& label, std::vector<std::string>* log)
        : Scene(the_manager()), label(label), log(log)
    { }

    // Lines read "<label> <event>", for example "A key 256 1"; tests compare whole vectors, so the
    // order and exact text of each line matter.
    void add(const std::string& line) { log->push_back(label + " " + line); }

    void on_start() override
    {
        // The scene-switch test expects this to read 0.0, so a newly started scene's clock begins
        // at the switch.
        time_at_start = get_time();
        add("start");
        // A switch asked for here waits for the following frame, as SwitchRulesDuringEndAndStart
        // shows.
        if (switch_on_start != nullptr)
            set_scene(switch_on_start);
    }
    void on_end() override
    {
        add("end");
        // A switch asked for here replaces the one that caused this end, within the same frame.
        if (switch_on_end != nullptr)
            set_scene(switch_on_end);
    }
    void update(float) override
    {
        time_at_update = get_time();
        add("update");
        if (switch_on_update != nullptr) {
            // Without clearing, every later update would ask again; with switch_on_update pointing
            // at this same scene it would restart every frame.
            set_scene(switch_on_update);
            switch_on_update = nullptr;
        }
    }
    void draw() override
    {
        add("draw");
        // Reads the viewport size and the multisample flag from inside the manager's draw step, so
        // the test sees the state the manager sets up for drawing; glIsEnabled logs as 0 or 1.
        if (record_draw_state) {
            GLint viewport[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_VIEWPORT, viewport);
            add("viewport " + std::to_string(viewport[2]) + " " + std::to_string(viewport[3])
                + " multisample " + std::to_string(glIsEnabled(GL_MULTISAMPLE)));
        }
    }
    void on_mouse_key(int button, bool down) override
    {
        add("mouse_key " + std::to_string(button) + " " + std::to_string(down));
    }
    void on_mouse_move(int x, int y) override
    {
        add("mouse_move " + std::to_string(x) + " " + std::to_string(y));
    }
    void on_mouse_scroll(double dx, double dy) override
    {
        add("scroll " + std::to_string(dx) + " " + std::to_string(dy));
    }
    void on_key(int key, bool down) override
    {
        add("key " + std::to_string(key) + " " + std::to_string(down));
    }
    void on_text(const std::string& text) override
    {
        // Logs the byte count and the first byte, cast to unsigned char so that a byte of 128 or
        // more would print as 128 to 255 rather than as a negative number.
        add("text " + std::to_string(text.size()) + " "
            + std::to_string(static_cast<unsigned char>(text[0])));
    }
    void on_resize(int width, int height) override
    {
        add("resize " + std::to_string(width) + " " + std::to_string(height));
    }
    bool on_quit() override
    {
        // The manager asks this while a close or Escape request is pending; the answer decides
        // whether quit_flag is set.
        add("quit");
        return agree_to_quit;
    }
};

// The pixel the X server shows in the window, as 0xRRGGBB.
unsigned long window_pixel(GLFWwindow* window, int x, int y)
{
    Display* display = glfwGetX11Display();
    // XSync flushes this connection's requests and waits until the server has handled them, so the
    // read sees the server's current state.
    XSync(display, False);
    // A 1x1 ZPixmap read at (x, y) of the window; it yields null when the server refuses the read.
    XImage* image = XGetImage(display, glfwGetX11Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFFul;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Keeps the low 24 bits and drops any padding or alpha byte above them in a 32-bit pixel.
    return pixel & 0xFFFFFFul;
}

// The window's pixel at (10, 10) once it shows expected, or what it shows
// after a few seconds: the image may reach the X server a moment later.
unsigned long shown_pixel(GLFWwindow* window, unsigned long expected)
{
    unsigned long pixel = window_pixel(window, 10, 10);
    double end = bf_get_time() + 5.0;
    // Polls for up to five seconds; on timeout it returns the last value read, so the failure
    // message shows what the window actually held.
    while (pixel != expected && bf_get_time() < end)
        pixel = window_pixel(window, 10, 10);
    return pixel;
}

class FrameLoop : public ::testing::Test
{
protected:
    // Members are initialised in declaration order: the manager first, then the log whose address
    // the three scenes keep. Destruction runs in reverse, so the scenes go before the log.
    GameManager* manager = the_manager();
    std::vector<std::string> log;
    RecordingScene a {"A", &log};
    RecordingScene b {"B", &log};
    RecordingScene c {"C", &log};

    // The real callbacks that the manager registered on its window.
    WindowCallbacks callbacks;

    void SetUp() override
    {
        GLFWwindow* w = manager->window;
        // Tests call these captured function pointers directly to inject input with no real
        // keyboard or mouse. The ASSERT ends SetUp when a callback is missing, and gtest then
        // skips the test body.
        callbacks.read(w);
        ASSERT_TRUE(callbacks.complete());

        // The manager is shared, so quit state left by an earlier test is reset before each test.
        manager->quit_flag = false;
        manager->quit_requested = false;
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        // Every test starts with scene A already current and the log empty.
        make_current(&a);
    }

    void TearDown() override
    {
        // Leave no test scene behind: the next test's scenes replace them.
        manager->scene = nullptr;
        // The pending switch is dropped as well: a, b and c die with this fixture object while the
        // manager lives on, so a later update must not reach them.
        manager->next_scene = nullptr;
        manager->quit_flag = false;
        manager->quit_requested = false;
        glfwSetWindowShouldClose(manager->window, GLFW_FALSE);
    }

    void make_current(Scene* scene)
    {
        // set_scene only records the request; the update that follows performs the switch and runs
        // one frame of the scene, and clearing the log hides that frame from the test.
        manager->set_scene(scene);
        manager->update();
        log.clear();
    }

    // Calls the manager's key callback with scancode 0 and no modifiers, as GLFW would during a
    // poll; the scene sees the key inside this call, before any update.
    void key(int key, int action) { callbacks.key(manager->window, key, 0, action, 0); }

    // Resizes the real window and waits for the window system's report.
    bool resize_window(int width, int height)
    {
        // resize only asks the window system. The new size reaches window_width and window_height
        // through the size callback during a poll, so the loop polls for up to five seconds and
        // reports whether the size arrived.
        manager->resize(width, height);
        double end = bf_get_time() + 5.0;
        while (bf_get_time() < end) {
            glfwPollEvents();
            if (manager->window_width == width && manager->window_height == height)
                return true;
        }
        return false;
    }
};

TEST(CommandLine, ServerAddressTable)
{
    // Each case gives the arguments after the program name and the expected result. host and port
    // start as "-" and 1, so a case expecting those values shows they were left untouched.
    const struct
    {
        std::vector<std::string> args;
        bool connects;
        std::string host;
        std::uint16_t port;
    } cases[] = {
        {{}, false, "-", 1},
        {{"a", "b"}, false, "-", 1},
        {{"bf://example.org"}, true, "example.org", 7777},
        {{"xxxxxhost:7000"}, true, "host", 7000},
        {{"xxxxxhost:abc"}, true, "host", 0},
        {{"xxxxxhost:"}, true, "host", 0},
        {{"xxxxxhost:7000:8000"}, true, "host", 7000},
        {{"xxxxxhost:70000"}, true, "host", 70000 - 65536},
        {{"xxxxxhost:-1"}, true, "host", 65535},
        {{"xxxxxhost:99999999999"}, true, "host", 0},
        {{"xxxxx:7000"}, true, "", 7000},
        {{"abcde"}, true, "", 7777},
        {{"ab"}, true, "", 7777},
    };
    // The cases give the rules. With no argument, or with two, nothing connects and host and port
    // are unchanged. Otherwise the first five characters are not part of the host, and an argument
    // that short gives an empty host. The default port is 7777, and only the text up to the next
    // colon is read as a port. Ports wrap modulo 65536, so 70000 gives 4464 and -1 gives 65535,
    // while text, an empty port or 99999999999 give 0.
    for (const auto& c : cases) {
        std::vector<char*> argv;
        std::string program = "client";
        // The program name goes in argv[0] as on a real command line; &program[0] gives the
        // mutable char* that argv needs.
        argv.push_back(&program[0]);
        // The case is const, so its strings are copied into writable buffers; the copies live to
        // the end of the iteration, past the call.
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        std::string host = "-";
        std::uint16_t port = 1;
        bool connects = read_server_address(static_cast<int>(argv.size()), argv.data(), host, port);
        // Names the case in failure messages.
        std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(connects, c.connects) << shown;
        EXPECT_EQ(host, c.host) << shown;
        EXPECT_EQ(port, c.port) << shown;
    }
}

TEST(CommandLine, MasterServerHostSetting)
{
    const struct
    {
        const char* setting;
        const char* host;
    } cases[] = {{nullptr, "127.0.0.1"}, {"", "127.0.0.1"}, {"master.example.org", "master.example.org"},
        {"master.example.org:7778", "master.example.org"}, {"10.0.0.5:", "10.0.0.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(master_host_from_setting(c.setting), c.host) << (c.setting ? c.setting : "none");
}

TEST(StartUp, WindowStateAndScenes)
{
    GameManager* manager = the_manager();
    int width = 0, height = 0;
    glfwGetWindowSize(manager->window, &width, &height);
    // The window opens at 800x600, and the display size used for mouse scaling starts equal to it.
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(manager->window_width, 800);
    EXPECT_EQ(manager->display_width, 800);
    EXPECT_EQ(manager->display_height, 600);
    EXPECT_EQ(glfwGetWindowAttrib(manager->window, GLFW_RESIZABLE), GLFW_TRUE);

    const struct
    {
        GLenum capability;
        bool enabled;
    } state[] = {{GL_BLEND, true}, {GL_DEPTH_TEST, false}, {GL_CULL_FACE, true}, {GL_LINE_SMOOTH, true},
        {GL_NORMALIZE, true}, {GL_LIGHT0, true}, {GL_LIGHT1, true}, {GL_COLOR_MATERIAL, true}};
    // This is the fixed-function state the manager sets at start-up. draw_depth_scene and the
    // floor test switch depth testing off and culling on again when done, matching these values on
    // the shared context.
    for (const auto& s : state)
        EXPECT_EQ(glIsEnabled(s.capability) == GL_TRUE, s.enabled) << s.capability;
    GLint value = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_FLAT);

    // Mesa offers shaders, so the level from config.txt stays and the
    // ambient-occlusion program links.
    EXPECT_EQ(manager->config->graphics, 1);
    ASSERT_NE(ssao_shader, nullptr);
    GLint linked = GL_FALSE;
    // Link status is read from the program object itself, so a shader that compiled but failed to
    // link is caught.
    glGetProgramiv(ssao_shader->program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);

    ASSERT_NE(main_menu_scene, nullptr);
    ASSERT_NE(game_scene, nullptr);
    ASSERT_NE(voxel_editor_scene, nullptr);
    ASSERT_NE(map_editor_scene, nullptr);
    // main_menu_scene must really be a MainMenu; the other scene globals are only checked to
    // exist.
    EXPECT_NE(dynamic_cast<MainMenu*>(main_menu_scene), nullptr);
    EXPECT_EQ(main_menu_scene->manager, manager);
    ASSERT_NE(manager->audio, nullptr);
    EXPECT_EQ(main_menu_scene->audio, manager->audio);

    // The menu's button sound goes through the manager's audio.
    std::size_t sounds = manager->audio->sounds.size();
    // One play_select adds exactly one entry to the manager's sound list, which shows the menu
    // plays through the very audio object checked above.
    main_menu_scene->play_select();
    EXPECT_EQ(manager->audio->sounds.size(), sounds + 1);
}

TEST_F(FrameLoop, EscapeQuitsWhenTheSceneAgrees)
{
    key(GLFW_KEY_ESCAPE, GLFW_PRESS);
    manager->update();
    // Key 256 in the log is GLFW_KEY_ESCAPE. The request is settled during this update, before the
    // scene would update or draw.
    EXPECT_TRUE(manager->quit_flag);
    // Neither updated nor drawn in the frame that quits.
    EXPECT_EQ(log, (std::vector<std::string> {"A key 256 1", "A quit"}));
}

TEST_F(FrameLoop, KeySequencesWithinOnePoll)
{
    const struct
    {
        const char* label;
        std::vector<std::pair<int, int>> events;
        bool quits;
    } cases[] = {
        {"escape alone", {{GLFW_KEY_ESCAPE, GLFW_PRESS}}, true},
        {"escape then a letter", {{GLFW_KEY_ESCAPE, GLFW_PRESS}, {GLFW_KEY_A, GLFW_PRESS}}, false},
        // A quick tap on a slow frame: both halves in one poll.
        {"escape pressed and released", {{GLFW_KEY_ESCAPE, GLFW_PRESS}, {GLFW_KEY_ESCAPE, GLFW_RELEASE}},
            true},
        {"escape tapped, then a letter",
            {{GLFW_KEY_ESCAPE, GLFW_PRESS}, {GLFW_KEY_ESCAPE, GLFW_RELEASE}, {GLFW_KEY_A, GLFW_PRESS}},
            false},
        {"escape held over a letter",
            {{GLFW_KEY_ESCAPE, GLFW_PRESS}, {GLFW_KEY_A, GLFW_RELEASE}, {GLFW_KEY_ESCAPE, GLFW_RELEASE}},
            false},
        {"escape released alone", {{GLFW_KEY_ESCAPE, GLFW_RELEASE}}, false},
        {"a letter then escape", {{GLFW_KEY_A, GLFW_RELEASE}, {GLFW_KEY_ESCAPE, GLFW_PRESS}}, true},
        {"escape auto-repeat alone", {{GLFW_KEY_ESCAPE, GLFW_REPEAT}}, false},
        {"a dropped repeat keeps escape", {{GLFW_KEY_ESCAPE, GLFW_PRESS}, {GLFW_KEY_A, GLFW_REPEAT}}, true},
        {"backspace repeat clears escape", {{GLFW_KEY_ESCAPE, GLFW_PRESS}, {GLFW_KEY_BACKSPACE, GLFW_REPEAT}},
            false},
    };
    // Together the cases give the rule. An Escape press raises a request, and its release keeps
    // it. Any later press or release of another key, or a Backspace repeat, clears it. Other
    // repeats, including Escape's own, neither raise nor clear it. Whatever remains when update
    // runs decides the frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with quit_flag false, since an earlier case may have set it.
        manager->quit_flag = false;
        // Every event of a case is delivered before a single update, as if all arrived in one
        // poll.
        for (const auto& event : c.events)
            key(event.first, event.second);
        manager->update();
        EXPECT_EQ(manager->quit_flag, c.quits);
        // The request never outlives its frame.
        EXPECT_FALSE(manager->quit_requested);
    }
}

TEST_F(FrameLoop, RefusedCloseIsAskedEveryFrameUntilTheSceneChanges)
{
    a.agree_to_quit = false;
    // Sets GLFW's close flag as a window close would. Nothing in this test clears it, so the
    // request stays pending throughout.
    glfwSetWindowShouldClose(manager->window, GLFW_TRUE);
    // In each of three frames A is asked and refuses, and then it updates and draws as usual.
    for (int frame = 0; frame < 3; ++frame)
        manager->update();
    EXPECT_FALSE(manager->quit_flag);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "A quit", "A update", "A draw", "A quit", "A update", "A draw", "A quit", "A update", "A draw"}));
    // Back in a scene that agrees, the pending request ends the client.
    log.clear();
    // In this frame A still refuses and then asks for B. In the next frame the switch runs before
    // the pending request is asked, so B, which agrees by default, is asked and the client quits.
    a.switch_on_update = &b;
    manager->update();
    EXPECT_FALSE(manager->quit_flag);
    manager->update();
    EXPECT_TRUE(manager->quit_flag);
    EXPECT_EQ(log, (std::vector<std::string> {"A quit", "A update", "A draw", "A end", "B start", "B quit"}));
}

TEST_F(FrameLoop, KeyRepeatsReachTheSceneForBackspaceOnly)
{
    const int backspace = GLFW_KEY_BACKSPACE;
    key(backspace, GLFW_PRESS);
    // Backspace repeats reach the scene as further presses (down = 1), while the letter's repeats
    // are dropped; 259 and 65 are GLFW_KEY_BACKSPACE and GLFW_KEY_A. Events reach the scene
    // straight from the callback, with no update.
    key(backspace, GLFW_REPEAT);
    key(backspace, GLFW_REPEAT);
    key(backspace, GLFW_RELEASE);
    key(GLFW_KEY_A, GLFW_PRESS);
    key(GLFW_KEY_A, GLFW_REPEAT);
    key(GLFW_KEY_A, GLFW_REPEAT);
    key(GLFW_KEY_A, GLFW_RELEASE);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "A key 259 1", "A key 259 1", "A key 259 1", "A key 259 0", "A key 65 1", "A key 65 0"}));
}

TEST_F(FrameLoop, OnlyAsciiTextReachesTheScene)
{
    // Code points 0 to 127, 0 itself included, reach the scene as a single byte; 128 and above,
    // such as 0xE9, 0x20AC and 0x1F600, are dropped.
    const unsigned int code_points[] = {'a', 'Z', 0, 127, 128, 0xE9, 0x20AC, 0x1F600};
    for (unsigned int code_point : code_points)
        callbacks.character(manager->window, code_point);
    EXPECT_EQ(log, (std::vector<std::string> {"A text 1 97", "A text 1 90", "A text 1 0", "A text 1 127"}));
}

TEST_F(FrameLoop, MouseButtonsAndScrollPassThrough)
{
    // GLFW_MOUSE_BUTTON_RIGHT is index 1 and button 7 passes on as 7; the scroll offsets print
    // with std::to_string's six decimals.
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    callbacks.button(manager->window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    callbacks.button(manager->window, 7, GLFW_PRESS, 0);
    callbacks.scroll(manager->window, -0.5, 2.0);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "A mouse_key 1 1", "A mouse_key 1 0", "A mouse_key 7 1", "A scroll -0.500000 2.000000"}));
}

TEST_F(FrameLoop, MouseCoordinatesAreFlippedAndScaled)
{
    // The manager forwards the window system's size report to the scene as on_resize.
    ASSERT_TRUE(resize_window(1024, 768));
    EXPECT_EQ(log, (std::vector<std::string> {"A resize 1024 768"}));
    const struct
    {
        int display_width, display_height;
        double x, y;
        std::string expected;
    } cases[] = {
        {800, 600, 512, 384, "A mouse_move 400 300"},
        {800, 600, 0, 0, "A mouse_move 0 600"},
        {800, 600, 1023.9, 767, "A mouse_move 799 0"},
        {-1, -1, 512, 384, "A mouse_move 512 384"},
        {-1, -1, 10.7, 700.2, "A mouse_move 10 68"},
        {1024, 768, 100, 100, "A mouse_move 100 668"},
    };
    // The cases give the rule. x and y are cut to whole pixels, y is counted from the bottom, and
    // with a display size set both are scaled from the window to it, so (512, 384) in 1024x768
    // becomes (400, 300) in 800x600. With -1 nothing is scaled, and (10.7, 700.2) gives x 10 and y
    // 768 - 700 = 68.
    for (const auto& c : cases) {
        log.clear();
        // Only the mouse space changes here; the window stays 1024x768.
        manager->set_display_size(c.display_width, c.display_height);
        callbacks.cursor(manager->window, c.x, c.y);
        EXPECT_EQ(log, std::vector<std::string> {c.expected});
    }

    // get_mouse_pos reads the real cursor through the same rule.
    manager->set_display_size(800, 600);
    // glfwSetCursorPos takes window coordinates from the top-left, so (512, 384) is the centre of
    // the 1024x768 window.
    glfwSetCursorPos(manager->window, 512, 384);
    int x = -1, y = -1;
    manager->get_mouse_pos(x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);

    // Puts the shared window back to 800x600 for later tests.
    EXPECT_TRUE(resize_window(800, 600));
}

TEST_F(FrameLoop, SceneSwitchHappensAtTheNextFrameStart)
{
    a.switch_on_update = &b;
    // The switch to B asked for in this update is only recorded; A stays current to the end of the
    // frame.
    manager->update();
    EXPECT_EQ(log, (std::vector<std::string> {"A update", "A draw"}));
    EXPECT_EQ(manager->scene, &a);

    log.clear();
    // The change in last_time across the next update is the step that B's clock is expected to
    // show in its first update.
    double previous_frame = manager->last_time;
    manager->update();
    float step = static_cast<float>(manager->last_time - previous_frame);
    EXPECT_EQ(log, (std::vector<std::string> {"A end", "B start", "B update", "B draw"}));
    // B's clock reads exactly 0.0 in on_start and one frame step in its first update.
    EXPECT_EQ(b.time_at_start, 0.0);
    EXPECT_GT(b.time_at_update, 0.0f);
    EXPECT_FLOAT_EQ(b.time_at_update, step);
}

TEST_F(FrameLoop, SwitchRulesDuringEndAndStart)
{
    // Switching to the current scene restarts it.
    a.switch_on_update = &a;
    manager->update();
    manager->update();
    EXPECT_EQ(
        log, (std::vector<std::string> {"A update", "A draw", "A end", "A start", "A update", "A draw"}));

    // A choice made in on_end replaces the pending one in the same switch; one
    // made in on_start waits for the next frame.
    log.clear();
    // B is pending when A ends. A's on_end asks for C, which replaces B, and C's on_start asks for
    // B again, which only takes effect on the following frame.
    a.switch_on_end = &c;
    c.switch_on_start = &b;
    manager->set_scene(&b);
    manager->update();
    EXPECT_EQ(log, (std::vector<std::string> {"A end", "C start", "C update", "C draw"}));
    log.clear();
    // Cleared so that C's next start does not ask again; a.switch_on_end still points at C, but A
    // is no longer current.
    c.switch_on_start = nullptr;
    manager->update();
    EXPECT_EQ(log, (std::vector<std::string> {"C end", "B start", "B update", "B draw"}));
}

TEST_F(FrameLoop, ZeroSizeWindowSwapsWithoutDrawing)
{
    // Calls the size callback directly with 0x0; the manager stores the size at once.
    callbacks.size(manager->window, 0, 0);
    EXPECT_EQ(manager->window_width, 0);

    // What the back buffer holds reaches the window: the frame swapped.
    const struct
    {
        float red, green;
        unsigned long shown;
    } frames[] = {{1.0f, 0.0f, 0xFF0000}, {0.0f, 1.0f, 0x00FF00}};
    for (const auto& frame : frames) {
        // The back buffer is cleared to a known colour before update. With no draw, that colour
        // can reach the window only through the manager's buffer swap, and a second, different
        // colour shows the next frame swapped too.
        glClearColor(frame.red, frame.green, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        log.clear();
        manager->update();
        EXPECT_EQ(log, (std::vector<std::string> {"A update"}));
        // Pixel (10, 10) is read from the X server, polling until the colour appears or time runs
        // out.
        EXPECT_EQ(shown_pixel(manager->window, frame.shown), frame.shown);
    }

    // With a real size again, the scene draws as usual.
    callbacks.size(manager->window, 800, 600);
    log.clear();
    manager->update();
    EXPECT_EQ(log, (std::vector<std::string> {"A update", "A draw"}));
}

TEST_F(FrameLoop, DrawUsesTheWholeWindowWithMultisampling)
{
    a.record_draw_state = true;
    // A 10x10 viewport is set beforehand, yet the draw must see 800x600, so the manager sets the
    // viewport from the window size before drawing.
    glViewport(0, 0, 10, 10);
    manager->update();
    EXPECT_EQ(log, (std::vector<std::string> {"A update", "A draw", "A viewport 800 600 multisample 1"}));
    // Multisampling is on only during the scene's draw; it is off again once update returns.
    EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
}

TEST_F(FrameLoop, CursorModes)
{
    // Captured maps to GLFW_CURSOR_DISABLED, hidden to GLFW_CURSOR_HIDDEN and normal to
    // GLFW_CURSOR_NORMAL.
    manager->set_captured_mouse();
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    manager->set_hidden_mouse();
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    manager->set_normal_mouse();
    EXPECT_EQ(glfwGetInputMode(manager->window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

TEST_F(FrameLoop, EditorsWorkInWindowPixelsOfALargerWindow)
{
    // Making the voxel editor current sets the display size to -1, so mouse coordinates stay in
    // window pixels, and asks for a 1024x768 window.
    make_current(voxel_editor_scene);
    EXPECT_EQ(manager->display_width, -1);
    EXPECT_EQ(manager->display_height, -1);
    // The size report arrives with a later event poll.
    double end = bf_get_time() + 5.0;
    // Frames run for up to five seconds until the size report arrives through a poll.
    while (manager->window_width != 1024 && bf_get_time() < end)
        manager->update();
    EXPECT_EQ(manager->window_width, 1024);
    EXPECT_EQ(manager->window_height, 768);

    // Leaving restores the scaled mouse space but keeps the window size.
    make_current(main_menu_scene);
    EXPECT_EQ(manager->display_width, 800);
    EXPECT_EQ(manager->display_height, 600);
    // One more frame shows the window is not shrunk back.
    manager->update();
    EXPECT_EQ(manager->window_width, 1024);
    // Restores the shared window for later tests.
    EXPECT_TRUE(resize_window(800, 600));
}

TEST_F(FrameLoop, EscapeTappedWithinOnePollEndsTheClientFromTheMenuAndEachEditor)
{
    const struct
    {
        const char* label;
        Scene* scene;
    } cases[] = {{"main menu", main_menu_scene}, {"voxel editor", voxel_editor_scene},
        {"map editor", map_editor_scene}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Makes each real scene current in turn; quit_flag is reset because the previous case set
        // it.
        make_current(c.scene);
        manager->quit_flag = false;
        key(GLFW_KEY_ESCAPE, GLFW_PRESS);
        key(GLFW_KEY_ESCAPE, GLFW_RELEASE);
        manager->update();
        EXPECT_TRUE(manager->quit_flag);
    }
    // The editors asked for a larger window.
    EXPECT_TRUE(resize_window(800, 600));
}

// Draws a far backdrop and a near square with depth, as a 3D view would.
void draw_depth_scene()
{
    glViewport(0, 0, 800, 600);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The frustum spans ±1 by ±0.75 at near plane 1, matching 800x600. At z -50 the view spans ±50
    // by ±37.5, so the ±60 backdrop fills the frame. The unit square at z -4 reaches 0.25 of the
    // width's half-span and 0.33 of the height's, which is pixels 300 to 500 across and rows 200
    // to 400.
    glFrustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glColor4f(0.8f, 0.8f, 0.8f, 1.0f);
    const float far_z = -50.0f, far_size = 60.0f;
    glVertex3f(-far_size, -far_size, far_z);
    glVertex3f(far_size, -far_size, far_z);
    glVertex3f(far_size, far_size, far_z);
    glVertex3f(-far_size, far_size, far_z);
    glColor4f(0.6f, 0.6f, 0.9f, 1.0f);
    const float near_z = -4.0f, near_size = 1.0f;
    glVertex3f(-near_size, -near_size, near_z);
    glVertex3f(near_size, -near_size, near_z);
    glVertex3f(near_size, near_size, near_z);
    glVertex3f(-near_size, near_size, near_z);
    glEnd();
    // Depth testing off and culling on are the start-up state that StartUp checks, so the shared
    // context is put back to it.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

std::vector<unsigned char> read_frame()
{
    std::vector<unsigned char> pixels(800 * 600 * 4);
    // The frame is never swapped, so the pass's result is read from the back buffer; rows run
    // bottom-up, so row 0 is the bottom of the window.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

struct GlState
{
    GLint program, matrix_mode, active_texture, texture_0, projection_depth, modelview_depth;
    GLboolean blend, texture_2d, depth_test;

    // A snapshot of the state post_process might leave changed; comparing snapshots from before
    // and after shows what it restores.
    static GlState read()
    {
        GlState s {};
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_texture);
        // This is the 2D texture bound on whichever unit is active at the time of reading.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture_0);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection_depth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview_depth);
        s.blend = glIsEnabled(GL_BLEND);
        s.texture_2d = glIsEnabled(GL_TEXTURE_2D);
        s.depth_test = glIsEnabled(GL_DEPTH_TEST);
        return s;
    }
};

// The pass leaves its colour texture bound on unit 0 (disabled there).
void expect_same_state(const GlState& a, const GlState& b, bool same_texture)
{
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.matrix_mode, b.matrix_mode);
    EXPECT_EQ(a.active_texture, b.active_texture);
    if (same_texture) {
        EXPECT_EQ(a.texture_0, b.texture_0);
    }
    EXPECT_EQ(a.projection_depth, b.projection_depth);
    EXPECT_EQ(a.modelview_depth, b.modelview_depth);
    EXPECT_EQ(a.blend, b.blend);
    EXPECT_EQ(a.texture_2d, b.texture_2d);
    EXPECT_EQ(a.depth_test, b.depth_test);
}

TEST(AmbientOcclusion, DarkensBesideNearGeometryAtLevelOne)
{
    GameManager* manager = the_manager();
    ASSERT_EQ(manager->config->graphics, 1);
    // glGetError returns and clears one flag per call, so the loop empties errors left by earlier
    // code, and the check after post_process sees only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    draw_depth_scene();
    std::vector<unsigned char> before = read_frame();
    GlState state = GlState::read();
    // The two values equal the near and far planes of the frustum the scene was drawn with.
    manager->post_process(1.0f, 100.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    expect_same_state(state, GlState::read(), false);
    std::vector<unsigned char> after = read_frame();

    // A channel counts as changed only when it moves by more than 2, which absorbs rounding. The
    // bytes promote to int, so the +2 cannot wrap. Alpha must stay 255 everywhere.
    int darker = 0, lighter = 0;
    for (std::size_t i = 0; i < after.size(); i += 4) {
        for (int channel = 0; channel < 3; ++channel) {
            if (after[i + channel] + 2 < before[i + channel])
                ++darker;
            if (after[i + channel] > before[i + channel] + 2)
                ++lighter;
        }
        ASSERT_EQ(after[i + 3], 255);
    }
    // More than 100 darker channels show the pass did something, and none lighter shows it only
    // darkens.
    EXPECT_GT(darker, 100);
    EXPECT_EQ(lighter, 0);
    // Far from any edge the backdrop keeps its colour.
    std::size_t corner = (5 * 800 + 5) * 4;
    EXPECT_NEAR(after[corner], before[corner], 2);
    // Just outside the near square's edge the backdrop is in its shade.
    int square_right = 400 + static_cast<int>(400.0f / 4.0f);
    std::size_t shaded = (300 * 800 + square_right + 3) * 4;
    EXPECT_LT(after[shaded] + 5, before[shaded]);
}

TEST(AmbientOcclusion, LeavesASlopingFloorAlone)
{
    GameManager* manager = the_manager();
    ASSERT_EQ(manager->config->graphics, 1);
    // Uses the same projection as draw_depth_scene but draws its own floor, then restores depth
    // testing and culling to the start-up state.
    glViewport(0, 0, 800, 600);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A floor one unit below the eye, from the near plane to the far plane:
    // its depth changes across every row, but it has no crease.
    glColor4f(0.7f, 0.7f, 0.7f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-200.0f, -1.0f, -1.0f);
    glVertex3f(200.0f, -1.0f, -1.0f);
    glVertex3f(200.0f, -1.0f, -99.0f);
    glVertex3f(-200.0f, -1.0f, -99.0f);
    glEnd();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);

    std::vector<unsigned char> before = read_frame();
    manager->post_process(1.0f, 100.0f);
    std::vector<unsigned char> after = read_frame();
    int changed = 0;
    // Rows away from the window edge, below the horizon (row 300).
    for (int y = 20; y < 290; ++y) {
        for (int x = 20; x < 780; ++x) {
            std::size_t i = (static_cast<std::size_t>(y) * 800 + x) * 4;
            if (std::abs(after[i] - before[i]) > 3)
                ++changed;
        }
    }
    EXPECT_EQ(changed, 0);
}

TEST(AmbientOcclusion, DrawsNothingAtLevelZero)
{
    GameManager* manager = the_manager();
    // Sets level 0 on the shared config. This test has no ASSERT, so the restore at its end always
    // runs.
    manager->config->graphics = 0;
    draw_depth_scene();
    std::vector<unsigned char> before = read_frame();
    GlState state = GlState::read();
    manager->post_process(1.0f, 100.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // At level 0 the pass must change neither the frame nor any tracked state, the bound texture
    // included.
    expect_same_state(state, GlState::read(), true);
    EXPECT_EQ(read_frame(), before);
    manager->config->graphics = 1;
}

} // namespace
