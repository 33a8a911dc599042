// GLSL shaders loaded from data/shaders.
#include "shader.h"
