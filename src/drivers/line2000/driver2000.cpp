#include "drivers/line2000/line2000.h"

namespace orvi {

Status Driver2000::OpenComm(Request& rb) {
    Status s = DeviceDriver::OpenComm(rb);
    if (s == kSuccess) setParity(rb.comPort(), kParitySpace);
    return s;
}

}  // namespace orvi
