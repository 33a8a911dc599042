// Drawing helpers: lighting, cubes, rounded rectangles and the pointer.
#include "draw.h"
