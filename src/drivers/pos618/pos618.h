// Consumption terminal, type 618.
#pragma once

#include "kit/device_driver.h"

namespace orvi {

class Driver618 : public DeviceDriver {
public:
    // The port's open, and its status also as text ("%d").
    Status OpenComm(Request& rb) override;
};

}  // namespace orvi
