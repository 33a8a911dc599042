// The game font on random bytes, as a hostile peer's names and chat lines
// reach it: measured and drawn in a real GL window, from a fixed seed so a
// failure repeats. Without a display the measuring is fuzzed by the fuzz_font
// target; the drawing needs the window.
#include <GL/glew.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "drawing_fixture.h"
#include "fonts.h"

using namespace drawing_test;

namespace {

const char* game_font = "/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf";

// Up to twelve bytes, most of them from the ranges that make or break UTF-8
// (ASCII, continuation bytes, lead bytes of every length, the bytes that
// never occur) and the rest anything.
std::string random_text(std::mt19937& random)
{
    static const uint8_t ranges[][2] = {{0x00, 0x7F}, {0x80, 0xBF}, {0xC0, 0xDF}, {0xE0, 0xEF}, {0xF0, 0xFF}};
    std::string text;
    unsigned length = random() % 13;
    for (unsigned i = 0; i < length; i++) {
        unsigned pick = random() % 6;
        uint8_t byte = uint8_t(random());
        if (pick < 5)
            byte = uint8_t(ranges[pick][0] + byte % (ranges[pick][1] - ranges[pick][0] + 1));
        text += char(byte);
    }
    return text;
}

std::string hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

} // namespace

TEST(TextRandomBytes, MeasuredFinitelyAndDrawnInsideTheirBoxWithoutGlErrors)
{
    REQUIRE_WINDOW();
    if (access(game_font, R_OK) != 0)
        GTEST_SKIP() << "no font at " << game_font;
    TextFont font(game_font, 16);
    ASSERT_TRUE(font.is_loaded());
    std::mt19937 random(20261215);
    const float pen_x = 20.0f, pen_y = 120.0f;
    for (int i = 0; i < 400; i++) {
        const std::string text = random_text(random);
        SCOPED_TRACE("bytes " + hex(text));
        FTBBox box = font.get_box(text);
        const float lower = float(box.Lower().X()), upper = float(box.Upper().X());
        ASSERT_TRUE(std::isfinite(lower) && std::isfinite(upper));
        ASSERT_LE(lower, upper);
        const float advance = font.get_advance(text);
        ASSERT_TRUE(std::isfinite(advance));
        ASSERT_GE(advance, 0.0f);

        begin_2d();
        glColor4f(1, 1, 1, 1);
        font.draw(text, pen_x, pen_y);
        int x0, y0, x1, y1;
        if (lit_bounds(read_pixels(), x0, y0, x1, y1)) {
            EXPECT_GE(x0, int(std::floor(pen_x + lower)) - 2);
            EXPECT_LE(x1, int(std::ceil(pen_x + upper)) + 2);
        }
        font.draw_right(text, 236, pen_y);
        font.draw_center(text, 128, 128);
        font.draw_left_center(text, 20, 128);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}
