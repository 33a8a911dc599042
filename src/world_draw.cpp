// Client drawing of the world and its objects (client build only).
#include "world.h"
