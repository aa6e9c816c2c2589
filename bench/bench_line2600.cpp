// A 500-record collection of type 2600 through the exported Collect (on
// its worker thread) over a pseudo-terminal against the simulated
// controller. Reports wall time against the waits the protocol mandates
// (10 ms after every pass, 5 ms in the release, 300 ms at the end), the
// CPU time of the process and the time the record file's syncs took; once
// at the simulator's fastest, once paced as a 9600-baud line.
// --check: exit 1 when the CPU time exceeds 5% of the wall time or the
// collection does not deliver every record.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/cpu_time.h"
#include "bench/sync_cost.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2600/model2600.h"
#include "sim/serve.h"

using namespace orvi;

namespace {

struct Outcome {
    bool ok;
    double share;
};

// One Collect of `records` records; baud 0: the simulator's fastest.
Outcome collectOnce(bench::SyncTimingPlatform& timing, size_t records, uint32_t baud) {
    constexpr int kBlock = 28;
    sim::Line2600Model::Options o;
    o.records = records;
    o.block = kBlock;
    std::shared_ptr<sim::DeviceModel> model = std::make_shared<sim::Line2600Model>(2600, o);
    if (baud) model = std::make_shared<bench::PacedModel>(model, baud);
    sim::PtyServer pty(model);
    if (!pty.start()) std::exit(2);
    OrviSetComPath(202, pty.path().c_str());
    char open[ORVI_BUFFER_SIZE] = "202001";
    std::strcpy(open + ORVI_TEXT_OFFSET, "115200");
    if (OpenComm(open, 2600) != 105) std::exit(2);

    const auto file =
        std::filesystem::temp_directory_path() / ("orvi-bench2600-" + std::to_string(::getpid()) + ".txt");
    char buf[ORVI_BUFFER_SIZE] = "202001";
    std::strcpy(buf + ORVI_TEXT_OFFSET, file.c_str());

    timing.clock.reset();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::cpuSeconds();
    const int16_t status = Collect(buf, 2600);
    const double cpu = bench::cpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::filesystem::remove(file, ec);
    CloseComm(open, 2600);

    // Blocks, then 21 requests answered with the end of records; 10 ms after
    // each pass, 5 ms in the release, 300 ms before returning.
    const size_t passes = (records + kBlock - 1) / kBlock + 21;
    const double mandated = (static_cast<double>(passes) * 10 + 5 + 300) / 1000.0;
    const double share = cpu / wall * 100.0;
    std::printf("type 2600 Collect of %zu records over a pty%s: status %d, %ju bytes\n", records,
                baud ? " paced as a 9600-baud line" : "", status, static_cast<uintmax_t>(size));
    std::printf("  wall %.3f s   mandated waits %.3f s (%zu passes)   overhead %.3f s\n", wall, mandated, passes,
                wall - mandated);
    std::printf("  cpu  %.4f s   (%.2f%% of the wall time)\n", cpu, share);
    timing.clock.print(wall, mandated);
    return {status == 200 + static_cast<int>(records) && size == records * 19, share};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    bench::SyncTimingPlatform timing;
    const Outcome fast = collectOnce(timing, 500, 0);
    const Outcome paced = collectOnce(timing, 140, bench::kRealisticBaud);
    const bool ok = fast.ok && paced.ok && fast.share < 5.0;
    return check && !ok ? 1 : 0;
}
