// The library's lifetime: the driver objects of the device-type table,
// start-up and unloading, and the dispatch of every export.
#pragma once

#include <cstdint>

#include "api/operations.h"

namespace orvi {

// The driver object of a device-type code, or null.
DeviceDriver* driverFor(int16_t type);

// The start-up message when the socket layer cannot start.
inline constexpr const char* kStartupFailureText = "Windows 通信端口初始化失败。";

// Start-up step: socket layer, glyph tables. False (after reporting) when
// the socket layer cannot start.
bool startupStep();
// startupStep once per process; later calls return its result.
bool startLibrary();

// Recreates every driver object, closing every port first (as unloading
// does). For tests and tools; no call may run meanwhile. The library
// registers it as the platform layer's state reset (plat::resetState), the
// way the fake platform reaches it.
void resetDrivers();

// The export entry point: dispatch of a buffer export by ordinal.
int16_t dispatch(int ordinal, char* buffer, int32_t type);
int16_t initSocketExport(int32_t type);

// Collect and CollectAll: directly when the request names a converter
// (first-digit test), else on a worker thread of raised priority while the
// caller waits; the worker's result text is copied back as plain text.
// 110 when the worker cannot start (the buffer is then unchanged).
Status runCollect(DeviceDriver& d, DeviceOp op, Request& rb, int16_t type);

}  // namespace orvi
