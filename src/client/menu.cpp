// The main menu scene.
#include "menu.h"

#include <GL/glew.h>

MainMenu::MainMenu(GameManager* manager) : Scene(manager)
{ }

void MainMenu::update(float)
{ }

void MainMenu::draw()
{
    glClearColor(0.25f, 0.45f, 0.7f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
