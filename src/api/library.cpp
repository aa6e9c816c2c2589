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

struct Drivers {
    Driver30 d30;
    Driver60 d60;
    Driver100 d100;
    Driver401 d401;
    Driver618 d618;
    Driver2000 d2000;
    Driver2010 d2010;
    Driver2100 d2100;
    Driver2200 d2200;
    Driver2201 d2201;
    Driver2300 d2300;
    Driver2600 d2600;
    Driver2700 d2700;
    Driver5400 d5400;

    // In the order of kDeviceTypes.
    DeviceDriver* byIndex[14] = {&d30,   &d60,   &d100,  &d401,  &d618,  &d2000, &d2010,
                                 &d2100, &d2200, &d2201, &d2300, &d2600, &d2700, &d5400};
};

// Created when the library is loaded, destroyed (closing every port) when
// it is unloaded.
struct Library {
    std::unique_ptr<Drivers> drivers = std::make_unique<Drivers>();
    Library() { startLibrary(); }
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
