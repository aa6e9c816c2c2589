// What waiting costs: a device that never answers, polled the way the
// lines poll it (61 reads of 16 bytes, 10 ms apart, about 2 s) over a
// pseudo-terminal and over loopback TCP. Reports wall and CPU time.
// --check: exit 1 when the CPU time exceeds 5% of the wall time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "api/library.h"
#include "bench/cpu_time.h"
#include "kit/reads.h"
#include "testkit/fake_platform.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"

using namespace orvi;

namespace {

struct Figures {
    double wall, cpu;
};

template <typename F>
Figures measure(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = bench::cpuSeconds();
    f();
    double cpu = bench::cpuSeconds() - c0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {wall, cpu};
}

bool report(const char* what, Figures f) {
    double share = f.cpu / f.wall * 100.0;
    std::printf("%-34s wall %6.3f s  cpu %6.4f s  (%.2f%% of one core)\n", what, f.wall, f.cpu, share);
    return share < 5.0;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    plat::setLoopbackOnly(true);
    bool ok = true;
    auto silent = std::make_shared<fake::ScriptedPeer>();
    uint8_t reply[16];

    sim::PtyServer pty(silent);
    if (!pty.start()) return 2;
    OrviSetComPath(201, pty.path().c_str());
    char buf[1049] = "201001";
    if (OpenComm(buf, 2000) != 105) return 2;
    DeviceDriver* d = driverFor(2000);
    ok &= report("serial (pty): 61 reads, no reply",
                 measure([&] {
                     Link l(d->ports(), 201);
                     reads::whole(l, reply, 16, {61, 10});
                 }));
    CloseComm(buf, 2000);

    sim::TcpServer tcp(silent);
    if (!tcp.start()) return 2;
    host::RequestBuffer converter(201, 1, "", "127.0.0.1", tcp.port());
    Request rb(converter.raw);
    Link link(d->ports(), rb, RouteRule::FirstDigit);
    if (link.connect(rb, true) != 105) return 2;
    ok &= report("tcp (loopback): 61 reads, no reply", measure([&] { reads::whole(link, reply, 16, {61, 10}); }));
    return check && !ok ? 1 : 0;
}
