// orvi probe: what a serial port's driver supports, and one traced search
// explained in a sentence.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "orvi/orvi.h"
#include "platform/adapted_port.h"
#include "tools/common/request_buffer.h"
#include "tools/orvi/commands.h"
#include "transport/trace.h"

namespace orvi::cli {

namespace {

// The path inside "port 3 (/dev/ttyUSB0)".
std::string devicePath(const std::string& name) {
    // For "port 3 (/dev/ttyUSB0)", open is 7 and close is 20, so the result starts at 8 with
    // length 12: "/dev/ttyUSB0". A name lacking either parenthesis gives an empty path, which
    // latencyTimer turns into an empty result.
    const size_t open = name.find('('), close = name.rfind(')');
    return open == std::string::npos || close == std::string::npos ? "" : name.substr(open + 1, close - open - 1);
}

// The latency timer of a USB serial adapter, where sysfs shows it.
std::string latencyTimer(const std::string& path) {
    char real[PATH_MAX];
    // realpath resolves links, so the last component is the kernel's device name, such as ttyUSB0,
    // which sysfs directories are named after.
    if (path.empty() || !realpath(path.c_str(), real)) return "";
    std::string base = real;
    base = base.substr(base.rfind('/') + 1);
    for (const std::string dir : {"/sys/bus/usb-serial/devices/", "/sys/class/tty/"}) {
        // dir[5] is 'c' only for /sys/class/tty/, where the attribute sits under device/. The
        // usb-serial directory holds it directly. The first readable value wins.
        std::ifstream in(dir + base + (dir[5] == 'c' ? "/device/latency_timer" : "/latency_timer"));
        std::string ms;
        if (in >> ms) return ms + " ms";
    }
    return "";
}

// An empty reason from the port queries means the feature is present.
std::string say(const std::string& why) { return why.empty() ? "yes" : "no (" + why + ")"; }

// What the port's driver does, found through the adapter layer.
bool reportPort(const ProbeOptions& o) {
    plat::Platform& pf = plat::platform();
    const std::string name = pf.serialName(o.port);
    auto sp = pf.openSerial(o.port);
    if (!sp) {
        std::printf("%s: cannot be opened (missing, in use, or no permission)\n", name.c_str());
        return false;
    }
    // A refused baud rate is only printed. Probing goes on, and this does not change the return
    // value.
    if (!sp->applySettings(o.baud)) std::printf("%s: the driver refuses %u baud\n", name.c_str(), o.baud);
    const plat::PortOptions options = pf.serialOptions(o.port);
    plat::AdaptedPort port(std::move(sp), options, name);
    // Holds the options the adapter could not apply, or is empty when all took. Only this decides
    // the return value.
    const std::string refused = port.configure();
    // Setting mark parity and reading it back shows whether the port keeps any parity setting.
    // Parity is then set back to none so the port is not left on mark.
    port.setParity(plat::Parity::Mark);
    const bool readable = port.readBackParity().has_value();
    port.setParity(plat::Parity::None);
    std::printf("%s\n", name.c_str());
    // Later checks overwrite earlier ones: Refused beats Emulated, and both beat an unreadable
    // setting.
    const char* way = "kept by the driver";
    if (!readable) way = "not observable (a pseudo-terminal: no wire, no parity bit)";
    if (port.parityWay() == plat::ParityWay::Emulated)
        way = options.emulateParity ? "emulated with even/odd per byte (emulate-parity)"
                                    : "dropped by the driver: emulated with even/odd per byte";
    if (port.parityWay() == plat::ParityWay::Refused)
        way = "impossible: the driver keeps no parity at all (lines 2200, 2201, 2600, 618 answer 112)";
    std::printf("  mark/space parity:  %s\n", way);
    std::printf("  RS-485 ioctl:       %s\n", say(port.queryRs485()).c_str());
    std::printf("  low latency:        %s\n", say(port.queryLowLatency()).c_str());
    const std::string timer = latencyTimer(devicePath(name));
    std::printf("  latency timer:      %s\n", timer.empty() ? "not shown by sysfs" : timer.c_str());
    const std::string text = plat::formatPortOptions(options);
    std::printf("  options:            %s\n", text.empty() ? "none" : text.c_str());
    if (!refused.empty()) std::printf("  refused:            %s (OpenComm answers 114)\n", refused.c_str());
    port.close();
    return refused.empty();
}

// Reads words from at onward and stops at the first word that is not exactly two hex digits, so
// trailing text is ignored. " -> 01 a2 ok" gives {0x01, 0xA2}.
std::vector<uint8_t> hexAfter(const std::string& line, size_t at) {
    std::vector<uint8_t> bytes;
    std::istringstream in(line.substr(at));
    std::string word;
    while (in >> word) {
        if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
            !std::isxdigit(static_cast<unsigned char>(word[1])))
            break;
        bytes.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    }
    return bytes;
}

// One sentence from the search's status and trace.
std::string explain(int status, const std::string& trace, int station) {
    // Each written frame is kept apart, while all received bytes are joined into one run, so a
    // reply spread over several trace lines compares as one.
    std::vector<std::vector<uint8_t>> writes;
    std::vector<uint8_t> in;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (size_t at = line.find(" -> "); at != std::string::npos) {
            writes.push_back(hexAfter(line, at + 4));
        } else if (size_t at2 = line.find(" <- "); at2 != std::string::npos) {
            auto b = hexAfter(line, at2 + 4);
            in.insert(in.end(), b.begin(), b.end());
        }
    }
    if (ORVI_IS_SUCCESS(status)) return "station " + std::to_string(station) + " answered: the line works.";
    // These statuses have one meaning, whatever the trace holds.
    switch (status) {
        case ORVI_PARITY_REFUSED:
            return "the port keeps no parity setting, so the address byte cannot carry its ninth bit: use another adapter.";
        case ORVI_BUS_COLLISION:
            return "echo detected, but what came back differs from what was sent (or did not come back): a collision "
                   "on the bus, or the adapter does not echo (drop ,echo).";
        case ORVI_PORT_OPTION_REFUSED: return "the port refuses an option set for it (see the trace above).";
        case ORVI_NOT_SUPPORTED: return "this device type has no SearchCtrl.";
        default: break;
    }
    if (in.empty())
        return "no answer at all: check wiring, termination, baud rate, station address and the parity way above.";
    // A reply that begins with what was just written: the adapter's echo
    // (each write purges what came before, so the last one shows).
    const bool echoed = !writes.empty() && !writes.back().empty() && in.size() >= writes.back().size() &&
                        std::equal(writes.back().begin(), writes.back().end(), in.begin());
    // Tested before the status checks below, so an echo is reported even when the status says
    // wrong station or bad check byte.
    if (echoed)
        return "echo detected: the adapter hands back every byte sent; add ,echo to the port's options.";
    if (status == ORVI_INVALID_REQUEST) return "answers from another station: check the station address.";
    if (status == ORVI_CHECK_ERROR)
        return "check byte wrong: noise, a wrong baud rate, missing termination, or two devices answering at once.";
    return std::string("the device answered, but not as expected: status ") + std::to_string(status) + " (" +
           statusName(status) + ").";
}

}  // namespace

int runProbe(const ProbeOptions& o) {
    const bool portOk = reportPort(o);
    // Type 0 asks for the port report only. Its exit code follows whether any option was refused.
    if (o.type == 0) return portOk ? 0 : 1;

    char path[] = "/tmp/orvi-probe-XXXXXX";
    // mkstemp creates a file with a unique name. The descriptor is closed at once because only the
    // path is handed to the trace sink.
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::fprintf(stderr, "orvi probe: no temporary file for the trace\n");
        return 1;
    }
    ::close(fd);
    // Set before OpenComm so the open, search and close are all traced. It is cleared before the
    // file is read.
    trace::setSink(path);
    host::RequestBuffer open(o.port, o.station, std::to_string(o.baud));
    int status = OpenComm(open.raw, o.type);
    const bool opened = status == ORVI_SUCCESS;
    // Search and close run only after a successful open. CloseComm's result is dropped, so status
    // keeps the search's answer.
    if (opened) {
        host::RequestBuffer search(o.port, o.station);
        status = SearchCtrl(search.raw, o.type);
        host::RequestBuffer close(o.port, o.station);
        CloseComm(close.raw, o.type);
    }
    trace::setSink("");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    std::printf("\nsearch of station %d, type %d (trace):\n%s", o.station, o.type, text.str().c_str());
    // An option refusal fails OpenComm but is explained by its trace, so it is the one failed open
    // passed to explain.
    const std::string why = opened || status == ORVI_PORT_OPTION_REFUSED
                                ? explain(status, text.str(), o.station)
                                : "OpenComm failed: the port cannot be opened for this type.";
    std::printf("status %d (%s): %s\n", status, statusName(status), why.c_str());
    // Once a type is given, only the open or search status sets the exit code; the port report's
    // result no longer counts.
    return ORVI_IS_SUCCESS(status) ? 0 : 1;
}

}  // namespace orvi::cli
