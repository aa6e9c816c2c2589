// Record collection of line 2201: 460 records by CollectAll (23 to a
// reply), over a pseudo-terminal and over the standing link to the
// simulated converter on loopback TCP. Reports wall time against the waits
// the protocol mandates (the 1 ms pauses around every address byte on the
// serial line; 10 ms before the data of every reply over TCP), the CPU
// time of the process and the time the record file's syncs took; on the
// pty once more paced as a 9600-baud line.
// Only the calls are timed.
// On a pty the purge before a write drops what the simulator has not read
// yet, so a request can be lost under load: it is repeated (and counted).
// Exit 1 when a run does not deliver every record; with --check also when
// the CPU time reaches 5% of the wall time.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/cpu_time.h"
#include "bench/sync_cost.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2201/model2201.h"
#include "sim/serve.h"
#include "tests/support/files.h"

using namespace orvi;

namespace {

constexpr size_t kRecords = 460;
constexpr size_t kPerReply = 23;

struct Run {
    size_t records = 0;
    int repeats = 0;  // exchanges repeated after a lost frame (162)
    uintmax_t bytes = 0;
    double wall = 0, cpu = 0;
};

// CollectAll until the controller has nothing left.
Run collect(char* buf, const std::filesystem::path& file) {
    Run r;
    std::strcpy(buf + ORVI_TEXT_OFFSET, file.c_str());
    for (int i = 0; i < 100; ++i) {
        // A host's pause between calls (not timed): on a pty it lets the
        // simulator read the acknowledgement before the next purge.
        ::usleep(20000);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = bench::cpuSeconds();
        const int16_t s = CollectAll(buf, 2201);
        r.cpu += bench::cpuSeconds() - c0;
        r.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::error_code ec;
        if (s == 162 && r.repeats < 10) {
            ++r.repeats;
            continue;
        }
        if (s < 200) break;
        r.bytes += std::filesystem::file_size(file, ec);
        if (s == 200) break;
        r.records += static_cast<size_t>(s - 200);
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return r;
}

// exact: every record once (a pty may repeat records whose
// acknowledgement it dropped).
bench::Outcome report(const char* link, const Run& r, double mandated, bool exact) {
    std::printf("type 2201 CollectAll of %zu records over %s: %zu records, %ju bytes, %d repeated\n", kRecords, link,
                r.records, r.bytes, r.repeats);
    const double share = bench::printTimes(r.wall, r.cpu, mandated);
    const bool all = exact ? r.records == kRecords : r.records >= kRecords;
    return {all && r.bytes == r.records * 24, share};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    const test::TempDir dir("orvi-bench2201");
    const auto file = dir / "records.txt";
    const size_t calls = kRecords / kPerReply + 1;  // the last one finds nothing
    bool delivered = true, cheap = true;
    auto tally = [&](const bench::Outcome& o) {
        delivered = delivered && o.delivered;
        cheap = cheap && o.share < 5.0;
    };
    bench::SyncTimingPlatform timing;

    for (const uint32_t baud : {0u, bench::kRealisticBaud}) {
        sim::Line2201Model::Options o;
        o.records = kRecords;
        std::shared_ptr<sim::DeviceModel> model = std::make_shared<sim::Line2201Model>(2201, o);
        if (baud) model = std::make_shared<bench::PacedModel>(model, baud);
        sim::PtyServer pty(model);
        if (!pty.start()) return 2;
        OrviSetComPath(203, pty.path().c_str());
        char open[ORVI_BUFFER_SIZE] = "203001";
        std::strcpy(open + ORVI_TEXT_OFFSET, "115200");
        if (OpenComm(open, 2201) != 105) return 2;
        char buf[ORVI_BUFFER_SIZE] = "203001";
        timing.clock.reset();
        const Run r = collect(buf, file);
        CloseComm(open, 2201);
        // Two pauses of 1 ms around the address byte of the request and of
        // the acknowledgement.
        const double mandated = static_cast<double>(calls * 2 + (calls - 1) * 2) / 1000.0;
        tally(report(baud ? "a pty paced as a 9600-baud line" : "a pty", r, mandated, false));
        timing.clock.print(r.wall, mandated);
    }
    {
        sim::Line2201Model::Options o;
        o.records = kRecords;
        auto model = std::make_shared<sim::Line2201Model>(2201, o);
        sim::TcpServer server(model);
        if (!server.start()) return 2;
        char up[ORVI_BUFFER_SIZE] = "000001";
        char port[8];
        std::snprintf(port, sizeof port, "%04u", static_cast<unsigned>(server.port() % 10000));
        std::memcpy(up + ORVI_TCPPORT_OFFSET, port, 4);
        std::memcpy(up + ORVI_IPADDRESS_OFFSET, "127.0.0.1;", 10);
        if (ConnectEx(up, 2201) != 105) return 2;
        char buf[ORVI_BUFFER_SIZE] = "000001";
        timing.clock.reset();
        const Run r = collect(buf, file);
        DisConnectEx(up, 2201);
        // 10 ms before the data of every reply.
        tally(report("the standing TCP link", r, static_cast<double>(calls * 10) / 1000.0, true));
        timing.clock.print(r.wall, static_cast<double>(calls * 10) / 1000.0);
    }
    return !delivered || (check && !cheap) ? 1 : 0;
}
