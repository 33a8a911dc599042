// The game scene: the client side of a match.
#include "game.h"

#include <GL/glew.h>

GameScene::GameScene(GameManager* manager) : Scene(manager)
{ }

void GameScene::update(float)
{ }

void GameScene::draw()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool GameScene::on_quit()
{
    return false;
}
