// The editor camera shared by both content editors.
#pragma once

#include "scene.h"

// Base of the map and voxel editors. The editors work in window pixels in a
// 1024 x 768 window.
class CommonEditor : public Scene
{
public:
    explicit CommonEditor(GameManager* manager);

    void on_start() override;
    void on_end() override;
    void update(float dt) override;
};
