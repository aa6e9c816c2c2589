// Contactless card reader/writer, type 401.
#pragma once

#include "kit/device_driver.h"

namespace orvi {

class Driver401 : public DeviceDriver {
protected:
    void portOpened(Link& link) override { link.setParity(kParityNone); }
};

}  // namespace orvi
