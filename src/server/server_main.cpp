// Entry point of the dedicated server; everything else lives in the server module.
#include "server.h"

int main(int argc, char** argv)
{
    return server_main(argc, argv);
}
