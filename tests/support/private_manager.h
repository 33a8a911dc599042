// The game manager of an in-process window test: one window, on an X server of
// the test program's own, as the client has one manager.
#pragma once

#include <physfs.h>

#include "client_xserver.h"
#include "run.h"

inline GameManager* open_private_manager()
{
    use_private_display();
    PHYSFS_init(nullptr);
    return new GameManager();
}
