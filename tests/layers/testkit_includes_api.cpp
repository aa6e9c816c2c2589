// Compiled in the testkit's include tree: the fake platform must not find the export layer.
#include "api/library.h"
