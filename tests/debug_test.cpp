// Debug values: data/debug.json read afresh on every call, with zero fallbacks.
#include <string>

#include <gtest/gtest.h>

#include "debug.h"
#include "model_fs.h"

namespace {

// Adds nothing to ModelFsTest; every test here writes data/debug.json through the base fixture's
// write_file.
class DebugTest : public ModelFsTest
{
};

TEST_F(DebugTest, ValuesFollowTheFileOnEveryCall)
{
    // The Debugger exists before the file is written, so the value can only come from a read made
    // during the call.
    Debugger debug;
    // "fov" appears twice, and the expected 75 means the first occurrence wins.
    write_file("data/debug.json", "{\"fov\": 75, \"fov\": 1}");
    EXPECT_EQ(debug.get_float("fov"), 75.0f);
    // Only the file changes here, with the same Debugger, so 80.5 proves nothing was kept from the
    // first call.
    write_file("data/debug.json", "{\"fov\": 80.5}");
    EXPECT_EQ(debug.get_float("fov"), 80.5f);
}

TEST_F(DebugTest, ColoursAndVectorsConvertEachElement)
{
    write_file("data/debug.json",
        "{\"a\": [255, 128, 0], \"b\": [300, -1, 1.5], \"c\": [1, 2.5, -3], \"d\": [1, 2],"
        " \"e\": 5, \"f\": [\"x\", null, 7, 8], \"g\": [4294967296, 2, 3], \"big\": 1e30}");
    Debugger debug;
    // The expected colours show the conversion rules. Integers wrap modulo 256 (300 gives 44, -1
    // gives 255). A non-integer (1.5), a string, null, 2^32 or a plain number gives 0. Short
    // arrays pad with 0, and elements past the third are ignored.
    struct ColorCase
    {
        const char* name;
        RGBColor color;
    } colors[] = {
        {"a", RGBColor(255, 128, 0)},
        {"b", RGBColor(44, 255, 0)},
        {"d", RGBColor(1, 2, 0)},
        {"e", RGBColor(0, 0, 0)},
        {"f", RGBColor(0, 0, 7)},
        {"g", RGBColor(0, 2, 3)},
        {"missing", RGBColor(0, 0, 0)},
    };
    for (const ColorCase& c : colors)
        EXPECT_EQ(debug.get_color(c.name), c.color) << c.name;
    // Unlike colours, vectors keep fractions (2.5). They pad and reject elements the same way as
    // colours.
    struct VecCase
    {
        const char* name;
        glm::vec3 v;
    } vectors[] = {
        {"c", {1.0f, 2.5f, -3.0f}},
        {"d", {1.0f, 2.0f, 0.0f}},
        {"f", {0.0f, 0.0f, 7.0f}},
        {"e", {0.0f, 0.0f, 0.0f}},
    };
    for (const VecCase& c : vectors)
        EXPECT_EQ(debug.get_vec3(c.name), c.v) << c.name;
    // 1e30 still fits a float, so it comes back unchanged rather than being clamped.
    EXPECT_EQ(debug.get_float("big"), 1e30f);
    // An array asked for as a float gives 0, not its first element.
    EXPECT_EQ(debug.get_float("a"), 0.0f);
}

TEST_F(DebugTest, MissingOrBrokenFilesGiveZeros)
{
    Debugger debug;
    // With no file at all, the call must still return 0 and print one line; rfind at position 0
    // checks that the output starts with the given prefix.
    testing::internal::CaptureStdout();
    EXPECT_EQ(debug.get_float("fov"), 0.0f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Filesystem error (data/debug.json): ", 0), 0u) << out;

    // Covers a non-object top level, truncated JSON and a string where a number is expected; each
    // must give zeros for both float and vector reads.
    const char* broken[] = {"not json", "[75]", "{\"fov\": ", "{\"fov\": \"75\"}"};
    for (const char* text : broken) {
        write_file("data/debug.json", text);
        EXPECT_EQ(debug.get_float("fov"), 0.0f) << text;
        EXPECT_EQ(debug.get_vec3("fov"), glm::vec3(0.0f)) << text;
    }
    // 100000 nested arrays: deep nesting must still end in a zero colour rather than a failure
    // inside the parser.
    write_file("data/debug.json", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_EQ(debug.get_color("fov"), RGBColor(0, 0, 0));
}

} // namespace
