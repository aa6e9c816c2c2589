/*
 * Serves a local HTTP console: a JSON API and an embedded page for calling the library's exported
 * device functions on a converter or serial port, running scans, clock settings and read-outs as
 * background jobs, and starting simulators on loopback or a pseudo-terminal. Every request first
 * passes admit in the pre-routing handler, which checks host or token, origin, method and content
 * type. Route lambdas then read the body through intField, stringField and targetOf, and those
 * throw ApiError, which becomes a 4xx JSON reply. Device calls go through runCall, which holds the
 * trace lock shared and a per-route mutex, opens a serial port once per (type, com), writes an
 * audit line and cuts the new trace lines out of the trace file. Jobs and simulators live in
 * id-keyed maps behind their own mutexes. The destructor joins job threads before it removes the
 * temporary folder that holds the trace and record files.
 */
#include "tools/orvi/console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/export_functions.h"
#include "core/catalogue.h"
#include "core/device_types.h"
#include "core/status.h"
#include "orvi/orvi.h"
#include "sim/line2000/model2000.h"
#include "sim/models.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tools/orvi/console/assets.h"
#include "tools/orvi/console/trace_rows.h"
#include "transport/trace.h"

namespace orvi::console {

using json = nlohmann::json;

bool isLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

namespace {

// Passed to set_payload_max_length in run; a larger body gets the 413 message in the error
// handler.
constexpr size_t kMaxBody = 64 * 1024;
// newJob evicts finished jobs while the map holds this many, and answers 429 when every one of
// them is still running.
constexpr int kMaxJobs = 64;
constexpr int kMaxSims = 16;
// 32 << 20 = 33554432 bytes; runCall checks the size before each call and may start the file over.
constexpr uint64_t kTraceLimit = 32u << 20;  // the trace file starts anew above this

// Set by the SIGINT and SIGTERM handlers and at the end of run; the watch thread and the scan
// loops poll it.
volatile std::sig_atomic_t gStop = 0;

// A request the API refuses: the HTTP status and the reason.
struct ApiError {
    int status;
    std::string message;
};

// Aborts the current request. The api wrapper in routes, and the record-file route, catch ApiError
// and answer with its status and {"error": message}.
[[noreturn]] void fail(int status, const std::string& message) { throw ApiError{status, message}; }

// UTC time to the second, with gmtime_r so concurrent audit writers share no static tm; the 20
// characters and the NUL fit in 32.
std::string nowIso() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return s;
}

// --- reading the request ------------------------------------------------------

long intField(const json& body, const char* key, long lo, long hi, long fallback, bool required) {
    // A missing or null key yields the fallback, or a 400 when the field is required.
    if (!body.contains(key) || body[key].is_null()) {
        if (required) fail(400, std::string(key) + " is required");
        return fallback;
    }
    const json& v = body[key];
    long value = 0;
    // Takes either a JSON integer or a short digit string. Query parameters arrive as strings;
    // /api/exports, for example, builds {"type": "2000"}.
    if (v.is_number_integer()) {
        value = v.get<long>();
    } else if (v.is_string() && !v.get<std::string>().empty() && v.get<std::string>().size() < 12 &&
               v.get<std::string>().find_first_not_of("0123456789-") == std::string::npos) {
        // Only digits and '-', at most 11 characters, go to strtol. The range check below then
        // applies exactly as it does for a JSON integer.
        value = std::strtol(v.get<std::string>().c_str(), nullptr, 10);
    } else {
        fail(400, std::string(key) + ": a whole number " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    // For example, station 300 against 0..255 gives "station: 300 is outside 0..255".
    if (value < lo || value > hi)
        fail(400, std::string(key) + ": " + std::to_string(value) + " is outside " + std::to_string(lo) + ".." +
                      std::to_string(hi));
    return value;
}

std::string stringField(const json& body, const char* key, size_t maxBytes, const std::string& fallback = "") {
    // maxBytes counts bytes, not characters. A NUL is refused because values such as map are
    // passed on as C strings (OrviSetComPath takes c_str()).
    if (!body.contains(key) || body[key].is_null()) return fallback;
    if (!body[key].is_string()) fail(400, std::string(key) + ": a string");
    std::string s = body[key].get<std::string>();
    if (s.size() > maxBytes)
        fail(400, std::string(key) + ": at most " + std::to_string(maxBytes) + " bytes, got " + std::to_string(s.size()));
    if (s.find('\0') != std::string::npos) fail(400, std::string(key) + ": no NUL bytes");
    return s;
}

json parseBody(const httplib::Request& req) {
    // An empty body counts as {}, so endpoints whose fields are all optional can be posted with no
    // body. admit still demands the JSON content type.
    if (req.body.empty()) return json::object();
    // With exceptions turned off, a syntax error gives a discarded value instead of a throw.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) fail(400, "the body is not JSON");
    if (!body.is_object()) fail(400, "the body must be a JSON object");
    return body;
}

// Where a call goes: a device type on a converter or a serial port.
struct Target {
    int type = 0;
    // Default station when the body names none.
    int station = 1;
    std::string ip;   // "" : serial port `com`
    // Set only on the converter route, where it is required.
    int tcpPort = 0;
    int com = 1;
    std::string map;  // a device path for port `com` (OrviSetComPath)
    // Kept as text and passed to RequestBuffer for the implicit OpenComm.
    std::string baud = "9600";

    // A non-empty ip selects the converter route; com, map and baud are then left at their
    // defaults.
    bool converter() const { return !ip.empty(); }
    // As the trace's route line names it.
    std::string route() const {
        // This string also keys routeLocks_, so all calls to the same converter address, or to
        // "serial port 3", run one at a time.
        return converter() ? "converter " + ip + ":" + std::to_string(tcpPort) : "serial port " + std::to_string(com);
    }
};

int typeField(const json& body) {
    // Read in the int16 range, then checked against the device type table; the field is required.
    const long type = intField(body, "type", -32768, 32767, 0, true);
    if (!deviceType(static_cast<int>(type))) fail(400, "type: " + std::to_string(type) + " is not a device type");
    return static_cast<int>(type);
}

Target targetOf(const json& body) {
    Target t;
    t.type = typeField(body);
    t.station = static_cast<int>(intField(body, "station", 0, 255, 1, false));
    // 15 bytes is the length of the longest dotted IPv4 text.
    t.ip = stringField(body, "ip", 15);
    if (t.ip.find(';') != std::string::npos) fail(400, "ip: no ';'");
    if (t.converter()) {
        // On the converter route tcpPort is required, 1..9999.
        t.tcpPort = static_cast<int>(intField(body, "tcpPort", 1, 9999, 0, true));
    } else {
        // On the serial route: com defaults to 1, map may be up to 255 bytes, and baud up to 8
        // bytes with "9600" as its default.
        t.com = static_cast<int>(intField(body, "com", 1, 255, 1, false));
        t.map = stringField(body, "map", 255);
        t.baud = stringField(body, "baud", 8, "9600");
    }
    return t;
}

const ExportInfo& exportField(const json& body, int type) {
    // An unknown name and a Beep export both give 404. An export that exists but not for this type
    // gives 422.
    const std::string name = stringField(body, "export", 64);
    if (name.empty()) fail(400, "export is required");
    const ExportInfo* info = findExport(name);
    if (!info || info->kind == ExportKind::Beep) fail(404, "no export named '" + name + "'");
    if (!info->serves(type)) fail(422, "type " + std::to_string(type) + " does not serve " + name);
    return *info;
}

const char* statusMeaning(int code) {
    // Linear search of the status table. An unlisted code at or above kRecordsBase is read as a
    // record count, and any other unlisted code gets the generic text.
    int n = 0;
    const StatusInfo* t = statusTable(&n);
    for (int i = 0; i < n; ++i)
        if (t[i].code == code) return t[i].meaning;
    if (code >= kRecordsBase) return "n records, card numbers or card records delivered (n = status - 200)";
    return "a code the status table does not name, such as a device's own refusal byte";
}

// --- the console --------------------------------------------------------------------

struct CallResult {
    // Becomes "OpenComm" when the implicit open in runCall fails.
    std::string exportName;
    int status = 0;
    std::string text;
    // Holds plain note strings after a failed implicit open, and row objects with bytes and fields
    // otherwise.
    json trace = json::array();

    // Adds the status's name, meaning and success flag from the status helpers.
    json toJson() const {
        return {{"export", exportName}, {"status", status}, {"name", statusName(status)},
                {"meaning", statusMeaning(status)}, {"success", isSuccess(status)}, {"text", text},
                {"trace", trace}};
    }
};

// Shared between the jobs_ map and its worker thread. The thread is joined either by eviction in
// newJob or by the destructor.
struct Job {
    int id = 0;
    std::string kind;  // scan, clock, readout
    // Guards running, done, total, rows and result: the worker writes them and jobState reads
    // them.
    std::mutex lock;
    // Starts true; the worker sets it false under lock as its last step.
    bool running = true;
    // done counts stations tried so far; total is set before the thread starts.
    int done = 0, total = 0;
    json rows = json::array();  // scan: found stations; clock: one row per station
    json result;                // readout: the call's result
    // A path inside dataDir_, built from the job id in startReadout.
    std::string file;           // readout: the record file
    std::thread thread;
};

// startSim sets exactly one of server or pty, and toJson and where() branch on which one it is.
struct Simulator {
    int id = 0;
    int type = 0;
    json options;
    // The same model that the server or pty serves.
    std::shared_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::TcpServer> server;  // behind a converter on loopback,
    std::unique_ptr<sim::PtyServer> pty;     // or on a pseudo-terminal

    json toJson() const {
        json out = {{"id", id}, {"type", type}, {"options", options}};
        if (server) {
            out["ip"] = "127.0.0.1";
            out["tcpPort"] = server->port();
        } else {
            out["pty"] = pty->path();
        }
        return out;
    }
    // As the trace's route line names it.
    std::string where() const {
        return server ? "converter 127.0.0.1:" + std::to_string(server->port()) : "pseudo-terminal " + pty->path();
    }
};

// Owns the HTTP server, the temporary folder and every job and simulator. Construct it, call run
// once, and let the destructor clean up.
class Console {
public:
    explicit Console(const ConsoleOptions& o);
    ~Console();
    int run();

private:
    // Requests.
    bool admit(const httplib::Request& req, httplib::Response& res);
    void routes();
    json info() const;
    json exportsOf(int type) const;
    json call(const json& body);
    json startScan(const json& body);
    json startClock(const json& body);
    json startReadout(const json& body);
    json jobState(int id, bool withRows);
    std::shared_ptr<Job> job(int id);
    json startSim(const json& body);
    json simList();
    json stopSim(int id);
    json simRecords(int id);

    // Calls.
    CallResult runCall(const ExportInfo& info, const Target& t, const std::string& text);
    std::mutex& routeLock(const std::string& route);
    std::vector<std::string> traceSince(uint64_t offset);
    uint64_t traceSize();
    void audit(const std::string& what, const Target& t, int status);
    void auditEvent(const std::string& what, int type, const std::string& where);
    void appendAudit(const std::string& line);
    std::shared_ptr<Job> newJob(const std::string& kind);
    std::string clockText(int type) const;

    // run overwrites port when it is 0, so admit's Host check uses the port actually bound.
    ConsoleOptions options_;
    httplib::Server server_;
    std::string dataDir_;
    // Lives inside dataDir_ and is removed with it.
    std::string tracePath_;
    std::string auditPath_;
    // Parsed from kReference; on bad JSON it is {}, so lookups of "pages" and "entries" fall back
    // to their defaults.
    json reference_;
    std::string page_;

    std::shared_mutex traceLock_;  // shared by calls; a new trace file is started under it alone
    std::mutex routesLock_;
    // One mutex per route string, created on first use and never erased, so references that
    // routeLock returns stay valid.
    std::map<std::string, std::unique_ptr<std::mutex>> routeLocks_;
    std::mutex openLock_;
    std::set<std::pair<int, int>> openPorts_;  // (type, com) opened by the console
    std::mutex auditLock_;
    std::mutex jobsLock_;
    std::map<int, std::shared_ptr<Job>> jobs_;
    // Incremented only under jobsLock_; ids are never reused.
    int nextJob_ = 1;
    std::mutex simsLock_;
    std::map<int, std::unique_ptr<Simulator>> sims_;
    int nextSim_ = 1;
};

// If mkdtemp fails, dataDir_ stays empty and run returns 1 before serving anything.
Console::Console(const ConsoleOptions& o) : options_(o) {
    char dir[] = "/tmp/orvi-console-XXXXXX";
    if (mkdtemp(dir)) dataDir_ = dir;
    tracePath_ = dataDir_ + "/trace.log";
    trace::setSink(tracePath_);
    // With no path given, the audit log is written relative to the current working directory.
    auditPath_ = o.auditPath.empty() ? "orvi-console-audit.log" : o.auditPath;
    reference_ = json::parse(kReference, nullptr, false);
    if (reference_.is_discarded()) reference_ = json::object();
    for (int i = 0; i < kAssetCount; ++i)
        if (std::string(kAssets[i].path) == "/page.html") page_ = kAssets[i].content;
}

// The jobs are swapped out under the lock and joined outside it. They must finish before the
// simulators, the trace sink and the folder with the record files go away.
Console::~Console() {
    std::map<int, std::shared_ptr<Job>> jobs;
    {
        std::lock_guard<std::mutex> hold(jobsLock_);
        jobs.swap(jobs_);
    }
    for (auto& [id, j] : jobs)
        if (j->thread.joinable()) j->thread.join();
    {
        std::lock_guard<std::mutex> hold(simsLock_);
        // Destroying each Simulator destroys its server or pty.
        sims_.clear();
    }
    // The trace sink is detached before the folder that holds the trace file is removed.
    trace::setSink("");
    if (!dataDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
}

// Host, token, method and origin of every request; false when refused (the
// response is set).
bool Console::admit(const httplib::Request& req, httplib::Response& res) {
    // Sets the status and a JSON error body, then returns false so the pre-routing handler reports
    // the request as Handled.
    auto refuse = [&](int status, const std::string& message) {
        res.status = status;
        res.set_content(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
        return false;
    };
    if (options_.token.empty()) {
        // Loopback only: a page of another site that a name resolves to
        // 127.0.0.1 still names its own host here.
        const std::string host = req.get_header_value("Host");
        const std::string port = ":" + std::to_string(options_.port);
        if (host != "127.0.0.1" + port && host != "localhost" + port && host != "[::1]" + port &&
            host != options_.host + port)
            return refuse(403, "unexpected Host header");
    } else {
        // Taken from the header, or else from the ?token= query that the served page's links
        // carry.
        std::string given = req.get_header_value("X-Orvi-Token");
        if (given.empty() && req.has_param("token")) given = req.get_param_value("token");
        // Compared in constant time.
        unsigned diff = given.size() == options_.token.size() ? 0 : 1;
        // A length mismatch sets diff before the loop. The loop always runs over the full token
        // length and pads a shorter given with 0, so token "abc" against "ab" fails.
        for (size_t i = 0; i < options_.token.size(); ++i)
            diff |= static_cast<unsigned>(options_.token[i] ^ (i < given.size() ? given[i] : 0));
        if (diff) return refuse(401, "a valid token is required (X-Orvi-Token header or ?token=)");
    }
    if (req.method == "POST") {
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty() && origin != "http://" + req.get_header_value("Host"))
            return refuse(403, "cross-origin request refused");
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        if (!site.empty() && site != "same-origin" && site != "none")
            return refuse(403, "cross-site request refused");
        const std::string type = req.get_header_value("Content-Type");
        if (type.rfind("application/json", 0) != 0) return refuse(415, "the body must be application/json");
    } else if (req.method != "GET" && req.method != "HEAD") {
        return refuse(405, "GET or POST only");
    }
    return true;
}

// Per device type it reports whether a simulator exists, found by calling makeModel with empty
// options, and whether clockText knows a clock format for it.
json Console::info() const {
    json types = json::array();
    for (const DeviceTypeInfo& t : kDeviceTypeTable)
        types.push_back({{"code", t.code}, {"line", t.line}, {"simulator", sim::makeModel(t.code, {}) != nullptr},
                         {"clock", !clockText(t.code).empty()}});
    json statuses = json::array();
    int n = 0;
    const StatusInfo* s = statusTable(&n);
    for (int i = 0; i < n; ++i) statuses.push_back({{"code", s[i].code}, {"name", s[i].name}, {"meaning", s[i].meaning}});
    json pages = reference_.value("pages", json::object());
    return {{"types", types}, {"statuses", statuses}, {"pages", pages}, {"listen", options_.host},
            {"audit", auditPath_}};
}

// The exports a type serves, with the reference's entry for the pair.
json Console::exportsOf(int type) const {
    // For each export the type serves, Beep excepted, the first reference entry with the same
    // export name whose types list contains the type supplies doc, page, example and readout. With
    // no such entry the row has no doc keys.
    json out = json::array();
    int n = 0;
    const ExportInfo* t = exportTable(&n);
    for (int i = 0; i < n; ++i) {
        if (!t[i].serves(type) || t[i].kind == ExportKind::Beep) continue;
        json row = {{"name", t[i].name}, {"ordinal", t[i].ordinal}, {"collect", t[i].kind == ExportKind::Collect}};
        for (const json& e : reference_.value("entries", json::array())) {
            if (e.value("export", "") != t[i].name) continue;
            const json types = e.value("types", json::array());
            if (std::find(types.begin(), types.end(), type) == types.end()) continue;
            row["doc"] = e.value("text", "");
            row["page"] = e.value("page", "");
            row["example"] = e.value("example", json());
            row["readout"] = e.value("readout", json());
            break;
        }
        out.push_back(row);
    }
    return out;
}

std::mutex& Console::routeLock(const std::string& route) {
    // Held only for the lookup; the caller locks the returned mutex after routesLock_ is released.
    std::lock_guard<std::mutex> hold(routesLock_);
    auto& m = routeLocks_[route];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
}

uint64_t Console::traceSize() {
    // A missing file reads as size 0, so the next call's offset starts from the beginning.
    std::error_code ec;
    const auto n = std::filesystem::file_size(tracePath_, ec);
    return ec ? 0 : n;
}

std::vector<std::string> Console::traceSince(uint64_t offset) {
    // Returns the lines written since offset, which runCall recorded before its call; linesOfCall
    // then keeps this call's own lines.
    std::vector<std::string> lines;
    std::ifstream in(tracePath_, std::ios::binary);
    if (!in) return lines;
    in.seekg(static_cast<std::streamoff>(offset));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Console::auditEvent(const std::string& what, int type, const std::string& where) {
    // Same tab-separated columns as audit, with "-" in the station and status columns.
    appendAudit(nowIso() + "\t" + what + "\ttype " + std::to_string(type) + "\t" + where + "\t-\t-\n");
}

// Columns: time, operation, type, route, station, status.
void Console::audit(const std::string& what, const Target& t, int status) {
    appendAudit(nowIso() + "\t" + what + "\ttype " + std::to_string(t.type) + "\t" + t.route() + "\tstation " +
                std::to_string(t.station) + "\tstatus " + std::to_string(status) + "\n");
}

// One line, on stable storage before the operation's answer goes out.
void Console::appendAudit(const std::string& line) {
    // The lock serializes appends. The file is opened per line and created with mode 0600. fsync
    // runs before return, and a failure is only reported on stderr, so the operation still goes
    // ahead.
    std::lock_guard<std::mutex> hold(auditLock_);
    const int fd = ::open(auditPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "orvi console: cannot write the audit log %s\n", auditPath_.c_str());
        return;
    }
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0)
        std::fprintf(stderr, "orvi console: cannot write the audit log %s\n", auditPath_.c_str());
    ::close(fd);
}

CallResult Console::runCall(const ExportInfo& info, const Target& t, const std::string& text) {
    // The trace file is restarted only when this thread gets the exclusive lock at once. While any
    // call holds it shared, try_lock fails and the check is retried on the next call.
    if (traceSize() > kTraceLimit && traceLock_.try_lock()) {
        std::lock_guard<std::shared_mutex> alone(traceLock_, std::adopt_lock);
        trace::setSink("");
        std::remove(tracePath_.c_str());
        trace::setSink(tracePath_);
    }
    // Held shared for the whole call so no restart can happen between taking an offset and reading
    // the trace back.
    std::shared_lock<std::shared_mutex> tracing(traceLock_);
    // Calls on one route run one at a time. Other routes still write to the same trace, which is
    // why linesOfCall filters by export, type and route.
    std::lock_guard<std::mutex> hold(routeLock(t.route()));
    CallResult r;
    r.exportName = info.name;
    const bool portCall = info.kind == ExportKind::Base;  // OpenComm, CloseComm
    if (!t.converter()) {
        // The device path mapping is applied before every serial call that names one.
        if (!t.map.empty()) OrviSetComPath(t.com, t.map.c_str());
        // Held across the check and the implicit OpenComm, so two calls on one (type, com) cannot
        // both open it.
        std::lock_guard<std::mutex> holdOpen(openLock_);
        // For example, the first call for type 2000 on com 3 triggers OpenComm and later calls
        // skip it. A different type on the same com opens again.
        if (!portCall && !openPorts_.count({t.type, t.com})) {
            // The serial route opens the port once for the type.
            host::RequestBuffer open(t.com, t.station, t.baud);
            const uint64_t at = traceSize();
            const int16_t s = OpenComm(open.raw, t.type);
            audit("OpenComm", t, s);
            // The port is not recorded, so the next call tries the open again; the result carries
            // the open's status and plain trace notes.
            if (s != kSuccess) {
                r.exportName = "OpenComm";
                r.status = s;
                r.text = open.text();
                for (const std::string& l : linesOfCall(traceSince(at), "OpenComm", t.type, t.route()))
                    r.trace.push_back(parseTraceLine(l).note);
                return r;
            }
            openPorts_.insert({t.type, t.com});
        }
    }
    // Taken after any implicit open, so the slice below starts after the OpenComm lines.
    const uint64_t at = traceSize();
    host::RequestBuffer rb(t.com, t.station, text, t.ip, t.tcpPort);
    int16_t status;
    // Socket exports take only the type: no request text goes in, and the result text is left
    // empty.
    if (info.kind == ExportKind::Socket)
        status = InitSocket(t.type);
    else
        status = findExportFunction(info.name)(rb.raw, t.type);
    r.status = status;
    r.text = info.kind == ExportKind::Socket ? "" : rb.text();
    // An explicit OpenComm or CloseComm that succeeds updates openPorts_. After a CloseComm, the
    // next call opens the port again.
    if (portCall && !t.converter()) {
        std::lock_guard<std::mutex> holdOpen(openLock_);
        if (std::string(info.name) == "OpenComm" && status == kSuccess) openPorts_.insert({t.type, t.com});
        if (std::string(info.name) == "CloseComm" && status == kSuccess) openPorts_.erase({t.type, t.com});
    }
    audit(info.name, t, status);
    // The line name is passed to annotate for the frame fields, or "" when the type is not in the
    // table.
    const char* line = deviceType(t.type) ? deviceType(t.type)->line : "";
    // A fresh tracker per call, fed this call's rows in trace order.
    ParityTracker parity;
    for (const std::string& l : linesOfCall(traceSince(at), info.name, t.type, t.route())) {
        const TraceRow row = parseTraceLine(l);
        const std::string sentWith = parity.next(row);
        json bytes = json::array();
        // Bytes go out as numbers 0..255 rather than as text.
        for (uint8_t b : row.bytes) bytes.push_back(b);
        json fields = json::array();
        for (const FrameField& f : annotate(line, row, sentWith))
            fields.push_back({{"at", f.at}, {"length", f.length}, {"label", f.label}});
        r.trace.push_back({{"ms", row.ms}, {"direction", row.direction}, {"bytes", bytes}, {"parity", row.parity},
                           {"note", row.note}, {"fields", fields}});
    }
    return r;
}

json Console::call(const json& body) {
    const Target t = targetOf(body);
    const ExportInfo& info = exportField(body, t.type);
    // At most ORVI_TEXT_SIZE - 1 bytes of request text.
    const std::string text = stringField(body, "text", ORVI_TEXT_SIZE - 1);
    return runCall(info, t, text).toJson();
}

// The clock text SetCtrlDatetime of each line reads, for this computer's
// local time; "" for a type without a clock.
std::string Console::clockText(int type) const {
    const DeviceTypeInfo* d = deviceType(type);
    // "" for an unknown type or one that SetCtrlDatetime does not serve; startClock and info read
    // that as no clock.
    if (!d || !findExport("SetCtrlDatetime")->serves(type)) return "";
    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char s[32];
    const std::string line = d->line;
    // Two-digit year, month counted from 1, and weekday as tm_wday, so Sunday is 00 and Saturday
    // 06. Each field is two digits, so the texts are 12 or 14 characters.
    const int yy = lt.tm_year % 100, mo = lt.tm_mon + 1;
    if (line == "line2201")  // yymmddwwhhmmss
        std::snprintf(s, sizeof s, "%02d%02d%02d%02d%02d%02d%02d", yy, mo, lt.tm_mday, lt.tm_wday, lt.tm_hour,
                      lt.tm_min, lt.tm_sec);
    else if (line == "pos618" || line == "line5400")  // yymmddhhmmss
        std::snprintf(s, sizeof s, "%02d%02d%02d%02d%02d%02d", yy, mo, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    else  // yymmddhhmmssww
        std::snprintf(s, sizeof s, "%02d%02d%02d%02d%02d%02d%02d", yy, mo, lt.tm_mday, lt.tm_hour, lt.tm_min,
                      lt.tm_sec, lt.tm_wday);
    return s;
}

// Eviction walks from the lowest id, the oldest job, while the map is full, and skips running
// jobs. A finished worker has already done its last step, so the join returns at once.
std::shared_ptr<Job> Console::newJob(const std::string& kind) {
    std::lock_guard<std::mutex> hold(jobsLock_);
    // Forget the oldest finished jobs.
    for (auto it = jobs_.begin(); static_cast<int>(jobs_.size()) >= kMaxJobs && it != jobs_.end();) {
        // Lock order is jobsLock_ then the job's lock; workers take only the job's lock.
        std::unique_lock<std::mutex> j(it->second->lock);
        if (it->second->running) {
            ++it;
            continue;
        }
        j.unlock();
        if (it->second->thread.joinable()) it->second->thread.join();
        it = jobs_.erase(it);
    }
    // Every one of the 64 jobs is still running.
    if (static_cast<int>(jobs_.size()) >= kMaxJobs) fail(429, "too many jobs running");
    auto j = std::make_shared<Job>();
    j->id = nextJob_++;
    j->kind = kind;
    jobs_[j->id] = j;
    return j;
}

// The shared_ptr keeps the job alive for the caller even if newJob evicts it meanwhile.
std::shared_ptr<Job> Console::job(int id) {
    std::lock_guard<std::mutex> hold(jobsLock_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) fail(404, "no job " + std::to_string(id));
    return it->second;
}

json Console::startScan(const json& body) {
    Target t = targetOf(body);
    const long from = intField(body, "from", 0, 255, 1, false);
    // to defaults to from, so a body with only from scans one station; from 1 to 10 gives total
    // 10.
    const long to = intField(body, "to", 0, 255, from, false);
    if (to < from) fail(400, "to: not below from");
    const ExportInfo* search = findExport("SearchCtrl");
    if (!search->serves(t.type)) fail(422, "type " + std::to_string(t.type) + " does not serve SearchCtrl");
    const ExportInfo* clock = findExport("GetCtrlDatetime");
    auto j = newJob("scan");
    j->total = static_cast<int>(to - from + 1);
    // t is copied into the mutable lambda so the loop can change its station. Each station gets
    // SearchCtrl, and GetCtrlDatetime when the type serves it. Only successful searches add a row,
    // but done counts every station, and gStop ends the loop early.
    j->thread = std::thread([this, j, t, from, to, search, clock]() mutable {
        for (long s = from; s <= to && !gStop; ++s) {
            t.station = static_cast<int>(s);
            const CallResult r = runCall(*search, t, "");
            json row;
            if (isSuccess(r.status)) {
                row = {{"station", s}, {"reply", r.text}, {"status", r.status}};
                if (clock->serves(t.type)) {
                    const CallResult c = runCall(*clock, t, "");
                    // The clock column holds the controller's text, or "status N" when the read
                    // fails.
                    row["clock"] = isSuccess(c.status) ? c.text : "status " + std::to_string(c.status);
                }
            }
            std::lock_guard<std::mutex> hold(j->lock);
            if (!row.is_null()) j->rows.push_back(row);
            ++j->done;
        }
        std::lock_guard<std::mutex> hold(j->lock);
        j->running = false;
    });
    return {{"job", j->id}, {"total", j->total}};
}

json Console::startClock(const json& body) {
    Target t = targetOf(body);
    if (!body.contains("stations") || !body["stations"].is_array() || body["stations"].empty())
        fail(400, "stations: a list of station numbers");
    // 1 to 256 entries, each an integer 0..255. Duplicates are kept and set once per entry.
    if (body["stations"].size() > 256) fail(400, "stations: at most 256");
    std::vector<int> stations;
    for (const json& s : body["stations"]) {
        if (!s.is_number_integer() || s.get<long>() < 0 || s.get<long>() > 255)
            fail(400, "stations: station numbers 0..255");
        stations.push_back(s.get<int>());
    }
    if (clockText(t.type).empty()) fail(422, "type " + std::to_string(t.type) + " has no clock to set");
    const ExportInfo* set = findExport("SetCtrlDatetime");
    auto j = newJob("clock");
    j->total = static_cast<int>(stations.size());
    // The clock text is computed per station just before its call, so later stations get later
    // times.
    j->thread = std::thread([this, j, t, stations, set]() mutable {
        for (int s : stations) {
            t.station = s;
            const std::string text = clockText(t.type);
            const CallResult r = runCall(*set, t, text);
            std::lock_guard<std::mutex> hold(j->lock);
            j->rows.push_back({{"station", s}, {"clock", text}, {"status", r.status}, {"name", statusName(r.status)},
                               {"success", isSuccess(r.status)}});
            ++j->done;
        }
        std::lock_guard<std::mutex> hold(j->lock);
        j->running = false;
    });
    return {{"job", j->id}, {"total", j->total}};
}

json Console::startReadout(const json& body) {
    const Target t = targetOf(body);
    const ExportInfo& info = exportField(body, t.type);
    std::string text = stringField(body, "text", ORVI_TEXT_SIZE - 1);
    const size_t at = text.find("{file}");
    // "{file}" is 6 characters, which is the 6 in the length check and in replace below. Only the
    // first occurrence is replaced.
    if (at == std::string::npos) fail(400, "text: name the record file as {file}");
    // Room for the longest file name a job can have.
    const size_t longestFile = dataDir_.size() + std::string("/readout-2147483647.txt").size();
    if (text.size() - 6 + longestFile > ORVI_TEXT_SIZE - 1) fail(400, "text: too long once {file} is filled in");
    auto j = newJob("readout");
    j->file = dataDir_ + "/readout-" + std::to_string(j->id) + ".txt";
    text.replace(at, 6, j->file);
    // The file then holds only this read-out's lines, and jobState's count starts from zero.
    std::remove(j->file.c_str());
    // total stays 0 for a read-out; progress shows as the record count that jobState reads from
    // the file.
    j->thread = std::thread([this, j, t, &info, text] {
        const CallResult r = runCall(info, t, text);
        std::lock_guard<std::mutex> hold(j->lock);
        j->result = r.toJson();
        j->running = false;
    });
    return {{"job", j->id}};
}

// Records of a read-out so far: the lines of its file.
std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The record file is read again on each poll. Its lines are sent only when withRows is set, and
// the result only once the worker has stored it.
json Console::jobState(int id, bool withRows) {
    auto j = job(id);
    std::lock_guard<std::mutex> hold(j->lock);
    json out = {{"job", j->id}, {"kind", j->kind}, {"running", j->running}, {"done", j->done}, {"total", j->total},
                {"rows", j->rows}};
    if (j->kind == "readout") {
        const std::vector<std::string> lines = fileLines(j->file);
        out["records"] = lines.size();
        if (withRows) out["lines"] = lines;
        if (!j->result.is_null()) out["result"] = j->result;
    }
    return out;
}

json Console::startSim(const json& body) {
    const int type = typeField(body);
    sim::ModelOptions options;
    if (body.contains("options")) {
        // Up to 32 settings, names of at most 64 characters, values as strings or integers.
        // Integers become decimal text, and values may be at most 256 characters.
        if (!body["options"].is_object() || body["options"].size() > 32) fail(400, "options: an object of settings");
        for (auto& [k, v] : body["options"].items()) {
            if (k.size() > 64) fail(400, "options: a name of at most 64 characters");
            if (!v.is_string() && !v.is_number_integer()) fail(400, "options: " + k + ": a string or a number");
            const std::string value = v.is_string() ? v.get<std::string>() : std::to_string(v.get<long>());
            if (value.size() > 256) fail(400, "options: " + k + ": at most 256 characters");
            options[k] = value;
        }
    }
    auto model = sim::makeModel(type, options);
    if (!model) fail(422, "type " + std::to_string(type) + " has no simulator");
    std::set<std::string> known;
    // Switch docs may read "name=value"; only the part before '=' names a setting.
    for (const sim::SwitchDoc& s : model->switches()) {
        const std::string n = s.name;
        known.insert(n.substr(0, n.find('=')));
    }
    // When the model documents no switches, every setting name is accepted.
    for (const auto& [k, v] : options)
        if (!known.empty() && !known.count(k)) fail(400, "options: the type-" + std::to_string(type) +
                                                             " simulator has no setting '" + k + "'");
    auto s = std::make_unique<Simulator>();
    s->type = type;
    // Keeps the body's own options, so integers stay numbers in the listing.
    s->options = body.value("options", json::object());
    s->model = model;
    const bool pty = body.contains("pty") && body["pty"].is_boolean() && body["pty"].get<bool>();
    // Held while the server starts, so the count check and the insert see the same map; a failed
    // start just discards s.
    std::lock_guard<std::mutex> hold(simsLock_);
    if (static_cast<int>(sims_.size()) >= kMaxSims) fail(429, "at most " + std::to_string(kMaxSims) + " simulators");
    if (pty) {
        s->pty = std::make_unique<sim::PtyServer>(model);
        if (!s->pty->start()) fail(503, "no pseudo-terminal for the simulator");
    } else {
        s->server = std::make_unique<sim::TcpServer>(model);
        // Port 0 asks for any free loopback port; toJson reports the one chosen.
        if (!s->server->start(0)) fail(503, "no free loopback port for the simulator");
    }
    // The id is given only after a successful start, so failed starts use up no ids.
    s->id = nextSim_++;
    auditEvent("simulator started", type, s->where());
    const json out = s->toJson();
    sims_[s->id] = std::move(s);
    return out;
}

json Console::simList() {
    std::lock_guard<std::mutex> hold(simsLock_);
    json out = json::array();
    for (auto& [id, s] : sims_) out.push_back(s->toJson());
    return out;
}

// The simulator is taken out of the map under the lock and stopped outside it. where() is read
// first since it reads the port or path, and s is destroyed on return.
json Console::stopSim(int id) {
    std::unique_ptr<Simulator> s;
    {
        std::lock_guard<std::mutex> hold(simsLock_);
        auto it = sims_.find(id);
        if (it == sims_.end()) fail(404, "no simulator " + std::to_string(id));
        s = std::move(it->second);
        sims_.erase(it);
    }
    const std::string where = s->where();
    if (s->server) s->server->stop();
    if (s->pty) s->pty->stop();
    auditEvent("simulator stopped", s->type, where);
    return {{"stopped", id}};
}

// The records a simulated line-2000 controller holds, per station, as the
// 16-byte frames it sends.
json Console::simRecords(int id) {
    // Holding simsLock_ keeps the simulator from being stopped during the walk. Only Line2000Model
    // sims qualify; keys are decimal station numbers 1..255, and each 16-byte frame becomes 32
    // uppercase hex digits.
    std::lock_guard<std::mutex> hold(simsLock_);
    auto it = sims_.find(id);
    if (it == sims_.end()) fail(404, "no simulator " + std::to_string(id));
    auto model = std::dynamic_pointer_cast<sim::Line2000Model>(it->second->model);
    if (!model) fail(422, "this simulator does not list its records");
    json out = json::object();
    for (int s = 1; s <= 255; ++s) {
        const auto station = model->station(static_cast<uint8_t>(s));
        if (station.records.empty()) continue;
        json frames = json::array();
        for (const auto& f : station.records) {
            std::string hex;
            char b[4];
            for (uint8_t v : f) {
                std::snprintf(b, sizeof b, "%02X", v);
                hex += b;
            }
            frames.push_back(hex);
        }
        out[std::to_string(s)] = frames;
    }
    return out;
}

int idParam(const httplib::Request& req) {
    // The (\d+) group, so digits only; 9 digits at most keeps atoi within int.
    const std::string s = req.matches[1];
    if (s.empty() || s.size() > 9) fail(404, "no such id");
    return std::atoi(s.c_str());
}

void Console::routes() {
    // Every handler answers JSON; a refusal is {"error": ...} with a 4xx.
    auto api = [](auto handler) {
        return [handler](const httplib::Request& req, httplib::Response& res) {
            try {
                // Result texts and record lines are device bytes, not always
                // UTF-8: invalid sequences go out as U+FFFD.
                res.set_content(handler(req).dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
            } catch (const ApiError& e) {
                res.status = e.status;
                res.set_content(json{{"error", e.message}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
            } catch (const json::exception& e) {
                res.status = 400;
                res.set_content(json{{"error", std::string("bad request: ") + e.what()}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
            }
        };
    };
    // The headers are set before admit, so refusals carry them too. Unhandled lets routing go on
    // to the handlers.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
        return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(json{{"error", "internal error"}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    // Fills a body only when none is set, such as an unmatched path (404) or a body over kMaxBody
    // (413).
    server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        const std::string message = res.status == 404   ? "no such resource: " + req.path
                                    : res.status == 413 ? "the body is too large"
                                                        : "request refused";
        res.set_content(json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });

    // The page and its script and style; the token, when there is one,
    // goes into their links.
    const std::string tokenQuery = options_.token.empty() ? "" : "?token=" + options_.token;
    auto serveAsset = [this, tokenQuery](const std::string& path, const char* mime) {
        return [this, path, mime, tokenQuery](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < kAssetCount; ++i) {
                if (path != kAssets[i].path) continue;
                std::string content = kAssets[i].content;
                const size_t at = content.find("{{TOKEN_QUERY}}");
                // 15 is the length of "{{TOKEN_QUERY}}". The two steps replace at most two
                // occurrences per asset.
                if (at != std::string::npos) content.replace(at, 15, tokenQuery);
                const size_t at2 = content.find("{{TOKEN_QUERY}}");
                if (at2 != std::string::npos) content.replace(at2, 15, tokenQuery);
                res.set_content(content, mime);
                return;
            }
            res.status = 404;
        };
    };
    server_.Get("/", serveAsset("/page.html", "text/html; charset=utf-8"));
    server_.Get("/app.js", serveAsset("/app.js", "text/javascript; charset=utf-8"));
    server_.Get("/app.css", serveAsset("/app.css", "text/css; charset=utf-8"));

    server_.Get("/api/info", api([this](const httplib::Request&) { return info(); }));
    server_.Get("/api/exports", api([this](const httplib::Request& req) {
                    // A missing type parameter becomes "", which intField refuses as not a whole
                    // number, so the answer is 400.
                    json q = {{"type", req.get_param_value("type")}};
                    return json{{"type", typeField(q)}, {"exports", exportsOf(typeField(q))}};
                }));
    server_.Post("/api/call", api([this](const httplib::Request& req) { return call(parseBody(req)); }));
    server_.Post("/api/scan", api([this](const httplib::Request& req) { return startScan(parseBody(req)); }));
    server_.Post("/api/clock", api([this](const httplib::Request& req) { return startClock(parseBody(req)); }));
    server_.Post("/api/readout", api([this](const httplib::Request& req) { return startReadout(parseBody(req)); }));
    server_.Get(R"(/api/jobs/(\d+))", api([this](const httplib::Request& req) {
                    return jobState(idParam(req), req.get_param_value("lines") == "1");
                }));
    // Not wrapped by api: on success it answers plain text as a download named records-<id>.txt,
    // while refusals are still JSON.
    server_.Get(R"(/api/jobs/(\d+)/file)", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            auto j = job(idParam(req));
            if (j->kind != "readout") fail(404, "this job has no record file");
            std::ifstream in(j->file, std::ios::binary);
            if (!in) fail(404, "no record file (yet)");
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            res.set_header("Content-Disposition",
                           "attachment; filename=\"records-" + std::to_string(j->id) + ".txt\"");
            res.set_content(content, "text/plain; charset=utf-8");
        } catch (const ApiError& e) {
            res.status = e.status;
            res.set_content(json{{"error", e.message}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
        }
    });
    server_.Get("/api/sims", api([this](const httplib::Request&) { return simList(); }));
    server_.Post("/api/sims", api([this](const httplib::Request& req) { return startSim(parseBody(req)); }));
    server_.Post(R"(/api/sims/(\d+)/stop)", api([this](const httplib::Request& req) { return stopSim(idParam(req)); }));
    server_.Get(R"(/api/sims/(\d+)/records)",
                api([this](const httplib::Request& req) { return simRecords(idParam(req)); }));
    server_.Get("/api/audit", api([this](const httplib::Request&) {
                    std::vector<std::string> lines = fileLines(auditPath_);
                    // Only the newest 200 audit lines are sent.
                    if (lines.size() > 200) lines.erase(lines.begin(), lines.end() - 200);
                    return json{{"path", auditPath_}, {"lines", lines}};
                }));
}

// dataDir_ is checked first, then the payload limit is set and the routes are registered before
// binding.
int Console::run() {
    if (dataDir_.empty()) {
        std::fprintf(stderr, "orvi console: cannot create a temporary folder\n");
        return 1;
    }
    server_.set_payload_max_length(kMaxBody);
    routes();
    if (options_.port == 0) {
        // The port bound for port 0 is stored, so admit's Host check and the printed address use
        // it.
        const int port = server_.bind_to_any_port(options_.host);
        if (port <= 0) {
            std::fprintf(stderr, "orvi console: cannot listen on %s\n", options_.host.c_str());
            return 1;
        }
        options_.port = port;
    } else if (!server_.bind_to_port(options_.host, options_.port)) {
        std::fprintf(stderr, "orvi console: cannot listen on %s:%d\n", options_.host.c_str(), options_.port);
        return 1;
    }
    std::printf("orvi console on http://%s:%d/%s\naudit log: %s\n", options_.host.c_str(), options_.port,
                options_.token.empty() ? "" : "?token=...", auditPath_.c_str());
    std::fflush(stdout);
    // The handlers only set gStop. The watch thread polls it every 100 ms and calls server_.stop()
    // from ordinary code.
    std::signal(SIGINT, [](int) { gStop = 1; });
    std::signal(SIGTERM, [](int) { gStop = 1; });
    std::signal(SIGPIPE, SIG_IGN);
    std::thread watch([this] {
        while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server_.stop();
    });
    // Blocks until stop. gStop is then set so the watch thread exits even when listen ended on its
    // own, and so running scans stop before the destructor joins them.
    const bool ok = server_.listen_after_bind();
    gStop = 1;
    watch.join();
    return ok ? 0 : 1;
}

}  // namespace

int runConsole(const ConsoleOptions& options) {
    // When console goes out of scope, its destructor joins the jobs, stops the simulators and
    // removes the temporary folder.
    Console console(options);
    return console.run();
}

}  // namespace orvi::console
