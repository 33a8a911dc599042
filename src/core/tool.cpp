// The five tools a character carries, with their ammunition and delays.
#include "tool.h"

#ifdef BF_CLIENT
#include "assets.h"
#endif

Tool::Tool(ToolType type, int max, int refill, float delay)
    : type(type), max(max), refill(refill), ammo(0), delay(delay)
{ }

Tool::Tool(ToolType type, float delay) : type(type), max(-1), refill(-1), ammo(0), delay(delay)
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
    ammo = filled < max ? filled : max;
}

bool Tool::use()
{
    if (max == -1)
        return true;
#ifdef BF_CLIENT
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
{
#ifdef BF_CLIENT
    model = pickaxe_model;
#endif
}

std::string PickaxeTool::get_name() const
{
    return "Pickaxe";
}

BlockTool::BlockTool() : Tool(BLOCK_TOOL, 30, 30, 0.2f)
{
#ifdef BF_CLIENT
    model = block_model;
#endif
}

std::string BlockTool::get_name() const
{
    return "Blocks";
}

HandgunTool::HandgunTool() : Tool(HANDGUN_TOOL, 120, 120, 0.1f)
{
#ifdef BF_CLIENT
    model = gun_model;
#endif
}

std::string HandgunTool::get_name() const
{
    return "Handgun";
}

LazerTool::LazerTool() : Tool(LAZER_TOOL, 10, 10, 0.8f)
{
#ifdef BF_CLIENT
    model = lazergun_model;
#endif
}

std::string LazerTool::get_name() const
{
    return "Lazer";
}

RPGTool::RPGTool() : Tool(RPG_TOOL, 10, 0, 2.0f)
{
#ifdef BF_CLIENT
    model = rpg_model;
#endif
}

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
        return nullptr;
    }
}
