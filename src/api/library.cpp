#include "api/library.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "drivers/line2000/line2000.h"
#include "drivers/line2200/line2200.h"
#include "drivers/line2201/line2201.h"
#include "drivers/line2600/line2600.h"
#include "drivers/line5400/line5400.h"
#include "drivers/pos618/pos618.h"
#include "drivers/reader401/reader401.h"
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
#if !defined(_WIN32)
    Library() { startLibrary(); }
#endif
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
