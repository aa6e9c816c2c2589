// A 500-record collection of type 2200 through the exported CollectAll (on
// its worker thread) over a pseudo-terminal against the simulated
// controller, which sends one record message every 4 ms. Reports wall time
// against the waits of the protocol (5 ms after each of the two address
// bytes, the collect frame's and Validate's; the simulator's 1 ms before
// its first message and before Validate's reply; the pacing of the
// records), the CPU time of the process and the time the record file's
// syncs took; once at the simulator's fastest, once paced as a 9600-baud
// line.
// Exit 1 when the collection does not deliver every record; with --check
// also when the CPU time exceeds 5% of the wall time.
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
#include "sim/line2200/model2200.h"
#include "sim/serve.h"

using namespace orvi;

namespace {

struct Outcome {
    bool delivered;
    double share;
};

// One CollectAll of `records` records; baud 0: the simulator's fastest.
Outcome collectOnce(bench::SyncTimingPlatform& timing, size_t records, uint32_t baud) {
    constexpr uint32_t kRecordDelayMs = 4;
    sim::Line2200Model::Options o;
    o.records = records;
    o.recordDelayMs = kRecordDelayMs;
    std::shared_ptr<sim::DeviceModel> model = std::make_shared<sim::Line2200Model>(2200, o);
    if (baud) model = std::make_shared<bench::PacedModel>(model, baud);
    sim::PtyServer pty(model);
    if (!pty.start()) std::exit(2);
    OrviSetComPath(203, pty.path().c_str());
    char open[ORVI_BUFFER_SIZE] = "203001";
    std::strcpy(open + ORVI_TEXT_OFFSET, "115200");
    if (OpenComm(open, 2200) != 105) std::exit(2);

    const auto file =
        std::filesystem::temp_directory_path() / ("orvi-bench2200-" + std::to_string(::getpid()) + ".txt");
    char buf[ORVI_BUFFER_SIZE] = "203001";
    std::strcpy(buf + ORVI_TEXT_OFFSET, file.c_str());

    timing.clock.reset();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::cpuSeconds();
    const int16_t status = CollectAll(buf, 2200);
    const double cpu = bench::cpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::filesystem::remove(file, ec);
    CloseComm(open, 2200);

    // At the line's pace the records take longer than their 4 ms each;
    // the mandated waits count only the 4 ms.
    const double mandated = (5 + 1 + static_cast<double>(records * kRecordDelayMs) + 5 + 1) / 1000.0;
    const double share = cpu / wall * 100.0;
    std::printf("type 2200 CollectAll of %zu records over a pty%s: status %d, %ju bytes\n", records,
                baud ? " paced as a 9600-baud line" : "", status, static_cast<uintmax_t>(size));
    std::printf("  wall %.3f s   mandated waits %.3f s   overhead %.3f s\n", wall, mandated, wall - mandated);
    std::printf("  cpu  %.4f s   (%.2f%% of the wall time)\n", cpu, share);
    timing.clock.print(wall, mandated);
    return {status == 200 + static_cast<int>(records) && size == records * 26, share};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    bench::SyncTimingPlatform timing;
    const Outcome fast = collectOnce(timing, 500, 0);
    const Outcome paced = collectOnce(timing, 200, bench::kRealisticBaud);
    return !fast.delivered || !paced.delivered || (check && fast.share >= 5.0) ? 1 : 0;
}
