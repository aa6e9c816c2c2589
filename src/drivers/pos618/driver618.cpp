#include <cstdio>

#include "drivers/pos618/pos618.h"

namespace orvi {

Status Driver618::OpenComm(Request& rb) {
    const Status s = DeviceDriver::OpenComm(rb);
    std::snprintf(rb.text(), Request::kTextSize, "%d", s);
    return s;
}

}  // namespace orvi
