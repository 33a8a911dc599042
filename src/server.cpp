// The dedicated server: host, connected players, game rules and the master-server link.
#include "server.h"

#include <cstdio>

int server_main(int, char**)
{
    std::printf("Brackenfall server: not built yet\n");
    return 0;
}
