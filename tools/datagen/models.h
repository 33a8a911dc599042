// The list of models the generator builds, shared by the model writer and the maps.
#pragma once

#include "voxmodel.h"

#include <string>
#include <vector>

namespace datagen {

struct NamedModel
{
    std::string name;
    VoxModel model;
};

extern const RGB TEAM1, TEAM2, NEUTRAL;

std::vector<NamedModel> build_models();
// Writes data/gfx/<name>.vox below the runtime directory.
bool write_model(const std::string& game, const std::string& name, const VoxModel& model);

} // namespace datagen
