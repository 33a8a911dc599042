// The client's config.txt: settings, key bindings and key names.
#include "configfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

// Section and previous entry names are kept to this many characters.
const std::size_t max_name_length = 49;

// Filled from key_names by initialize_keymap; its keys are upper-case, so convert_key upper-cases
// every name before the lookup.
std::unordered_map<std::string, int> keymap;
// get_binding returns a reference, so the "no binding" answer must outlive every call; a static
// string does.
const std::string empty_string;

// The cast to unsigned char keeps bytes above 0x7F, negative in a signed char, within the range
// std::isspace accepts.
bool is_space(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string rstrip(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && is_space(text[end - 1]))
        --end;
    return text.substr(0, end);
}

// Index of the first character of chars in text from start on, or of a ';'
// that directly follows white space (an inline comment), or text.size().
// chars may be null to look for the comment only.
std::size_t find_chars_or_comment(const std::string& text, std::size_t start, const char* chars)
{
    // was_space remembers whether the previous character was white space, so "a;b" keeps its ';'
    // while "a ;b" stops at it.
    bool was_space = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        // The '\0' test is needed because std::strchr also matches the terminator, so an embedded
        // NUL byte would otherwise count as one of chars.
        if (chars != nullptr && c != '\0' && std::strchr(chars, c) != nullptr)
            return i;
        // A ';' at start itself is never a comment, since was_space begins false: in "x = ;y" the
        // value starts at the ';' and reads ";y".
        if (was_space && c == ';')
            return i;
        was_space = is_space(c);
    }
    return text.size();
}

std::string to_lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string to_upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What one INI line leaves for the lines after it.
struct IniParse
{
    // Called once per entry and once per continuation line; a zero return marks that line as
    // failed.
    IniHandler handler;
    void* user;
    std::string section;
    // Cleared by each section header, so an indented line right after a header is parsed as an
    // ordinary line.
    std::string prev_name; // the entry an indented line continues; empty for none
    int error = 0;         // the first line in error

    IniParse(IniHandler h, void* u) : handler(h), user(u) { }

    // Only the first failing line is recorded; later failures leave error unchanged.
    void fail(int line_number)
    {
        if (error == 0)
            error = line_number;
    }
};

// The line without white space around it (and the first line without its
// byte-order mark); indented tells whether white space led it.
std::string trimmed_line(const std::string& line, bool first, bool& indented)
{
    std::size_t start = 0;
    // Only the first line may carry the byte-order mark; compare is safe on lines shorter than
    // three bytes.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    std::size_t end = line.size();
    while (end > start && is_space(line[end - 1]))
        --end;
    std::size_t begin = start;
    while (begin < end && is_space(line[begin]))
        ++begin;
    // Leading white space after the mark only; this is what makes a line a continuation.
    indented = begin > start;
    return line.substr(begin, end - begin);
}

// Continuation of the previous entry's value.
void parse_continuation(IniParse& parse, const std::string& text, int line_number)
{
    // The handler gets the continuation text alone as the value; with INIParser::_set_item it
    // replaces the earlier value rather than adding to it.
    if (!parse.handler(parse.user, parse.section, parse.prev_name, text))
        parse.fail(line_number);
}

void parse_section(IniParse& parse, const std::string& text, int line_number)
{
    // The search starts after the '['. Text after ']' is ignored, and a comment before it fails
    // the line: "[a ;b]" stops at the ';'.
    std::size_t close = find_chars_or_comment(text, 1, "]");
    if (close < text.size() && text[close] == ']') {
        parse.section = text.substr(1, close - 1).substr(0, max_name_length);
        parse.prev_name.clear();
    } else {
        parse.fail(line_number);
    }
}

void parse_entry(IniParse& parse, const std::string& text, int line_number)
{
    // '=' wins over ':': in "a:b=c" the name is "a:b" and the value "c". ':' is looked for only
    // when no '=' comes before a comment.
    std::size_t separator = find_chars_or_comment(text, 0, "=");
    if (separator >= text.size() || text[separator] != '=')
        separator = find_chars_or_comment(text, 0, ":");
    if (separator >= text.size() || (text[separator] != '=' && text[separator] != ':')) {
        parse.fail(line_number);
        return;
    }
    // Only the right end needs stripping, since the line was trimmed on the left. The handler gets
    // the whole name, while prev_name keeps 49 characters.
    std::string name = rstrip(text.substr(0, separator));
    std::size_t value_start = separator + 1;
    while (value_start < text.size() && is_space(text[value_start]))
        ++value_start;
    // The value ends at an inline comment: "x = 5 ; note" gives "5".
    std::size_t value_end = find_chars_or_comment(text, value_start, nullptr);
    std::string value = rstrip(text.substr(value_start, value_end - value_start));
    parse.prev_name = name.substr(0, max_name_length);
    if (!parse.handler(parse.user, parse.section, name, value))
        parse.fail(line_number);
}

} // namespace

int ini_parse_stream(std::istream& stream, IniHandler handler, void* user)
{
    if (stream.fail())
        return 0;
    IniParse parse(handler, user);
    std::string line;
    int line_number = 0;
    while (std::getline(stream, line)) {
        ++line_number;
        bool indented = false;
        std::string text = trimmed_line(line, line_number == 1, indented);
        // Blank lines and lines starting with ';' or '#' are skipped before anything else and do
        // not clear prev_name.
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        // A continuation is tested first, so an indented "[x]" after an entry is a value, not a
        // section.
        if (!parse.prev_name.empty() && indented)
            parse_continuation(parse, text, line_number);
        else if (text[0] == '[')
            parse_section(parse, text, line_number);
        else
            parse_entry(parse, text, line_number);
    }
    // Zero when every line parsed, else the number of the first bad line; ini_parse_file adds -1
    // for a file that cannot be opened.
    return parse.error;
}

int ini_parse_file(const std::string& path, IniHandler handler, void* user)
{
    // Binary mode keeps any '\r' of a CRLF line; trimmed_line removes it as white space.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return -1;
    return ini_parse_stream(file, handler, user);
}

int INIParser::_set_item(
    void* user, const std::string& section, const std::string& name, const std::string& value)
{
    INIParser* parser = static_cast<INIParser*>(user);
    // A repeated key overwrites the earlier value; returning 1 means no line ever fails in the
    // handler.
    parser->values[make_key(section, name)] = value;
    return 1;
}

std::string INIParser::make_key(const std::string& section, const std::string& name)
{
    // Lower-casing makes lookups case-insensitive: ("Client", "Name") and ("client", "name") both
    // give "client.name".
    return to_lower(section + "." + name);
}

std::string INIParser::get(
    const std::string& section, const std::string& name, const std::string& fallback) const
{
    auto it = values.find(make_key(section, name));
    if (it == values.end())
        return fallback;
    return it->second;
}

int INIParser::get_int(const std::string& section, const std::string& name, int fallback) const
{
    auto it = values.find(make_key(section, name));
    if (it == values.end())
        return fallback;
    const char* text = it->second.c_str();
    char* end = nullptr;
    // Base 0 takes "0x10" as 16 and "010" as 8; trailing text is ignored, so "12abc" gives 12.
    long value = std::strtol(text, &end, 0);
    if (end == text)
        return fallback;
    // Out-of-range numbers saturate rather than wrap.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

float INIParser::get_float(const std::string& section, const std::string& name, float fallback) const
{
    auto it = values.find(make_key(section, name));
    if (it == values.end())
        return fallback;
    // Without an end pointer, text that is not a number gives 0.0, not the fallback: "fast" reads
    // as 0.0f.
    double value = std::strtod(it->second.c_str(), nullptr);
    // Narrowing a double beyond the float range is undefined; give infinity.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

bool INIParser::get_bool(const std::string& section, const std::string& name, bool fallback) const
{
    auto it = values.find(make_key(section, name));
    if (it == values.end())
        return fallback;
    const std::string& text = it->second;
    // Matching is exact and case-sensitive: "True" or "on" give the fallback.
    if (text == "true" || text == "yes" || text == "1")
        return true;
    if (text == "false" || text == "no" || text == "0")
        return false;
    return fallback;
}

// Several names appear twice; the order of the table decides which code a name keeps.
const KeyName key_names[] = {
    // Keyboard keys.
    {"SPACE", 32},
    {"APOSTROPHE", 39},
    {"COMMA", 44},
    {"MINUS", 45},
    {"PERIOD", 46},
    {"SLASH", 47},
    {"0", 48},
    {"1", 49},
    {"2", 50},
    {"3", 51},
    {"4", 52},
    {"5", 53},
    {"6", 54},
    {"7", 55},
    {"8", 56},
    {"9", 57},
    {"SEMICOLON", 59},
    {"EQUAL", 61},
    {"A", 65},
    {"B", 66},
    {"C", 67},
    {"D", 68},
    {"E", 69},
    {"F", 70},
    {"G", 71},
    {"H", 72},
    {"I", 73},
    {"J", 74},
    {"K", 75},
    {"L", 76},
    {"M", 77},
    {"N", 78},
    {"O", 79},
    {"P", 80},
    {"Q", 81},
    {"R", 82},
    {"S", 83},
    {"T", 84},
    {"U", 85},
    {"V", 86},
    {"W", 87},
    {"X", 88},
    {"Y", 89},
    {"Z", 90},
    {"LEFT_BRACKET", 91},
    {"BACKSLASH", 92},
    {"RIGHT_BRACKET", 93},
    {"GRAVE_ACCENT", 96},
    {"WORLD_1", 161},
    {"WORLD_2", 162},
    {"ESCAPE", 256},
    {"ENTER", 257},
    {"TAB", 258},
    {"BACKSPACE", 259},
    {"INSERT", 260},
    {"DELETE", 261},
    {"RIGHT", 262},
    {"LEFT", 263},
    {"DOWN", 264},
    {"UP", 265},
    {"PAGE_UP", 266},
    {"PAGE_DOWN", 267},
    {"HOME", 268},
    {"END", 269},
    {"CAPS_LOCK", 280},
    {"SCROLL_LOCK", 281},
    {"NUM_LOCK", 282},
    {"PRINT_SCREEN", 283},
    {"PAUSE", 284},
    {"F1", 290},
    {"F2", 291},
    {"F3", 292},
    {"F4", 293},
    {"F5", 294},
    {"F6", 295},
    {"F7", 296},
    {"F8", 297},
    {"F9", 298},
    {"F10", 299},
    {"F11", 300},
    {"F12", 301},
    {"F13", 302},
    {"F14", 303},
    {"F15", 304},
    {"F16", 305},
    {"F17", 306},
    {"F18", 307},
    {"F19", 308},
    {"F20", 309},
    {"F21", 310},
    {"F22", 311},
    {"F23", 312},
    {"F24", 313},
    {"F25", 314},
    {"KP_0", 320},
    {"KP_1", 321},
    {"KP_2", 322},
    {"KP_3", 323},
    {"KP_4", 324},
    {"KP_5", 325},
    {"KP_6", 326},
    {"KP_7", 327},
    {"KP_8", 328},
    {"KP_9", 329},
    {"KP_DECIMAL", 330},
    {"KP_DIVIDE", 331},
    {"KP_MULTIPLY", 332},
    {"KP_SUBTRACT", 333},
    {"KP_ADD", 334},
    {"KP_ENTER", 335},
    {"KP_EQUAL", 336},
    {"LEFT_SHIFT", 340},
    {"LEFT_CONTROL", 341},
    {"LEFT_ALT", 342},
    {"LEFT_SUPER", 343},
    {"RIGHT_SHIFT", 344},
    {"RIGHT_CONTROL", 345},
    {"RIGHT_ALT", 346},
    {"RIGHT_SUPER", 347},
    {"MENU", 348},
    // Mouse buttons.
    {"1", 0},
    {"2", 1},
    {"3", 2},
    {"4", 3},
    {"5", 4},
    {"6", 5},
    {"7", 6},
    {"8", 7},
    {"LEFT", 0},
    {"RIGHT", 1},
    {"MIDDLE", 2},
};
const std::size_t key_name_count = sizeof(key_names) / sizeof(key_names[0]);

void initialize_keymap()
{
    // Later names replace earlier ones: the mouse-button names win.
    for (std::size_t i = 0; i < key_name_count; ++i)
        keymap[key_names[i].name] = key_names[i].code;
}

// Case-insensitive: "left" becomes "LEFT", which maps to 0 because the mouse entry replaced the
// earlier one; an unknown name gives the fallback.
int convert_key(const std::string& name, int fallback)
{
    auto it = keymap.find(to_upper(name));
    if (it == keymap.end())
        return fallback;
    return it->second;
}

const char* const default_player_name = "Blockhead";

// Each row names a key under [client], the member it sets through a pointer-to-member, and the
// code used when the key is missing or its name unknown.
const ConfigSetting<int> key_settings[] = {
    {"up", &ConfigFile::up, 87},
    {"down", &ConfigFile::down, 83},
    {"left", &ConfigFile::left, 65},
    {"right", &ConfigFile::right, 68},
    {"chat", &ConfigFile::chat, 84},
    {"team_chat", &ConfigFile::team_chat, 89},
    {"shoot", &ConfigFile::shoot, 0},
    {"orient", &ConfigFile::orient, 1},
    {"jump", &ConfigFile::jump, 32},
    {"show_map", &ConfigFile::show_map, 77},
    {"pick_color", &ConfigFile::pick_color, 67},
    {"change_team", &ConfigFile::change_team, 44},
    {"switch_camera", &ConfigFile::switch_camera, 69},
    {"quick_chat", &ConfigFile::quick_chat, 86},
};
const std::size_t key_setting_count = sizeof(key_settings) / sizeof(key_settings[0]);

const ConfigSetting<float> float_settings[] = {
    {"mouse_sensitivity", &ConfigFile::mouse_sensitivity, 1.0f},
    {"locked_sensitivity", &ConfigFile::locked_sensitivity, 0.25f},
    {"rotation_sensitivity", &ConfigFile::rotation_sensitivity, 0.5f},
};
const std::size_t float_setting_count = sizeof(float_settings) / sizeof(float_settings[0]);

const ConfigSetting<int> int_settings[] = {
    {"graphics", &ConfigFile::graphics, 1},
    {"samples", &ConfigFile::samples, 4},
};
const std::size_t int_setting_count = sizeof(int_settings) / sizeof(int_settings[0]);

const ConfigSetting<bool> bool_settings[] = {
    {"music", &ConfigFile::music, true},
    {"vsync", &ConfigFile::vsync, true},
    {"particles", &ConfigFile::particles, true},
    {"smoke", &ConfigFile::smoke, true},
};
const std::size_t bool_setting_count = sizeof(bool_settings) / sizeof(bool_settings[0]);

ConfigFile::ConfigFile(const std::string& filename) : name(default_player_name), bindings(10)
{
    // The keymap is built only on the first construction; later ConfigFiles reuse it.
    static bool keymap_initialized = false;
    if (!keymap_initialized) {
        initialize_keymap();
        keymap_initialized = true;
    }

    INIParser parser;
    // A nonzero result covers both an unopenable file and a bad line; entries parsed before and
    // after a bad line are still used below.
    if (ini_parse_file(filename, INIParser::_set_item, &parser) != 0)
        std::cerr << "Could not load file " << filename << std::endl;

    // Every field is set here from the file or the table's default.
    const std::string section = "client";
    name = parser.get(section, "name", default_player_name);
    for (std::size_t i = 0; i < key_setting_count; ++i) {
        const ConfigSetting<int>& s = key_settings[i];
        this->*s.field = convert_key(parser.get(section, s.key, ""), s.fallback);
    }
    for (std::size_t i = 0; i < float_setting_count; ++i) {
        const ConfigSetting<float>& s = float_settings[i];
        this->*s.field = parser.get_float(section, s.key, s.fallback);
    }
    for (std::size_t i = 0; i < int_setting_count; ++i) {
        const ConfigSetting<int>& s = int_settings[i];
        this->*s.field = parser.get_int(section, s.key, s.fallback);
    }
    for (std::size_t i = 0; i < bool_setting_count; ++i) {
        const ConfigSetting<bool>& s = bool_settings[i];
        this->*s.field = parser.get_bool(section, s.key, s.fallback);
    }

    // Entries visited in sorted order, so that of two names for one code the
    // later name in that order wins every time.
    const std::string prefix = "bindings.";
    std::vector<std::string> keys;
    for (const auto& entry : parser.values) {
        // Keys are already lower-case from make_key, so this prefix matches a [Bindings] section
        // too.
        if (entry.first.compare(0, prefix.size(), prefix) == 0)
            keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        // Names that no key knows give -1 and are dropped. In sorted order "bindings.left" follows
        // "bindings.1", so for code 0 the value bound to "left" is kept.
        int code = convert_key(key.substr(prefix.size()), -1);
        if (code != -1)
            bindings[code] = parser.values[key];
    }
}

const std::string& ConfigFile::get_binding(int code) const
{
    // A code with no binding yields a reference to the shared empty string.
    auto it = bindings.find(code);
    if (it == bindings.end())
        return empty_string;
    return it->second;
}
