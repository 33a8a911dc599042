// The scene interface that GameManager drives.
#include "scene.h"
