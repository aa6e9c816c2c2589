// What the record file's syncs cost a collection: the system platform with
// the time spent in every sync added up, a model wrapper that paces
// replies as a 9600-baud line would (10 bits a byte: the host's bytes and
// each reply must cross the line before the next reply can), one timed
// collection over a pseudo-terminal and the report lines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/cpu_time.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/device_model.h"
#include "sim/serve.h"
#include "tests/support/files.h"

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

// "  wall W s   mandated waits M s<note>   overhead O s" and "  cpu C s
// (P% of the wall time)"; returns P.
inline double printTimes(double wall, double cpu, double mandated, const std::string& note = "") {
    const double share = cpu / wall * 100.0;
    std::printf("  wall %.3f s   mandated waits %.3f s%s   overhead %.3f s\n", wall, mandated, note.c_str(),
                wall - mandated);
    std::printf("  cpu  %.4f s   (%.2f%% of the wall time)\n", cpu, share);
    return share;
}

// One collection through an export over a pseudo-terminal.
struct PtyCollection {
    int16_t status = 0;
    uintmax_t bytes = 0;  // of the record file
    double wall = 0, cpu = 0;
    double share() const { return cpu / wall * 100.0; }
};

// Serves `model` (paced as a `baud` line; 0: the simulator's fastest) on a
// pseudo-terminal mapped to serial port `port`, opens the port for `type`
// at 115200 and times `collect` of station 1 into a record file of a fresh
// folder, the syncs counted from zero. Exits 2 when the line cannot be set
// up.
inline PtyCollection collectOverPty(SyncTimingPlatform& timing, std::shared_ptr<sim::DeviceModel> model, uint32_t baud,
                                    int port, int32_t type, int16_t(ORVI_CALL* collect)(char*, int32_t)) {
    if (baud) model = std::make_shared<PacedModel>(model, baud);
    sim::PtyServer pty(model);
    if (!pty.start()) std::exit(2);
    OrviSetComPath(port, pty.path().c_str());
    char open[ORVI_BUFFER_SIZE] = {};
    std::snprintf(open, ORVI_TEXT_OFFSET + 1, "%03d001", port);
    std::strcpy(open + ORVI_TEXT_OFFSET, "115200");
    if (OpenComm(open, type) != ORVI_SUCCESS) std::exit(2);

    const test::TempDir dir("orvi-bench");
    const std::string file = dir.file("records.txt");
    char buf[ORVI_BUFFER_SIZE] = {};
    std::memcpy(buf, open, ORVI_TEXT_OFFSET);
    std::strcpy(buf + ORVI_TEXT_OFFSET, file.c_str());

    PtyCollection r;
    timing.clock.reset();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    r.status = collect(buf, type);
    r.cpu = cpuSeconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    r.bytes = static_cast<uintmax_t>(std::filesystem::file_size(file, ec));
    if (ec) r.bytes = 0;
    CloseComm(open, type);
    return r;
}

// The report of one such collection: what ran, the times against the
// mandated waits and the syncs.
inline void report(const char* what, size_t records, uint32_t baud, const PtyCollection& r, double mandated,
                   const SyncClock& syncs, const std::string& note = "") {
    std::printf("%s of %zu records over a pty", what, records);
    if (baud) std::printf(" paced as a %u-baud line", baud);
    std::printf(": status %d, %ju bytes\n", r.status, r.bytes);
    printTimes(r.wall, r.cpu, mandated, note);
    syncs.print(r.wall, mandated);
}

// What one timed collection gave: every record delivered, and its CPU time
// as a share of its wall time (%).
struct Outcome {
    bool delivered;
    double share;
};

// The exit code of a benchmark of a fast and a paced collection: 1 when
// either did not deliver every record or, with --check, when the fast one's
// CPU time reached 5% of its wall time.
inline int verdict(const Outcome& fast, const Outcome& paced, bool check) {
    return !fast.delivered || !paced.delivered || (check && fast.share >= 5.0) ? 1 : 0;
}

}  // namespace orvi::bench
