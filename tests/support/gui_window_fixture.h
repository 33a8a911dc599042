// Shared set-up of the window tests of the widgets and the editor camera: one
// GameManager on an X server of its own, its real window callbacks, and the
// frame read back from the GL back buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GameManager;
class Scene;

namespace gui_test {

// One manager for the whole test program, as in the client, from the runtime
// directory (fonts and images).
GameManager* the_manager();

// The callbacks the manager registered on its window; input goes in through
// them exactly as from the window system.
class WindowInput
{
public:
    explicit WindowInput(GameManager* manager);

    // (x, y) in window pixels with y up, sent as the window system does (y down).
    void move(int x, int y);
    void button(int button, bool press);
    void click(int x, int y);
    void key(int key, bool press);
    // An auto-repeat of a held key, as the window system sends it.
    void repeat(int key);
    void text(const std::string& text);
    void scroll(double dy);

private:
    GameManager* manager;
};

// Makes scene current and runs one frame.
void make_current(Scene* scene);
// Runs frames until the window system reports that size; false after 5 s.
bool wait_for_window_size(int width, int height);

struct Pixel
{
    int r, g, b;
};

// One frame as drawn, rows from the bottom.
class Frame
{
public:
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    // Reads the back buffer; call at the end of a scene's draw.
    void read();
    Pixel at(int x, int y) const;
    // Writes a PNG under the build's tests/screens/.
    bool save(const std::string& name) const;
};

// Within tolerance on every channel.
bool near(const Pixel& p, int r, int g, int b, int tolerance = 3);
std::string describe(const Pixel& p);

} // namespace gui_test
