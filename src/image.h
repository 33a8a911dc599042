// Images: PNG textures with a hot spot, loaded through the image cache.
#pragma once
