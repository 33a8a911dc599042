// The five tools a character carries, with their ammunition and delays.
#include "tool.h"

Tool::Tool(ToolType type, int max, int refill, float delay)
    : type(type), max(max), refill(refill), ammo(0), delay(delay)
{
#ifdef BF_CLIENT
    model = get_tool_model(type);
#endif
}

// Delegates with -1 for both capacity and refill, the value that reset, use and set check first,
// so an unlimited tool's ammo stays at the 0 set here.
Tool::Tool(ToolType type, float delay) : Tool(type, -1, -1, delay)
{ }

std::string Tool::get_name() const
{
    return "Undefined";
}

void Tool::reset()
{
    if (max == -1)
        return;
    int filled = ammo + refill;
    // The sum is capped, not added freely: a handgun with 50 left and refill 120 gets min(170,
    // 120) = 120, and the RPG, with refill 0, keeps whatever it has.
    ammo = filled < max ? filled : max;
}

bool Tool::use()
{
    if (max == -1)
        return true;
#ifdef BF_CLIENT
    // This build never decrements ammo in use, so repeated calls keep answering true until the
    // count itself changes.
    return ammo > 0;
#else
    if (ammo <= 0)
        return false;
    ammo -= 1;
    return true;
#endif
}

void Tool::set(int n)
{
    if (max == -1)
        return;
    ammo = n < max ? n : max;
}

// The RPG's refill is 0: heals never give rockets, only crates do.

PickaxeTool::PickaxeTool() : Tool(PICKAXE_TOOL, 0.3f)
{ }

std::string PickaxeTool::get_name() const
{
    return "Pickaxe";
}

BlockTool::BlockTool() : Tool(BLOCK_TOOL, 30, 30, 0.2f)
{ }

std::string BlockTool::get_name() const
{
    return "Blocks";
}

HandgunTool::HandgunTool() : Tool(HANDGUN_TOOL, 120, 120, 0.1f)
{ }

std::string HandgunTool::get_name() const
{
    return "Handgun";
}

LazerTool::LazerTool() : Tool(LAZER_TOOL, 10, 10, 0.8f)
{ }

std::string LazerTool::get_name() const
{
    return "Lazer";
}

RPGTool::RPGTool() : Tool(RPG_TOOL, 10, 0, 2.0f)
{ }

std::string RPGTool::get_name() const
{
    return "RPG";
}

Tool* create_tool(ToolType t)
{
    switch (t) {
    case PICKAXE_TOOL:
        return new PickaxeTool();
    case BLOCK_TOOL:
        return new BlockTool();
    case HANDGUN_TOOL:
        return new HandgunTool();
    case LAZER_TOOL:
        return new LazerTool();
    case RPG_TOOL:
        return new RPGTool();
    default:
        // Any other number, TOOL_COUNT included, yields null, so callers must check the result.
        return nullptr;
    }
}
