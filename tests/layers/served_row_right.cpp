// Compiled in the export layer's include tree: the catalogue's own row of
// SetMasterCard agrees with the drivers.
#include "api/served_check.h"

namespace orvi::served {
ORVI_CHECK_ROW(8, SetMasterCard, OP, (60, 100, 2100, 2201, 2700), (30, 2000, 2010, 2200, 2300, 2600))
}
