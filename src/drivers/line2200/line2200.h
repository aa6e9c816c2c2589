// Controller line 2200: types 2200 and 2300.
#pragma once

#include "kit/device_driver.h"

namespace orvi {

class Driver2200 : public DeviceDriver {};
class Driver2300 : public Driver2200 {};

}  // namespace orvi
