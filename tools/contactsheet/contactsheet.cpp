// Contact sheet: renders every model, walk animation and map of a game
// directory's data set to PNG files, so people can judge how the data looks.
//
//   contactsheet [GAME_DIR [OUT_DIR]]
//
// GAME_DIR (default ".") holds data/; OUT_DIR (default "contactsheet") gets
// models.png, tools.png (the heads-up display's tool icons), <animation>.png
// for each walk animation and, per map, map_<name>_top.png and
// map_<name>_view.png.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "assets.h"
#include "color.h"
#include "draw.h"
#include "fonts.h"
#include "hud.h"
#include "map.h"
#include "voxel.h"
#include "voxel_mesh.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Background of every picture; the tests count pixels that differ from it.
const unsigned char BACKGROUND[3] = {38, 42, 52};
// Side of one square model tile in models.png, in pixels; each tile also gets LABEL_HEIGHT below
// it, so one row of models is 224 + 36 = 260 pixels tall.
const int TILE = 224;
const int LABEL_HEIGHT = 36; // strip under each tile for the caption

// The walk animations, drawn as strips instead of single models.
const char* const animations[] = {"characterwalk", "character2walk"};

// An offscreen colour + depth target of any size.
class Canvas
{
public:
    // Pixel size of the target, fixed at construction; save reads back exactly this area, and
    // overlay maps one unit to one pixel over it.
    int width, height;

    // Builds a framebuffer with an RGBA8 colour renderbuffer and a 24-bit depth renderbuffer. It
    // leaves that framebuffer bound, so all later drawing lands here and not in the hidden window.
    // It then clears the full area to BACKGROUND with scissoring off.
    Canvas(int width, int height) : width(width), height(height)
    {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(2, buffers);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
        // Checked while the framebuffer is still bound; if it fails, ok stays false and every
        // render function returns false before drawing.
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(BACKGROUND[0] / 255.0f, BACKGROUND[1] / 255.0f, BACKGROUND[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    ~Canvas()
    {
        // The default framebuffer is bound again before deleting, so no GL call is left aimed at a
        // deleted object.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, buffers);
        glDeleteFramebuffers(1, &framebuffer);
    }

    bool is_ok() const { return ok; }

    // Restricts drawing to a rectangle (origin bottom left) and clears it.
    void region(int x, int y, int w, int h, const unsigned char* colour = BACKGROUND)
    {
        // Viewport and scissor take the same rectangle: the viewport maps the camera into the
        // tile, and the scissor keeps glClear, which ignores the viewport, from wiping
        // neighbouring tiles. The scissor stays enabled after return, so later drawing is clipped
        // to this rectangle until overlay turns it off.
        glViewport(x, y, w, h);
        glScissor(x, y, w, h);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // 2D drawing over the whole canvas in pixels, origin bottom left.
    void overlay()
    {
        // Scissoring is turned off because markers may reach past their tile and captions sit in
        // the strip under it.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit per pixel with the origin bottom left, the same window coordinates glm::project
        // returns, so Label positions from draw_model can be used unchanged.
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Depth test, lighting and culling are off so labels draw over the models in flat colour;
        // apply turns them on again for the next 3D drawing.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
    }

    bool save(const std::string& path)
    {
        // Waits for all queued drawing to finish before the read-back.
        glFinish();
        std::vector<unsigned char> pixels(size_t(width) * height * 3);
        // Rows of RGB are width * 3 bytes, which need not be a multiple of the default alignment
        // of 4; with alignment 1 the rows are packed to match the buffer size above.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // GL returns the bottom row first and PNG stores the top row first, so the flip makes the
        // file upright; the setting is global to stb_image_write and stays on.
        stbi_flip_vertically_on_write(1);
        bool written = stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3) != 0;
        printf("%s %s (%d x %d)\n", written ? "Wrote" : "Could not write", path.c_str(), width, height);
        return written;
    }

private:
    GLuint framebuffer = 0;
    GLuint buffers[2] = {0, 0};
    // Stays false unless the constructor's completeness check passes.
    bool ok = false;
};

// The game's fixed drawing state: alpha blending, depth, culling, two
// directional lights with colour material.
void game_state()
{
    // Depth testing is enabled after the shared state because all 3D drawing here relies on it.
    set_fixed_gl_state();
    glEnable(GL_DEPTH_TEST);
}

// View and projection matrices, loaded straight into the fixed-function stacks by apply and reused
// by glm::project to place labels.
struct Camera
{
    glm::mat4 view, projection;
};

// Sets up the matrices and lights for a camera and enables lighting.
void apply(const Camera& camera)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(camera.projection));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(camera.view));
    // Called after the view matrix is loaded, so the lights are set under the camera's view.
    setup_lighting(); // lights fixed in the world
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

// An orthographic camera looking along -direction at a box, fitted so the
// whole box shows in a square view with a small margin.
Camera fit_box(const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& direction)
{
    glm::vec3 centre = (lo + hi) * 0.5f;
    // Half the box diagonal, at least 0.5, so an empty or flat model still gets a usable distance
    // and depth range; a 0x0x0 box gives radius 0.5.
    float radius = std::max(glm::length(hi - lo) * 0.5f, 0.5f);
    // lookAt needs an up vector that is not parallel to the line of sight. For the top view (0, 0,
    // 1), z is above 0.99, so +y becomes up in the picture; the three-quarter direction has z 0.9
    // and keeps +z up.
    glm::vec3 up = std::fabs(direction.z) > 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    Camera camera;
    // The eye is three radii away, outside the box; with an orthographic projection distance does
    // not change size, it only puts every corner in front.
    camera.view = glm::lookAt(centre + glm::normalize(direction) * radius * 3.0f, centre, up);
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    // Transforms all eight corners into view space to measure the box on screen; bit 0 of i picks
    // x, bit 1 picks y and bit 2 picks z, so i = 5 gives (hi.x, lo.y, hi.z).
    for (int i = 0; i < 8; i++) {
        glm::vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        glm::vec4 v = camera.view * glm::vec4(corner, 1.0f);
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
        z0 = std::min(z0, v.z);
        z1 = std::max(z1, v.z);
    }
    // Half of the larger extent plus an 8% margin, so the square view fits both axes; a 20 by 10
    // extent gives half = 10.8.
    float half = std::max(x1 - x0, y1 - y0) * 0.5f * 1.08f;
    float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // View space looks down -z, so corner z values are negative: near is -z1 and far is -z0, each
    // widened by radius. A z range of -40 to -10 with radius 10 gives near 0 and far 50.
    camera.projection = glm::ortho(cx - half, cx + half, cy - half, cy + half, -z1 - radius, -z0 + radius);
    return camera;
}

// Offsets are the lower corner of the model in its own units and the sizes extend it; both ends
// feed fit_box and the map bounds.
glm::vec3 model_min(const VoxelFile* file)
{
    return glm::vec3(file->x_offset, file->y_offset, file->z_offset);
}

glm::vec3 model_max(const VoxelFile* file)
{
    return model_min(file) + glm::vec3(file->x_size, file->y_size, file->z_size);
}

// Counts non-empty cells over x * y * z; negative sizes count as zero and a null data array gives
// 0.
size_t solid_cells(const VoxelFile* file)
{
    size_t n = 0;
    size_t total = size_t(std::max(0, file->x_size)) * size_t(std::max(0, file->y_size))
        * size_t(std::max(0, file->z_size));
    for (size_t i = 0; file->data != nullptr && i < total; i++)
        n += file->data[i] != VOXEL_EMPTY;
    return n;
}

// Centred labels are titles, drawn centred with no pointer; all others get a pointer at (x, y) and
// their text beside it.
struct Label
{
    float x, y;
    std::string text;
    RGBColor colour;
    bool centred;
};

// Draws a model into the current region and returns its reference points as
// labels at their projected positions (canvas pixels).
void draw_model(
    VoxelFile* file, const Camera& camera, int rx, int ry, int rw, int rh, std::vector<Label>& labels)
{
    // Loads this camera's matrices, so the model fills the region the caller has just set with
    // canvas.region.
    apply(camera);
    file->get_model()->draw();
    // The viewport equals the region in canvas pixels, so glm::project returns whole-canvas
    // positions ready for overlay.
    glm::vec4 viewport(rx, ry, rw, rh);
    for (const ReferencePoint& point : file->points) {
        glm::vec3 p(point.x + 0.01f, point.y + 0.01f, point.z + 0.01f);
        glm::vec3 s = glm::project(p, camera.view, camera.projection, viewport);
        // The "hud" point is magenta, the same colour as the crosses in tools.png; every other
        // point is yellow.
        bool hud = point.name == "hud";
        labels.push_back(
            Label {s.x, s.y, point.name, hud ? RGBColor(255, 60, 255) : RGBColor(255, 230, 60), false});
    }
}

// Markers for reference points, then every caption, over the whole canvas.
void draw_labels(Canvas& canvas, const std::vector<Label>& labels)
{
    // Pointers go down before any text, so no caption is hidden under a later pointer.
    canvas.overlay();
    for (const Label& label : labels) {
        if (label.centred)
            continue;
        draw_pointer(label.x, label.y, label.colour.r, label.colour.g, label.colour.b);
    }
    // A dark shadow under each caption keeps it legible on any ground.
    for (int pass = 0; pass < 2; pass++) {
        // Pass 0 draws every caption in translucent black, one pixel right and down; pass 1 draws
        // each in its colour on top, so all shadows lie under all text.
        float shift = pass == 0 ? 1.0f : 0.0f;
        for (const Label& label : labels) {
            if (pass == 0)
                glColor4ub(0, 0, 0, 200);
            else
                glColor4ub(label.colour.r, label.colour.g, label.colour.b, 255);
            // Uncentred text starts 5 pixels right of and 3 up from the pointer tip so it does not
            // cover the pointer.
            if (label.centred)
                fixedsys_font->draw_center(label.text, label.x + shift, label.y - shift);
            else
                fixedsys_font->draw(label.text, label.x + 5.0f + shift, label.y + 3.0f - shift);
        }
    }
}

// Returns the names in a PhysFS directory that end in extension, with the extension stripped; a
// name equal to the bare extension fails the length test, and a null list gives no names.
std::vector<std::string> list_files(const char* dir, const char* extension)
{
    std::vector<std::string> names;
    char** files = PHYSFS_enumerateFiles(dir);
    size_t ext = strlen(extension);
    for (char** f = files; f != nullptr && *f != nullptr; f++) {
        std::string name = *f;
        if (name.size() > ext && name.compare(name.size() - ext, ext, extension) == 0)
            names.push_back(name.substr(0, name.size() - ext));
    }
    PHYSFS_freeList(files);
    // Sorted so that tile order and file order stay the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// True for a name made of an animation base and at least four more characters, all digits:
// "characterwalk0003" passes, while "characterwalk" and "characterwalkx001" do not.
bool is_animation_frame(const std::string& name)
{
    for (const char* base : animations) {
        size_t n = strlen(base);
        if (name.size() >= n + 4 && name.compare(0, n, base) == 0
            && name.find_first_not_of("0123456789", n) == std::string::npos)
            return true;
    }
    return false;
}

std::string size_text(const VoxelFile* file)
{
    // 64 bytes hold three ints with two separators.
    char text[64];
    snprintf(text, sizeof(text), "%dx%dx%d", file->x_size, file->y_size, file->z_size);
    return text;
}

// Every model but the walk frames, one tile each: a three-quarter view from
// the front right, with the reference points marked (the tools' "hud" point
// in magenta).
bool render_models(const std::string& out_dir)
{
    std::vector<VoxelFile*> models;
    // Walk frames are skipped here; render_animation draws them as strips.
    for (const std::string& name : list_files("data/gfx", ".vox")) {
        if (is_animation_frame(name))
            continue;
        VoxelFile* file = load_voxel(name);
        if (file == nullptr)
            continue;
        models.push_back(file);
        // One console line per model, so the log can be checked against the picture.
        printf("model %-16s %-10s offset (%d, %d, %d), %zu solid cells, points:", name.c_str(),
            size_text(file).c_str(), file->x_offset, file->y_offset, file->z_offset, solid_cells(file));
        for (const ReferencePoint& point : file->points)
            printf(" %s(%d, %d, %d)", point.name.c_str(), point.x, point.y, point.z);
        printf("\n");
    }
    if (models.empty()) {
        printf("No models in data/gfx\n");
        return false;
    }
    // Rows round up: 17 models give 3 rows and a canvas of 1792 by 780 pixels.
    const int columns = 8;
    int rows = int((models.size() + columns - 1) / columns);
    int cell_h = TILE + LABEL_HEIGHT;
    Canvas canvas(columns * TILE, rows * cell_h);
    if (!canvas.is_ok())
        return false;
    std::vector<Label> labels;
    for (size_t i = 0; i < models.size(); i++) {
        VoxelFile* file = models[i];
        int x = int(i % columns) * TILE;
        // GL rows count from the bottom, so the first row of cells touches the top edge; with a
        // height of 780, model 0 gets y = 520 and model 8 gets y = 260.
        int y = canvas.height - int(i / columns + 1) * cell_h;
        // A 2-pixel inset leaves gaps between tiles, and the model area starts LABEL_HEIGHT above
        // the cell bottom, keeping the caption strip free.
        canvas.region(x + 2, y + LABEL_HEIGHT, TILE - 4, TILE - 4);
        // The eye sits toward +x, -y and above, the same three-quarter view for every model.
        Camera camera = fit_box(model_min(file), model_max(file), glm::vec3(1.0f, -1.3f, 0.9f));
        draw_model(file, camera, x + 2, y + LABEL_HEIGHT, TILE - 4, TILE - 4, labels);
        // Name 20 pixels and size 3 pixels above the cell bottom, both inside the 36-pixel strip.
        labels.push_back(Label {float(x + 6), float(y + 20), file->name, white_color, false});
        labels.push_back(Label {float(x + 6), float(y + 3), size_text(file), spec_color, false});
    }
    // Captions are plain text, not point markers.
    std::vector<Label> markers, captions;
    for (const Label& label : labels)
        (label.colour == white_color || label.colour == spec_color ? captions : markers).push_back(label);
    // Markers get pointers and shadowed names through draw_labels; the captions after it are plain
    // text with no shadow.
    draw_labels(canvas, markers);
    canvas.overlay();
    for (const Label& caption : captions) {
        glColor4ub(caption.colour.r, caption.colour.g, caption.colour.b, 255);
        fixedsys_font->draw(caption.text, caption.x, caption.y);
    }
    return canvas.save(out_dir + "/models.png");
}

// The tools and the kill-line icon as the heads-up display turns them (tilted
// by -45 degrees, -90 for selfkill, and shifted by minus their "hud" point),
// enlarged; a cross marks the spot the display centres them on.
bool render_tools(const std::string& out_dir)
{
    const char* const names[] = {"pickaxe", "block", "gun", "lazergun", "rpg", "selfkill"};
    const int cell = 192;
    const float size = 90.0f; // the display uses 15
    // One 192-pixel cell per name: 6 names give a canvas of 1152 by 228 pixels.
    Canvas canvas(int(sizeof(names) / sizeof(names[0])) * cell, cell + LABEL_HEIGHT);
    if (!canvas.is_ok())
        return false;
    std::vector<Label> captions;
    bool ok = true;
    // The display turns the kill-line icon by recognising this global.
    if (selfkill_model == nullptr)
        selfkill_model = load_model("selfkill");
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        int x = int(i) * cell;
        // The caption is queued before loading, so a model that fails to load still leaves its
        // name under an empty cell.
        captions.push_back(Label {float(x + 6), 12.0f, names[i], white_color, false});
        VoxelFile* file = load_voxel(names[i]);
        if (file == nullptr) {
            ok = false;
            continue;
        }
        canvas.region(x + 1, LABEL_HEIGHT + 1, cell - 2, cell - 2);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A pixel-unit projection for the cell, origin bottom left, with a deep z range so a model
        // enlarged to size 90 is not cut off by depth.
        glOrtho(0, cell - 2, 0, cell - 2, -5000, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Lights are set with an identity modelview, so they are placed in this view's own space.
        setup_lighting();
        // A missing hud point only adds a warning caption; the tool is still drawn.
        if (file->get_point("hud") == nullptr)
            captions.push_back(Label {float(x + 6), 30.0f, "no hud point", server_color, false});
        // (192 - 2) / 2 = 95 puts the centre mid-cell; the cross drawn later marks this point.
        draw_hud_tool(file->get_model(), (cell - 2) / 2.0f, (cell - 2) / 2.0f, size, 1.0f);
    }
    canvas.overlay();
    glColor4ub(255, 60, 255, 255);
    glBegin(GL_LINES);
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        // The same spot in canvas pixels: cell offset + 96 across and 36 + 96 up, matching the
        // region's 1 + 95.
        float cx = float(i * cell) + cell / 2.0f, cy = LABEL_HEIGHT + cell / 2.0f;
        glVertex2f(cx - 8, cy);
        glVertex2f(cx + 8, cy);
        glVertex2f(cx, cy - 8);
        glVertex2f(cx, cy + 8);
    }
    glEnd();
    for (const Label& caption : captions) {
        glColor4ub(caption.colour.r, caption.colour.g, caption.colour.b, 255);
        fixedsys_font->draw(caption.text, caption.x, caption.y);
    }
    // Saved even when a model failed to load; that failure still makes the result false.
    return canvas.save(out_dir + "/tools.png") && ok;
}

// One walk animation as strips of its frames: a side view (legs swinging in
// the picture plane) above a three-quarter view, all at one scale.
bool render_animation(const std::string& base, const std::string& out_dir)
{
    std::vector<VoxelFile*> frames;
    // Frames are numbered from 0000 with no gaps; the first missing or unloadable number ends the
    // list, so a gap drops every later frame.
    for (int i = 0;; i++) {
        char name[64];
        snprintf(name, sizeof(name), "%s%04d", base.c_str(), i);
        if (!PHYSFS_exists((std::string("data/gfx/") + name + ".vox").c_str()))
            break;
        VoxelFile* file = load_voxel(name);
        if (file == nullptr)
            break;
        frames.push_back(file);
    }
    printf("animation %s: %zu frames\n", base.c_str(), frames.size());
    if (frames.empty())
        return false;
    // The union of all frame boxes gives one camera per row, so every frame is drawn at the same
    // scale and motion between frames shows as motion in the strip.
    glm::vec3 lo = model_min(frames[0]), hi = model_max(frames[0]);
    for (VoxelFile* f : frames) {
        lo = glm::min(lo, model_min(f));
        hi = glm::max(hi, model_max(f));
    }
    // Row 0 looks along +y from the -y side, almost level, showing the side; row 1 uses the
    // three-quarter direction of models.png.
    const glm::vec3 directions[2] = {glm::vec3(0.0f, -1.0f, 0.05f), glm::vec3(1.0f, -1.3f, 0.9f)};
    const int cell = 192;
    Canvas canvas(int(frames.size()) * cell, 2 * cell + LABEL_HEIGHT);
    if (!canvas.is_ok())
        return false;
    std::vector<Label> labels;
    for (int row = 0; row < 2; row++) {
        Camera camera = fit_box(lo, hi, directions[row]);
        for (size_t i = 0; i < frames.size(); i++) {
            // Row 0 goes in the upper band at y = 36 + 192 = 228, and row 1 goes below it at y =
            // 36.
            int x = int(i) * cell, y = LABEL_HEIGHT + (1 - row) * cell;
            canvas.region(x + 1, y + 1, cell - 2, cell - 2);
            draw_model(frames[i], camera, x + 1, y + 1, cell - 2, cell - 2, labels);
        }
    }
    std::vector<Label> captions;
    for (size_t i = 0; i < frames.size(); i++)
        captions.push_back(Label {float(i * cell + 6), 12.0f, frames[i]->name, white_color, false});
    draw_labels(canvas, labels);
    // Overlay state is still set by draw_labels, so the frame names draw in pixel coordinates.
    for (const Label& caption : captions) {
        glColor4ub(255, 255, 255, 255);
        fixedsys_font->draw(caption.text, caption.x, caption.y);
    }
    return canvas.save(out_dir + "/" + base + ".png");
}

// The model a gameplay object shows in the game, its scale and a shift in
// model units (the intel turns about its cell centre).
VoxelFile* object_model(MapObject* item, float& scale, glm::vec3& shift)
{
    // Spawns and intels pick a model by team, with teams 1 and 2 named and any other team getting
    // the third model. Crates and trains have fixed models and scales. Anything else uses its own
    // voxel and scale, which may be null.
    shift = glm::vec3(0.0f);
    const std::string& type = item->type;
    int team = item->team;
    if (type == "spawn") {
        scale = 7.0f;
        return load_voxel(team == 1 ? "base1" : team == 2 ? "base2" : "base3");
    }
    if (type == "intel") {
        scale = 6.0f;
        // Applied after scaling, so at scale 6 this half-unit shift moves the intel 3 map units
        // along x and y.
        shift = glm::vec3(0.5f, 0.5f, 0.0f);
        return load_voxel(team == 1 ? "intel1" : team == 2 ? "intel2" : "intel");
    }
    if (type == "crate") {
        scale = 1.75f;
        return load_voxel("crate");
    }
    if (type == "train") {
        scale = 10.0f;
        return load_voxel("train");
    }
    scale = item->scale;
    return item->voxel;
}

// Expects apply to have set the camera. Each item pushes and pops the modelview, so transforms
// never build up from one item to the next.
void draw_map_items(Map& map)
{
    // Props without a voxel draw nothing at all.
    for (MapObject* item : map.props) {
        if (item->voxel == nullptr)
            continue;
        glPushMatrix();
        glTranslatef(item->pos.x, item->pos.y, item->pos.z);
        glScalef(item->scale, item->scale, item->scale);
        item->voxel->get_model()->draw();
        glPopMatrix();
    }
    for (MapObject* item : map.objects) {
        float scale = 1.0f;
        glm::vec3 shift;
        VoxelFile* model = object_model(item, scale, shift);
        glPushMatrix();
        glTranslatef(item->pos.x, item->pos.y, item->pos.z);
        if (model != nullptr) {
            glScalef(scale, scale, scale);
            // The shift comes after the scale, so it is in model units.
            glTranslatef(shift.x, shift.y, shift.z);
            model->get_model()->draw();
        } else {
            // Nodes and objects without a model: a small box standing on the spot.
            const RGBColor& c = get_team_color(item->team);
            // A 16 by 16 by 16 box centred on the spot in x and y, resting on it in z.
            draw_cube(-8.0f, -8.0f, 0.0f, 8.0f, 8.0f, 16.0f, c.r, c.g, c.b, 255);
            // Client array states are set off after the cube, so the next item starts with them
            // off.
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        glPopMatrix();
    }
}

// Type, then team unless it is 255, then id if it has one; spawn of team 1 with no id gives "spawn
// 1".
std::string object_caption(MapObject* item)
{
    std::string text = item->type;
    if (item->team != 255)
        text += " " + std::to_string(int(item->team));
    if (!item->id.empty())
        text += " " + item->id;
    return text;
}

// One map from above (every item captioned) and from a high corner.
bool render_map(const std::string& name, const std::string& out_dir)
{
    Map map;
    if (!map.load("data/maps/" + name + ".json")) {
        printf("Could not read map %s\n", name.c_str());
        return false;
    }
    // lo starts above hi so the first grow sets both; if nothing grows them, lo.x stays above
    // hi.x, which is tested below.
    glm::vec3 lo(1e30f), hi(-1e30f);
    auto grow = [&](const glm::vec3& a, const glm::vec3& b) {
        lo = glm::min(lo, glm::min(a, b));
        hi = glm::max(hi, glm::max(a, b));
    };
    // Props use their real model box, scaled and placed at pos; taking min and max of both ends
    // keeps lo below hi even with a negative scale.
    for (MapObject* item : map.props) {
        if (item->voxel != nullptr)
            grow(item->pos + model_min(item->voxel) * item->scale,
                item->pos + model_max(item->voxel) * item->scale);
    }
    // Objects get a fixed 80 by 80 by 80 box standing on pos, whatever their model, which leaves
    // room around placeholders and captions.
    for (MapObject* item : map.objects)
        grow(item->pos - glm::vec3(40.0f, 40.0f, 0.0f), item->pos + glm::vec3(40.0f, 40.0f, 80.0f));
    if (lo.x > hi.x) {
        printf("Map %s has nothing to draw\n", name.c_str());
        return false;
    }
    printf("map %s: \"%s\", %zu props, %zu objects, box (%.0f, %.0f, %.0f) to (%.0f, %.0f, %.0f)\n",
        name.c_str(), map.name.c_str(), map.props.size(), map.objects.size(), lo.x, lo.y, lo.z, hi.x, hi.y,
        hi.z);
    bool ok = true;

    {
        const int size = 1024;
        Canvas canvas(size, size);
        if (!canvas.is_ok())
            return false;
        // Straight down from +z; fit_box makes +y point up in the picture.
        Camera camera = fit_box(lo, hi, glm::vec3(0.0f, 0.0f, 1.0f));
        apply(camera);
        draw_map_items(map);
        std::vector<Label> labels;
        glm::vec4 viewport(0, 0, size, size);
        // Each object is captioned at its own position in its team colour.
        for (MapObject* item : map.objects) {
            glm::vec3 s = glm::project(item->pos, camera.view, camera.projection, viewport);
            labels.push_back(Label {s.x, s.y, object_caption(item), get_team_color(item->team), false});
        }
        // Map title centred 16 pixels below the top edge.
        labels.push_back(Label {size / 2.0f, size - 16.0f, map.name + " (" + name + ")", white_color, true});
        draw_labels(canvas, labels);
        // save runs before ok is tested, so a failure earlier never skips writing this file.
        ok = canvas.save(out_dir + "/map_" + name + "_top.png") && ok;
    }
    {
        Canvas canvas(1024, 768);
        if (!canvas.is_ok())
            return false;
        const unsigned char sky[3] = {120, 160, 200};
        // Sky colour over the whole canvas in place of BACKGROUND.
        canvas.region(0, 0, 1024, 768, sky);
        glm::vec3 centre = (lo + hi) * 0.5f;
        float radius = glm::length(hi - lo) * 0.5f;
        Camera camera;
        // The eye is 1.9 radii from the centre toward -x, -y and up, outside the sphere around the
        // box.
        glm::vec3 eye = centre + glm::normalize(glm::vec3(-0.7f, -1.0f, 0.75f)) * radius * 1.9f;
        camera.view = glm::lookAt(eye, centre, glm::vec3(0, 0, 1));
        // A 50-degree field of view at 4:3 to match the canvas. Every point lies between 0.9 and
        // 2.9 radii from the eye, inside the near limit of 0.05 radii and the far limit of 4
        // radii.
        camera.projection
            = glm::perspective(glm::radians(50.0f), 1024.0f / 768.0f, radius * 0.05f, radius * 4.0f);
        apply(camera);
        draw_map_items(map);
        // Only the title here; objects are captioned in the top view.
        std::vector<Label> labels = {Label {512.0f, 750.0f, map.name + " (" + name + ")", white_color, true}};
        draw_labels(canvas, labels);
        ok = canvas.save(out_dir + "/map_" + name + "_view.png") && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string game_dir = argc > 1 ? argv[1] : ".";
    std::string out_dir = argc > 2 ? argv[2] : "contactsheet";
    // More than two arguments is a usage error, exit code 2.
    if (argc > 3) {
        printf("Usage: %s [GAME_DIR [OUT_DIR]]\n", argv[0]);
        return 2;
    }
    // The output directory is taken relative to where we were started.
    if (out_dir[0] != '/') {
        char cwd[4096];
        // If getcwd fails the path stays relative, and after chdir it would be taken relative to
        // the game directory.
        if (getcwd(cwd, sizeof(cwd)) != nullptr)
            out_dir = std::string(cwd) + "/" + out_dir;
    }
    // The result is ignored, since the directory may already exist; save reports any file it
    // cannot write.
    mkdir(out_dir.c_str(), 0755);
    // After this, "data" paths resolve inside the game directory.
    if (chdir(game_dir.c_str()) != 0) {
        printf("Cannot enter %s\n", game_dir.c_str());
        return 1;
    }
    PHYSFS_init(argv[0]);
    // The real data directory appears at the virtual path data, so names like "data/gfx/x.vox"
    // match the directory layout.
    PHYSFS_mount("data", "data", 0);

    if (!glfwInit()) {
        printf("No display (run under xvfb-run)\n");
        return 1;
    }
    // The hidden 64 by 64 window only provides a GL context; all pictures are drawn into Canvas
    // framebuffers.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "contact sheet", nullptr, nullptr);
    if (window == nullptr) {
        printf("Cannot open an OpenGL window\n");
        return 1;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    // glewExperimental makes GLEW load entry points even when they are not advertised;
    // glGenFramebuffers must be present because every Canvas uses it.
    if (glewInit() != GLEW_OK || glGenFramebuffers == nullptr) {
        printf("No framebuffer objects in this OpenGL\n");
        return 1;
    }
    // Fixed state and fonts need the current context, so they come after glewInit.
    game_state();
    initialize_fonts();

    // ok is placed on the right of each &&, so every later render still runs after an earlier one
    // fails.
    bool ok = render_models(out_dir);
    ok = render_tools(out_dir) && ok;
    for (const char* base : animations)
        ok = render_animation(base, out_dir) && ok;
    for (const std::string& name : list_files("data/maps", ".json"))
        ok = render_map(name, out_dir) && ok;

    // The window and the GL context go with the process: closing them first
    // only makes the GL driver drop memory that it still points to.
    PHYSFS_deinit();
    // Exit code 1 if any picture or model failed, 0 if all succeeded.
    return ok ? 0 : 1;
}
