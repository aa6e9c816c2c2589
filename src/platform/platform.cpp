#include "platform/platform.h"

#include <atomic>

namespace orvi::plat {

namespace {
Platform* gInstalled = nullptr;
std::atomic<bool> gLoopbackOnly{false};
}  // namespace

Platform& platform() { return gInstalled ? *gInstalled : systemPlatform(); }
void installPlatform(Platform* p) { gInstalled = p; }
void setLoopbackOnly(bool on) { gLoopbackOnly = on; }
bool loopbackOnly() { return gLoopbackOnly; }

}  // namespace orvi::plat
