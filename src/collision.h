// Collision descriptors and ray/box tests against map items and voxel models.
#pragma once
