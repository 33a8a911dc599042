// Entities: intel, spawn points, crates, model entities and trains (namespace World).
#pragma once
#include "world.h"
