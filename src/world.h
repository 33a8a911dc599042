// The physics-backed world (namespace World): objects, characters and entities over Bullet.
#pragma once
