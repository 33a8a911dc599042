// The wire protocol: every network message of both directions, with read_packet and write_packet.
#include "packet.h"
