/*
 * Installs the fake platform for the object's lifetime, resetting driver state after installing it
 * and again before removing it.
 */
#include "testkit/fake_scope.h"

#include "platform/platform.h"

namespace orvi::fake {

FakeScope::FakeScope() {
    plat::installPlatform(&fake);
    plat::resetState();
}

FakeScope::~FakeScope() {
    plat::resetState();
    plat::installPlatform(nullptr);
}

}  // namespace orvi::fake
