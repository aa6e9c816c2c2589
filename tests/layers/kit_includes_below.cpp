// Compiled in the kit layer's include tree: the layers below are there.
#include "kit/device_driver.h"
#include "transport/link.h"
#include "core/catalogue.h"
