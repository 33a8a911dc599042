// Entities: intel, spawn points, crates, model entities and trains (namespace World).
#include "world_entity.h"
