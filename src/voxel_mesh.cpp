// Voxel meshes: the drawable form of a voxel model (client only).
#include "voxel_mesh.h"
