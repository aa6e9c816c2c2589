// Controller line 2000: types 2000, 2100, 30 and 60 (16-byte frames with a
// sum check, space parity on the serial line).
#pragma once

#include "transport/device_driver.h"

namespace orvi {

class Driver2000 : public DeviceDriver {
public:
    Status OpenComm(Request& rb) override;
};

class Driver2100 : public Driver2000 {};
class Driver30 : public Driver2000 {};
class Driver60 : public Driver2100 {};

}  // namespace orvi
