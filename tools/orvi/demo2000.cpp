// orvi demo (type 2000): a simulated controller bus behind a converter on
// loopback (or on a pseudo-terminal), driven through the library's exports:
// search, clock, card, collection, summary.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2000/model2000.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tools/orvi/commands.h"
#include "tools/orvi/progress.h"

namespace orvi::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPtyPort = 9;  // the port number the pty is mapped to

// A request buffer: port, station, text, and the loopback converter when there is one.
struct Request2000 : host::RequestBuffer {
    // A non-zero tcpPort routes the request to the converter on 127.0.0.1. With 0 the address
    // stays empty and the request goes to serial port com.
    Request2000(int com, int station, const std::string& text, uint16_t tcpPort)
        : RequestBuffer(com, station, text, tcpPort ? "127.0.0.1" : "", tcpPort) {}
};

// The time elapsed since t0, in fractional milliseconds.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs one export and prints a line about it; true on success.
bool step(const char* name, int16_t (*op)(char*, int32_t), Request2000& rb, const char* what) {
    const auto t0 = Clock::now();
    // The request is run as device type 2000. The status and the buffer's result text are printed
    // on one row.
    const int status = op(rb.raw, 2000);
    const double ms = msSince(t0);
    std::string text = rb.text();
    // Long result texts are cut to 40 characters: 37 of text and "...".
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    std::printf("  %-16s %-28s %5d %-22s %7.0f ms  %s\n", name, what, status, statusName(status), ms, text.c_str());
    return isSuccess(status);
}

}  // namespace

int runDemo2000(const DemoOptions& o) {
    // A negative record count means none was given, and the controller then holds 1000 records.
    const long records = o.records < 0 ? 1000 : o.records;
    std::string file = o.file;
    plat::setLoopbackOnly(true);
    if (file.empty()) file = (std::filesystem::temp_directory_path() / "orvi-demo-2000.txt").string();
    // The path later follows "1;000000;" in the Collect request text, where ';' separates the
    // fields, so it must not contain one.
    if (file.size() > 255 || file.find(';') != std::string::npos) {
        std::fprintf(stderr, "orvi demo: --file: at most 255 characters, no ';'\n");
        return 2;
    }

    // The single model is served either on a pseudo-terminal or behind the loopback converter. It
    // is read directly afterwards to show the card count and the record total.
    auto model = sim::makeLine2000(2000, {{"stations", std::to_string(o.stations)},
                                          {"records", std::to_string(records)},
                                          {"reply-delay-ms", std::to_string(o.replyDelayMs)}});
    std::unique_ptr<sim::TcpServer> tcp;
    std::unique_ptr<sim::PtyServer> pty;
    uint16_t tcpPort = 0;
    int com = 1;
    if (o.pty) {
        pty = std::make_unique<sim::PtyServer>(model);
        // The pseudo-terminal is mapped to port 9, and OpenComm at 115200 has to succeed before
        // any export uses that port. The TCP path opens nothing.
        if (!pty->start() || OrviSetComPath(kPtyPort, pty->path().c_str()) != ORVI_SUCCESS) {
            std::fprintf(stderr, "orvi demo: cannot open a pseudo-terminal\n");
            return 1;
        }
        com = kPtyPort;
        std::printf("Simulated type-2000 controllers (stations 1-%ld, %ld records each) on %s, mapped to port %d\n",
                    o.stations, records, pty->path().c_str(), com);
        Request2000 open(com, 1, "115200", 0);
        if (OpenComm(open.raw, 2000) != ORVI_SUCCESS) {
            std::fprintf(stderr, "orvi demo: cannot open %s\n", pty->path().c_str());
            return 1;
        }
    } else {
        tcp = std::make_unique<sim::TcpServer>(model);
        if (!tcp->start()) {
            std::fprintf(stderr, "orvi demo: no free loopback port below 10000\n");
            return 1;
        }
        tcpPort = tcp->port();
        std::printf("Simulated type-2000 controllers (stations 1-%ld, %ld records each) behind a converter at "
                    "127.0.0.1:%u\n",
                    o.stations, records, tcpPort);
    }
    std::printf("\n  %-16s %-28s %5s %-22s %10s  %s\n", "export", "request", "status", "", "time", "result text");

    bool ok = true;
    // At most three stations are searched, whatever --stations says.
    for (long s = 1; s <= o.stations && s <= 3; ++s) {
        Request2000 rb(com, static_cast<int>(s), "", tcpPort);
        ok &= step("SearchCtrl", SearchCtrl, rb, ("station " + std::to_string(s)).c_str());
    }

    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char clock[32];
    // Seven two-digit fields: year modulo 100, month, day, hour, minute, second and tm_wday (0 is
    // Sunday).
    std::snprintf(clock, sizeof clock, "%02d%02d%02d%02d%02d%02d%02d", lt.tm_year % 100, lt.tm_mon + 1, lt.tm_mday,
                  lt.tm_hour, lt.tm_min, lt.tm_sec, lt.tm_wday);
    Request2000 setClock(com, 1, clock, tcpPort);
    ok &= step("SetCtrlDatetime", SetCtrlDatetime, setClock, clock);

    Request2000 reg(com, 1, "12345678;0001", tcpPort);
    ok &= step("RegisterCard", RegisterCard, reg, "card 12345678, 0001");
    // Reads the simulator's station 1 straight from the model to show what RegisterCard and
    // UnRegisterCard changed.
    std::printf("  %-16s station 1 holds %zu card(s)\n", "", model->station(1).cards.size());
    Request2000 unreg(com, 1, "12345678", tcpPort);
    ok &= step("UnRegisterCard", UnRegisterCard, unreg, "card 12345678");
    std::printf("  %-16s station 1 holds %zu card(s)\n", "", model->station(1).cards.size());

    // The fields are field A "1", "000000", then the record file's path.
    Request2000 collect(com, 1, "1;000000;" + file, tcpPort);
    const auto t0 = Clock::now();
    int status;
    {
        // The simulator tells how many records the station holds; the file
        // tells how many have arrived.
        CollectionProgress progress(file, model->station(1).records.size());
        // The braces end the progress object's life as soon as Collect returns, before the file is
        // read back.
        status = Collect(collect.raw, 2000);
    }
    const double ms = msSince(t0);

    // Each line of the record file is one collected record. A missing file gives zero lines.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::printf("  %-16s %-28s %5d %-22s %7.0f ms  %s\n", "Collect", "station 1, field A \"1\"", status,
                statusName(status), ms, collect.text().c_str());

    std::printf("\nCollected %zu records from station 1 into %s\n", lines.size(), file.c_str());
    std::printf("  status       %d (%s)\n", status, statusName(status));
    std::printf("  records      %zu (the controller held %ld)\n", lines.size(), records);
    // The per-record time is 0 when no record arrived, which avoids a division by zero.
    std::printf("  time taken   %.2f s (%.2f ms per record)\n", ms / 1000.0,
                lines.empty() ? 0.0 : ms / static_cast<double>(lines.size()));
    std::printf("  first lines  (91, date and time, reader, field A)\n");
    for (size_t i = 0; i < lines.size() && i < 5; ++i) std::printf("    %s\n", lines[i].c_str());

    // Only the pseudo-terminal path opened the port, so only it closes the port.
    if (o.pty) {
        Request2000 close(com, 1, "", 0);
        CloseComm(close.raw, 2000);
    }
    // A collection reports 200 plus the record count. For example, 1000 records should give status
    // 1200, while an empty controller should give ORVI_SUCCESS.
    const bool collected = records == 0 ? status == ORVI_SUCCESS : status == 200 + records;
    // Exit 0 needs every earlier step to succeed, the expected collection status, and as many file
    // lines as the controller held.
    return ok && collected && lines.size() == static_cast<size_t>(records) ? 0 : 1;
}

}  // namespace orvi::cli
