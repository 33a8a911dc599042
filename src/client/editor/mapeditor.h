// The map editor scene.
#pragma once

#include "commoneditor.h"

// Edits the JSON maps.
class MapEditor : public CommonEditor
{
public:
    explicit MapEditor(GameManager* manager);

    void draw() override;
};
