// The map editor scene.
#pragma once
