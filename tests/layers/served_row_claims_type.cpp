// Compiled in the export layer's include tree: must not compile. The row
// lists type 30 as serving SetMasterCard, which its driver does not override.
#include "api/served_check.h"

namespace orvi::served {
ORVI_CHECK_ROW(8, SetMasterCard, OP, (30, 60, 100, 2100, 2201, 2700), (2000, 2010, 2200, 2300, 2600))
}
