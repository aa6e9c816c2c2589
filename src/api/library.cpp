#include "api/library.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "api/driver_headers.h"
#include "glyph/glyph_store.h"

namespace orvi {

namespace {

// One object per row of the device-type table.
struct Drivers {
#define ORVI_DRIVER_MEMBER(code, cls, label, line, model) cls d##code;
    ORVI_DEVICE_TYPES(ORVI_DRIVER_MEMBER)
#undef ORVI_DRIVER_MEMBER

#define ORVI_DRIVER_POINTER(code, cls, label, line, model) &d##code,
    // In the order of kDeviceTypes.
    DeviceDriver* byIndex[kDeviceTypeCount] = {ORVI_DEVICE_TYPES(ORVI_DRIVER_POINTER)};
#undef ORVI_DRIVER_POINTER
};

// Created when the library is loaded, destroyed (closing every port) when
// it is unloaded. On Windows DllMain runs the start-up step once the
// module handle is known (the glyph tables are resources of the DLL).
struct Library {
    std::unique_ptr<Drivers> drivers = std::make_unique<Drivers>();
    Library() {
        plat::setStateReset(&resetDrivers);
#if !defined(_WIN32)
        startLibrary();
#endif
    }
    ~Library() { plat::setStateReset(nullptr); }
};

Library gLibrary;

}  // namespace

DeviceDriver* driverFor(int16_t type) {
    int i = typeIndex(type);
    return i < 0 ? nullptr : gLibrary.drivers->byIndex[i];
}

void resetDrivers() {
    gLibrary.drivers.reset();
    gLibrary.drivers = std::make_unique<Drivers>();
}

bool startupStep() {
    if (!plat::platform().initSockets()) {
        plat::platform().reportStartupFailure(kStartupFailureText);
        return false;
    }
    glyph::locateTables();
    return true;
}

bool startLibrary() {
    static const bool ok = startupStep();
    return ok;
}

}  // namespace orvi
