// The standard palette of new voxel models.
#pragma once

#include "color.h"

// Sixteen rows of sixteen: a grey ramp from black to white, then fifteen
// colour families from dark to light. A new model in the voxel editor takes
// entries 0 to 254; the data generator builds its palette model from all 256.
extern const RGBColor STANDARD_PALETTE[256];
