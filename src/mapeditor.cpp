// The map editor scene.
#include "mapeditor.h"
