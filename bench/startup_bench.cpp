// The client's start-up as a player meets it: the real client program started
// with a server address, from process start to the first game frame after
// joining (the frame that first shows the prompt to pick a team), against a
// real server with the bundled rules and map, on a private X server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "client_xserver.h"
#include "serverprocess.h"

// Last: the X11 headers define names such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Near-white pixels (every channel 230 or more) in a rectangle of the screen
// (window pixels, y down): the white text there, which is smoothed at its
// edges.
int white_pixels(Display* display, int x, int y, int w, int h)
{
    XImage* image
        = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    int count = 0;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            unsigned long p = XGetPixel(image, i, j);
            count += ((p >> 16) & 0xff) >= 230 && ((p >> 8) & 0xff) >= 230 && (p & 0xff) >= 230 ? 1 : 0;
        }
    }
    XDestroyImage(image);
    return count;
}

struct Startup
{
    double drawn_ms = -1.0;  // the window's first drawn pixel
    double joined_ms = -1.0; // the first game frame after joining
};

// One start of the client. "Press 1 to join Greenites" is drawn centred at
// (650, 40) of the 800 x 600 display (y up) only once the server's
// information has arrived and the map is loaded; before that the scene shows
// "Connecting..." on the line below.
Startup start_client(Display* display, const std::string& name, int port, const std::string& log)
{
    Startup result;
    const std::string address = "bf://127.0.0.1:" + std::to_string(port);
    Clock::time_point start = Clock::now();
    pid_t pid = spawn({BF_CLIENT_EXE, address}, {"DISPLAY=" + name, "ALSOFT_DRIVERS=null"}, BF_GAME_DIR, log);
    while (ms_since(start) < 60000.0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        if (result.drawn_ms < 0.0) {
            XImage* image
                = XGetImage(display, DefaultRootWindow(display), 400, 300, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                if ((XGetPixel(image, 0, 0) & 0xffffff) != 0)
                    result.drawn_ms = ms_since(start);
                XDestroyImage(image);
            }
        }
        if (white_pixels(display, 550, 552, 200, 14) >= 15) {
            result.joined_ms = ms_since(start);
            break;
        }
        usleep(2000);
    }
    stop(pid);
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_ClientStartToGameFrame(benchmark::State& state)
{
    XServer x;
    ServerProcess server;
    if (!x.start("/dev/null") || !server.start()) {
        state.SkipWithError("no X server or no game server");
        return;
    }
    Display* display = XOpenDisplay(x.display.c_str());
    if (display == nullptr) {
        state.SkipWithError("cannot open the X display");
        return;
    }
    const std::string log = "/tmp/bf-startup-bench-" + std::to_string(getpid()) + ".log";
    std::vector<double> joined, drawn;
    for (auto _ : state) {
        // The first start fills the system's file cache; it is not counted.
        start_client(display, x.display, server.port, log);
        for (int run = 0; run < 5; ++run) {
            Startup s = start_client(display, x.display, server.port, log);
            if (s.joined_ms < 0.0) {
                state.SkipWithError(("the client showed no game frame; see " + log).c_str());
                XCloseDisplay(display);
                return;
            }
            joined.push_back(s.joined_ms);
            drawn.push_back(s.drawn_ms);
        }
    }
    XCloseDisplay(display);
    unlink(log.c_str());
    state.counters["startup_ms"] = median(joined);
    state.counters["startup_ms_worst"] = *std::max_element(joined.begin(), joined.end());
    state.counters["first_drawn_ms"] = median(drawn);
    state.SetLabel("median of 5 starts, default map");
}
BENCHMARK(BM_ClientStartToGameFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
