// Consumption terminal, type 618.
#pragma once

#include "transport/device_driver.h"

namespace orvi {

class Driver618 : public DeviceDriver {};

}  // namespace orvi
