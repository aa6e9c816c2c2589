// Compiled in the kit layer's include tree: must not find the export layer.
#include "api/library.h"
