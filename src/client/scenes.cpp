// The registry of the client's four scenes.
#include "scenes.h"

Scene* main_menu_scene = nullptr;
GameScene* game_scene = nullptr;
Scene* voxel_editor_scene = nullptr;
Scene* map_editor_scene = nullptr;
