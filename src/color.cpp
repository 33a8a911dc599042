// RGB colours, team colours, mixing and HSV conversion.
#include "color.h"
