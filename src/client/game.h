// The game scene: the client side of a match.
#pragma once

#include "scene.h"

// The scene in which the player plays on a server.
class GameScene : public Scene
{
public:
    explicit GameScene(GameManager* manager);

    void update(float dt) override;
    void draw() override;
    // A game is left through the disconnect prompt, never by Escape or the
    // window's close button.
    bool on_quit() override;
};
