// Fuzz target: the game font measuring text that came from a peer or a file
// (names, chat lines), arbitrary bytes as TextFont gets them: the box, the
// advance (up to the first zero byte) and the width that the right-aligned
// and centred drawing take from the box. Runs without a display: FTGL's glyph
// textures go to no GL context, and the measures come from the font file. The
// drawing itself needs a window and has a window test of its own
// (tests/drawing_text_fuzz_test.cpp).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fonts.h"

namespace {

TextFont* font = nullptr;

void check_finite(float value, const char* what)
{
    if (!std::isfinite(value)) {
        std::fprintf(stderr, "%s is not finite\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    font = new TextFont(BF_FONT_FILE, 16);
    if (!font->is_loaded()) {
        std::fprintf(stderr, "cannot load %s\n", BF_FONT_FILE);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    FTBBox box = font->get_box(text);
    check_finite(float(box.Upper().X() - box.Lower().X()), "the width");
    check_finite(float(box.Upper().Y() - box.Lower().Y()), "the height");
    check_finite(font->get_advance(text), "the advance");
    return 0;
}
