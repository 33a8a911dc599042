// Images and the image cache, drawn into a real framebuffer and read back.
#include <GL/glew.h>

#include "drawing_fixture.h"
#include "image.h"

using namespace drawing_test;

namespace {

// w x h opaque pixels: the left half red and the right half blue, or in grey
// layouts (1 or 2 channels) the left half white and the right half dark grey.
std::vector<uint8_t> halves(int w, int h, int channels)
{
    std::vector<uint8_t> data;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool left = x < w / 2;
            if (channels <= 2) {
                data.push_back(left ? 255 : 60);
            } else {
                data.push_back(left ? 255 : 0);
                data.push_back(0);
                data.push_back(left ? 0 : 255);
            }
            if (channels == 2 || channels == 4)
                data.push_back(255);
        }
    }
    return data;
}

// Leaves the texture bound on unit 0, and PowerOfTwoSidesUploadUnchanged relies on that to read
// its filter.
GLint texture_size(unsigned int texture, GLenum which)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &v);
    return v;
}

class ImageTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh 2D view; a test without a window is handled by REQUIRE_WINDOW.
    void SetUp() override
    {
        REQUIRE_WINDOW();
        begin_2d();
    }
    // Turns the forced power-of-two mode off again, so later tests get the default uploads.
    void TearDown() override { set_image_force_power_of_two(false); }
    ScratchDir scratch;
};

} // namespace

TEST_F(ImageTest, ResamplesToPowerOfTwoFromEveryChannelLayout)
{
    // Sides of 100 x 50 are stretched to the next powers of two, 128 x 64, while width and height
    // still report the file's size.
    set_image_force_power_of_two(true);
    for (int channels = 1; channels <= 4; channels++) {
        SCOPED_TRACE(channels);
        std::string path = "data/gfx/half" + std::to_string(channels) + ".png";
        write_png(path, 100, 50, channels, halves(100, 50, channels));
        Image image(path, 0.0f, 0.0f, false);
        ASSERT_NE(image.texture, 0u);
        // No pixel data is kept after the upload, only the texture.
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.channels, channels);
        EXPECT_EQ(image.width, 100);
        EXPECT_EQ(image.height, 50);
        EXPECT_EQ(texture_size(image.texture, GL_TEXTURE_WIDTH), 128);
        EXPECT_EQ(texture_size(image.texture, GL_TEXTURE_HEIGHT), 64);

        begin_2d();
        image.draw(20, 30);
        auto px = read_pixels();
        int x0, y0, x1, y1;
        ASSERT_TRUE(lit_bounds(px, x0, y0, x1, y1));
        // The stretched texture still covers the file's 100 x 50 pixels.
        EXPECT_EQ(x0, 20);
        EXPECT_EQ(y0, 30);
        // Inclusive bounds: 20 + 100 - 1 = 119 and 30 + 50 - 1 = 79.
        EXPECT_EQ(x1, 119);
        EXPECT_EQ(y1, 79);
        // x 30 and x 110 lie in the left and right halves of the 100-pixel image drawn from x 20.
        Pixel left = pixel_at(px, 30, 55), right = pixel_at(px, 110, 55);
        if (channels >= 3) {
            EXPECT_GT(left.r, 200);
            EXPECT_LT(left.b, 50);
            EXPECT_GT(right.b, 200);
            EXPECT_LT(right.r, 50);
        } else {
            EXPECT_GT(left.r, 200);
            EXPECT_EQ(left.r, left.g);
            // The dark half was written as 60, and the tolerance of 8 allows for resampling.
            EXPECT_NEAR(right.r, 60, 8);
        }
    }
}

TEST_F(ImageTest, PowerOfTwoSidesUploadUnchanged)
{
    set_image_force_power_of_two(true);
    write_png("data/gfx/pot.png", 64, 32, 4, halves(64, 32, 4));
    // The last argument asks for filtering, which the test reads as a linear magnifying filter.
    Image image("data/gfx/pot.png", 0.0f, 0.0f, true);
    EXPECT_EQ(texture_size(image.texture, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(texture_size(image.texture, GL_TEXTURE_HEIGHT), 32);
    GLint mag = 0;
    // This reads the texture that texture_size left bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(mag, GL_LINEAR);
}

TEST_F(ImageTest, OnePixelStripsAreStretchedToo)
{
    // 1 x 3 becomes a 1 x 4 texture, which the bilinear resampler will not write.
    set_image_force_power_of_two(true);
    write_png("data/gfx/strip.png", 1, 3, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255});
    Image image("data/gfx/strip.png", 0.0f, 0.0f, false);
    EXPECT_EQ(texture_size(image.texture, GL_TEXTURE_HEIGHT), 4);
    // With a scale of 20 the strip covers y 10 to 69 in three 20-row bands. The top row of the
    // file lands in the highest band (50 to 69), which is why it is sampled at y 65.
    image.draw(10, 10, 0, 20, 20); // 20 x 60 pixels
    auto px = read_pixels();
    EXPECT_EQ(pixel_at(px, 20, 65).r, 255); // top row of the file
    EXPECT_EQ(pixel_at(px, 20, 30).g, 255);
    EXPECT_EQ(pixel_at(px, 20, 15).b, 255);
}

TEST_F(ImageTest, SecondTextureModulatesOnUnitOne)
{
    write_png("data/gfx/white.png", 8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 255));
    Image image("data/gfx/white.png", 0.0f, 0.0f, false);
    write_png("data/gfx/tint.png", 8, 8, 3, halves(8, 8, 3));
    Image tint("data/gfx/tint.png", 0.0f, 0.0f, false);
    // The mode of texture unit 1 is set before drawing, so the tint multiplies the white image.
    glActiveTexture(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);
    // At scale 4 the 8 x 8 image covers x 10 to 41, so x 12 falls in the tint's left (red) half
    // and x 38 in its right (blue) half.
    image.draw(10, 10, 0, 4, 4, false, tint.texture);
    auto px = read_pixels();
    EXPECT_EQ(pixel_at(px, 12, 20).r, 255); // red half of the second texture
    EXPECT_EQ(pixel_at(px, 12, 20).b, 0);
    EXPECT_EQ(pixel_at(px, 38, 20).b, 255);
    // Both units are left disabled and unit 0 selected.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
}

TEST(ImageSides, NextPowerOfTwo)
{
    // Exact powers stay the same, and anything above one goes up to the next power (513 becomes
    // 1024).
    const int cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {50, 64}, {64, 64}, {100, 128}, {513, 1024}};
    for (const auto& c : cases)
        EXPECT_EQ(next_power_of_two(c[0]), c[1]) << c[0];
}

TEST_F(ImageTest, HotSpotRotationScaleAndFlip)
{
    // 20 x 10: left half red, right half blue.
    write_png("data/gfx/flag.png", 20, 10, 4, halves(20, 10, 4));
    // Hot spot (5, 2): drawing at (100, 100) puts the image's top-left corner at (95, 98).
    Image image("data/gfx/flag.png", 5.0f, 2.0f, false);

    struct Case
    {
        double angle, sx, sy;
        bool flip;
        int x0, y0, x1, y1; // expected lit rectangle
        bool red_left;
    } cases[] = {
        {0, 1, 1, false, 95, 98, 114, 107, true},
        {0, 1, 1, true, 95, 98, 114, 107, false}, // same rectangle, mirrored
        {0, 2, 3, false, 90, 94, 129, 123, true},
        // Positive angles turn clockwise: +x goes to -y.
        {90, 1, 1, false, 98, 85, 107, 104, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.sx << " " << c.flip);
        begin_2d();
        image.draw(100, 100, c.angle, c.sx, c.sy, c.flip);
        auto px = read_pixels();
        int x0, y0, x1, y1;
        ASSERT_TRUE(lit_bounds(px, x0, y0, x1, y1));
        EXPECT_EQ(x0, c.x0);
        EXPECT_EQ(y0, c.y0);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
        if (c.angle == 0) {
            Pixel left = pixel_at(px, x0 + 1, (y0 + y1) / 2);
            EXPECT_EQ(left.r > 200, c.red_left);
            EXPECT_EQ(left.b > 200, !c.red_left);
        } else {
            // The image's left (red) end now points up.
            EXPECT_GT(pixel_at(px, (x0 + x1) / 2, y1 - 1).r, 200);
        }
    }
}

TEST_F(ImageTest, TopRowIsDrawnAtTheTop)
{
    // All pixels start as opaque white; zeroing red and blue in the first four pixels turns the
    // top row green.
    std::vector<uint8_t> data(4 * 4 * 4, 255);
    for (int i = 0; i < 4; i++) { // first row (top of the file) green
        data[i * 4 + 0] = 0;
        data[i * 4 + 2] = 0;
    }
    write_png("data/gfx/top.png", 4, 4, 4, data);
    Image image("data/gfx/top.png", 0.0f, 0.0f, false);
    image.draw(10, 10);
    auto px = read_pixels();
    // Drawn at (10, 10) the image covers y 10 to 13, and the expected green at y 13 shows the
    // file's top row drawn at the highest y.
    Pixel top = pixel_at(px, 11, 13), bottom = pixel_at(px, 11, 10);
    EXPECT_EQ(top.r, 0);
    EXPECT_EQ(top.g, 255);
    EXPECT_EQ(bottom.r, 255);
}

TEST_F(ImageTest, CacheReturnsOneObjectAndIgnoresLaterArguments)
{
    // A missing file gives null without caching anything, so writing the file afterwards lets the
    // next call load it.
    EXPECT_EQ(load_image("later", 1, 1, false), nullptr); // absent: null, not cached
    write_png("data/gfx/later.png", 8, 6, 3, std::vector<uint8_t>(8 * 6 * 3, 200));
    Image* first = load_image("later", 1.0f, 2.0f, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hot_x, 1.0f);
    // The cache is keyed by name only, so a second load with different hot spot and filter gets
    // the first object unchanged.
    Image* second = load_image("later", 7.0f, 7.0f, true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->hot_y, 2.0f);
    EXPECT_FALSE(second->filter);
    // Centring changes the cached object for every later user.
    EXPECT_EQ(load_image_center("later", true), first);
    // Centring sets the hot spot to half the size: 8 x 6 gives (4, 3).
    EXPECT_EQ(first->hot_x, 4.0f);
    EXPECT_EQ(first->hot_y, 3.0f);
    EXPECT_EQ(load_image_center("missing_entirely"), nullptr);
}

TEST_F(ImageTest, NamesThatLeaveTheImageFolderAreRefused)
{
    // A real PNG one level up, which a crafted icon name would reach.
    write_png("data/secret.png", 2, 2, 3, std::vector<uint8_t>(12, 9));
    // Parent steps, absolute paths, a ".." that climbs out after a subfolder, and the empty name
    // are each refused with a message.
    for (const char* name : {"../secret", "/tmp/secret", "a/../../secret", ""}) {
        std::string out = capture_stdout([&] { EXPECT_EQ(load_image(name), nullptr) << name; });
        EXPECT_EQ(out, std::string("Refused unsafe image name: ") + name + "\n");
    }
    // The control character is printed as '?' in the refusal message.
    EXPECT_EQ(capture_stdout([] { load_image_center(std::string("bad\nname")); }),
        "Refused unsafe image name: bad?name\n");
}

TEST_F(ImageTest, UndecodableFilePrintsAndDrawsNothing)
{
    // A valid PNG signature followed by junk, so the failure comes from decoding rather than from
    // recognising the file type.
    scratch.write("data/gfx/broken.png", "\x89PNG\r\n\x1a\nthis is not a png");
    Image* image = nullptr;
    std::string out = capture_stdout([&] { image = load_image("broken", 0, 0, false); });
    EXPECT_EQ(out, "Could not load data/gfx/broken.png\n");
    // An undecodable file still gives an object with texture 0, unlike a missing one; drawing it
    // must leave the screen untouched.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->texture, 0u);
    EXPECT_EQ(image->pixels, nullptr);
    image->draw(50, 50, 0, 10, 10);
    int x0, y0, x1, y1;
    EXPECT_FALSE(lit_bounds(read_pixels(), x0, y0, x1, y1));
    // Cached without pixels: no second message.
    EXPECT_EQ(capture_stdout([] { load_image("broken", 0, 0, false); }), "");
}
