// Characters: walking, jumping, tools and carrying (namespace World).
#pragma once
#include "world.h"
