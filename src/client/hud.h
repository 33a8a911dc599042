// The heads-up display of the game scene.
#pragma once
