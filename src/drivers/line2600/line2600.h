// Controller line 2600: types 2600 and 2010 (selection by address byte with
// echo, typed reply messages, two record areas).
#pragma once

#include "transport/device_driver.h"

namespace orvi {

class Driver2600 : public DeviceDriver {};
class Driver2010 : public Driver2600 {};

}  // namespace orvi
