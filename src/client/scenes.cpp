// The registry of the client's four scenes.
#include "scenes.h"

#include "game.h"
#include "mapeditor.h"
#include "menu.h"
#include "voxeditor.h"

Scene* main_menu_scene = nullptr;
GameScene* game_scene = nullptr;
VoxelEditor* voxel_editor_scene = nullptr;
MapEditor* map_editor_scene = nullptr;

void initialize_scenes(GameManager* manager)
{
    main_menu_scene = new MainMenu(manager);
    game_scene = new GameScene(manager);
    voxel_editor_scene = new VoxelEditor(manager);
    map_editor_scene = new MapEditor(manager);
}
