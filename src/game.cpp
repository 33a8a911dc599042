// The game scene: the client side of a match.
#include "game.h"
