// The driver operation behind every dispatched export, from the catalogue.
#pragma once

#include "core/catalogue.h"
#include "kit/device_driver.h"

namespace orvi {

using DeviceOp = Status (DeviceDriver::*)(Request&);

// The operation of an export of kind Op, Base or Collect; null otherwise.
DeviceOp operationOf(int ordinal);

}  // namespace orvi
