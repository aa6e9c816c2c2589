// orvi demo --type 2600: a simulated line-2600 controller driven through
// the library's exports. Act 1 runs on the serial path (a pseudo-terminal
// mapped to a port number), act 2 behind the simulated converter on
// loopback TCP.
//
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/status.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2600/model2600.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tools/orvi/commands.h"
#include "tools/orvi/progress.h"

namespace orvi::cli {
namespace {

namespace fs = std::filesystem;
using Export = int16_t(ORVI_CALL*)(char*, int32_t);

// Holds the request fields as text ("009" is port 9, the pseudo-terminal's number) and counts the
// calls that did not succeed.
struct Demo {
    std::string com = "009";
    std::string station = "001";
    std::string ip, tcpPort;
    int failures = 0;

    // Builds a fresh request buffer for each call and runs it as device type 2600. With showText,
    // it also prints the result text that starts at ORVI_TEXT_OFFSET.
    int16_t call(const char* name, Export fn, const std::string& text, bool showText = false) {
        host::RequestBuffer rb(com, station, text, ip, tcpPort);
        char* raw = rb.raw;
        int16_t s = fn(raw, 2600);
        std::printf("  %-18s %-28s -> %d %s", name, ("\"" + text + "\"").c_str(), s, statusName(s));
        if (showText) std::printf("  [%s]", raw + ORVI_TEXT_OFFSET);
        std::printf("\n");
        if (!ORVI_IS_SUCCESS(s)) ++failures;
        return s;
    }
};

// Prints at most `lines` lines, then the file's total line count when some were left out.
void showFile(const fs::path& file, int lines) {
    std::ifstream in(file);
    std::string line;
    int n = 0, shown = 0;
    while (std::getline(in, line)) {
        if (shown < lines) {
            std::printf("      %s\n", line.c_str());
            ++shown;
        }
        ++n;
    }
    if (n > shown) std::printf("      ... %d lines in %s\n", n, file.string().c_str());
}

// The model presents card 123456 so that GetCardNo has something to report. The records fill area
// 0, which Collect reads.
int serialAct(size_t records, const fs::path& dir) {
    std::printf("Act 1: controller on a serial line (pseudo-terminal)\n");
    sim::Line2600Model::Options o;
    o.records = records;
    o.cardPresented = true;
    o.card = 123456;
    auto model = std::make_shared<sim::Line2600Model>(2600, o);
    sim::PtyServer pty(model);
    if (!pty.start()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal\n");
        return 1;
    }
    std::printf("  port 9 -> %s\n", pty.path().c_str());
    OrviSetComPath(9, pty.path().c_str());
    Demo d;
    // Without an open port every later call would fail, so the act stops here with one failure.
    if (d.call("OpenComm", ::OpenComm, "9600") != ORVI_SUCCESS) return 1;
    d.call("SearchCtrl", ::SearchCtrl, "");
    d.call("SetCtrlDatetime", ::SetCtrlDatetime, "26121105134500");
    d.call("RegisterCard", ::RegisterCard, "123456;12;1;DEMO;");
    d.call("GetDeviceState", ::GetDeviceState, "", true);
    d.call("TestDevice", ::TestDevice, "", true);
    d.call("GetCardNo", ::GetCardNo, "", true);
    const fs::path file = dir / "serial.txt";
    {
        // The progress display gets area 0's record count as its total, and the braces bound its
        // life to the Collect call.
        CollectionProgress progress(file.string(), model->station(1).area[0].records.size());
        d.call("Collect", ::Collect, file.string());
    }
    showFile(file, 3);
    d.call("CloseComm", ::CloseComm, "");
    return d.failures;
}

// Over TCP no OpenComm or CloseComm is made. The request carries the converter's address and port
// instead of a serial session.
int converterAct(size_t records, const fs::path& dir) {
    std::printf("Act 2: controller behind a serial-to-Ethernet converter (loopback TCP)\n");
    sim::Line2600Model::Options o;
    o.records = records;
    auto model = std::make_shared<sim::Line2600Model>(2600, o);
    sim::TcpServer server(model);
    uint16_t port = server.start() ? server.port() : 0;
    if (!port) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    std::printf("  converter on 127.0.0.1:%u\n", port);
    Demo d;
    d.com = "001";
    d.ip = "127.0.0.1;";
    d.tcpPort = std::to_string(port);
    d.call("SearchCtrl", ::SearchCtrl, "");
    const fs::path file = dir / "converter.txt";
    d.call("Collect20", ::Collect20, file.string());
    showFile(file, 3);
    d.call("DownLoadCommMsgEx", ::DownLoadCommMsgEx, "1;08001800;Welcome");
    d.call("DownLoadMsg365Ex", ::DownLoadMsg365Ex, "20261224;Merry Christmas");
    d.call("DeleteRecord", ::DeleteRecord, "");
    // Reads the model after DeleteRecord to show how many messages arrived and how far area 0's
    // read pointer has moved.
    auto st = model->station(1);
    std::printf("  the controller holds %zu common and %zu day messages; %zu of %zu records read\n", st.common.size(),
                st.day.size(), st.area[0].readPointer, st.area[0].records.size());
    return d.failures;
}

}  // namespace

int runDemo2600(const DemoOptions& o) {
    plat::setLoopbackOnly(true);
    // A negative record count means none was given, and the controller then holds 63 records.
    const size_t records = o.records < 0 ? 63 : static_cast<size_t>(o.records);
    const std::string& act = o.act;
    const bool keep = o.keep;
    // The process id keeps the folders of concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("orvi-demo2600-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int failures = 0;
    // "both" runs the two acts in order. "converter" skips act 1 and "serial" skips act 2.
    if (act != "converter") failures += serialAct(records, dir);
    if (act != "serial") failures += converterAct(records, dir);
    if (keep)
        std::printf("record files kept in %s\n", dir.string().c_str());
    else
        fs::remove_all(dir);
    // Both acts return their failure counts, and any failure makes the exit code 1.
    return failures ? 1 : 0;
}

}  // namespace orvi::cli
