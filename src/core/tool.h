// The five tools a character carries, with their ammunition and delays.
#pragma once

#include <string>

class VoxelModel;

// Tool type numbers: shared by SetAmmo, ServerSetTool, ClientSetTool and the
// index of a character's tools.
typedef int ToolType;
enum : int {
    PICKAXE_TOOL = 0,
    BLOCK_TOOL = 1,
    HANDGUN_TOOL = 2,
    LAZER_TOOL = 3,
    RPG_TOOL = 4,
    TOOL_COUNT = 5
};

// A tool in a character's hands; the character owns it and deletes it
// through this base.
class Tool
{
public:
    ToolType type;
    int max;     // capacity; -1 means unlimited
    int refill;  // added by reset
    int ammo;    // left; unused by unlimited tools
    float delay; // seconds between two uses
#ifdef BF_CLIENT
    VoxelModel* model = nullptr; // drawn in the hand and on the HUD; null when its file is missing
#endif

    // A limited tool, created empty.
    Tool(ToolType type, int max, int refill, float delay);
    // An unlimited tool.
    Tool(ToolType type, float delay);
    virtual ~Tool() = default;

    virtual std::string get_name() const;

    // Adds the refill, up to the capacity.
    void reset();
    // Whether the tool may be used now; the server counts a shot down, the
    // client only predicts and waits for the server's SetAmmo.
    bool use();
    // Sets the ammunition, capped at the capacity (no lower bound).
    void set(int n);
};

class PickaxeTool : public Tool
{
public:
    PickaxeTool();
    std::string get_name() const override;
};

class BlockTool : public Tool
{
public:
    BlockTool();
    std::string get_name() const override;
};

class HandgunTool : public Tool
{
public:
    HandgunTool();
    std::string get_name() const override;
};

class LazerTool : public Tool
{
public:
    LazerTool();
    std::string get_name() const override;
};

class RPGTool : public Tool
{
public:
    RPGTool();
    std::string get_name() const override;
};

// A new tool of type t, owned by the caller; null for anything but 0 to 4.
Tool* create_tool(ToolType t);

#ifdef BF_CLIENT
// The model each tool is drawn with (the asset catalogue's); null for an
// unknown type or a missing file. Defined with the drawing code (tool_draw.cpp).
VoxelModel* get_tool_model(ToolType type);
#endif
