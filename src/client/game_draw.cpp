// The game scene's drawing: the world, labels, crosshair, heads-up display and flashes.
#include "game.h"

#include <GL/glew.h>

#include <glm/gtc/type_ptr.hpp>

void GameScene::draw()
{
    if (world == nullptr) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        return;
    }
    glClearColor(0.49f, 0.62f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    draw_world();
}

void GameScene::draw_world()
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(projection_matrix));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(view_matrix));
    world->draw(view_projection);
}

void GameScene::draw_labels()
{ }

bool GameScene::project(const glm::vec3& point, float& x, float& y)
{
    glm::vec4 clip = view_projection * glm::vec4(point, 1.0f);
    if (clip.w < 0.0f)
        return false;
    x = (clip.x / clip.w * 0.5f + 0.5f) * viewport[2] + viewport[0];
    y = (clip.y / clip.w * 0.5f + 0.5f) * viewport[3] + viewport[1];
    return true;
}
