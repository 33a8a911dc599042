// The registry of the client's four scenes.
#pragma once

class GameManager;
class Scene;
class GameScene;
class VoxelEditor;
class MapEditor;

// Created once by initialize_scenes and never deleted; null before that.
extern Scene* main_menu_scene;
extern GameScene* game_scene;
extern VoxelEditor* voxel_editor_scene;
extern MapEditor* map_editor_scene;

// Builds the main menu, the game scene, the voxel editor and the map editor,
// in that order. Needs the manager's audio manager, the assets and the font.
void initialize_scenes(GameManager* manager);
