// The main menu scene.
#pragma once

#include "scene.h"

// The first screen without a server address, and where every other scene
// returns to.
class MainMenu : public Scene
{
public:
    explicit MainMenu(GameManager* manager);

    void update(float dt) override;
    void draw() override;
};
