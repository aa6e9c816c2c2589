// Compiled in the transport layer's include tree: must not find the kit.
#include "kit/device_driver.h"
