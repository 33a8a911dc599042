// The voxel model editor scene.
#include "voxeditor.h"
