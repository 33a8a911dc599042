// Images: PNG textures with a hot spot, loaded through the image cache.
#include "image.h"
