// Controller line 2201: types 2201, 2700 and 100.
#pragma once

#include "kit/device_driver.h"

namespace orvi {

class Driver2201 : public DeviceDriver {};
class Driver2700 : public Driver2201 {};
class Driver100 : public Driver2201 {};

}  // namespace orvi
