// Byte strings a hostile peer may send as a name or a chat line (not UTF-8,
// cut off, overlong, surrogates, beyond U+10FFFF, control bytes, very long),
// each with what a player must be shown for it. Shared by the tests of the
// client's text drawing and of the server's relaying.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace hostile_text {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD, the replacement character

struct Row
{
    std::string label;
    std::string bytes;
    std::string shown; // valid UTF-8: every invalid sequence or control as one R
};

inline std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

inline std::vector<Row> rows()
{
    std::vector<Row> out;
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, char(b));
        std::string shown = b >= 0x20 && b < 0x7F ? byte : R;
        char label[16];
        std::snprintf(label, sizeof(label), "byte %02x", b);
        out.push_back({label, byte, shown});
        out.push_back({std::string(label) + " at the end", "ab" + byte, "ab" + shown});
    }
    const Row more[] = {
        {"cut-off 2-byte", "\xC3", R},
        {"cut-off 3-byte", "\xE2\x82", R},
        {"cut-off 3-byte, one byte", "x\xE2", "x" + R},
        {"cut-off 4-byte", "\xF0\x9F\x98", R},
        {"cut-off 4-byte then text", "\xF0\x9F\x98 end", R + " end"},
        {"cut-off sequence before a whole one", "\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
        {"stray continuation bytes", "\x80\xBF", R + R},
        {"overlong slash, 2 bytes", "\xC0\xAF", R + R},
        {"overlong, 2 bytes, C1", "\xC1\xBF", R + R},
        {"overlong slash, 3 bytes", "\xE0\x80\xAF", R + R + R},
        {"overlong slash, 4 bytes", "\xF0\x80\x80\xAF", R + R + R + R},
        {"high surrogate", "\xED\xA0\x80", R + R + R},
        {"low surrogate", "\xED\xBF\xBF", R + R + R},
        {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", repeat(R, 6)},
        {"U+110000", "\xF4\x90\x80\x80", repeat(R, 4)},
        {"lead F5", "\xF5\x80\x80\x80", repeat(R, 4)},
        {"5-byte form", "\xF8\x88\x80\x80\x80", repeat(R, 5)},
        {"6-byte form", "\xFC\x84\x80\x80\x80\x80", repeat(R, 6)},
        {"terminal escape", "\x1B[31mred", R + "[31mred"},
        {"C1 control",
            "\xC2\x9B"
            "2J",
            R + "2J"},
        {"tab, line feed, return", "a\tb\nc\rd", "a" + R + "b" + R + "c" + R + "d"},
        {"valid e acute and euro", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"5,000 bytes of ff", std::string(5000, '\xFF'), repeat(R, 5000)},
        {"5,000 bytes of cut-off sequences", repeat("\xE2\x82", 2500), repeat(R, 2500)},
        {"5,000 bytes of overlongs in text",
            repeat("a\xC0\xAF"
                   "b",
                1250),
            repeat("a" + R + R + "b", 1250)},
        {"5,000 letters", std::string(5000, 'W'), std::string(5000, 'W')},
    };
    out.insert(out.end(), std::begin(more), std::end(more));
    return out;
}

// Well-formed UTF-8 by the table of the Unicode standard (the ranges of each
// byte of a sequence), written out apart from the game's decoder.
inline bool is_valid_utf8(const std::string& text)
{
    size_t i = 0, n = text.size();
    auto at = [&](size_t k) { return k < n ? static_cast<unsigned char>(text[k]) : 0; };
    auto in = [](unsigned char c, int lo, int hi) { return c >= lo && c <= hi; };
    while (i < n) {
        unsigned char a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
        if (a < 0x80) {
            i += 1;
        } else if (in(a, 0xC2, 0xDF) && in(b, 0x80, 0xBF)) {
            i += 2;
        } else if (((a == 0xE0 && in(b, 0xA0, 0xBF)) || (in(a, 0xE1, 0xEC) && in(b, 0x80, 0xBF))
                       || (a == 0xED && in(b, 0x80, 0x9F)) || (in(a, 0xEE, 0xEF) && in(b, 0x80, 0xBF)))
            && in(c, 0x80, 0xBF)) {
            i += 3;
        } else if (((a == 0xF0 && in(b, 0x90, 0xBF)) || (in(a, 0xF1, 0xF3) && in(b, 0x80, 0xBF))
                       || (a == 0xF4 && in(b, 0x80, 0x8F)))
            && in(c, 0x80, 0xBF) && in(d, 0x80, 0xBF)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// No C0 control, DEL or C1 control (valid UTF-8 assumed).
inline bool has_control(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// The longest beginning of valid UTF-8 text that fits max_bytes and ends on a
// character boundary.
inline std::string cut(const std::string& text, size_t max_bytes)
{
    size_t end = 0;
    while (end < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[end]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (end + length > max_bytes)
            break;
        end += length;
    }
    return text.substr(0, end);
}

} // namespace hostile_text
