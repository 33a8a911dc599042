// Text drawing with the one game font.
#include "fonts.h"
