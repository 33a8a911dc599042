// GLSL shaders loaded from data/shaders.
#pragma once
