// The five tools a character carries, with their ammunition and delays.
#include "tool.h"
