// Text placement, measuring and the missing-font fallback, drawn into a real
// framebuffer and read back.
#include <GL/glew.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "drawing_fixture.h"
#include "fonts.h"

using namespace drawing_test;

namespace {

// Any TrueType face serves in the place of the game's font.
const char* system_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_WINDOW();
        if (access(system_font, R_OK) != 0)
            GTEST_SKIP() << "no TrueType font at " << system_font;
        if (symlink(system_font, "data/fonts/04B03.ttf") != 0)
            FAIL() << "cannot link the font";
        initialize_fonts();
        font = fixedsys_font;
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(font->is_loaded());
        begin_2d();
    }
    void TearDown() override
    {
        delete font;
        fixedsys_font = nullptr;
    }

    // Lit pixel bounds of text drawn by f after a clear.
    template<class F> bool bounds(F f, int& x0, int& y0, int& x1, int& y1)
    {
        begin_2d();
        glColor4f(1, 1, 1, 1);
        f();
        return lit_bounds(read_pixels(), x0, y0, x1, y1);
    }

    ScratchDir scratch;
    TextFont* font = nullptr;
};

} // namespace

TEST_F(TextTest, AlignmentsPlaceThePenWhereTheBoxSays)
{
    const std::string text = "Wxg";
    FTBBox box = font->get_box(text);
    float w = float(box.Upper().X() - box.Lower().X());
    int asc_half = int(font->get_ascender() * 0.5f);
    ASSERT_GT(w, 10.0f);
    ASSERT_GT(asc_half, 2);

    int x0, y0, x1, y1;
    ASSERT_TRUE(bounds([&] { font->draw(text, 40, 100); }, x0, y0, x1, y1));
    // Drawn ink and the measured box agree (to a pixel of rounding each side).
    EXPECT_NEAR(x0, 40 + box.Lower().X(), 1.5);
    EXPECT_NEAR(x1 + 1, 40 + box.Upper().X(), 1.5);
    EXPECT_NEAR(y1 + 1, 100 + box.Upper().Y(), 1.5);
    EXPECT_NEAR(y0, 100 + box.Lower().Y(), 1.5); // the g descends below the baseline
    EXPECT_LT(y0, 100);
    const int plain[4] = {x0, y0, x1, y1};

    struct Case
    {
        const char* name;
        std::function<void()> draw;
        int dx, dy; // expected shift of the ink against draw(text, 40, 100)
    } cases[] = {
        {"right", [&] { font->draw_right(text, 140, 100); }, 100 - int(w), 0},
        {"center", [&] { font->draw_center(text, 140, 100); }, 100 - int(float(int(w)) * 0.5f), -asc_half},
        {"left_center", [&] { font->draw_left_center(text, 40, 100); }, 0, -asc_half},
        {"left_center raised", [&] { font->draw_left_center(text, 40, 100 + asc_half); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bounds(c.draw, x0, y0, x1, y1));
        EXPECT_EQ(x0, plain[0] + c.dx);
        EXPECT_EQ(y0, plain[1] + c.dy);
        EXPECT_EQ(x1, plain[2] + c.dx);
        EXPECT_EQ(y1, plain[3] + c.dy);
    }
    // Right-aligned text ends at x (up to the dropped fraction).
    ASSERT_TRUE(bounds([&] { font->draw_right(text, 140, 100); }, x0, y0, x1, y1));
    EXPECT_LE(x1, 140);
    EXPECT_GE(x1, 137);
}

TEST_F(TextTest, DrawLeftCenterMatchesDrawOnTheSamePixels)
{
    int asc_half = int(font->get_ascender() * 0.5f);
    begin_2d();
    font->draw("Same pixels", 20, 60);
    auto a = read_pixels();
    begin_2d();
    font->draw_left_center("Same pixels", 20, 60 + asc_half);
    auto b = read_pixels();
    EXPECT_EQ(0, memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)));
}

TEST_F(TextTest, AdvanceSumsGlyphsAndStopsAtZero)
{
    EXPECT_EQ(font->get_advance(""), 0.0f);
    float ab = font->get_advance("ab");
    EXPECT_GT(ab, 0.0f);
    EXPECT_NEAR(font->get_advance("abab"), 2 * ab, 1.0f);
    EXPECT_EQ(font->get_advance(std::string("ab\0zzzz", 7)), ab);
    // The advance covers the ink of a text with no overhang.
    FTBBox box = font->get_box("nn");
    EXPECT_NEAR(font->get_advance("nn"), box.Upper().X(), 3.0);

    int x0, y0, x1, y1;
    EXPECT_FALSE(bounds([&] { font->draw("", 50, 50); }, x0, y0, x1, y1));
}

TEST_F(TextTest, CurrentColourTintsTheGlyphs)
{
    begin_2d();
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    font->draw("HHHH", 20, 100);
    auto px = read_pixels();
    int red = 0, other = 0;
    for (const Pixel& p : px) {
        if (p.r > 128)
            red++;
        if (p.g > 0 || p.b > 0)
            other++;
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0);
    // The attributes it changed are restored.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST(TextMissingFont, PrintsAMessageAndDrawsNothing)
{
    REQUIRE_WINDOW();
    ScratchDir scratch;
    TextFont* font = nullptr;
    std::string out = capture_stdout([&] { font = load_font("absent", 16); });
    EXPECT_EQ(out, "Could not load font data/fonts/absent.ttf\n");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->is_loaded());
    begin_2d();
    font->draw("text", 10, 10);
    font->draw_right("text", 100, 10);
    font->draw_center("text", 100, 100);
    font->draw_left_center("text", 10, 100);
    int x0, y0, x1, y1;
    EXPECT_FALSE(lit_bounds(read_pixels(), x0, y0, x1, y1));
    EXPECT_EQ(font->get_advance("text"), 0.0f);
    FTBBox box = font->get_box("text");
    EXPECT_EQ(box.Upper().X() - box.Lower().X(), 0.0);
    EXPECT_EQ(font->get_ascender(), 0.0f);

    // A file that is not a font behaves the same.
    scratch.write("data/fonts/junk.ttf", "not a font at all");
    delete font;
    out = capture_stdout([&] { font = load_font("junk", 16); });
    EXPECT_EQ(out, "Could not load font data/fonts/junk.ttf\n");
    EXPECT_FALSE(font->is_loaded());
    delete font;
}
