// Installs a FakePlatform for the life of the object, with fresh driver
// objects before and after (every port closed).
#pragma once

#include "testkit/fake_platform.h"

namespace orvi::fake {

class FakeScope {
public:
    FakeScope();
    ~FakeScope();
    FakeScope(const FakeScope&) = delete;
    FakeScope& operator=(const FakeScope&) = delete;
    FakePlatform& operator*() { return fake; }
    FakePlatform* operator->() { return &fake; }
    FakePlatform fake;
};

}  // namespace orvi::fake
