// The map editor scene.
#include "mapeditor.h"

#include <GL/glew.h>

MapEditor::MapEditor(GameManager* manager) : CommonEditor(manager)
{ }

void MapEditor::draw()
{
    glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
