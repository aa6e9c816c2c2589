// The operation reference's helper, on the fake platform:
//
//   orvi_reference probe
//       prints "Export type status" for every export and device type the
//       catalogue dispatches whose driver answers a zeroed buffer with
//       something other than 102: the pairs that need a reference entry.
//
//   orvi_reference record <Export> --type T [--com N] [--addr A] [--text T]
//                         [--converter] [--opt key=value]... [--first Export:text]...
//       runs the export against the type's simulator (serial port N opened
//       for the type, or a converter at 127.0.0.1:4001) and prints the
//       exchange as a worked example (tests/unit/exchange_format.h). --first
//       calls run before, unrecorded, to bring the simulator into a state.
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

namespace orvi {
namespace {

namespace fs = std::filesystem;

int probe() {
    fake::FakeScope scope;
    int n = 0;
    const ExportInfo* table = exportTable(&n);
    for (int i = 0; i < n; ++i) {
        const ExportInfo& e = table[i];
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
    Recorder(std::shared_ptr<sim::DeviceModel> inner, bool serial, std::vector<exchange::Wire>& log, bool& on)
        : inner_(std::move(inner)), serial_(serial), log_(log), on_(on) {}
    void onBytes(const uint8_t* bytes, size_t n, plat::Parity parity, sim::ReplySink& out) override {
        if (on_) {
            exchange::Wire w{true, {bytes, bytes + n}, ""};
            if (serial_)
                w.parity = parity == plat::Parity::Mark ? "mark" : parity == plat::Parity::Space ? "space" : "none";
            log_.push_back(std::move(w));
        }
        Sink sink(out, *this);
        inner_->onBytes(bytes, n, parity, sink);
    }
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

int usage() {
    std::fprintf(stderr,
                 "usage: orvi_reference probe\n"
                 "       orvi_reference record <Export> --type T [--com N] [--addr A] [--text T]\n"
                 "                      [--converter] [--opt key=value]... [--first Export:text]...\n");
    return 2;
}

int record(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    exchange::Example ex;
    ex.exportName = args[0];
    ex.comPort = "001";
    ex.address = "001";
    bool converter = false;
    sim::ModelOptions options;
    std::vector<std::pair<std::string, std::string>> first;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--type" && more) ex.type = std::atoi(args[++i].c_str());
        else if (a == "--com" && more) ex.comPort = args[++i];
        else if (a == "--addr" && more) ex.address = args[++i];
        else if (a == "--text" && more) ex.text = args[++i];
        else if (a == "--converter") converter = true;
        else if (a == "--opt" && more) {
            const std::string& kv = args[++i];
            const size_t eq = kv.find('=');
            options[kv.substr(0, eq)] = eq == std::string::npos ? "1" : kv.substr(eq + 1);
        } else if (a == "--first" && more) {
            const std::string& c = args[++i];
            const size_t colon = c.find(':');
            first.emplace_back(c.substr(0, colon), colon == std::string::npos ? "" : c.substr(colon + 1));
        } else {
            return usage();
        }
    }
    const ExportInfo* info = findExport(ex.exportName);
    if (!info || info->kind == ExportKind::Beep) return usage();
    for (auto& call : first)
        if (!findExportFunction(call.first)) return usage();
    ex.socketCall = info->kind == ExportKind::Socket;
    auto model = sim::makeModel(ex.type, options);
    if (!model) {
        std::fprintf(stderr, "no simulator for type %d\n", ex.type);
        return 1;
    }
    if (converter) {
        ex.tcpPort = "4001";
        ex.ipAddress = "127.0.0.1;";
    }

    // Record files land in a directory of their own.
    const fs::path dir = fs::temp_directory_path() / ("orvi-reference-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);

    int rc = 0;
    {
        fake::FakeScope f;
        bool on = false;
        const int com = std::atoi(ex.comPort.c_str());
        if (converter) {
            f->listen("127.0.0.1", 4001, [&] {
                auto conv = std::make_shared<sim::ConverterModel>(model);
                return std::make_shared<Recorder>(conv, false, ex.wire, on);
            });
        } else {
            f->attachSerial(com, std::make_shared<Recorder>(model, true, ex.wire, on));
            if (ex.exportName != "OpenComm") {
                host::RequestBuffer open(ex.comPort, ex.address, "9600");
                if (::OpenComm(open.raw, ex.type) != ORVI_SUCCESS) {
                    std::fprintf(stderr, "cannot open port %s for type %d\n", ex.comPort.c_str(), ex.type);
                    rc = 1;
                }
            }
        }
        for (auto& [name, text] : first) {
            auto fn = findExportFunction(name);
            host::RequestBuffer b(ex.comPort, ex.address, text, ex.ipAddress, ex.tcpPort);
            const int s = fn(b.raw, ex.type);
            std::fprintf(stderr, "first: %s -> %d\n", name.c_str(), s);
        }
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());

        on = true;
        if (ex.socketCall) {
            ex.status = InitSocket(ex.type);
        } else {
            host::RequestBuffer b(ex.comPort, ex.address, ex.text, ex.ipAddress, ex.tcpPort);
            ex.status = findExportFunction(ex.exportName)(b.raw, ex.type);
            ex.resultText = b.text();
        }
        on = false;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        exchange::FileContent fc{p.filename().string(), {}};
        std::ifstream in(p, std::ios::binary);
        for (std::string l; std::getline(in, l);) fc.lines.push_back(l);
        ex.files.push_back(std::move(fc));
    }
    fs::current_path(home);
    fs::remove_all(dir);
    std::printf("```exchange\n%s```\n", exchange::format(ex).c_str());
    return rc;
}

}  // namespace
}  // namespace orvi

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return orvi::usage();
    if (args[0] == "probe") return orvi::probe();
    if (args[0] == "record") return orvi::record({args.begin() + 1, args.end()});
    return orvi::usage();
}
