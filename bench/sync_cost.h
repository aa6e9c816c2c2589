// What the record file's syncs cost a collection: the system platform with
// the time spent in every sync added up, and a model wrapper that paces
// replies as a 9600-baud line would (10 bits a byte: the host's bytes and
// each reply must cross the line before the next reply can).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "sim/device_model.h"

namespace orvi::bench {

// The system's record files, each sync timed.
class SyncClock {
public:
    std::unique_ptr<plat::WritableFile> open(const std::string& path, plat::FileMode mode, plat::FileError* error) {
        auto f = plat::openSystemFile(path, mode, error);
        return f ? std::make_unique<Timed>(std::move(f), *this) : nullptr;
    }
    void reset() { syncs_ = 0, nanos_ = 0; }
    uint64_t syncs() const { return syncs_; }
    double seconds() const { return static_cast<double>(nanos_) / 1e9; }

    // "  sync: N syncs, T ms = P% of the wall time, Q% of the overhead
    // beyond the mandated waits"
    void print(double wallS, double mandatedS) const {
        const double s = seconds();
        const double overhead = wallS - mandatedS;
        std::printf("  sync %zu x, %.2f ms = %.2f%% of the wall time", static_cast<size_t>(syncs()), s * 1e3,
                    wallS > 0 ? s / wallS * 100.0 : 0.0);
        if (mandatedS > 0 && overhead > 0) std::printf(", %.0f%% of the overhead", s / overhead * 100.0);
        std::printf("\n");
    }

private:
    class Timed final : public plat::WritableFile {
    public:
        Timed(std::unique_ptr<plat::WritableFile> f, SyncClock& c) : f_(std::move(f)), c_(c) {}
        bool write(const char* bytes, size_t n) override { return f_->write(bytes, n); }
        bool sync() override {
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = f_->sync();
            c_.nanos_ += static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
            ++c_.syncs_;
            return ok;
        }
        bool close() override { return f_->close(); }

    private:
        std::unique_ptr<plat::WritableFile> f_;
        SyncClock& c_;
    };
    std::atomic<uint64_t> syncs_{0}, nanos_{0};
};

// The system platform with timed syncs.
class SyncTimingPlatform final : public plat::Platform {
public:
    SyncTimingPlatform() : inner_(plat::systemPlatform()) { plat::installPlatform(this); }
    ~SyncTimingPlatform() override { plat::installPlatform(nullptr); }
    std::unique_ptr<plat::SerialPort> openSerial(int port) override { return inner_.openSerial(port); }
    bool setSerialPath(int port, const std::string& path) override { return inner_.setSerialPath(port, path); }
    bool initSockets() override { return inner_.initSockets(); }
    std::unique_ptr<plat::StreamSocket> createSocket() override { return inner_.createSocket(); }
    uint64_t nowMs() override { return inner_.nowMs(); }
    void sleepMs(uint32_t ms) override { inner_.sleepMs(ms); }
    plat::LocalTime localTime() override { return inner_.localTime(); }
    bool runWorker(const std::function<void()>& fn) override { return inner_.runWorker(fn); }
    std::span<const uint8_t> resource(int id) override { return inner_.resource(id); }
    void reportStartupFailure(const char* text) override { inner_.reportStartupFailure(text); }
    std::unique_ptr<plat::WritableFile> openFile(const std::string& path, plat::FileMode mode,
                                                 plat::FileError* error) override {
        return clock.open(path, mode, error);
    }
    SyncClock clock;

private:
    plat::Platform& inner_;
};

// A device on a line of `baud` (8N1: 10 bits a byte): a reply goes out once
// the host's bytes and the replies before it have crossed the line.
class PacedModel final : public sim::DeviceModel {
public:
    PacedModel(std::shared_ptr<sim::DeviceModel> inner, uint32_t baud) : inner_(std::move(inner)), baud_(baud) {}
    void onBytes(const uint8_t* bytes, size_t n, plat::Parity parity, sim::ReplySink& out) override {
        Sink sink(out, *this, microsFor(n));
        inner_->onBytes(bytes, n, parity, sink);
    }
    void onConnect() override { inner_->onConnect(); }
    std::span<const sim::SwitchDoc> switches() const override { return inner_->switches(); }

private:
    uint64_t microsFor(size_t bytes) const { return bytes * 10u * 1000000u / baud_; }
    class Sink final : public sim::ReplySink {
    public:
        Sink(sim::ReplySink& out, const PacedModel& m, uint64_t lineUs) : out_(out), m_(m), lineUs_(lineUs) {}
        void reply(const uint8_t* bytes, size_t n, uint32_t delayMs) override {
            lineUs_ += m_.microsFor(n);
            out_.reply(bytes, n, delayMs + static_cast<uint32_t>((lineUs_ + 999) / 1000));
        }
        using sim::ReplySink::reply;

    private:
        sim::ReplySink& out_;
        const PacedModel& m_;
        uint64_t lineUs_;
    };
    std::shared_ptr<sim::DeviceModel> inner_;
    uint32_t baud_;
};

inline constexpr uint32_t kRealisticBaud = 9600;

}  // namespace orvi::bench
