// Contactless card reader/writer, type 401.
#pragma once

#include "transport/device_driver.h"

namespace orvi {

class Driver401 : public DeviceDriver {
public:
    Status OpenComm(Request& rb) override {
        Status s = DeviceDriver::OpenComm(rb);
        if (s == kSuccess) setParity(rb.comPort(), kParityNone);
        return s;
    }
};

}  // namespace orvi
