// Client start-up and the application loop (GameManager).
#include "run.h"

int client_main(int, char**)
{
    return 0;
}
