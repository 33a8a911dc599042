// Tools (ammunition rules of each build) and colours (construction, arithmetic, HSV).
#include "color.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Tool, CreateToolGivesTheTableValues)
{
    struct Row
    {
        ToolType type;
        const char* name;
        int max;
        int refill;
        float delay;
    };
    // A max and refill of -1 mark the pickaxe, and every tool starts with 0 ammo however much it
    // can hold.
    const Row rows[] = {
        {PICKAXE_TOOL, "Pickaxe", -1, -1, 0.3f},
        {BLOCK_TOOL, "Blocks", 30, 30, 0.2f},
        {HANDGUN_TOOL, "Handgun", 120, 120, 0.1f},
        {LAZER_TOOL, "Lazer", 10, 10, 0.8f},
        {RPG_TOOL, "RPG", 10, 0, 2.0f},
    };
    for (const Row& row : rows) {
        std::unique_ptr<Tool> tool(create_tool(row.type));
        ASSERT_TRUE(tool) << row.name;
        EXPECT_EQ(tool->type, row.type);
        EXPECT_EQ(tool->get_name(), row.name);
        EXPECT_EQ(tool->max, row.max);
        EXPECT_EQ(tool->refill, row.refill);
        EXPECT_EQ(tool->ammo, 0);
        EXPECT_FLOAT_EQ(tool->delay, row.delay);
    }
    // Types outside the table yield no tool at all.
    for (ToolType bad : {-1, 5, 255})
        EXPECT_EQ(create_tool(bad), nullptr) << bad;
    // The name does not follow the type field: a plain Tool built directly with a handgun type
    // still reports "Undefined".
    EXPECT_EQ(Tool(HANDGUN_TOOL, 0.5f).get_name(), "Undefined");
}

TEST(Tool, ResetAndSetStayWithinCapacity)
{
    struct Row
    {
        ToolType type;
        int before;
        int after_reset;
    };
    // Each row starts below its refill, so reset lifts ammo to the refill (100 to 120, 4 to 10);
    // the RPG's refill is 0 and its 3 rockets stay.
    const Row rows[] = {
        {RPG_TOOL, 3, 3}, // refill 0: only crates give rockets
        {HANDGUN_TOOL, 100, 120},
        {BLOCK_TOOL, 0, 30},
        {LAZER_TOOL, 4, 10},
    };
    for (const Row& row : rows) {
        std::unique_ptr<Tool> tool(create_tool(row.type));
        tool->set(row.before);
        tool->reset();
        EXPECT_EQ(tool->ammo, row.after_reset) << tool->get_name();
    }
    std::unique_ptr<Tool> blocks(create_tool(BLOCK_TOOL));
    // set clamps only from above, so 200 becomes the block maximum of 30, while -5 is kept as
    // given; use then refuses and leaves the -5 unchanged.
    blocks->set(200);
    EXPECT_EQ(blocks->ammo, 30);
    blocks->set(-5);
    EXPECT_EQ(blocks->ammo, -5);
    EXPECT_FALSE(blocks->use());
    EXPECT_EQ(blocks->ammo, -5);

    std::unique_ptr<Tool> pickaxe(create_tool(PICKAXE_TOOL));
    // Pickaxe reset gives 0 ammo, yet use keeps succeeding, since the pickaxe needs no ammunition.
    pickaxe->set(7);
    pickaxe->reset();
    EXPECT_EQ(pickaxe->ammo, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pickaxe->use());
}

TEST(Tool, UseCountsDownOnlyOnTheServer)
{
    // Client builds leave the count to the server: use succeeds while ammo is above 0 and never
    // lowers it.
    std::unique_ptr<Tool> gun(create_tool(HANDGUN_TOOL));
    gun->set(1);
#ifdef BF_CLIENT
    // The client predicts and waits for the server's count.
    EXPECT_TRUE(gun->use());
    EXPECT_TRUE(gun->use());
    EXPECT_EQ(gun->ammo, 1);
    gun->set(0);
    EXPECT_FALSE(gun->use());
#else
    EXPECT_TRUE(gun->use());
    EXPECT_EQ(gun->ammo, 0);
    EXPECT_FALSE(gun->use());
    EXPECT_EQ(gun->ammo, 0);
#endif
}

TEST(Color, ConstructorsKeepLowBits)
{
    EXPECT_EQ(RGBColor(), RGBColor(0, 0, 0));
    // A packed value is read low byte first as red: 258 is 0x000102, so red 2, green 1, blue 0;
    // ints keep their low 8 bits (256 to 0, -1 to 255), and floats scale by 255 and truncate (0.5
    // gives 127).
    EXPECT_EQ(RGBColor(258u), RGBColor(2, 1, 0));
    EXPECT_EQ(RGBColor(0x00332211u), RGBColor(0x11, 0x22, 0x33));
    EXPECT_EQ(RGBColor(256, -1, 511), RGBColor(0, 255, 255));
    EXPECT_EQ(RGBColor(1.0f, 0.5f, 0.0f), RGBColor(255, 127, 0));
    // The size of 3 shows the colour holds just three bytes with no padding.
    EXPECT_EQ(sizeof(RGBColor), 3u);
}

TEST(Color, MultiplyAndMixClamp)
{
    struct Row
    {
        const char* name;
        RGBColor start;
        float factor;
        RGBColor expected;
    };
    // multiply clamps each channel to 0..255 after truncating: 3 x 0.5 = 1.5 gives 1, and 2 x 1e30
    // gives 255.
    const Row multiply_rows[] = {
        {"brighten clamps", RGBColor(200, 100, 0), 1.5f, RGBColor(255, 150, 0)},
        {"negative gives black", RGBColor(200, 100, 50), -1.0f, RGBColor(0, 0, 0)},
        {"half truncates", RGBColor(255, 3, 1), 0.5f, RGBColor(127, 1, 0)},
        {"huge factor", RGBColor(1, 0, 2), 1e30f, RGBColor(255, 0, 255)},
    };
    for (const Row& row : multiply_rows) {
        RGBColor color = row.start;
        color.multiply(row.factor);
        EXPECT_EQ(color, row.expected) << row.name;
    }
    RGBColor black(0, 0, 0);
    // Halfway from 0 to 255 is 127.5, truncated to 127; a factor of 2 overshoots and clamps to
    // white.
    black.mix(white_color, 0.5f);
    EXPECT_EQ(black, RGBColor(127, 127, 127));
    RGBColor keep = team1_color;
    keep.mix(team2_color, 0.0f);
    EXPECT_EQ(keep, team1_color);
    keep.mix(team2_color, 1.0f);
    EXPECT_EQ(keep, team2_color);
    RGBColor over(100, 100, 100);
    over.mix(white_color, 2.0f);
    EXPECT_EQ(over, white_color);
}

TEST(Color, TeamColors)
{
    EXPECT_EQ(get_team_color(1), RGBColor(72, 175, 69));
    EXPECT_EQ(get_team_color(2), RGBColor(72, 69, 175));
    // Only teams 1 and 2 have colours; every other number falls back to mid grey.
    for (int team : {0, 3, 255, -1})
        EXPECT_EQ(get_team_color(team), RGBColor(127, 127, 127)) << team;
    EXPECT_EQ(server_color, RGBColor(240, 100, 100));
    EXPECT_EQ(fire_color, RGBColor(255, 119, 0));
}

TEST(Color, HsvConversions)
{
    struct Row
    {
        float r, g, b, h, s, v;
    };
    // Magenta's hue computes as 60 x (g - b) / (max - min) = -60, which wraps to 300; the last row
    // gives 60 x 0.25 / 0.5 = 30, with s = 0.5 / 0.5 = 1 and v = 0.5.
    const Row rows[] = {
        {1, 0, 0, 0, 1, 1},
        {0, 1, 0, 120, 1, 1},
        {0, 0, 1, 240, 1, 1},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {1, 0, 1, 300, 1, 1}, // negative hue wraps
        {0.5f, 0.25f, 0, 30, 1, 0.5f},
    };
    for (const Row& row : rows) {
        float h, s, v;
        rgb_to_hsv(row.r, row.g, row.b, h, s, v);
        EXPECT_NEAR(h, row.h, 1e-4) << row.r << "," << row.g << "," << row.b;
        EXPECT_NEAR(s, row.s, 1e-6);
        EXPECT_NEAR(v, row.v, 1e-6);
        // Preset to -1 so that a conversion which writes nothing fails the comparison.
        float r = -1, g = -1, b = -1;
        hsv_to_rgb(row.h, row.s, row.v, r, g, b);
        EXPECT_NEAR(r, row.r, 1e-5);
        EXPECT_NEAR(g, row.g, 1e-5);
        EXPECT_NEAR(b, row.b, 1e-5);
    }
    // Outside [0, 360) the output is left alone.
    for (float h : {360.0f, -10.0f}) {
        // Preset values that a write would change, so the check proves hues of 360 and -10 leave
        // the outputs untouched.
        float r = 0.1f, g = 0.2f, b = 0.3f;
        hsv_to_rgb(h, 1.0f, 1.0f, r, g, b);
        EXPECT_EQ(r, 0.1f);
        EXPECT_EQ(g, 0.2f);
        EXPECT_EQ(b, 0.3f);
    }
}
