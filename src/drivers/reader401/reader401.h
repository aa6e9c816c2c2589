// Contactless card reader/writer, type 401.
#pragma once

#include "kit/device_driver.h"

namespace orvi {

class Driver401 : public DeviceDriver {
public:
    Status OpenComm(Request& rb) override {
        Status s = DeviceDriver::OpenComm(rb);
        if (s == kSuccess) Link(ports(), rb.comPort()).setParity(kParityNone);
        return s;
    }
};

}  // namespace orvi
