// The client program as a player starts it: it opens a window that draws
// (screenshot taken from outside), and stops with status 1 without a display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client_xserver.h"
#include "screenshot.h"

// Last: the X11 headers define names such as None and Bool.
#include <X11/Xlib.h>

namespace {

// Asks the window titled title to close, as a window manager's close button
// does. Returns false when no such window exists.
bool request_close(const std::string& display_name, const std::string& title)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr)
        return false;
    Window root = DefaultRootWindow(display);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window target = 0;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                if (title == name)
                    target = children[i];
                XFree(name);
            }
        }
        XFree(children);
    }
    if (target != 0) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        Atom close_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[0] = static_cast<long>(close_atom);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, target, False, NoEventMask, &event);
    }
    XCloseDisplay(display);
    return target != 0;
}

TEST(ClientProcess, WindowOpensDrawsAndClosesWhenAsked)
{
    const std::string here = working_directory();
    const std::string log = here + "/client_process.log";
    XServer x;
    ASSERT_TRUE(x.start(here + "/client_xvfb.log")) << read_file(here + "/client_xvfb.log");

    pid_t client = launch_client(x, BF_GAME_DIR, log);
    ASSERT_GT(client, 0);

    // Start-up loads every asset; give a sanitizer build time for it.
    const std::string shot = here + "/client_screenshot.ppm";
    const std::string capture = "import -display " + x.display + " -window root -depth 8 ppm:" + shot;
    Screenshot screen;
    std::size_t drawn = 0;
    step("up to 60 s for the client to draw its window");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(waitpid(client, nullptr, WNOHANG), 0) << "client ended early:\n" << read_file(log);
        if (std::system(capture.c_str()) == 0 && screen.load(shot)) {
            drawn = screen.drawn_pixels();
            // The 800 x 600 window covers most of that area when it draws.
            if (drawn >= 800u * 600u / 2u)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The checked frame as a picture that image viewers open.
    std::filesystem::create_directories(here + "/screens");
    if (screen.width > 0)
        save_png(screen, here + "/screens/client_screenshot.png");
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    EXPECT_GE(drawn, 800u * 600u / 2u) << read_file(log);

    // The main menu agrees to a close request: the client ends normally.
    step("close request; up to 30 s for the client to end");
    ASSERT_TRUE(request_close(x.display, "Brackenfall"));
    int status = wait_for(client, 30.0);
    if (status == -1)
        stop(client);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(log);
}

TEST(ClientProcess, MissingShaderExtensionsLowerTheGraphicsLevel)
{
    const std::string here = working_directory();
    const std::string log = here + "/client_noshader.log";
    XServer x;
    ASSERT_TRUE(x.start(here + "/client_noshader_xvfb.log")) << read_file(here + "/client_noshader_xvfb.log");
    // Mesa then reports no fragment shader support.
    pid_t client
        = launch_client(x, BF_GAME_DIR, log, {}, {"MESA_EXTENSION_OVERRIDE=-GL_ARB_fragment_shader"});
    ASSERT_GT(client, 0);

    // A close request sent as soon as the window exists waits in the window
    // system's queue for the first frame's event poll.
    bool closed = false;
    step("up to 60 s for a close request to be taken, 30 s for the client to end");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!closed && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(waitpid(client, nullptr, WNOHANG), 0) << read_file(log);
        closed = request_close(x.display, "Brackenfall");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int status = wait_for(client, 30.0);
    if (status == -1)
        stop(client);
    std::string output = read_file(log);
    EXPECT_TRUE(closed);
    EXPECT_NE(output.find("OpenGL extension 'GL_ARB_fragment_shader' not supported.\n"
                          "Not all OpenGL extensions supported. Setting graphics level to "
                          "minimum\n"),
        std::string::npos)
        << output;
    EXPECT_EQ(output.find("GL_ARB_vertex_shader"), std::string::npos) << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

TEST(ClientProcess, NoDisplayExitsWithStatusOne)
{
    const std::string log = working_directory() + "/client_nodisplay.log";
    pid_t client
        = spawn({BF_CLIENT_EXE}, {"DISPLAY", "WAYLAND_DISPLAY", "ALSOFT_DRIVERS=null"}, BF_GAME_DIR, log);
    step("up to 30 s for the client without a display to end");
    int status = wait_for(client, 30.0);
    if (status == -1)
        stop(client);
    std::string output = read_file(log);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("Window error ("), std::string::npos) << output;
}

} // namespace
