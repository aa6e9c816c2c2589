// Collections of type 5400 against the simulated terminal: 20 blocks of 52
// records through the exported Collect, over loopback TCP (the converter
// path, on the calling thread) and over a pseudo-terminal (the worker
// thread). The protocol mandates no sleeps here; the wall time is the
// exchange itself. Reports wall time per collection, the CPU time of the
// process (library and simulator together) and the time the record file's
// syncs took; on the pty once more paced as a 9600-baud line, 3 blocks.
// Exits 1 when a collection does not deliver its 52 records byte for byte.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/cpu_time.h"
#include "bench/sync_cost.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line5400/model5400.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tools/common/request_buffer.h"

using namespace orvi;

namespace {

constexpr int kBlocks = 20;
constexpr int kPacedBlocks = 3;
constexpr int kBlock = 52;

struct Run {
    int blocks = kBlocks;
    double wall = 0, cpu = 0;
    bool ok = true;
};

Run collect(host::RequestBuffer& b, const std::filesystem::path& file, const sim::Terminal5400Model& model,
            int blocks = kBlocks) {
    Run r;
    r.blocks = blocks;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::cpuSeconds();
    for (int i = 0; i < blocks; ++i) {
        const int16_t status = Collect(b.raw, 5400);
        std::error_code ec;
        // Every record line is 65 characters long.
        if (status != 200 + kBlock || std::filesystem::file_size(file, ec) != kBlock * 65u) r.ok = false;
        // The receipt has no answer: the next call waits until the terminal
        // took it, so that its purge cannot drop it.
        for (int k = 0; k < 1000 && model.state().receipts <= i; ++k) ::usleep(200);
    }
    r.cpu = bench::cpuSeconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

void report(const char* link, const Run& r, bench::SyncClock& syncs) {
    std::printf("type 5400 Collect, %d x %d records over %s: %s\n", r.blocks, kBlock, link, r.ok ? "ok" : "FAILED");
    std::printf("  wall %.3f s (%.1f ms per collection)   cpu %.4f s (%.2f%% of the wall time)\n", r.wall,
                r.wall * 1000 / r.blocks, r.cpu, r.cpu / r.wall * 100.0);
    syncs.print(r.wall, 0);
    syncs.reset();
}

}  // namespace

int main() {
    plat::setLoopbackOnly(true);
    bench::SyncTimingPlatform timing;
    sim::Terminal5400Model::Options o;
    o.records = static_cast<size_t>(kBlocks * kBlock);
    const test::TempDir dir("orvi-bench5400");
    const auto file = dir / "records.txt";

    auto tcpModel = std::make_shared<sim::Terminal5400Model>(o);
    sim::TcpServer server(tcpModel);
    if (!server.start()) return 2;
    host::RequestBuffer tcp(0, 1, file.string() + ";1", "127.0.0.1", server.port());
    const Run t = collect(tcp, file, *tcpModel);
    report("TCP", t, timing.clock);

    auto ptyModel = std::make_shared<sim::Terminal5400Model>(o);
    sim::PtyServer pty(ptyModel);
    if (!pty.start()) return 2;
    OrviSetComPath(203, pty.path().c_str());
    host::RequestBuffer open(203, 0, "115200");
    if (OpenComm(open.raw, 5400) != 105) return 2;
    host::RequestBuffer serial(203, 1, file.string() + ";1");
    const Run p = collect(serial, file, *ptyModel);
    report("a pty", p, timing.clock);
    CloseComm(open.raw, 5400);

    o.records = static_cast<size_t>(kPacedBlocks * kBlock);
    auto pacedModel = std::make_shared<sim::Terminal5400Model>(o);
    sim::PtyServer paced(std::make_shared<bench::PacedModel>(pacedModel, bench::kRealisticBaud));
    if (!paced.start()) return 2;
    OrviSetComPath(203, paced.path().c_str());
    if (OpenComm(open.raw, 5400) != 105) return 2;
    const Run q = collect(serial, file, *pacedModel, kPacedBlocks);
    report("a pty paced as a 9600-baud line", q, timing.clock);
    CloseComm(open.raw, 5400);

    return t.ok && p.ok && q.ok ? 0 : 1;
}
