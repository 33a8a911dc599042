// World objects: blocks, props, bullets, rockets and train nodes.
#include "world.h"
