// The main menu scene.
#pragma once
