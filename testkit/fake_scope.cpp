#include "testkit/fake_scope.h"

#include "api/library.h"

namespace orvi::fake {

FakeScope::FakeScope() {
    plat::installPlatform(&fake);
    resetDrivers();
}

FakeScope::~FakeScope() {
    resetDrivers();
    plat::installPlatform(nullptr);
}

}  // namespace orvi::fake
