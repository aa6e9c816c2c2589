// The operation reference's helper, on the fake platform:
//
//   orvi_reference probe
//       prints "Export type status" for every export and device type the
//       catalogue dispatches whose driver answers a zeroed buffer with
//       something other than 102: the pairs that need a reference entry.
//
//   orvi_reference record <Export> --type T [--com N] [--addr A] [--text T]
//                         [--converter] [--opt key=value]... [--first Export:text]...
//                         [--before Export:text]...
//       runs the export against the type's simulator (serial port N opened
//       for the type, or a converter at 127.0.0.1:4001) and prints the
//       exchange as a worked example (tests/unit/exchange_format.h). --first
//       calls run before, unrecorded, to bring the simulator into a state;
//       --before calls run after those and are part of the example.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/export_functions.h"
#include "core/catalogue.h"
#include "orvi/orvi.h"
#include "sim/converter.h"
#include "sim/models.h"
#include "testkit/fake_scope.h"
#include "tests/unit/exchange_format.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;

// Runs on a fresh fake platform and returns 0. It pairs every non-Beep export in the table with
// every device type it dispatches. Socket-kind exports are called as InitSocket(type), and the
// rest with an all-zero request buffer. Only pairs whose status differs from ORVI_NOT_SUPPORTED
// are printed, as "name type status".
int probe() {
    fake::FakeScope scope;
    int n = 0;
    const ExportInfo* table = exportTable(&n);
    for (int i = 0; i < n; ++i) {
        const ExportInfo& e = table[i];
        // Beep exports take no part here; record refuses them too.
        if (e.kind == ExportKind::Beep) continue;
        for (int16_t type : kDeviceTypes) {
            if (!e.dispatches(type)) continue;
            int16_t status;
            if (e.kind == ExportKind::Socket) {
                status = InitSocket(type);
            } else {
                char buffer[ORVI_BUFFER_SIZE] = {};
                status = findExportFunction(e.name)(buffer, type);
            }
            if (status != ORVI_NOT_SUPPORTED) std::printf("%s %d %d\n", e.name, type, status);
        }
    }
    return 0;
}

// Passes the bytes to the model and writes down both directions.
class Recorder : public sim::DeviceModel {
public:
    // log_ and on_ refer to the caller's vector and flag, which must outlive the Recorder. The
    // caller switches on_ to choose which traffic is logged, while bytes are always passed
    // through.
    Recorder(std::shared_ptr<sim::DeviceModel> inner, bool serial, std::vector<exchange::Wire>& log, bool& on)
        : inner_(std::move(inner)), serial_(serial), log_(log), on_(on) {}
    void onBytes(const uint8_t* bytes, size_t n, plat::Parity parity, sim::ReplySink& out) override {
        if (on_) {
            // Host-to-device entries carry true. Only a serial port gets a parity word; behind the
            // converter it stays empty.
            exchange::Wire w{true, {bytes, bytes + n}, ""};
            if (serial_)
                w.parity = parity == plat::Parity::Mark ? "mark" : parity == plat::Parity::Space ? "space" : "none";
            log_.push_back(std::move(w));
        }
        // Replies from the inner model go through Sink, so they are logged in the order they are
        // produced, between the writes that caused them.
        Sink sink(out, *this);
        inner_->onBytes(bytes, n, parity, sink);
    }
    // Connections pass through without a log entry.
    void onConnect() override { inner_->onConnect(); }

private:
    struct Sink : sim::ReplySink {
        Sink(sim::ReplySink& out, Recorder& r) : out_(out), r_(r) {}
        void reply(const uint8_t* bytes, size_t n, uint32_t delayMs) override {
            if (r_.on_) r_.log_.push_back({false, {bytes, bytes + n}, ""});
            out_.reply(bytes, n, delayMs);
        }
        sim::ReplySink& out_;
        Recorder& r_;
    };
    std::shared_ptr<sim::DeviceModel> inner_;
    bool serial_;
    std::vector<exchange::Wire>& log_;
    bool& on_;
};

// Exit code 2 for every bad command line.
int usage() {
    std::fprintf(stderr,
                 "usage: orvi_reference probe\n"
                 "       orvi_reference record <Export> --type T [--com N] [--addr A] [--text T]\n"
                 "                      [--converter] [--opt key=value]... [--first Export:text]...\n"
                 "                      [--before Export:text]...\n");
    return 2;
}

// Splits at the first colon only. "Read:5:x" gives {"Read", "5:x"}, and "Read" with no colon gives
// {"Read", ""}.
std::pair<std::string, std::string> splitCall(const std::string& c) {
    const size_t colon = c.find(':');
    return {c.substr(0, colon), colon == std::string::npos ? "" : c.substr(colon + 1)};
}

// Runs one call on the request fields of `c`, filling in its results.
void run(exchange::Call& c) {
    // A socket call takes only the type, so the request fields and resultText are left as they
    // were.
    if (c.socketCall) {
        c.status = InitSocket(c.type);
        return;
    }
    // The buffer is built from the call's fields, and the result text is read back out of the same
    // buffer after the export returns.
    host::RequestBuffer b(c.comPort, c.address, c.text, c.ipAddress, c.tcpPort);
    c.status = findExportFunction(c.exportName)(b.raw, c.type);
    c.resultText = b.text();
}

// Parses flags into the main call, then validates every call before opening anything. It runs the
// calls in a temporary working folder and prints the example with the files that the recorded
// calls left there.
int record(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    exchange::Call main;
    main.exportName = args[0];
    // Serial port and station both default to "001".
    main.comPort = "001";
    main.address = "001";
    bool converter = false;
    sim::ModelOptions options;
    std::vector<std::pair<std::string, std::string>> first, before;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        // atoi turns a non-numeric type into 0.
        if (a == "--type" && more) main.type = std::atoi(args[++i].c_str());
        else if (a == "--com" && more) main.comPort = args[++i];
        else if (a == "--addr" && more) main.address = args[++i];
        else if (a == "--text" && more) main.text = args[++i];
        else if (a == "--converter") converter = true;
        else if (a == "--opt" && more) {
            const std::string& kv = args[++i];
            const size_t eq = kv.find('=');
            // "--opt k=v" stores v, and "--opt k" stores "1". A repeated key keeps its last value.
            options[kv.substr(0, eq)] = eq == std::string::npos ? "1" : kv.substr(eq + 1);
        } else if (a == "--first" && more) first.push_back(splitCall(args[++i]));
        else if (a == "--before" && more) before.push_back(splitCall(args[++i]));
        else return usage();
    }
    // Set before the --before calls copy main, so they reach the converter too.
    if (converter) {
        main.tcpPort = "4001";
        main.ipAddress = "127.0.0.1;";
    }
    exchange::Example ex;
    // Each --before call copies main's type, port, address and network fields, changes only export
    // and text, and is placed ahead of main.
    for (auto& [name, text] : before) {
        exchange::Call c = main;
        c.exportName = name;
        c.text = text;
        ex.calls.push_back(c);
    }
    ex.calls.push_back(main);
    // Any unknown or Beep export among the recorded calls stops with usage before any call runs.
    for (auto& c : ex.calls) {
        const ExportInfo* info = findExport(c.exportName);
        if (!info || info->kind == ExportKind::Beep) return usage();
        c.socketCall = info->kind == ExportKind::Socket;
    }
    // --first calls are only checked for an export function.
    for (auto& call : first)
        if (!findExportFunction(call.first)) return usage();
    // A null model means no simulator for the type, giving exit 1.
    auto model = sim::makeModel(main.type, options);
    if (!model) {
        std::fprintf(stderr, "no simulator for type %d\n", main.type);
        return 1;
    }

    // Record files land in a directory of their own.
    const test::TempDir tmp("orvi-reference");
    const fs::path dir = tmp.path();
    const fs::path home = fs::current_path();
    // Exports writing record files by relative name write them into the temporary folder. The old
    // folder is restored before tmp is removed at return.
    fs::current_path(dir);

    // A failed open sets rc to 1, yet the calls still run and the example is still printed.
    int rc = 0;
    {
        fake::FakeScope f;
        bool on = false;
        std::vector<exchange::Wire> wire;
        if (converter) {
            f->listen("127.0.0.1", 4001, [&] {
                auto conv = std::make_shared<sim::ConverterModel>(model);
                return std::make_shared<Recorder>(conv, false, wire, on);
            });
        } else {
            // The port number comes from the digits: "001" becomes 1.
            f->attachSerial(std::atoi(main.comPort.c_str()), std::make_shared<Recorder>(model, true, wire, on));
            // Opened here at 9600 while on is still false, so the open is not recorded, unless the
            // first recorded call is OpenComm itself.
            if (ex.calls.front().exportName != "OpenComm") {
                host::RequestBuffer open(main.comPort, main.address, "9600");
                if (::OpenComm(open.raw, main.type) != ORVI_SUCCESS) {
                    std::fprintf(stderr, "cannot open port %s for type %d\n", main.comPort.c_str(), main.type);
                    rc = 1;
                }
            }
        }
        // Setup calls run unlogged, and their status goes only to stderr.
        for (auto& [name, text] : first) {
            exchange::Call c = main;
            c.exportName = name;
            c.text = text;
            run(c);
            std::fprintf(stderr, "first: %s -> %d\n", name.c_str(), c.status);
        }
        // Files left by the setup calls are removed, so only the recorded calls' files appear in
        // the example.
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());

        on = true;
        for (auto& c : ex.calls) {
            // Cleared per call, so each call holds only its own exchange.
            wire.clear();
            run(c);
            c.wire = wire;
        }
        // Logging stops before the scope, and with it the fake platform, ends.
        on = false;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    // Sorted so the files appear in the same order on every run, whatever the folder listing
    // returns.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        exchange::FileContent fc{p.filename().string(), {}};
        std::ifstream in(p, std::ios::binary);
        // getline drops each line end.
        for (std::string l; std::getline(in, l);) fc.lines.push_back(l);
        ex.files.push_back(std::move(fc));
    }
    fs::current_path(home);
    std::printf("```exchange\n%s```\n", exchange::format(ex).c_str());
    return rc;
}

}  // namespace
}  // namespace orvi

// Dispatches on the first argument. No argument or an unknown one prints usage and exits with 2.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return orvi::usage();
    if (args[0] == "probe") return orvi::probe();
    if (args[0] == "record") return orvi::record({args.begin() + 1, args.end()});
    return orvi::usage();
}
