// A 500-record collection of type 2600 through the exported Collect (on
// its worker thread) over a pseudo-terminal against the simulated
// controller. Reports wall time against the waits the protocol mandates
// (10 ms after every pass, 5 ms in the release, 300 ms at the end) and the
// CPU time of the process.
// --check: exit 1 when the CPU time exceeds 5% of the wall time or the
// collection does not deliver every record.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/cpu_time.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2600/model2600.h"
#include "sim/serve.h"

using namespace orvi;

namespace {

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    constexpr size_t kRecords = 500;
    constexpr int kBlock = 28;

    sim::Line2600Model::Options o;
    o.records = kRecords;
    o.block = kBlock;
    auto model = std::make_shared<sim::Line2600Model>(2600, o);
    sim::PtyServer pty(model);
    if (!pty.start()) return 2;
    OrviSetComPath(202, pty.path().c_str());
    char open[ORVI_BUFFER_SIZE] = "202001";
    std::strcpy(open + ORVI_TEXT_OFFSET, "115200");
    if (OpenComm(open, 2600) != 105) return 2;

    const auto file =
        std::filesystem::temp_directory_path() / ("orvi-bench2600-" + std::to_string(::getpid()) + ".txt");
    char buf[ORVI_BUFFER_SIZE] = "202001";
    std::strcpy(buf + ORVI_TEXT_OFFSET, file.c_str());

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
    const size_t passes = (kRecords + kBlock - 1) / kBlock + 21;
    const double mandated = (static_cast<double>(passes) * 10 + 5 + 300) / 1000.0;
    const double share = cpu / wall * 100.0;
    std::printf("type 2600 Collect of %zu records over a pty: status %d, %ju bytes\n", kRecords, status,
                static_cast<uintmax_t>(size));
    std::printf("  wall %.3f s   mandated waits %.3f s (%zu passes)   overhead %.3f s\n", wall, mandated, passes,
                wall - mandated);
    std::printf("  cpu  %.4f s   (%.2f%% of the wall time)\n", cpu, share);
    const bool ok = status == 200 + static_cast<int>(kRecords) && size == kRecords * 19 && share < 5.0;
    return check && !ok ? 1 : 0;
}
