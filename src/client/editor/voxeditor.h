// The voxel model editor scene.
#pragma once

#include "commoneditor.h"

// Edits .vox models.
class VoxelEditor : public CommonEditor
{
public:
    explicit VoxelEditor(GameManager* manager);

    void draw() override;
};
