// Compiled in the simulators' include tree: the device types and the
// platform layer are there.
#include "core/device_types.h"
#include "platform/platform.h"
#include "sim/models.h"
