// The models the tools are drawn with, from the asset catalogue.
#include "tool.h"

#include "assets.h"

VoxelModel* get_tool_model(ToolType type)
{
    switch (type) {
    case PICKAXE_TOOL:
        return pickaxe_model;
    case BLOCK_TOOL:
        return block_model;
    case HANDGUN_TOOL:
        return gun_model;
    case LAZER_TOOL:
        return lazergun_model;
    case RPG_TOOL:
        return rpg_model;
    default:
        return nullptr;
    }
}
