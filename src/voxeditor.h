// The voxel model editor scene.
#pragma once
