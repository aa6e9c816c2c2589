// orvi: command-line host of the library. Calls any export, lists the
// catalogue and the status codes, serves a simulated device, runs the demo.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

#include "core/catalogue.h"
#include "api/export_functions.h"
#include "core/status.h"
#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/models.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tools/orvi/commands.h"

namespace orvi::cli {
namespace {

const char kUsage[] =
    "usage: orvi <command> [options]\n"
    "\n"
    "commands:\n"
    "  demo [--type 2000|2600]     run a simulated controller on loopback and drive it\n"
    "                              through the library (search, clock, cards, collect)\n"
    "       type 2000: [--records N] [--stations N] [--reply-delay-ms D] [--file F] [--pty]\n"
    "       type 2600: [--records N] [--act serial|converter|both] [--keep]\n"
    "  call <Export> --type T [--com N] [--addr A] [--ip A.B.C.D] [--tcp-port P]\n"
    "       [--text \"...\"] [--map N=/dev/path]...\n"
    "                              call one export with a request buffer built from the\n"
    "                              options; prints the status and the result text\n"
    "  sim --type T (--tcp 127.0.0.1:PORT | --pty) [--opt key=value]... [--seconds S]\n"
    "                              serve a simulated device behind a converter on\n"
    "                              loopback, or on a pseudo-terminal (prints its path)\n"
    "  exports                     list the exports: ordinal, name, types served,\n"
    "                              types answering 102\n"
    "  status                      list the status codes\n"
    "  --help                      this text\n"
    "\n"
    "A port number maps to /dev/ttyS<N-1> unless --map N=/dev/path says otherwise.\n"
    "Status 105 and 200 + n (records) are success; the exit code is 0 for those.\n";

int fail(const char* fmt, const char* arg = "") {
    std::fprintf(stderr, "orvi: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n(see orvi --help)\n");
    return 2;
}

bool parseInt(const std::string& s, long lo, long hi, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string typeList(uint16_t mask) {
    std::string s;
    for (int i = 0; i < kDeviceTypeCount; ++i)
        if ((mask >> i) & 1) s += (s.empty() ? "" : ",") + std::to_string(kDeviceTypes[i]);
    return s.empty() ? "-" : s;
}

int cmdExports() {
    int n = 0;
    const ExportInfo* t = exportTable(&n);
    std::printf("%-4s %-22s %-58s %s\n", "ord", "name", "types", "answering 102");
    for (int i = 0; i < n; ++i)
        std::printf("%-4d %-22s %-58s %s\n", t[i].ordinal, t[i].name, typeList(t[i].served).c_str(),
                    typeList(t[i].unsupported).c_str());
    return 0;
}

int cmdStatus() {
    int n = 0;
    const StatusInfo* t = statusTable(&n);
    for (int i = 0; i < n; ++i) std::printf("%3d  %-26s %s\n", t[i].code, t[i].name, t[i].meaning);
    std::printf("2xx  records collected         200 + n records, card numbers or card records\n");
    return 0;
}

int cmdCall(const Args& args) {
    if (args.empty()) return fail("call: name an export (orvi exports lists them)");
    const std::string& name = args[0];
    const ExportInfo* info = findExport(name);
    if (!info) return fail("unknown export '%s' (orvi exports lists them)", name.c_str());
    long type = -1, com = 0, addr = 0, tcpPort = 0;
    std::string ip, text;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                fail("%s needs a value", what);
                return nullptr;
            }
            return &args[++i];
        };
        const std::string* v = nullptr;
        if (a == "--type") {
            if (!(v = value("--type")) || !parseInt(*v, -2147483647L - 1, 2147483647L, &type))
                return v ? fail("--type: not a number: %s", v->c_str()) : 2;
        } else if (a == "--com") {
            if (!(v = value("--com")) || !parseInt(*v, 0, 999, &com))
                return v ? fail("--com: a port number 1..255: %s", v->c_str()) : 2;
        } else if (a == "--addr") {
            if (!(v = value("--addr")) || !parseInt(*v, 0, 999, &addr))
                return v ? fail("--addr: a station number 0..255: %s", v->c_str()) : 2;
        } else if (a == "--tcp-port") {
            if (!(v = value("--tcp-port")) || !parseInt(*v, 0, 9999, &tcpPort))
                return v ? fail("--tcp-port: a port 1..9999: %s", v->c_str()) : 2;
        } else if (a == "--ip") {
            if (!(v = value("--ip"))) return 2;
            if (v->size() > 15) return fail("--ip: at most 15 characters: %s", v->c_str());
            ip = *v;
        } else if (a == "--text") {
            if (!(v = value("--text"))) return 2;
            if (v->size() > 1023) return fail("--text: at most 1023 characters");
            text = *v;
        } else if (a == "--map") {
            if (!(v = value("--map"))) return 2;
            auto eq = v->find('=');
            long port = 0;
            if (eq == std::string::npos || !parseInt(v->substr(0, eq), 1, 255, &port) || eq + 1 >= v->size())
                return fail("--map: expected N=/dev/path with N in 1..255: %s", v->c_str());
            OrviSetComPath(static_cast<int32_t>(port), v->c_str() + eq + 1);
        } else {
            return fail("call: unknown option %s", a.c_str());
        }
    }
    if (info->kind == ExportKind::Beep) {
        std::printf("Beep: %d\n", Beep(800, 200));
        return 0;
    }
    if (type == -1) return fail("call: --type is required");
    int16_t status;
    host::RequestBuffer rb(static_cast<int>(com), static_cast<int>(addr), text, ip, static_cast<int>(tcpPort));
    char* buf = rb.raw;
    if (info->kind == ExportKind::Socket) {
        status = InitSocket(static_cast<int32_t>(type));
    } else {
        status = findExportFunction(name)(buf, static_cast<int32_t>(type));
    }
    std::printf("status %d (%s)\n", status, statusName(status));
    const char* t = buf + ORVI_TEXT_OFFSET;
    size_t len = strnlen(t, ORVI_TEXT_SIZE);
    if (len) std::printf("%.*s%s", static_cast<int>(len), t, t[len - 1] == '\n' ? "" : "\n");
    return ORVI_IS_SUCCESS(status) ? 0 : 1;
}

volatile std::sig_atomic_t gStop = 0;

int cmdSim(const Args& args) {
    long type = -1, seconds = 0;
    std::string tcp;
    bool pty = false;
    sim::ModelOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--type" && hasValue) {
            if (!parseInt(args[++i], -32768, 32767, &type)) return fail("--type: not a number");
        } else if (a == "--tcp" && hasValue) {
            tcp = args[++i];
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--seconds" && hasValue) {
            if (!parseInt(args[++i], 1, 86400 * 365, &seconds)) return fail("--seconds: a number of seconds");
        } else if (a == "--opt" && hasValue) {
            const std::string& kv = args[++i];
            auto eq = kv.find('=');
            options[kv.substr(0, eq)] = eq == std::string::npos ? "1" : kv.substr(eq + 1);
        } else {
            return fail("sim: unknown or incomplete option %s", a.c_str());
        }
    }
    if (tcp.empty() == !pty) return fail("sim: give either --tcp 127.0.0.1:PORT or --pty");
    auto model = sim::makeModel(static_cast<int>(type), options);
    if (!model) return fail("sim: no simulator for this type (there are: %s)", sim::modelTypes().c_str());
    std::signal(SIGINT, [](int) { gStop = 1; });
    std::signal(SIGTERM, [](int) { gStop = 1; });
    std::unique_ptr<sim::TcpServer> tcpServer;
    std::unique_ptr<sim::PtyServer> ptyServer;
    if (!tcp.empty()) {
        auto colon = tcp.rfind(':');
        long port = 0;
        if (colon == std::string::npos || !parseInt(tcp.substr(colon + 1), 0, 65535, &port))
            return fail("--tcp: expected 127.0.0.1:PORT, got %s", tcp.c_str());
        std::string host = tcp.substr(0, colon);
        if (host != "127.0.0.1" && host != "localhost")
            return fail("--tcp: the simulator listens on loopback only (127.0.0.1), not %s", host.c_str());
        tcpServer = std::make_unique<sim::TcpServer>(model);
        if (!tcpServer->start(static_cast<uint16_t>(port))) return fail("sim: cannot listen on %s", tcp.c_str());
        std::printf("simulated type %ld listening on 127.0.0.1:%u\n", type, tcpServer->port());
    } else {
        ptyServer = std::make_unique<sim::PtyServer>(model);
        if (!ptyServer->start()) return fail("sim: cannot open a pseudo-terminal");
        std::printf("simulated type %ld on %s\n", type, ptyServer->path().c_str());
    }
    std::fflush(stdout);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!gStop && (seconds == 0 || std::chrono::steady_clock::now() < end))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

int cmdDemo(const Args& args) {
    plat::setLoopbackOnly(true);
    std::string type = "2000";
    Args rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--type" && i + 1 < args.size())
            type = args[++i];
        else
            rest.push_back(args[i]);
    }
    if (type == "2000") return runDemo2000(rest);
    if (type == "2600") return runDemo2600(rest);
    return fail("demo: --type 2000 or 2600, not %s", type.c_str());
}

}  // namespace
}  // namespace orvi::cli

int main(int argc, char** argv) {
    using namespace orvi::cli;
    Args args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    std::string cmd = args[0];
    Args rest(args.begin() + 1, args.end());
    if (cmd == "exports") return cmdExports();
    if (cmd == "status") return cmdStatus();
    if (cmd == "call") return cmdCall(rest);
    if (cmd == "sim") return cmdSim(rest);
    if (cmd == "demo") return cmdDemo(rest);
    return fail("unknown command '%s'", cmd.c_str());
}
