// Entry point of the client; everything else lives in the run module.
#include "run.h"

int main(int argc, char** argv)
{
    return client_main(argc, argv);
}
