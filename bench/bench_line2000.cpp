// Collection of a type-2000 controller from its simulator over loopback TCP
// and a pseudo-terminal: wall time against the waits the protocol itself
// mandates, the CPU time of the process (library and simulator) and the
// time the record file's sync took; over the pty once more paced as a
// 9600-baud line ("pty96", 200 records).
//
//   bench_line2000 [--records N] [--record-delay-ms D] [--reply-delay-ms R] [--runs K]
//
// Mandated waits of one collection: the library's own sleeps (the link
// set-up pauses, any 10 ms pause after a missed read) plus the controller's
// first reply delay plus the longer of the 350 ms pause after the accepting
// reply and the controller's record stream ((N + 1) record intervals, which
// runs during that pause).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/cpu_time.h"
#include "bench/sync_cost.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2000/model2000.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tools/common/request_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvi::plat::Platform;

// Sleep length that CountingPlatform treats as the pause after the accepting reply: a sleep of
// exactly this many ms is counted rather than summed, because the record stream runs during it and
// the mandated time takes the longer of the two.
constexpr uint32_t kAcceptPauseMs = 350;
// Com port number under which the pseudo-terminal's path is registered for the pty runs.
constexpr int kPtyPort = 41;

// The system platform, with the library's sleeps added up.
class CountingPlatform final : public Platform {
public:
    // Only a reference to inner is kept, so the wrapped platform must outlive this object; every
    // call except sleepMs and openFile is passed straight through.
    explicit CountingPlatform(Platform& inner) : inner_(inner) {}
    std::unique_ptr<orvi::plat::SerialPort> openSerial(int port) override { return inner_.openSerial(port); }
    bool setSerialPath(int port, const std::string& path) override { return inner_.setSerialPath(port, path); }
    bool initSockets() override { return inner_.initSockets(); }
    std::unique_ptr<orvi::plat::StreamSocket> createSocket() override { return inner_.createSocket(); }
    uint64_t nowMs() override { return inner_.nowMs(); }
    // Sleeps are classified and then still performed, so wall time stays real; the counters are
    // atomics, so sleeps from more than one thread add up without a race.
    void sleepMs(uint32_t ms) override {
        if (ms == kAcceptPauseMs)
            acceptPauses_ += 1;
        else
            otherSleepMs_ += ms;
        inner_.sleepMs(ms);
    }
    orvi::plat::LocalTime localTime() override { return inner_.localTime(); }
    bool runWorker(const std::function<void()>& fn) override { return inner_.runWorker(fn); }
    std::span<const uint8_t> resource(int id) override { return inner_.resource(id); }
    void reportStartupFailure(const char* text) override { inner_.reportStartupFailure(text); }
    std::unique_ptr<orvi::plat::WritableFile> openFile(const std::string& path, orvi::plat::FileMode mode,
                                                       orvi::plat::FileError* error) override {
        // File opens go through the SyncClock, which is how syncMs gets the time spent syncing the
        // record file.
        return syncs.open(path, mode, error);
    }
    orvi::bench::SyncClock syncs;

    // Called just before each timed Collect, so sleeps and syncs from OpenComm or earlier runs are
    // not counted.
    void reset() { acceptPauses_ = 0, otherSleepMs_ = 0, syncs.reset(); }
    uint64_t otherSleepMs() const { return otherSleepMs_; }
    int acceptPauses() const { return acceptPauses_; }

private:
    Platform& inner_;
    std::atomic<uint64_t> otherSleepMs_{0};
    std::atomic<int> acceptPauses_{0};
};

struct Settings {
    // Defaults for a run with no arguments; parse enforces the ranges, e.g. runs 1 to 100 and
    // records 0 to 30000.
    long records = 1000, recordDelayMs = 5, replyDelayMs = 1, runs = 1;
};

struct Result {
    int status = 0;
    size_t lines = 0;
    double wallMs = 0, cpuMs = 0, mandatedMs = 0, syncMs = 0;
    // Library sleeps other than the 350 ms pause, already included in mandatedMs.
    uint64_t otherSleepMs = 0;
};

// Station 1 on port com, behind the loopback converter when tcpPort is set.
orvi::host::RequestBuffer request(int com, const std::string& text, uint16_t tcpPort) {
    // A tcpPort of 0 means a serial request: an empty address and no converter.
    return orvi::host::RequestBuffer(com, 1, text, tcpPort ? "127.0.0.1" : "", tcpPort);
}

// baud 0: the simulator's own pace.
Result collectOnce(CountingPlatform& counting, const Settings& s, bool pty, const std::string& file,
                   uint32_t baud = 0) {
    std::shared_ptr<orvi::sim::DeviceModel> model =
        orvi::sim::makeLine2000(2000, {{"records", std::to_string(s.records)},
                                       {"reply-delay-ms", std::to_string(s.replyDelayMs)},
                                       {"record-delay-ms", std::to_string(s.recordDelayMs)}});
    // Wraps the model so it answers at the given baud rate's pace instead of as fast as the
    // simulator can.
    if (baud) model = std::make_shared<orvi::bench::PacedModel>(model, baud);
    std::unique_ptr<orvi::sim::TcpServer> tcp;
    std::unique_ptr<orvi::sim::PtyServer> ptyServer;
    uint16_t tcpPort = 0;
    int com = 1;
    if (pty) {
        ptyServer = std::make_unique<orvi::sim::PtyServer>(model);
        // Any failure to set up the pty aborts the whole benchmark, since later rows would be
        // meaningless.
        if (!ptyServer->start() || OrviSetComPath(kPtyPort, ptyServer->path().c_str()) != ORVI_SUCCESS) {
            std::fprintf(stderr, "bench: no pseudo-terminal\n");
            std::exit(1);
        }
        com = kPtyPort;
        // Only the serial path opens the port first; over TCP the request itself carries the
        // converter's address and port.
        if (OpenComm(request(com, "115200", 0).raw, 2000) != ORVI_SUCCESS) std::exit(1);
    } else {
        tcp = std::make_unique<orvi::sim::TcpServer>(model);
        if (!tcp->start()) {
            std::fprintf(stderr, "bench: no loopback port\n");
            std::exit(1);
        }
        tcpPort = tcp->port();
    }

    auto collect = request(com, "1;000000;" + file, tcpPort);
    // Reset after OpenComm, so the set-up sleeps of opening the port stay out of the count.
    counting.reset();
    const double cpu0 = orvi::bench::cpuSeconds();
    const auto t0 = Clock::now();
    Result r;
    r.status = Collect(collect.raw, 2000);
    r.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.cpuMs = (orvi::bench::cpuSeconds() - cpu0) * 1000.0;
    r.otherSleepMs = counting.otherSleepMs();
    r.syncMs = counting.syncs.seconds() * 1000.0;
    // Example: 1000 records at 5 ms give (1000 + 1) x 5 = 5005 ms; with one 350 ms pause and a 1
    // ms reply delay, mandated = other sleeps + 1 + max(350, 5005) = other sleeps + 5006 ms.
    const double stream = static_cast<double>((s.records + 1) * s.recordDelayMs);
    r.mandatedMs = static_cast<double>(r.otherSleepMs) + static_cast<double>(s.replyDelayMs) +
                   std::max(counting.acceptPauses() * static_cast<double>(kAcceptPauseMs), stream);

    std::ifstream in(file);
    // Counts the lines the collection left in the record file; the same path is used by every run.
    for (std::string line; std::getline(in, line);) ++r.lines;
    // CloseComm only for the pty, the one path that called OpenComm.
    if (pty) CloseComm(request(com, "", 0).raw, 2000);
    return r;
}

bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        // Consumes the next argument as a base-10 value in [lo, hi]; a missing value, trailing
        // characters such as "5x", or an out-of-range number rejects the whole command line.
        auto next = [&](long& out, long lo, long hi) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtol(argv[++i], &end, 10);
            return *end == '\0' && out >= lo && out <= hi;
        };
        const std::string a = argv[i];
        // An unknown flag yields false, so main prints usage and returns 2.
        bool ok = a == "--records"           ? next(s.records, 0, 30000)
                  : a == "--record-delay-ms" ? next(s.recordDelayMs, 0, 1000)
                  : a == "--reply-delay-ms"  ? next(s.replyDelayMs, 0, 1000)
                  : a == "--runs"            ? next(s.runs, 1, 100)
                                             : false;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse(argc, argv, s)) {
        std::fprintf(stderr, "usage: bench_line2000 [--records N] [--record-delay-ms D] [--reply-delay-ms R] [--runs K]\n");
        return 2;
    }
    orvi::plat::setLoopbackOnly(true);
    CountingPlatform counting(orvi::plat::systemPlatform());
    // From here on, every library call to the platform goes through the counting wrapper; it is
    // uninstalled before main returns.
    orvi::plat::installPlatform(&counting);
    const orvi::test::TempDir dir("orvi-bench-2000");
    const std::string file = dir.file("records.txt");

    std::printf("type 2000 collection of %ld records, controller: first reply after %ld ms, one record every %ld ms\n",
                s.records, s.replyDelayMs, s.recordDelayMs);
    std::printf("%-5s %6s %7s %10s %12s %12s %9s %10s %8s %8s %7s\n", "link", "status", "lines", "wall ms",
                "mandated ms", "overhead ms", "overhead", "CPU ms", "CPU", "sync ms", "sync");
    bool ok = true;
    auto row = [&](const char* link, const Settings& settings, const Result& r) {
        const double overhead = r.wallMs - r.mandatedMs;
        // The overhead, CPU and sync shares are percentages of the wall time, not of the mandated
        // time.
        std::printf("%-5s %6d %7zu %10.1f %12.1f %12.1f %8.2f%% %10.1f %7.2f%% %8.2f %6.3f%%\n", link, r.status,
                    r.lines, r.wallMs, r.mandatedMs, overhead, 100.0 * overhead / r.wallMs, r.cpuMs,
                    100.0 * r.cpuMs / r.wallMs, r.syncMs, 100.0 * r.syncMs / r.wallMs);
        // With records the expected status is 200 + N; with none it is ORVI_SUCCESS. The file must
        // also hold exactly N lines.
        const int expect = settings.records ? 200 + static_cast<int>(settings.records) : ORVI_SUCCESS;
        ok &= r.status == expect && r.lines == static_cast<size_t>(settings.records);
    };
    // All TCP runs come first, then the pty runs, each repeated runs times against a fresh
    // simulator.
    for (bool pty : {false, true})
        for (long run = 0; run < s.runs; ++run) row(pty ? "pty" : "tcp", s, collectOnce(counting, s, pty, file));
    Settings paced = s;
    // The paced run is capped at 200 records; the mandated time still counts only the record
    // interval, so the slower line time shows up as overhead.
    paced.records = std::min(s.records, 200L);
    row("pty96", paced, collectOnce(counting, paced, true, file, orvi::bench::kRealisticBaud));
    std::printf("(mandated: library sleeps besides the 350 ms pause %s, + first reply delay + max(350 ms, (N+1) x record "
                "interval); pty96: paced as a 9600-baud line, its line time counted as overhead)\n",
                "(link set-up, missed reads)");
    // Restores the default platform before counting goes out of scope.
    orvi::plat::installPlatform(nullptr);
    return ok ? 0 : 1;
}
