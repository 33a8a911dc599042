// Voxel models: the .vox file format, editing operations and the process-wide model cache.
#include "voxel.h"
