// config.txt: the INI line parser, value lookups, key names and ConfigFile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "configfile.h"

namespace {

// Records every handler call as "section|name|value"; rejects the name "bad".
int record_entry(void* user, const std::string& section, const std::string& name, const std::string& value)
{
    // user must point at a std::vector<std::string>; the call is recorded before the refusal, so a
    // rejected entry still shows up in entries.
    static_cast<std::vector<std::string>*>(user)->push_back(section + "|" + name + "|" + value);
    return name == "bad" ? 0 : 1;
}

// error_line 0 means the stream parsed cleanly; otherwise it is the 1-based number of the first
// line that failed.
struct ParseCase
{
    const char* label;
    std::string input;
    std::vector<std::string> entries;
    int error_line;
};

TEST(IniParser, LinesTable)
{
    // Sections and names longer than 49 characters are cut; the handler first sees a long name in
    // full, but a continuation line reports the cut name. The 10000-character value checks that
    // lines have no limit.
    const std::string long_value(10000, 'v');
    const std::string long_section(60, 's');
    const std::string long_name(60, 'n');
    const ParseCase cases[] = {
        {"plain entry", "a=1", {"|a|1"}, 0},
        {"colon separator", "[s]\nk : v", {"s|k|v"}, 0},
        {"equals wins over an earlier colon", "[s]\na:b=c", {"s|a:b|c"}, 0},
        {"comment after white space", "k = v ; c", {"|k|v"}, 0},
        {"semicolon inside a value", "k = v;c", {"|k|v;c"}, 0},
        {"semicolon first in a value", "k = ;c", {"|k|;c"}, 0},
        {"empty value", "k =", {"|k|"}, 0},
        {"comments and blank lines", "; c\n# c\n\n   \n\t\n", {}, 0},
        {"indented comment after an entry", "k=v\n  ; c", {"|k|v"}, 0},
        {"text after a section's bracket", "[s]x\nk=v", {"s|k|v"}, 0},
        {"missing separator", "noequals\nk=v", {"|k|v"}, 1},
        {"first error line is kept", "k=v\nx\n[bad", {"|k|v"}, 2},
        {"unclosed section keeps the old one", "[s]\n[t\nk=v", {"s|k|v"}, 2},
        {"comment before the bracket", "[s ;x]\nk=v", {"|k|v"}, 1},
        {"lone bracket", "[", {}, 1},
        {"continuation replaces the value", "k=v\n  more text", {"|k|v", "|k|more text"}, 0},
        {"indented first entry", "  k=v", {"|k|v"}, 0},
        {"a section ends continuation", "[s]\n  k2", {}, 2},
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk=v", {"s|k|v"}, 0},
        {"windows line ends", "[s]\r\nk = v\r\n", {"s|k|v"}, 0},
        {"trailing white space", "k = v \t ", {"|k|v"}, 0},
        {"name keeps its case", "[Sec]\nName = Val", {"Sec|Name|Val"}, 0},
        {"long section cut to 49", "[" + long_section + "]\nk=v", {std::string(49, 's') + "|k|v"}, 0},
        {"long name cut to 49 for continuation", long_name + "=v\n  w",
            {"|" + long_name + "|v", "|" + std::string(49, 'n') + "|w"}, 0},
        {"no line length limit", "k=" + long_value, {"|k|" + long_value}, 0},
        {"handler refusal is an error", "a=1\nbad=2\nc=3", {"|a|1", "|bad|2", "|c|3"}, 2},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::istringstream stream(c.input);
        std::vector<std::string> entries;
        EXPECT_EQ(ini_parse_stream(stream, record_entry, &entries), c.error_line);
        EXPECT_EQ(entries, c.entries);
    }
}

TEST(IniParser, FailedStreamAndMissingFile)
{
    std::istringstream stream("k=v");
    // An already failed stream yields 0 and no entries, unlike a file that cannot be opened, which
    // gives -1.
    stream.setstate(std::ios::failbit);
    std::vector<std::string> entries;
    EXPECT_EQ(ini_parse_stream(stream, record_entry, &entries), 0);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(ini_parse_file("no/such/config.txt", record_entry, &entries), -1);
}

TEST(IniParser, Lookups)
{
    INIParser parser;
    std::istringstream stream("[Client]\nHex = 0x1F\nOct = 010\nNeg = -3\nWord = abc\nNum = 12abc\n"
                              "Huge = 99999999999\nF = 2.5\nFBad = abc\nFHuge = 1e300\n"
                              "T1 = true\nT2 = yes\nT3 = 1\nF1 = false\nF2 = no\nF3 = 0\nB = True\nB2 = on\n"
                              "Text = Mixed Case\n[client]\ntext = later wins\n");
    // _set_item fills the parser passed as the user pointer.
    ASSERT_EQ(ini_parse_stream(stream, INIParser::_set_item, &parser), 0);
    // Section and name match without regard to case, and the later "[client] text" replaces
    // "[Client] Text".
    EXPECT_EQ(parser.get("CLIENT", "TEXT", "-"), "later wins");
    EXPECT_EQ(parser.get("client", "absent", "-"), "-");

    const struct
    {
        const char* name;
        int expected;
    } ints[] = {
        {"hex", 31}, {"oct", 8}, {"neg", -3}, {"word", 7}, {"num", 12}, {"huge", 2147483647}, {"absent", 7}};
    // Traced: 0x1F reads as hex 31 and 010 as octal 8; "12abc" keeps its leading 12; 99999999999
    // is held at 2147483647; text with no number and an absent entry give the fallback 7.
    for (const auto& c : ints)
        EXPECT_EQ(parser.get_int("client", c.name, 7), c.expected) << c.name;

    EXPECT_FLOAT_EQ(parser.get_float("client", "f", 9.0f), 2.5f);
    // Unlike get_int, a value without a number reads as 0 rather than the fallback, and 1e300, too
    // big for a float, comes back infinite.
    EXPECT_FLOAT_EQ(parser.get_float("client", "fbad", 9.0f), 0.0f);
    EXPECT_FLOAT_EQ(parser.get_float("client", "absent", 9.0f), 9.0f);
    EXPECT_TRUE(std::isinf(parser.get_float("client", "fhuge", 9.0f)));

    const struct
    {
        const char* name;
        bool fallback;
        bool expected;
    } bools[] = {{"t1", false, true}, {"t2", false, true}, {"t3", false, true}, {"f1", true, false},
        {"f2", true, false}, {"f3", true, false}, {"b", false, false}, {"b", true, true},
        {"b2", false, false}, {"absent", true, true}};
    // true, yes and 1 read true, and false, no and 0 read false; "True" and "on" are not
    // recognised, so they return whatever fallback is given.
    for (const auto& c : bools)
        EXPECT_EQ(parser.get_bool("client", c.name, c.fallback), c.expected) << c.name;
}

TEST(KeyNames, TableAndConversion)
{
    // Called before the table or convert_key is used.
    initialize_keymap();
    std::set<std::string> names;
    for (std::size_t i = 0; i < key_name_count; ++i)
        names.insert(key_names[i].name);
    // 120 keyboard names plus the eleven mouse names, eight of which reuse one.
    EXPECT_EQ(key_name_count, 131u);
    EXPECT_EQ(names.size(), 121u);

    const struct
    {
        const char* name;
        int code;
    } cases[] = {
        {"w", 87},
        {"W", 87},
        {"space", 32},
        {"0", 48},
        {"9", 57},
        {"1", 0},
        {"8", 7},
        {"LEFT", 0},
        {"right", 1},
        {"Middle", 2},
        {"UP", 265},
        {"down", 264},
        {"escape", 256},
        {"F1", 290},
        {"f25", 314},
        {"KP_0", 320},
        {"kp_equal", 336},
        {"WORLD_2", 162},
        {"MENU", 348},
        {"comma", 44},
        {"", -5},
        {"F26", -5},
        {"nosuchkey", -5},
        {"LEFT ", -5},
    };
    // Traced: names match in any case but not with extra white space; "1" and "8" give mouse codes
    // 0 and 7 while "0" and "9" stay keyboard keys 48 and 57; LEFT, right and Middle give 0, 1 and
    // 2; F25 is accepted, while F26, an empty name and an unknown one all return the fallback -5.
    for (const auto& c : cases)
        EXPECT_EQ(convert_key(c.name, -5), c.code) << "'" << c.name << "'";
}

// Writes a config file and reads it; stderr is captured in message.
class ConfigFileTest : public ::testing::Test
{
protected:
    // One file per process: ctest runs the cases side by side.
    std::string path = ::testing::TempDir() + "bf_config_" + std::to_string(getpid()) + ".txt";
    // Holds what the ConfigFile constructor wrote to stderr, empty when it wrote nothing.
    std::string message;

    void TearDown() override { std::remove(path.c_str()); }

    ConfigFile read(const std::string& content)
    {
        // The temporary stream is destroyed, and so closed, at the end of this statement, so the
        // whole content is on disk before read_path opens it; binary mode keeps "\r\n" for the
        // parser to see.
        std::ofstream(path, std::ios::binary) << content;
        return read_path(path);
    }

    ConfigFile read_path(const std::string& file)
    {
        ::testing::internal::CaptureStderr();
        // Only the constructor's output is captured, so message reflects loading alone.
        ConfigFile config(file);
        message = ::testing::internal::GetCapturedStderr();
        return config;
    }
};

// Walks each setting table through its pointer to member and compares the field with that row's
// fallback, so a new table row is covered without changing this check.
void expect_defaults(const ConfigFile& config)
{
    EXPECT_EQ(config.name, default_player_name);
    for (std::size_t i = 0; i < key_setting_count; ++i)
        EXPECT_EQ(config.*key_settings[i].field, key_settings[i].fallback) << key_settings[i].key;
    for (std::size_t i = 0; i < float_setting_count; ++i)
        EXPECT_EQ(config.*float_settings[i].field, float_settings[i].fallback) << float_settings[i].key;
    for (std::size_t i = 0; i < int_setting_count; ++i)
        EXPECT_EQ(config.*int_settings[i].field, int_settings[i].fallback) << int_settings[i].key;
    for (std::size_t i = 0; i < bool_setting_count; ++i)
        EXPECT_EQ(config.*bool_settings[i].field, bool_settings[i].fallback) << bool_settings[i].key;
    EXPECT_TRUE(config.bindings.empty());
}

TEST_F(ConfigFileTest, MissingFileKeepsEveryDefault)
{
    ConfigFile config = read_path("no/such/config.txt");
    EXPECT_EQ(message, "Could not load file no/such/config.txt\n");
    expect_defaults(config);
    // The documented defaults, independent of the table the code reads.
    EXPECT_EQ(config.up, 87);
    // 87, 0 and 44 are the codes the key name test gives for "w", LEFT and "comma".
    EXPECT_EQ(config.shoot, 0);
    EXPECT_EQ(config.change_team, 44);
    EXPECT_EQ(config.name, "Blockhead");
    EXPECT_EQ(config.graphics, 1);
    EXPECT_EQ(config.samples, 4);
    EXPECT_FLOAT_EQ(config.locked_sensitivity, 0.25f);
}

TEST_F(ConfigFileTest, ShippedFileHoldsEveryDefault)
{
    // Found relative to the test sources; a clean read leaves message empty.
    ConfigFile config = read_path(std::string(BF_TEST_SOURCE_DIR) + "/../game/config.txt");
    EXPECT_EQ(message, "");
    expect_defaults(config);
    // Every setting is written out, not left to the defaults.
    std::ifstream file(std::string(BF_TEST_SOURCE_DIR) + "/../game/config.txt");
    INIParser parser;
    ASSERT_EQ(ini_parse_stream(file, INIParser::_set_item, &parser), 0);
    // One entry for the player name plus one per table row; matching parser.values.size() against
    // it shows the file writes each setting out rather than leaving some to the defaults.
    std::size_t settings
        = 1 + key_setting_count + float_setting_count + int_setting_count + bool_setting_count;
    EXPECT_EQ(parser.values.size(), settings);
}

struct ConfigCase
{
    const char* label;
    std::string content;
    bool reports_error;
    // Receives the loaded config and holds the case's own expectations.
    std::function<void(const ConfigFile&)> check;
};

TEST_F(ConfigFileTest, SettingsTable)
{
    // Traced: values keep their case, so "False" is not a recognised bool and music keeps a
    // fallback of true; "samples = abc" keeps 4 while "mouse_sensitivity = abc" becomes 0, as in
    // the lookup test; a malformed line or unclosed header reports an error, yet the other lines
    // still apply; entries under [server] or outside any section change nothing.
    const ConfigCase cases[] = {
        {"lower case", "[client]\nup = w", false, [](const ConfigFile& c) { EXPECT_EQ(c.up, 87); }},
        {"upper case section and entry", "[CLIENT]\nUP=X", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.up, 88); }},
        {"values keep their case", "[client]\nmusic = False\nname = MiXed", false,
            [](const ConfigFile& c) {
                EXPECT_TRUE(c.music);
                EXPECT_EQ(c.name, "MiXed");
            }},
        {"mouse and digit names", "[client]\nshoot = RIGHT\njump = 1\nchat = 0\nup = UP", false,
            [](const ConfigFile& c) {
                EXPECT_EQ(c.shoot, 1);
                EXPECT_EQ(c.jump, 0);
                EXPECT_EQ(c.chat, 48);
                EXPECT_EQ(c.up, 265);
            }},
        {"unknown key name keeps the default", "[client]\ndown = nosuchkey\nleft =", false,
            [](const ConfigFile& c) {
                EXPECT_EQ(c.down, 83);
                EXPECT_EQ(c.left, 65);
            }},
        {"inline comments", "[client]\nname = Player ;comment", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "Player"); }},
        {"semicolon without white space", "[client]\nname = Player;x", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "Player;x"); }},
        {"numbers",
            "[client]\ngraphics = 0x0\nsamples = abc\nmouse_sensitivity = abc\n"
            "rotation_sensitivity = 2.5\nvsync = no\nsmoke = 0",
            false,
            [](const ConfigFile& c) {
                EXPECT_EQ(c.graphics, 0);
                EXPECT_EQ(c.samples, 4);
                EXPECT_FLOAT_EQ(c.mouse_sensitivity, 0.0f);
                EXPECT_FLOAT_EQ(c.rotation_sensitivity, 2.5f);
                EXPECT_FALSE(c.vsync);
                EXPECT_FALSE(c.smoke);
                EXPECT_TRUE(c.particles);
            }},
        {"byte-order mark and windows line ends", "\xEF\xBB\xBF[client]\r\nname = Bob\r\n", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "Bob"); }},
        {"other sections are ignored", "[server]\nname = Nope\n[client]\n", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "Blockhead"); }},
        {"entries outside a section are ignored", "name = Nope", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "Blockhead"); }},
        {"unknown settings are ignored", "[client]\nfullscreen = 1\nname = A", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "A"); }},
        {"continuation line", "[client]\nname = A\n   Second Line", false,
            [](const ConfigFile& c) { EXPECT_EQ(c.name, "Second Line"); }},
        {"malformed line, the others count", "[client]\nname = A\njunk line\nup = X", true,
            [](const ConfigFile& c) {
                EXPECT_EQ(c.name, "A");
                EXPECT_EQ(c.up, 88);
            }},
        {"unclosed section header", "[client]\n[broken\nup = X", true,
            [](const ConfigFile& c) { EXPECT_EQ(c.up, 88); }},
        {"bindings", "[bindings]\nF1 = /kill\nnosuchkey = x\nMiddle = /team 1", false,
            [](const ConfigFile& c) {
                // F1 is 290 and Middle 2, as in the key name test; the unknown key name is
                // dropped, so two bindings remain, and an unbound code reads as an empty string.
                EXPECT_EQ(c.get_binding(290), "/kill");
                EXPECT_EQ(c.get_binding(2), "/team 1");
                EXPECT_EQ(c.get_binding(291), "");
                EXPECT_EQ(c.bindings.size(), 2u);
            }},
        {"two names for one code keep one text", "[bindings]\n1 = one\nleft = two", false,
            [](const ConfigFile& c) {
                // "1" and left both convert to code 0, so they share one binding and the test
                // accepts either text.
                EXPECT_TRUE(c.get_binding(0) == "one" || c.get_binding(0) == "two");
                EXPECT_EQ(c.bindings.size(), 1u);
            }},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.label);
        ConfigFile config = read(c.content);
        // A parse error prints the same message as a missing file, naming the path.
        EXPECT_EQ(message, c.reports_error ? "Could not load file " + path + "\n" : "");
        c.check(config);
    }
}

} // namespace
