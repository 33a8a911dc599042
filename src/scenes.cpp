// The registry of the client's four scenes.
#include "scenes.h"
