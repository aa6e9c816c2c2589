// What the adapter layer costs: the 500-record collection of type 2200
// (CollectAll on its worker thread, one record message every 4 ms) over a
// pseudo-terminal, once on a plain port, once with mark/space emulated by
// even/odd per byte (emulate-parity), once with the local echo of a 2-wire
// adapter read back and dropped (the simulator's line echoes every byte).
// Reports wall time against the protocol's waits (as bench_line2200) and
// what each option adds to the plain run.
// Exit 1 when a collection does not deliver every record; with --check
// also when an option's overhead beyond the waits exceeds 3% of them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/cpu_time.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/echo_model.h"
#include "sim/line2200/model2200.h"
#include "sim/serve.h"
#include "tests/support/files.h"

using namespace orvi;

namespace {

constexpr size_t kRecords = 500;
constexpr uint32_t kRecordDelayMs = 4;

struct Run {
    bool ok = false;
    double wall = 0, cpu = 0;
};

Run collect(const char* options, bool echoingLine) {
    Run r;
    sim::Line2200Model::Options o;
    o.records = kRecords;
    o.recordDelayMs = kRecordDelayMs;
    std::shared_ptr<sim::DeviceModel> model = std::make_shared<sim::Line2200Model>(2200, o);
    if (echoingLine) model = std::make_shared<sim::EchoingLine>(model);
    sim::PtyServer pty(model);
    if (!pty.start()) return r;
    OrviSetComPath(204, pty.path().c_str());
    if (OrviSetComOptions(204, options) != 105) return r;
    char open[ORVI_BUFFER_SIZE] = "204001";
    std::strcpy(open + ORVI_TEXT_OFFSET, "115200");
    if (OpenComm(open, 2200) != 105) return r;

    const test::TempDir dir("orvi-bench-adapter");
    const auto file = dir / "records.txt";
    char buf[ORVI_BUFFER_SIZE] = "204001";
    std::strcpy(buf + ORVI_TEXT_OFFSET, file.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::cpuSeconds();
    const int16_t status = CollectAll(buf, 2200);
    r.cpu = bench::cpuSeconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    CloseComm(open, 2200);
    r.ok = status == 200 + static_cast<int>(kRecords) && size == kRecords * 26;
    if (!r.ok) std::printf("  %s: status %d, %ju bytes\n", *options ? options : "plain", status, static_cast<uintmax_t>(size));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    // Two address bytes with 5 ms after each, the simulator's 1 ms before
    // its first message and before Validate's reply, the records' pacing.
    const double mandated = (5 + 1 + static_cast<double>(kRecords * kRecordDelayMs) + 5 + 1) / 1000.0;
    struct Row {
        const char* name;
        const char* options;
        bool echoingLine;
    };
    const Row rows[] = {{"plain port", "", false}, {"emulate-parity", "emulate-parity", false}, {"echo", "echo", true}};
    std::printf("type 2200 CollectAll of %zu records over a pty (mandated waits %.3f s)\n", kRecords, mandated);
    bool ok = true, within = true;
    for (const Row& row : rows) {
        const Run r = collect(row.options, row.echoingLine);
        ok = ok && r.ok;
        const double overhead = r.wall - mandated;
        const double share = overhead / mandated * 100.0;
        std::printf("  %-15s wall %.3f s   overhead %.3f s (%.2f%%)   cpu %.4f s (%.2f%%)\n", row.name, r.wall,
                    overhead, share, r.cpu, r.cpu / r.wall * 100.0);
        if (row.options[0] && share >= 3.0) within = false;
    }
    return !ok || (check && !within) ? 1 : 0;
}
