// Every row of the catalogue against the drivers (served_check.h).
#include "api/served_check.h"

namespace orvi::served {
ORVI_CATALOGUE(ORVI_CHECK_ROW)
}  // namespace orvi::served
