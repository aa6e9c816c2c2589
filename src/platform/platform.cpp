/*
 * Holds the platform layer's process-wide switches in atomics that any thread can read: the
 * installed platform (the system one while none is set), the loopback-only flag and the registered
 * state reset. connectTarget turns dotted IPv4 text into a host-order address and applies the
 * loopback rule.
 */
#include "platform/platform.h"

#include <atomic>

namespace orvi::plat {

namespace {
// Read by every call of every thread; set by tests and tools.
std::atomic<Platform*> gInstalled{nullptr};
std::atomic<bool> gLoopbackOnly{false};
std::atomic<StateReset> gStateReset{nullptr};
}  // namespace

Platform& platform() {
    Platform* p = gInstalled.load(std::memory_order_acquire);
    return p ? *p : systemPlatform();
}
void installPlatform(Platform* p) { gInstalled.store(p, std::memory_order_release); }
void setLoopbackOnly(bool on) { gLoopbackOnly = on; }
bool loopbackOnly() { return gLoopbackOnly; }
void setStateReset(StateReset reset) { gStateReset.store(reset, std::memory_order_release); }
void resetState() {
    if (StateReset reset = gStateReset.load(std::memory_order_acquire)) reset();
}

NetError connectTarget(const char* address, uint32_t* hostOrder) {
    uint32_t a = 0;
    int parts = 0;
    const char* p = address;
    while (parts < 4) {
        int digits = 0, v = 0;
        for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) v = v * 10 + (*p - '0');
        if (digits == 0 || digits > 3 || v > 255) return NetError::Other;
        a = a << 8 | static_cast<uint32_t>(v);
        if (++parts < 4 && *p++ != '.') return NetError::Other;
    }
    if (*p != '\0') return NetError::Other;
    if (gLoopbackOnly && (a >> 24) != 127) return NetError::Refused;
    *hostOrder = a;
    return NetError::None;
}

}  // namespace orvi::plat
