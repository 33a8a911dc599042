// Entry point of the client; the start itself lives in client_main.
#include "client_main.h"

int main(int argc, char** argv)
{
    return client_main(argc, argv);
}
