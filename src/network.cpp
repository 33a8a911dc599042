// Thin wrapper over enet: hosts that accept or make connections, and peers that send and receive packets.
#include "network.h"
