// The main menu scene.
#include "menu.h"
