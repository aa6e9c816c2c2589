// A 500-record read-out of type 618 (UploadRecordEx: one packet and one
// acknowledgement per record) against the simulated terminal, over a
// pseudo-terminal and behind the simulated converter on loopback TCP.
// Reports wall time against the waits the protocol mandates (serial: the
// two 1 ms pauses around every address byte; TCP: the connect's 20 ms and
// two mode packets of 5 ms), the CPU time of the process and the time the
// record file's syncs took (one per record: each is acknowledged only once
// its line is on stable storage); on the pty once more paced as a
// 9600-baud line, with fewer records.
// Exit 1 when a read-out does not deliver every record; with --check also
// when over the pty (where the waits dominate) the CPU time exceeds 15% of the
// wall time: the waits must not spin. Over TCP nothing is waited for; the
// CPU time is the exchange itself (both ends run in this process).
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
#include "sim/pos618/model618.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tools/common/request_buffer.h"

using namespace orvi;

namespace {

constexpr size_t kRecords = 500;
constexpr size_t kPacedRecords = 100;

struct Run {
    int status;
    uintmax_t bytes;
    double wall, cpu;
};

Run readOut(host::RequestBuffer& b, const std::filesystem::path& file) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::cpuSeconds();
    const int16_t status = UploadRecordEx(b.raw, 618);
    const double cpu = bench::cpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::filesystem::remove(file, ec);
    return {status, static_cast<uintmax_t>(size), wall, cpu};
}

bench::Outcome report(const char* link, size_t records, const Run& r, double mandated,
                      const bench::SyncClock& syncs) {
    std::printf("type 618 UploadRecordEx of %zu records over %s: status %d, %ju bytes\n", records, link, r.status,
                r.bytes);
    const double share = bench::printTimes(r.wall, r.cpu, mandated);
    syncs.print(r.wall, mandated);
    return {r.status == 105 && r.bytes == records * 58, share};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    sim::Pos618Model::Options o;
    o.records = kRecords;
    const test::TempDir dir("orvi-bench618");
    const auto file = dir / "records.txt";
    bool delivered = true, cheap = true;
    auto tally = [&](const bench::Outcome& o, double maxShare) {
        delivered = delivered && o.delivered;
        cheap = cheap && o.share < maxShare;
    };
    bench::SyncTimingPlatform timing;

    for (const uint32_t baud : {0u, bench::kRealisticBaud}) {
        const size_t records = baud ? kPacedRecords : kRecords;
        o.records = records;
        std::shared_ptr<sim::DeviceModel> model = std::make_shared<sim::Pos618Model>(o);
        if (baud) model = std::make_shared<bench::PacedModel>(model, baud);
        sim::PtyServer pty(model);
        if (!pty.start()) return 2;
        OrviSetComPath(203, pty.path().c_str());
        host::RequestBuffer open("203", "", "115200");
        if (OpenComm(open.raw, 618) != 105) return 2;
        host::RequestBuffer b("203", "001", file.string());
        timing.clock.reset();
        const Run r = readOut(b, file);
        CloseComm(open.raw, 618);
        // Two 1 ms pauses around the address byte of the frame and of every
        // acknowledgement (one per record and one for the end record).
        tally(report(baud ? "a pty paced as a 9600-baud line" : "a pty", records, r, 2.0 * (records + 2) / 1000.0,
                     timing.clock),
              15.0);
    }
    {
        o.records = kRecords;
        auto model = std::make_shared<sim::Pos618Model>(o);
        sim::TcpServer server(model);
        if (!server.start()) return 2;
        host::RequestBuffer b(0, 1, file.string(), "127.0.0.1", server.port());
        timing.clock.reset();
        const Run r = readOut(b, file);
        tally(report("loopback TCP", kRecords, r, 0.030, timing.clock), 100.0);
    }
    return !delivered || (check && !cheap) ? 1 : 0;
}
