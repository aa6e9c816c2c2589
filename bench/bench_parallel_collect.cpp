// Collections from many controllers at once: each controller behind a
// simulated converter of its own on loopback TCP, holding its records and
// sending them at a controller's pace; one host thread per controller calls
// the exported Collect. Calls on different converters share nothing, so the
// parallel run should take about as long as one collection alone.
//
//   bench_parallel_collect [--converters N] [--records N] [--record-delay-ms D] [--sequential] [--check]
//
// --sequential measures the sequential sum (one collection after another)
// instead of taking N x the single collection. --check fails the run when
// the parallel collections take more than 1.3 times the single one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_time.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2000/model2000.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tests/support/oracles/line2000.h"
#include "tools/common/request_buffer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kAllowedRatio = 1.3;

struct Settings {
    long converters = 32, records = 200, recordDelayMs = 5;
    bool sequential = false, check = false;
};

bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        auto next = [&](long& out, long lo, long hi) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtol(argv[++i], &end, 10);
            return *end == '\0' && out >= lo && out <= hi;
        };
        const std::string a = argv[i];
        bool ok = a == "--converters"        ? next(s.converters, 1, 64)
                  : a == "--records"         ? next(s.records, 0, 5000)
                  : a == "--record-delay-ms" ? next(s.recordDelayMs, 0, 1000)
                  : a == "--sequential"      ? (s.sequential = true)
                  : a == "--check"           ? (s.check = true)
                                             : false;
        if (!ok) return false;
    }
    return true;
}

class Bench {
public:
    explicit Bench(const Settings& s) : s_(s), expected_(orvi::oracle::line2000::recordLines(1, static_cast<int>(s.records), "1")) {
        for (long i = 0; i < s.converters; ++i) {
            auto model = orvi::sim::makeLine2000(2000, {{"records", std::to_string(s.records)},
                                                        {"reply-delay-ms", "1"},
                                                        {"record-delay-ms", std::to_string(s.recordDelayMs)}});
            servers_.push_back(std::make_unique<orvi::sim::TcpServer>(model));
            if (!servers_.back()->start()) {
                std::fprintf(stderr, "bench: no loopback port for converter %ld\n", i);
                std::exit(1);
            }
        }
    }
    ~Bench() { servers_.clear(); }

    // One collection from converter i; false when its status or file is wrong.
    bool collect(size_t i) {
        const fs::path file = dir_ / ("records" + std::to_string(i) + ".txt");
        orvi::host::RequestBuffer b(1, 1, "1;000000;" + file.string(), "127.0.0.1", servers_[i]->port());
        const int status = Collect(b.raw, 2000);
        const int expect = s_.records ? 200 + static_cast<int>(s_.records) : ORVI_SUCCESS;
        if (status != expect || orvi::test::readFile(file) != expected_) {
            std::fprintf(stderr, "converter %zu: status %d (expected %d), record file %s\n", i, status, expect,
                         orvi::test::readFile(file) == expected_ ? "as expected" : "wrong");
            return false;
        }
        return true;
    }

    // Wall milliseconds of collections from converters [0, n), all at once.
    double parallel(size_t n, bool& ok) {
        std::latch start(static_cast<std::ptrdiff_t>(n) + 1);
        std::vector<char> good(n, 0);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                good[i] = collect(i);
            });
        const auto t0 = Clock::now();
        start.arrive_and_wait();
        for (auto& t : threads) t.join();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        for (char g : good) ok &= g != 0;
        return ms;
    }

    double sequential(size_t n, bool& ok) {
        const auto t0 = Clock::now();
        for (size_t i = 0; i < n; ++i) ok &= collect(i);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }

private:
    Settings s_;
    std::string expected_;
    orvi::test::TempDir dir_{"orvi-bench-parallel"};
    std::vector<std::unique_ptr<orvi::sim::TcpServer>> servers_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: bench_parallel_collect [--converters N] [--records N] [--record-delay-ms D] "
                     "[--sequential] [--check]\n");
        return 2;
    }
    orvi::plat::setLoopbackOnly(true);
    const size_t n = static_cast<size_t>(s.converters);
    Bench bench(s);
    std::printf("type 2000 collections over loopback TCP: %zu converters, %ld records each, one every %ld ms\n", n,
                s.records, s.recordDelayMs);

    bool ok = true;
    double cpu0 = orvi::bench::cpuSeconds();
    const double single = bench.parallel(1, ok);
    const double singleCpu = (orvi::bench::cpuSeconds() - cpu0) * 1000.0;
    cpu0 = orvi::bench::cpuSeconds();
    const double parallel = bench.parallel(n, ok);
    const double parallelCpu = (orvi::bench::cpuSeconds() - cpu0) * 1000.0;
    const double sum = s.sequential ? bench.sequential(n, ok) : single * static_cast<double>(n);
    const double ratio = parallel / single;

    std::printf("%-34s %10s %10s\n", "run", "wall ms", "CPU ms");
    std::printf("%-34s %10.1f %10.1f\n", "one collection alone", single, singleCpu);
    std::printf("%-34s %10.1f %10.1f\n", (std::to_string(n) + " collections in parallel").c_str(), parallel,
                parallelCpu);
    std::printf("%-34s %10.1f\n",
                (std::to_string(n) + " in sequence" + (s.sequential ? " (measured)" : " (n x single)")).c_str(), sum);
    std::printf("parallel / single: %.3f (allowed: %.1f); parallel / sequential: %.3f\n", ratio, kAllowedRatio,
                parallel / sum);
    if (!ok) {
        std::printf("FAILED: a collection went wrong\n");
        return 1;
    }
    if (s.check && ratio > kAllowedRatio) {
        std::printf("FAILED: the parallel collections took %.2f times one collection\n", ratio);
        return 1;
    }
    return 0;
}
