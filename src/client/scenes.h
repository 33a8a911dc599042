// The registry of the client's four scenes.
#pragma once

class Scene;
class GameScene;

// Created once by initialize_scenes (declared with the frame loop's interface,
// defined beside client_main) and never deleted; null before that. The
// editors are held as plain scenes, so that game code switching to one needs
// no editor header.
extern Scene* main_menu_scene;
extern GameScene* game_scene;
extern Scene* voxel_editor_scene;
extern Scene* map_editor_scene;
