// A 500-record collection of type 2600 through the exported Collect (on
// its worker thread) over a pseudo-terminal against the simulated
// controller. Reports wall time against the waits the protocol mandates
// (10 ms after every pass, 5 ms in the release, 300 ms at the end), the
// CPU time of the process and the time the record file's syncs took; once
// at the simulator's fastest, once paced as a 9600-baud line.
// Exit 1 when a collection does not deliver every record; with --check
// also when the CPU time reaches 5% of the wall time.
#include <cstring>
#include <string>

#include "bench/sync_cost.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2600/model2600.h"

using namespace orvi;

namespace {

// One Collect of `records` records; baud 0: the simulator's fastest.
bench::Outcome collectOnce(bench::SyncTimingPlatform& timing, size_t records, uint32_t baud) {
    constexpr int kBlock = 28;
    sim::Line2600Model::Options o;
    o.records = records;
    o.block = kBlock;
    const bench::PtyCollection r =
        bench::collectOverPty(timing, std::make_shared<sim::Line2600Model>(2600, o), baud, 202, 2600, Collect);
    // Blocks, then 21 requests answered with the end of records; 10 ms after
    // each pass, 5 ms in the release, 300 ms before returning.
    const size_t passes = (records + kBlock - 1) / kBlock + 21;
    const double mandated = (static_cast<double>(passes) * 10 + 5 + 300) / 1000.0;
    bench::report("type 2600 Collect", records, baud, r, mandated, timing.clock,
                  " (" + std::to_string(passes) + " passes)");
    return {r.status == 200 + static_cast<int>(records) && r.bytes == records * 19, r.share()};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    bench::SyncTimingPlatform timing;
    const bench::Outcome fast = collectOnce(timing, 500, 0);
    const bench::Outcome paced = collectOnce(timing, 140, bench::kRealisticBaud);
    return bench::verdict(fast, paced, check);
}
