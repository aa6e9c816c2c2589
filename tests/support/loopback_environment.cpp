// Linked into every test program: the system platform reaches loopback only,
// for the whole run.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

class LoopbackEnvironment : public ::testing::Environment {
public:
    void SetUp() override { orvi::plat::setLoopbackOnly(true); }
};

[[maybe_unused]] ::testing::Environment* const kLoopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

}  // namespace
