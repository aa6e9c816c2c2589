/*
 * Wraps a SerialPort; most calls pass straight through. configure probes, after applySettings,
 * which parity settings the driver reads back, and so picks Native, Emulated or Refused. setParity
 * records the parity the line asked for (asked_) apart from the parity the port holds (wire_).
 * write uses both: it refuses mark/space, sends it natively, or emulates it by switching between
 * even and odd parity for each run of bytes. It then checks the local echo when asked to. A
 * failure is kept in fault_ until takeFault hands it out once.
 */
#include "platform/adapted_port.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

namespace orvi::plat {

namespace {

std::string hex(const uint8_t* bytes, uint32_t n) {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

bool isNinthBit(Parity p) { return p == Parity::Mark || p == Parity::Space; }

}  // namespace

AdaptedPort::AdaptedPort(std::unique_ptr<SerialPort> inner, const PortOptions& options, std::string name)
    : inner_(std::move(inner)), options_(options), name_(std::move(name)) {}

bool AdaptedPort::applySettings(uint32_t baud) {
    const bool ok = inner_->applySettings(baud);
    if (ok) {
        // A baud of 0 is recorded as 9600, so discardEcho never divides by zero.
        baud_ = baud ? baud : 9600;
        wire_ = asked_ = Parity::None;
    }
    return ok;
}

Parity AdaptedPort::emulationFor(uint8_t byte, bool ninth) {
    // Even parity makes the parity bit the count of ones mod 2; odd its
    // complement.
    const bool oddCount = (std::popcount(byte) & 1) != 0;
    // Byte 0x03 has two ones; with ninth true (mark), odd parity makes the parity bit 1, so Odd is
    // chosen.
    return oddCount == ninth ? Parity::Even : Parity::Odd;
}

bool AdaptedPort::keeps(Parity p) {
    inner_->setParity(p);
    const auto back = inner_->readBackParity();
    // A driver that cannot report parity back is taken as keeping it.
    return !back || *back == p;
}

std::string AdaptedPort::configure() {
    if (!options_.invalid.empty()) return options_.invalid;
    if (options_.rs485.enabled) {
        if (std::string why = inner_->setRs485(options_.rs485); !why.empty()) return "rs485 refused: " + why;
    }
    if (options_.lowLatency) {
        if (std::string why = inner_->setLowLatency(); !why.empty()) return "lowlatency refused: " + why;
    }
    // The emulateParity option skips the native probe. Emulation needs both even and odd to read
    // back.
    if (!options_.emulateParity && keeps(Parity::Mark) && keeps(Parity::Space))
        way_ = ParityWay::Native;
    else if (keeps(Parity::Even) && keeps(Parity::Odd))
        way_ = ParityWay::Emulated;
    else
        way_ = ParityWay::Refused;
    // The probes leave the last tried parity on the port, so it is reset to None.
    inner_->setParity(Parity::None);
    wire_ = asked_ = Parity::None;
    return "";
}

void AdaptedPort::setParity(Parity parity) {
    asked_ = parity;
    // Off Native, mark/space is not set now; writeEmulated chooses even or odd per byte.
    if (way_ != ParityWay::Native && isNinthBit(parity)) return;  // chosen per byte by write
    // A repeated setting is skipped except on Native, where it is always passed to the driver.
    if (wire_ == parity && way_ != ParityWay::Native) return;
    inner_->setParity(parity);
    wire_ = parity;
}

uint32_t AdaptedPort::writeEmulated(const uint8_t* bytes, uint32_t n) {
    const bool ninth = asked_ == Parity::Mark;
    uint32_t put = 0;
    while (put < n) {
        const Parity p = emulationFor(bytes[put], ninth);
        uint32_t run = 1;
        while (put + run < n && emulationFor(bytes[put + run], ninth) == p) ++run;
        if (p != wire_) {
            // Bytes still queued must leave with the setting they were written in.
            inner_->drain();
            inner_->setParity(p);
            wire_ = p;
        }
        const uint32_t w = inner_->write(bytes + put, run);
        put += w;
        // After a short write, the count actually written is returned.
        if (w != run) break;
    }
    return put;
}

bool AdaptedPort::discardEcho(const uint8_t* bytes, uint32_t n) {
    // The echo comes back as the bytes go out (11 bits each at most), plus
    // a USB adapter's latency timer.
    const uint64_t sendMs = (static_cast<uint64_t>(n) * 11u * 1000u + baud_ - 1) / baud_;
    const uint64_t deadline = platform().nowMs() + sendMs + 50;
    const bool all = inner_->waitQueued(n, deadline);
    std::vector<uint8_t> echo(n);
    // If the echo did not all arrive, only what is queued is read, capped at n.
    const uint32_t got = inner_->read(echo.data(), all ? n : std::min(n, inner_->queued()));
    if (got == n && std::equal(echo.begin(), echo.end(), bytes)) return true;
    // Fewer bytes back means EchoMissing; all of them but different means Collision.
    if (got < n)
        fault_ = {PortFault::EchoMissing, name_ + ": echo of " + std::to_string(got) + " of " + std::to_string(n) +
                                              " bytes came back (sent " + hex(bytes, n) + ", back " +
                                              hex(echo.data(), got) + ")"};
    else
        fault_ = {PortFault::Collision,
                  name_ + ": collision on the bus (sent " + hex(bytes, n) + ", back " + hex(echo.data(), got) + ")"};
    return false;
}

uint32_t AdaptedPort::write(const uint8_t* bytes, uint32_t n) {
    if (n == 0) return 0;
    uint32_t put;
    // Mark/space on a Refused port writes nothing and records why.
    if (isNinthBit(asked_) && way_ == ParityWay::Refused) {
        fault_ = {PortFault::ParityRefused, name_ + ": the port keeps no parity setting, so the " +
                                                std::string(asked_ == Parity::Mark ? "mark" : "space") +
                                                " bit cannot be sent (neither mark/space nor even/odd)"};
        return 0;
    }
    if (isNinthBit(asked_) && way_ == ParityWay::Emulated)
        put = writeEmulated(bytes, n);
    else
        put = inner_->write(bytes, n);
    // The echo is checked over the bytes actually written; a failed check makes write report 0
    // even though those bytes left.
    if (options_.echo && put > 0 && !discardEcho(bytes, put)) return 0;
    return put;
}

PortFault AdaptedPort::takeFault() {
    // The fault is cleared as it is taken, so each one is reported once.
    PortFault f = std::move(fault_);
    fault_ = {};
    return f;
}

}  // namespace orvi::plat
