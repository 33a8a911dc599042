// Characters: walking, jumping, tools and carrying (namespace World).
#include "world_character.h"
