// Drawing helpers: lighting, cubes, rounded rectangles and the pointer.
#pragma once
