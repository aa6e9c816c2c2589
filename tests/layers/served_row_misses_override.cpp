// Compiled in the export layer's include tree: must not compile. The row
// has type 2201 answer 102 for SetMasterCard, which its driver overrides.
#include "api/served_check.h"

namespace orvi::served {
ORVI_CHECK_ROW(8, SetMasterCard, OP, (60, 100, 2100, 2700), (30, 2000, 2010, 2200, 2201, 2300, 2600))
}
