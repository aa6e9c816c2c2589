// Compiled in the simulators' include tree: the library's protocol code
// (here the converter's control packet) must not be found.
#include "transport/mode_packet.h"
