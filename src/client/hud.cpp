// The heads-up display of the game scene.
#include "hud.h"
