// The client's start: the four scenes and the first one. This file sits above
// the editors, the only game code that may name every scene's class.
#include "client_main.h"

#include <physfs.h>

#include "game.h"
#include "mapeditor.h"
#include "menu.h"
#include "run.h"
#include "scenes.h"
#include "voxeditor.h"

void initialize_scenes(GameManager* manager)
{
    main_menu_scene = new MainMenu(manager);
    game_scene = new GameScene(manager);
    voxel_editor_scene = new VoxelEditor(manager);
    map_editor_scene = new MapEditor(manager);
}

int client_main(int argc, char** argv)
{
    PHYSFS_init(argc > 0 ? argv[0] : nullptr);
    // Static, so that what it owns for the whole run (configuration, audio)
    // stays reachable until the process ends.
    static GameManager manager;
    global_manager = &manager;
    if (read_server_address(argc, argv, manager.host, manager.port)) {
        manager.set_scene(game_scene);
    } else {
        manager.host = get_master_server_host();
        manager.port = default_server_port;
        manager.set_scene(main_menu_scene);
    }
    manager.run();
    return 0;
}
