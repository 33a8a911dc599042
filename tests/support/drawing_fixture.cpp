// Shared set-up of the drawing tests.
#include "drawing_fixture.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#include <glm/gtc/type_ptr.hpp>

#include "draw.h"
#pragma GCC diagnostic pop

namespace drawing_test {

// The process's one window. It stays null when glfwInit or window creation failed, and open_window
// reports that on every later call.
static GLFWwindow* window = nullptr;

bool open_window()
{
    // This is set on the first call whatever the outcome, so a failed attempt is never retried:
    // every later call returns the first result without touching GLFW again.
    static bool tried = false;
    if (tried)
        return window != nullptr;
    tried = true;
    if (!glfwInit())
        return false;
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // Requests a default framebuffer with no multisample buffer, so what is drawn is not resolved
    // from several samples per pixel.
    glfwWindowHint(GLFW_SAMPLES, 0);
    window = glfwCreateWindow(WIDTH, HEIGHT, "drawing test", nullptr, nullptr);
    if (window == nullptr)
        return false;
    glfwMakeContextCurrent(window);
    // Makes GLEW load every entry point the driver exposes, not only those listed in the extension
    // string.
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError(); // glewInit may leave an enum error behind on core drivers
    glViewport(0, 0, WIDTH, HEIGHT);
    // Drawing and read-back both use the back buffer, so read_pixels sees a frame without any
    // buffer swap.
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_BACK);
    return true;
}

// The view matrix is loaded before setup_lighting runs, because fixed-function GL transforms any
// light position it sets by the model-view current at that moment.
void begin_lit(const glm::mat4& projection, const glm::mat4& view)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view));
    setup_lighting();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_COLOR_MATERIAL);
    // The colour set by glColor then drives both ambient and diffuse reflection, on front and back
    // faces.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Rescales normals after the model-view transform, so scaled geometry is still lit with unit
    // normals.
    glEnable(GL_NORMALIZE);
}

void begin_2d()
{
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClearColor(0, 0, 0, 1);
    // Opaque black is the background that is_black and lit_bounds treat as empty.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // There is one unit per pixel with the origin at the bottom left: a vertex at (10, 20) lands
    // in column 10, row 20 of read_pixels.
    glOrtho(0, WIDTH, 0, HEIGHT, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
}

std::vector<Pixel> read_pixels()
{
    // Waits until all queued drawing has finished before the read.
    glFinish();
    // 256 x 256 gives 65536 pixels, and row y starts at index y * 256.
    std::vector<Pixel> pixels(size_t(WIDTH) * HEIGHT);
    // Rows are packed without padding, which matches the vector's contiguous layout.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Pixel pixel_at(const std::vector<Pixel>& pixels, int x, int y)
{
    // Coordinates off the frame give transparent black instead of reading outside the vector, so
    // they count as unlit.
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT)
        return Pixel {0, 0, 0, 0};
    return pixels[size_t(y) * WIDTH + x];
}

bool lit_bounds(const std::vector<Pixel>& pixels, int& x0, int& y0, int& x1, int& y1)
{
    // The minimums start above any coordinate and the maximums start at -1, so the first lit pixel
    // sets all four. With no lit pixel, x1 stays -1 and the outputs keep these starting values. A
    // single lit pixel at (5, 7) gives the box (5, 7)-(5, 7).
    x0 = y0 = 1 << 30;
    x1 = y1 = -1;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            // Only red, green and blue are compared; alpha is ignored.
            if (is_black(pixel_at(pixels, x, y)))
                continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    return x1 >= 0;
}

ScratchDir::ScratchDir()
{
    // If getcwd fails, for example on a path longer than 4096 bytes, old_cwd stays empty and the
    // destructor does not change back.
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr)
        old_cwd = cwd;
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather than a
    // literal pointer.
    char pattern[] = "/tmp/bf-drawing-XXXXXX";
    char* made = mkdtemp(pattern);
    // On failure this falls back to /tmp itself. The destructor's prefix check then stops /tmp
    // from being removed.
    dir = made != nullptr ? made : "/tmp";
    // Parents come before children in this list. mkdir errors are ignored, which includes folders
    // that already exist under the /tmp fallback.
    for (const char* sub : {"/data", "/data/gfx", "/data/fonts", "/data/shaders", "/data/maps"})
        mkdir((dir + sub).c_str(), 0755);
    // ADD_FAILURE records the failure but lets the test go on in the old directory.
    if (chdir(dir.c_str()) != 0)
        ADD_FAILURE() << "cannot enter " << dir;
}

ScratchDir::~ScratchDir()
{
    // Leaves the scratch directory before it is deleted.
    if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0)
        perror("chdir");
    std::string command = "rm -rf '" + dir + "'";
    // rfind(prefix, 0) == 0 is a prefix test, so rm -rf runs only on a directory that mkdtemp
    // made.
    if (dir.rfind("/tmp/bf-drawing-", 0) == 0 && system(command.c_str()) != 0)
        perror("rm");
}

void ScratchDir::write(const std::string& relative, const std::string& content) const
{
    // The parent folders must already exist. An open or write failure is silent.
    std::ofstream out(dir + "/" + relative, std::ios::binary);
    out << content;
}

void write_png(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& data)
{
    // The row stride is w * channels with no padding, and the first row of data is the image's top
    // row.
    if (!stbi_write_png(path.c_str(), w, h, channels, data.data(), w * channels))
        ADD_FAILURE() << "cannot write " << path;
}

static void put32(std::string& out, int v)
{
    // Going through uint32_t writes a negative value as its two's complement bytes: -1 becomes FF
    // FF FF FF.
    uint32_t u = uint32_t(v);
    // Least significant byte first: 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; i++)
        out.push_back(char((u >> (8 * i)) & 0xFF));
}

std::string vox_bytes(const VoxFixture& vox)
{
    std::string out;
    // A 24-byte header: the three sizes, then the three offsets.
    for (int v : {vox.xs, vox.ys, vox.zs, vox.xo, vox.yo, vox.zo})
        put32(out, v);
    // Cells and palette are appended as given, without any check against xs * ys * zs or 768.
    out.append(vox.cells.begin(), vox.cells.end());
    out.append(vox.palette.begin(), vox.palette.end());
    out.push_back(0); // no reference points
    return out;
}

void mount_data(const ScratchDir& scratch)
{
    // PhysFS is initialised once per process; later calls reuse it.
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    // A zero last argument prepends, so this folder is searched before anything mounted earlier.
    PHYSFS_mount((scratch.path() + "/data").c_str(), "data", 0);
}

// Unmounting uses the same path string that mount_data mounted.
void unmount_data(const ScratchDir& scratch)
{
    // A test skipped for want of a display never mounted anything.
    if (PHYSFS_isInit())
        PHYSFS_unmount((scratch.path() + "/data").c_str());
}

} // namespace drawing_test
