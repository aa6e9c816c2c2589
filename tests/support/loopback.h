// Whether the system platform reaches loopback only (127.0.0.0/8), set for
// the life of an object and restored after it. Every test program runs with
// loopback only (loopback_environment.cpp); a test of the switch itself
// turns it off for a while.
#pragma once

#include "platform/platform.h"

namespace orvi::test {

class LoopbackMode {
public:
    explicit LoopbackMode(bool only) : previous_(plat::loopbackOnly()) { plat::setLoopbackOnly(only); }
    ~LoopbackMode() { plat::setLoopbackOnly(previous_); }
    LoopbackMode(const LoopbackMode&) = delete;
    LoopbackMode& operator=(const LoopbackMode&) = delete;

private:
    bool previous_;
};

}  // namespace orvi::test
