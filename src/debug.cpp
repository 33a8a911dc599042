// Tweakable debug values read from data/debug.json.
#include "debug.h"
