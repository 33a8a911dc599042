// The voxel model editor scene.
#include "voxeditor.h"

#include <GL/glew.h>

VoxelEditor::VoxelEditor(GameManager* manager) : CommonEditor(manager)
{ }

void VoxelEditor::draw()
{
    glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
