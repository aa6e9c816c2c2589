// Terminal line 5400.
#pragma once

#include "kit/device_driver.h"

namespace orvi {

class Driver5400 : public DeviceDriver {};

}  // namespace orvi
