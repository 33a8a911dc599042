// Tweakable debug values read from data/debug.json.
#pragma once

#include <glm/vec3.hpp>

#include "color.h"

// Reads data/debug.json again on every call, so editing the file changes the
// value at once. Missing files, members or mistyped values give zeros.
class Debugger
{
public:
    float get_float(const char* name);
    RGBColor get_color(const char* name);
    glm::vec3 get_vec3(const char* name);
};
