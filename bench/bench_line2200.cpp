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
#include <cstring>

#include "bench/sync_cost.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2200/model2200.h"

using namespace orvi;

namespace {

// One CollectAll of `records` records; baud 0: the simulator's fastest.
bench::Outcome collectOnce(bench::SyncTimingPlatform& timing, size_t records, uint32_t baud) {
    constexpr uint32_t kRecordDelayMs = 4;
    sim::Line2200Model::Options o;
    o.records = records;
    o.recordDelayMs = kRecordDelayMs;
    const bench::PtyCollection r =
        bench::collectOverPty(timing, std::make_shared<sim::Line2200Model>(2200, o), baud, 203, 2200, CollectAll);
    // At the line's pace the records take longer than their 4 ms each;
    // the mandated waits count only the 4 ms.
    const double mandated = (5 + 1 + static_cast<double>(records * kRecordDelayMs) + 5 + 1) / 1000.0;
    bench::report("type 2200 CollectAll", records, baud, r, mandated, timing.clock);
    return {r.status == 200 + static_cast<int>(records) && r.bytes == records * 26, r.share()};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    bench::SyncTimingPlatform timing;
    const bench::Outcome fast = collectOnce(timing, 500, 0);
    const bench::Outcome paced = collectOnce(timing, 200, bench::kRealisticBaud);
    return bench::verdict(fast, paced, check);
}
