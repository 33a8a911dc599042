// Byte streams: typed little-endian reads and writes over memory buffers and virtual-file-system files.
#include "datastream.h"
