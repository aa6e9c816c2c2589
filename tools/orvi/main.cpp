// orvi: command-line host of the library. Calls any export, lists the
// catalogue and the status codes, serves a simulated device, runs the demo
// and the web console.
// Every subcommand is a row of kCommands with its options; cli.cpp parses
// them and writes every --help.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/export_functions.h"
#include "core/catalogue.h"
#include "core/status.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/echo_model.h"
#include "sim/models.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tools/orvi/console/console.h"
#include "tools/orvi/cli.h"
#include "tools/orvi/commands.h"
#include "tools/orvi/sim_trace.h"
#include "transport/trace.h"

#ifndef ORVI_TOOL_VERSION
// Used when the build does not define a version.
#define ORVI_TOOL_VERSION "unknown"
#endif

namespace orvi::cli {
namespace {

// Bit i of the mask stands for kDeviceTypes[i]. For example, a mask of 5 lists the first and third
// types, comma-separated. An empty mask prints "-".
std::string typeList(TypeMask mask) {
    std::string s;
    for (int i = 0; i < kDeviceTypeCount; ++i)
        if ((mask >> i) & 1) s += (s.empty() ? "" : ",") + std::to_string(kDeviceTypes[i]);
    return s.empty() ? "-" : s;
}

// --- exports, status --------------------------------------------------------

int cmdExports(const Parsed& p) {
    long type = 0;
    const bool filter = p.has("type");
    // --type must fit in 16 bits. An export is listed only when it dispatches that type.
    if (filter && !parseLong(p.get("type"), -32768, 32767, type))
        return usageError("exports", "--type: a device type, not " + p.get("type"));
    int n = 0;
    const ExportInfo* t = exportTable(&n);
    std::printf("%-4s %-22s %-58s %s\n", "ord", "name", "types", "answering 102");
    for (int i = 0; i < n; ++i) {
        if (filter && !t[i].dispatches(static_cast<int>(type))) continue;
        // The last column lists the types for which the export answers 102.
        std::printf("%-4d %-22s %-58s %s\n", t[i].ordinal, t[i].name, typeList(t[i].served).c_str(),
                    typeList(t[i].unsupported).c_str());
    }
    return 0;
}

int cmdStatus(const Parsed&) {
    int n = 0;
    const StatusInfo* t = statusTable(&n);
    for (int i = 0; i < n; ++i) std::printf("%3d  %-26s %s\n", t[i].code, t[i].name, t[i].meaning);
    // The 2xx range is not a table row, so it is printed as an extra line.
    std::printf("2xx  records collected         200 + n records, card numbers or card records\n");
    return 0;
}

// --- call -------------------------------------------------------------------

const Option kMapOption = {"map", 0, "N=PATH[,OPT...]",
                           "use this device for port N (Linux), with options rs485[=rts-on-send|rts-after-send"
                           "[:BEFORE:AFTER ms]], echo, lowlatency, emulate-parity",
                           true};

// Every --map N=PATH[,OPTION...]: the path and the port's options. 0, or
// the usage error's exit code.
int applyMaps(const char* command, const Parsed& p) {
    // --map may repeat, and each one is applied as soon as it is checked. If a later --map is bad,
    // the earlier ones are already registered.
    for (const std::string& m : p.all("map")) {
        const size_t eq = m.find('=');
        long port = 0;
        // The port must be 1..255 and something must follow '='. For example,
        // "3=/dev/ttyUSB0,rs485,echo" gives port 3, path /dev/ttyUSB0 and options "rs485,echo".
        if (eq == std::string::npos || !parseLong(m.substr(0, eq), 1, 255, port) || eq + 1 >= m.size())
            return usageError(command, "--map: expected N=/dev/path[,OPTION...] with N in 1..255: " + m);
        const std::string rest = m.substr(eq + 1);
        const size_t comma = rest.find(',');
        const std::string path = rest.substr(0, comma);
        const std::string options = comma == std::string::npos ? "" : rest.substr(comma + 1);
        plat::PortOptions parsed;
        std::string why;
        if (path.empty()) return usageError(command, "--map: no device path in " + m);
        // The options are only checked here. The option string is handed to OrviSetComOptions as
        // given.
        if (!plat::parsePortOptions(options, &parsed, &why)) return usageError(command, "--map: " + why);
        OrviSetComPath(static_cast<int32_t>(port), path.c_str());
        OrviSetComOptions(static_cast<int32_t>(port), options.c_str());
    }
    return 0;
}

int cmdCall(const Parsed& p) {
    // Exactly one operand, the export's name, is taken.
    if (p.operands.size() != 1) return usageError("call", "name one export (orvi exports lists them)");
    const std::string& name = p.operands[0];
    const ExportInfo* info = findExport(name);
    if (!info) return usageError("call", "unknown export '" + name + "' (orvi exports lists them)");
    // The trace sink is set before any export runs, so the whole call is traced.
    if (p.has("trace")) trace::setSink("stderr");
    long type = 0, com = 0, addr = 0, tcpPort = 0;
    // The type may be any 32-bit value. --com, --addr and --tcp-port stay 0 when they are absent.
    if (p.has("type") && !parseLong(p.get("type"), -2147483647L - 1, 2147483647L, type))
        return usageError("call", "--type: not a number: " + p.get("type"));
    if (p.has("com") && !parseLong(p.get("com"), 0, 999, com))
        return usageError("call", "--com: a port number 1..255: " + p.get("com"));
    if (p.has("addr") && !parseLong(p.get("addr"), 0, 999, addr))
        return usageError("call", "--addr: a station number 0..255: " + p.get("addr"));
    if (p.has("tcp-port") && !parseLong(p.get("tcp-port"), 0, 9999, tcpPort))
        return usageError("call", "--tcp-port: a port 1..9999: " + p.get("tcp-port"));
    const std::string& ip = p.get("ip");
    // 15 characters is the longest dotted IPv4 address.
    if (ip.size() > 15) return usageError("call", "--ip: at most 15 characters: " + ip);
    const std::string& text = p.get("text");
    if (text.size() > 1023) return usageError("call", "--text: at most 1023 characters");
    // The port mappings must be in place before the export opens a port.
    if (int rc = applyMaps("call", p); rc) return rc;
    // Beep is called with a fixed 800 and 200 and ignores the request options, so it needs no
    // --type.
    if (info->kind == ExportKind::Beep) {
        std::printf("Beep: %d\n", Beep(800, 200));
        return 0;
    }
    if (!p.has("type")) return usageError("call", "--type is required");

    int16_t status;
    host::RequestBuffer rb(static_cast<int>(com), static_cast<int>(addr), text, ip, static_cast<int>(tcpPort));
    // A Socket export takes only the type, so the request buffer is not used.
    if (info->kind == ExportKind::Socket)
        status = InitSocket(static_cast<int32_t>(type));
    else
        status = findExportFunction(name)(rb.raw, static_cast<int32_t>(type));
    std::printf("status %d (%s)\n", status, statusName(status));
    const std::string result = rb.text();
    // A newline is added only when the result text lacks one.
    if (!result.empty()) std::printf("%s%s", result.c_str(), result.back() == '\n' ? "" : "\n");
    return ORVI_IS_SUCCESS(status) ? 0 : 1;
}

// --- sim --------------------------------------------------------------------

volatile std::sig_atomic_t gStop = 0;

// The switch names (before '=') a model lists.
std::set<std::string> switchKeys(const sim::DeviceModel& model) {
    // For example, a switch named "records=N" gives the key "records".
    std::set<std::string> keys;
    for (const sim::SwitchDoc& s : model.switches()) {
        const std::string n = s.name;
        keys.insert(n.substr(0, n.find('=')));
    }
    return keys;
}

void simMoreHelp(const Parsed& p) {
    long type = 0;
    std::printf("\nsimulated device types: %s\n", sim::modelTypes().c_str());
    // The settings are listed only when --type is given and parses as a 16-bit value.
    if (!p.has("type") || !parseLong(p.get("type"), -32768, 32767, type)) {
        std::printf("orvi sim --type T --help lists the settings and switches of type T's simulator.\n");
        return;
    }
    // An empty option map is enough to ask the model for its switch list.
    auto model = sim::makeModel(static_cast<int>(type), {});
    if (!model) {
        std::printf("type %ld has no simulator.\n", type);
        return;
    }
    std::printf("\nsettings and switches of the type-%ld simulator (--opt key=value):\n", type);
    if (model->switches().empty()) std::printf("  (it lists none)\n");
    for (const sim::SwitchDoc& s : model->switches()) std::printf("  %-22s %s\n", s.name, s.meaning);
}

int cmdSim(const Parsed& p) {
    if (!p.operands.empty()) return usageError("sim", "unexpected " + p.operands[0]);
    long type = 0, seconds = 0;
    if (!p.has("type") || !parseLong(p.get("type"), -32768, 32767, type))
        return usageError("sim", "--type T is required");
    // Without --seconds it stays 0 and the simulator runs until it is interrupted.
    if (p.has("seconds") && !parseLong(p.get("seconds"), 1, 86400L * 365, seconds))
        return usageError("sim", "--seconds: a number of seconds");
    const bool pty = p.has("pty");
    const std::string& tcp = p.get("tcp");
    // Exactly one of --tcp and --pty is required. Giving neither, or both, is a usage error.
    if (tcp.empty() == !pty) return usageError("sim", "give either --tcp 127.0.0.1:PORT or --pty");
    sim::ModelOptions options;
    for (const std::string& kv : p.all("opt")) {
        const size_t eq = kv.find('=');
        // A bare --opt key sets the value "1". For example, "--opt silent" gives silent=1.
        options[kv.substr(0, eq)] = eq == std::string::npos ? "1" : kv.substr(eq + 1);
    }
    auto model = sim::makeModel(static_cast<int>(type), options);
    if (!model)
        return usageError("sim", "no simulator for type " + std::to_string(type) + " (there are: " +
                                     sim::modelTypes() + ")");
    if (p.has("trace")) {
        trace::setSink("stderr");
        // The tracing wrapper is put around the model before the switch check, so the check asks
        // the wrapper for its switch list.
        model = std::make_shared<sim::TracingModel>(model, static_cast<int>(type));
    }
    // A model that lists no switches accepts any key.
    const std::set<std::string> known = switchKeys(*model);
    for (const auto& [key, value] : options)
        if (!known.empty() && !known.count(key))
            return usageError("sim", "the type-" + std::to_string(type) + " simulator has no switch '" + key +
                                         "' (orvi sim --type " + std::to_string(type) + " --help lists them)");

    // The handlers only set the flag, and the wait loop below polls it every 100 ms.
    std::signal(SIGINT, [](int) { gStop = 1; });
    std::signal(SIGTERM, [](int) { gStop = 1; });
    std::unique_ptr<sim::TcpServer> tcpServer;
    std::unique_ptr<sim::PtyServer> ptyServer;
    if (!tcp.empty()) {
        // The last ':' splits host from port. Port 0 lets the server pick a free one, and the port
        // it got is printed.
        const size_t colon = tcp.rfind(':');
        long port = 0;
        if (colon == std::string::npos || !parseLong(tcp.substr(colon + 1), 0, 65535, port))
            return usageError("sim", "--tcp: expected 127.0.0.1:PORT, got " + tcp);
        const std::string host = tcp.substr(0, colon);
        if (host != "127.0.0.1" && host != "localhost")
            return usageError("sim", "--tcp: the simulator listens on loopback only (127.0.0.1), not " + host);
        tcpServer = std::make_unique<sim::TcpServer>(model);
        if (!tcpServer->start(static_cast<uint16_t>(port))) {
            std::fprintf(stderr, "orvi sim: cannot listen on %s\n", tcp.c_str());
            return 1;
        }
        std::printf("simulated type %ld listening on 127.0.0.1:%u\n", type, tcpServer->port());
    } else {
        // A 2-wire adapter's local echo in front of the device.
        if (p.has("echo")) model = std::make_shared<sim::EchoingLine>(model);
        ptyServer = std::make_unique<sim::PtyServer>(model);
        if (!ptyServer->start()) {
            std::fprintf(stderr, "orvi sim: cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("simulated type %ld on %s\n", type, ptyServer->path().c_str());
    }
    // Flushed so that a reader of a pipe sees the address or path before the long wait.
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // With seconds at 0, end is already past, so only a signal stops the loop.
    while (!gStop && (seconds == 0 || std::chrono::steady_clock::now() < end))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

// --- demo -------------------------------------------------------------------

int cmdDemo(const Parsed& p) {
    if (!p.operands.empty()) return usageError("demo", "unexpected " + p.operands[0]);
    DemoOptions o;
    long v = 0;
    if (p.has("type")) {
        // Only the exact texts "2000" and "2600" are accepted, so atoi below cannot misread them.
        if (p.get("type") != "2000" && p.get("type") != "2600")
            return usageError("demo", "--type 2000 or 2600, not " + p.get("type"));
        o.type = std::atoi(p.get("type").c_str());
    }
    if (p.has("records")) {
        if (!parseLong(p.get("records"), 0, 30000, o.records)) return usageError("demo", "--records: 0..30000");
    }
    const std::vector<const char*> only2000 = {"stations", "reply-delay-ms", "file", "pty"};
    const std::vector<const char*> only2600 = {"act", "keep"};
    // An option that belongs to the other type is rejected rather than ignored.
    for (const char* k : o.type == 2000 ? only2600 : only2000)
        if (p.has(k))
            return usageError("demo", std::string("--") + k + " is an option of --type " +
                                          (o.type == 2000 ? "2600" : "2000"));
    if (p.has("stations")) {
        if (!parseLong(p.get("stations"), 1, 255, v)) return usageError("demo", "--stations: 1..255");
        o.stations = v;
    }
    if (p.has("reply-delay-ms")) {
        if (!parseLong(p.get("reply-delay-ms"), 0, 1000, v)) return usageError("demo", "--reply-delay-ms: 0..1000");
        o.replyDelayMs = v;
    }
    o.file = p.get("file");
    o.pty = p.has("pty");
    // --act defaults to "both" and is checked even for type 2000, where any --act given was
    // already rejected.
    o.act = p.get("act", "both");
    if (o.act != "serial" && o.act != "converter" && o.act != "both")
        return usageError("demo", "--act serial, converter or both");
    o.keep = p.has("keep");
    // Set before either demo runs, and each demo sets it again.
    plat::setLoopbackOnly(true);
    return o.type == 2000 ? runDemo2000(o) : runDemo2600(o);
}

// --- console ------------------------------------------------------------------

int cmdConsole(const Parsed& p) {
    if (!p.operands.empty()) return usageError("console", "unexpected " + p.operands[0]);
    console::ConsoleOptions o;
    const std::string listen = p.get("listen", "127.0.0.1:8040");
    // The last ':' splits address from port, so an address that contains colons stays whole. A
    // leading colon means an empty address and is rejected.
    const size_t colon = listen.rfind(':');
    long port = 0;
    if (colon == std::string::npos || colon == 0 || !parseLong(listen.substr(colon + 1), 0, 65535, port))
        return usageError("console", "--listen: expected ADDRESS:PORT, got " + listen);
    o.host = listen.substr(0, colon);
    o.port = static_cast<int>(port);
    o.token = p.get("token");
    // A token must be at least 16 characters, using only letters, digits and "-._~".
    if (p.has("token") && (o.token.size() < 16 || o.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm"
                                                                               "nopqrstuvwxyz0123456789-._~") !=
                                                       std::string::npos))
        return usageError("console", "--token: at least 16 characters of letters, digits and -._~");
    // Listening beyond loopback is refused unless a token is given.
    if (!console::isLoopback(o.host) && o.token.empty())
        return usageError("console", "--listen " + listen + " is not a loopback address: give --token as well");
    // An empty audit path is passed on, and the console then uses its default log.
    o.auditPath = p.get("audit");
    return console::runConsole(o);
}

// --- the command table ----------------------------------------------------------

const Option kTypeOption{"type", 't', "T", "device type (orvi exports lists the types of each export)"};

int cmdProbe(const Parsed& p) {
    ProbeOptions o;
    long v = 0;
    // Probe always needs a port. The mappings are applied right after, so that port can point at a
    // --map path.
    if (!p.has("com") || !parseLong(p.get("com"), 1, 255, v)) return usageError("probe", "--com: a port number 1..255");
    o.port = static_cast<int>(v);
    if (int rc = applyMaps("probe", p); rc) return rc;
    if (p.has("baud")) {
        if (!parseLong(p.get("baud"), 110, 921600, v)) return usageError("probe", "--baud: 110..921600");
        o.baud = static_cast<uint32_t>(v);
    }
    // A search needs both a type and a station, or neither.
    if (p.has("type") != p.has("addr")) return usageError("probe", "--type and --addr go together");
    if (p.has("type")) {
        if (!parseLong(p.get("type"), -32768, 32767, v)) return usageError("probe", "--type: a device type");
        o.type = static_cast<int>(v);
        if (!parseLong(p.get("addr"), 0, 255, v)) return usageError("probe", "--addr: a station 0..255");
        o.station = static_cast<int>(v);
    }
    return runProbe(o);
}

// Each row gives the name, usage, summary, help text, options and handler, and sim adds a function
// that extends its --help. main finds commands by name in this order, and printUsage lists them.
const Command kCommands[] = {
    {"call", "<Export> --type T [options]", "call one export with a request buffer built from the options",
     "Calls one export with a request buffer built from the options and prints\n"
     "the status and the result text. The exit code is 0 for 105 and 200 + n,\n"
     "1 for any other status. Without --ip the call uses serial port --com,\n"
     "which each orvi process opens anew: serial sessions belong in a host\n"
     "program or the demo.",
     {
         kTypeOption,
         {"com", 'c', "N", "serial port number, 1..255 (comPort; default 0)"},
         {"addr", 'a', "A", "station address, 0..255 (address; default 0)"},
         {"ip", 0, "A.B.C.D", "converter address (ipAddress; a loopback simulator: 127.0.0.1)"},
         {"tcp-port", 0, "P", "converter TCP port, 1..9999 (tcpPort)"},
         {"text", 0, "TEXT", "parameter text, at most 1023 characters"},
         kMapOption,
         {"trace", 0, nullptr, "write the wire trace of the call to stderr (as ORVI_TRACE=stderr)"},
     },
     cmdCall},
    {"probe", "--com N [--map N=PATH[,OPTION...]] [--baud B] [--type T --addr S]",
     "report what a serial port supports, and why a device does not answer",
     "Opens serial port N and reports what its driver supports: whether it\n"
     "keeps mark/space parity (or it is emulated with even/odd per byte, or\n"
     "the port keeps no parity at all), the RS-485 ioctl, the low-latency\n"
     "flag and the USB latency timer where sysfs shows it. With --type and\n"
     "--addr it then opens the port for that type, runs its SearchCtrl with\n"
     "the trace on, and says in one sentence what the trace shows. The guide\n"
     "to wiring, adapters and statuses: docs/hardware.md.",
     {
         {"com", 'c', "N", "serial port number, 1..255"},
         kMapOption,
         {"baud", 0, "B", "baud rate (9600)"},
         {"type", 't', "T", "device type whose search to run"},
         {"addr", 'a', "S", "station address to search for"},
     },
     cmdProbe},
    {"sim", "--type T (--tcp 127.0.0.1:PORT | --pty) [options]",
     "serve a simulated device behind a converter on loopback, or on a pty",
     "Serves a simulated device behind a simulated serial-to-Ethernet converter\n"
     "on loopback TCP, or on a pseudo-terminal (its path is printed; map it to\n"
     "a port number with --map or OrviSetComPath). Runs until interrupted or\n"
     "for --seconds. Every line's simulator uses the same names for the same\n"
     "misbehaviour (silent, drop-reply, bad-check, partial, refuse,\n"
     "wrong-station, stall-after).",
     {
         kTypeOption,
         {"tcp", 0, "127.0.0.1:PORT", "listen on loopback at PORT (0: a free port below 10000)"},
         {"pty", 0, nullptr, "serve on a pseudo-terminal"},
         {"echo", 0, nullptr, "with --pty: hand every byte the host sends straight back, as a 2-wire adapter does"},
         {"opt", 'o', "key=value", "a setting or misbehaviour switch of the simulator", true},
         {"seconds", 0, "S", "stop after S seconds"},
         {"trace", 0, nullptr, "write the simulator's side of every exchange to stderr, in the library's trace format"},
     },
     cmdSim, simMoreHelp},
    {"demo", "[--type 2000|2600] [options]", "drive a simulated controller through the library",
     "Runs a simulated controller on loopback and drives it through the\n"
     "library's exports: search, clock, cards and a collection, whose progress\n"
     "(records so far, rate, time left) is shown on stderr while it runs.\n"
     "Type 2000: controllers behind a converter (or on a pty with --pty).\n"
     "Type 2600: act 1 on a pty (serial), act 2 behind a converter.",
     {
         {"type", 't', "2000|2600", "the controller line (default 2000)"},
         {"records", 'n', "N", "records the controller holds, 0..30000 (1000; type 2600: 63)"},
         {"stations", 0, "N", "type 2000: stations 1..N on the line (3)"},
         {"reply-delay-ms", 0, "D", "type 2000: delay of every reply and record (1)"},
         {"file", 0, "PATH", "type 2000: the record file (a file in the temporary directory)"},
         {"pty", 0, nullptr, "type 2000: serve on a pseudo-terminal instead of a converter"},
         {"act", 0, "serial|converter|both", "type 2600: which acts to run (both)"},
         {"keep", 0, nullptr, "type 2600: keep the record files"},
     },
     cmdDemo},
    {"console", "[--listen 127.0.0.1:8040] [options]", "a web console over the library for technicians",
     "Serves a local web page and a JSON API that scripts can use as well:\n"
     "scan a line for stations and set their clocks, run any export of a\n"
     "device type with its reference text, see the status and the call's wire\n"
     "trace, read records out into a table and a file, start simulators on\n"
     "loopback. It listens on loopback only unless --token is given; then\n"
     "every request must carry the token (header X-Orvi-Token or ?token=).\n"
     "Every operation is appended to the audit log.",
     {
         {"listen", 'l', "ADDRESS:PORT", "where to listen (127.0.0.1:8040; port 0: any free port)"},
         {"token", 0, "TOKEN", "required on every request; needed to listen beyond loopback"},
         {"audit", 0, "PATH", "the audit log (orvi-console-audit.log in the current folder)"},
     },
     cmdConsole},
    {"exports", "[--type T]", "list the exports: ordinal, name, types served, types answering 102",
     "Lists the exports in ordinal order with the device types each serves and\n"
     "those that answer 102; a type a row does not name answers 101.",
     {{"type", 't', "T", "only the exports that dispatch type T"}},
     cmdExports},
    {"status", "", "list the status codes",
     "Lists the status codes with their names and meanings. 105 and 200 + n\n"
     "are success.",
     {},
     cmdStatus},
};

void printUsage(FILE* out) {
    // The usage text goes to stderr when no command was given and to stdout for --help.
    std::fprintf(out, "usage: orvi <command> [options]\n       orvi <command> --help\n       orvi --version\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\n"
                 "  orvi call SearchCtrl --type 2000 --com 1 --addr 1 --ip 127.0.0.1 --tcp-port 4001\n"
                 "  orvi sim --type 2000 --tcp 127.0.0.1:4001 --opt records=3\n"
                 "  orvi sim --type 2600 --help\n"
                 "  orvi console                  then open http://127.0.0.1:8040/\n"
                 "\n"
                 "A port number maps to /dev/ttyS<N-1> unless --map N=/dev/path says otherwise.\n"
                 "Real adapters (RS-485, echo, parity): orvi probe, docs/hardware.md.\n"
                 "Status 105 and 200 + n (records) are success; the exit code is 0 for those.\n"
                 "The operation reference: docs/reference/README.md.\n");
}

int printVersion() {
    // The buffer is zeroed so that strnlen stops at the end of a short label. At most 16
    // characters are read.
    char buffer[ORVI_BUFFER_SIZE] = {};
    GetDllVer(buffer, 2000);
    // "QM000A00 - QM100A01\n": the library's own label comes first.
    std::string label(buffer + ORVI_TEXT_OFFSET, strnlen(buffer + ORVI_TEXT_OFFSET, 16));
    // Everything before the first blank is the label. A text with no blank is kept whole.
    label = label.substr(0, label.find(' '));
    std::printf("orvi %s (library label %s)\n", ORVI_TOOL_VERSION, label.c_str());
    return 0;
}

}  // namespace
}  // namespace orvi::cli

int main(int argc, char** argv) {
    using namespace orvi::cli;
    // With no command, the usage goes to stderr and the exit code is 2.
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (first == "--version" || first == "-V") return printVersion();
    // "help CMD" prints that command's help from an empty parse. An unknown or missing CMD gets
    // the general usage, and both cases exit 0.
    if (first == "help") {
        for (const Command& c : kCommands)
            if (argc > 2 && c.name == std::string(argv[2])) {
                printHelp(c, Parsed{});
                return 0;
            }
        printUsage(stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (first != c.name) continue;
        Parsed parsed;
        // parse sees the command name as its first argument. A result of 0 or more means it has
        // finished, by printing help or a usage error, and that code is returned. A negative
        // result hands over to the handler.
        const int rc = parse(c, argc - 1, argv + 1, parsed);
        return rc >= 0 ? rc : c.run(parsed);
    }
    // An unknown command exits with 2, like any usage error.
    std::fprintf(stderr, "orvi: unknown command '%s' (orvi --help lists them)\n", first.c_str());
    return 2;
}
