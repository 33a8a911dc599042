// The bridge to the Python game scripts: the bflib package and the script hooks.
#include "script.h"
