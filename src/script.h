// The bridge to the Python game scripts: the bflib package and the script hooks.
#pragma once
