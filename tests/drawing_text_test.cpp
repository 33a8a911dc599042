// Text placement, measuring, bytes that are not text and the missing-font
// fallback, drawn into a real framebuffer and read back.
#include <GL/glew.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "drawing_fixture.h"
#include "fonts.h"
#include "hostile_text.h"

using namespace drawing_test;

namespace {

// Any TrueType face serves in the place of the game's font. This one has the
// replacement character U+FFFD; the game's own (the source of 04B03.ttf) has
// not.
const char* system_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* game_font = "/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf";

// The four ways of drawing, each placed to show a text on screen.
struct DrawCall
{
    const char* name;
    std::function<void(TextFont*, const std::string&)> draw;
};
const DrawCall draw_calls[] = {
    {"draw", [](TextFont* f, const std::string& t) { f->draw(t, 20, 120); }},
    {"draw_right", [](TextFont* f, const std::string& t) { f->draw_right(t, 236, 120); }},
    {"draw_center", [](TextFont* f, const std::string& t) { f->draw_center(t, 128, 128); }},
    {"draw_left_center", [](TextFont* f, const std::string& t) { f->draw_left_center(t, 20, 128); }},
};

std::vector<Pixel> drawn(TextFont* font, const DrawCall& call, const std::string& text)
{
    begin_2d();
    glColor4f(1, 1, 1, 1);
    call.draw(font, text);
    return read_pixels();
}

bool same_pixels(const std::vector<Pixel>& a, const std::vector<Pixel>& b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0;
}

// Text measured and drawn exactly as shown is: box, advance and every draw
// call. Images of shown are cached by the caller across rows.
void expect_drawn_as(TextFont* font, const std::string& text, const std::string& shown,
    std::map<std::string, std::vector<Pixel>>& images)
{
    FTBBox got = font->get_box(text), want = font->get_box(shown);
    EXPECT_EQ(got.Lower().X(), want.Lower().X());
    EXPECT_EQ(got.Lower().Y(), want.Lower().Y());
    EXPECT_EQ(got.Upper().X(), want.Upper().X());
    EXPECT_EQ(got.Upper().Y(), want.Upper().Y());
    // The advance reads up to the first zero byte.
    size_t zero = text.find('\0');
    EXPECT_EQ(
        font->get_advance(text), font->get_advance(zero == std::string::npos ? shown : text.substr(0, zero)));
    for (const DrawCall& call : draw_calls) {
        std::string key = std::string(call.name) + "|" + shown;
        auto image = images.find(key);
        if (image == images.end())
            image = images.emplace(key, drawn(font, call, shown)).first;
        EXPECT_TRUE(same_pixels(drawn(font, call, text), image->second)) << call.name;
    }
}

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

TEST_F(TextTest, BytesThatAreNotTextDrawAsReplacementCharacters)
{
    const std::string R = hostile_text::R;
    // The replacement is the font's U+FFFD, drawn: not a question mark, not nothing.
    EXPECT_GT(font->get_advance(R), 0.0f);
    EXPECT_NE(font->get_advance(R), font->get_advance("?"));
    int x0, y0, x1, y1;
    EXPECT_TRUE(bounds([&] { font->draw("\xFF", 20, 120); }, x0, y0, x1, y1));

    std::map<std::string, std::vector<Pixel>> images;
    for (const hostile_text::Row& row : hostile_text::rows()) {
        SCOPED_TRACE(row.label);
        expect_drawn_as(font, row.bytes, row.shown, images);
    }
}

TEST_F(TextTest, CharactersTheFontLacksDrawAsItsReplacement)
{
    if (access(game_font, R_OK) != 0)
        GTEST_SKIP() << "no font at " << game_font;
    TextFont game(game_font, 16);
    ASSERT_TRUE(game.is_loaded());
    const std::string R = hostile_text::R;
    const std::string kanji = "\xE4\xB8\x80";     // U+4E00: in the game's font only
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600: in the stand-in only
    struct Case
    {
        TextFont* font;
        std::string text, shown;
    } cases[] = {
        {font, kanji, R},
        {font, "a\xCD\xB8z", "a" + R + "z"}, // U+0378, unassigned
        {font, smile, smile},
        // Without U+FFFD in the font, a question mark stands in.
        {&game, "\xFF", "?"},
        {&game, "ab\xE2\x82", "ab?"},
        {&game, "\x01\x1B", "??"},
        {&game, R, "?"},
        {&game, smile, "?"},
        {&game, kanji, kanji},
    };
    std::map<std::string, std::vector<Pixel>> images;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        images.clear();
        expect_drawn_as(c.font, c.text, c.shown, images);
    }
    // Characters the font has are its own glyphs, not replacements.
    EXPECT_NE(font->get_advance(smile), font->get_advance(R));
    EXPECT_NE(game.get_advance(kanji), game.get_advance("?"));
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
