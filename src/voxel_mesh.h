// Voxel meshes: the drawable form of a voxel model (client only).
#pragma once
