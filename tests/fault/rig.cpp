/*
 * Runs one registered case against the driver on a fake platform and judges what it left.
 * registerLine collects line builders, and lines() calls each builder once, sorted by line name.
 * run wraps the case's device model in a FaultModel and reaches it over a serial port or a
 * simulated converter listener. It runs the before steps, arms the model for the measured call,
 * then disarms it for the after steps and gathers status, text, timing, files and replies into an
 * Outcome. variants lists the faults to try on a correct run's replies; judgeCorrect and judge
 * turn an Outcome into problem texts, empty when it passes.
 */
#include "rig.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "api/export_functions.h"
#include "fault_model.h"
#include "sim/converter.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "transport/tcp_link.h"
#include "tests/support/files.h"

namespace orvi::fault {

namespace {

constexpr const char* kConverterAddress = "127.0.0.1";
constexpr uint16_t kConverterPort = 4001;
constexpr int kComPort = 1;
// Writes, parity switches and the like that a budget need not list.
constexpr uint64_t kSlackMs = 20;

constexpr uint64_t kSerialAttemptMs = 21;
// Per-route cost of one read attempt; the converter's is the receive loop's tries times their
// retry pause.
constexpr uint64_t kConverterAttemptMs = tcp_timing::kReceiveAttempts * tcp_timing::kReceiveRetryMs;

std::vector<std::pair<std::string, LineFn>>& registry() {
    static std::vector<std::pair<std::string, LineFn>> r;
    return r;
}

// Splits text into lines that keep their newline; a last line without one is kept as it is.
// Example: "a\nb" gives "a\n" and "b", and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size() - 1;
        v.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return v;
}

// Files under dir that this process holds open.
std::vector<std::string> openFilesUnder(const std::string& dir) {
    // Reads /proc/self/fd, whose entries link to what each descriptor refers to; without /proc the
    // list is empty.
    std::vector<std::string> v;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return v;
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        // Skips the dot entries and the descriptor that opendir itself holds.
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink does not terminate its output, hence the reserved byte and the explicit
        // terminator; an unreadable link is skipped.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // The trailing slash stops a sibling path that merely shares dir as a prefix from
        // matching.
        if (std::string_view(target).starts_with(dir + "/")) v.emplace_back(target);
    }
    closedir(d);
    return v;
}

std::string statusList(const std::vector<Status>& v) {
    std::string s;
    for (Status x : v) s += (s.empty() ? "" : ", ") + std::to_string(x);
    return s;
}

// Both routes name COM port kComPort; the converter form adds the address and port that run's fake
// listener answers on.
host::RequestBuffer requestOn(Route route, int station, const std::string& text) {
    return route == Route::Serial ? host::RequestBuffer(kComPort, station, text)
                                  : host::RequestBuffer(kComPort, station, text, kConverterAddress, kConverterPort);
}

}  // namespace

std::string hex(const Bytes& b) {
    std::string s;
    char h[4];
    for (size_t i = 0; i < b.size(); ++i) {
        // Bytes are space separated, e.g. {0x01, 0xAB} gives "01 AB"; h fits a space, two digits
        // and the terminator.
        std::snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
        s += h;
    }
    return s;
}

const char* routeName(Route r) { return r == Route::Serial ? "serial" : "converter"; }

// --- variants and budgets ------------------------------------------------------

std::string Variant::describe() const {
    char s[96];
    switch (fault) {
        case kCut: std::snprintf(s, sizeof s, "reply %zu cut after %zu bytes", reply, at); break;
        case kStop: std::snprintf(s, sizeof s, "reply %zu cut after %zu bytes, then silence", reply, at); break;
        case kChange: std::snprintf(s, sizeof s, "reply %zu byte %zu ^ %02X", reply, at, mask); break;
        case kRepeat: std::snprintf(s, sizeof s, "reply %zu sent twice", reply); break;
        case kClose: std::snprintf(s, sizeof s, "reply %zu cut after %zu bytes, then the connection closed", reply, at); break;
    }
    return s;
}

Budget operator+(Budget a, Budget b) { return {a.serialMs + b.serialMs, a.converterMs + b.converterMs}; }
Budget operator*(uint64_t n, Budget b) { return {n * b.serialMs, n * b.converterMs}; }
Budget ms(uint64_t t) { return {t, t}; }
// n read attempts with a pause between consecutive ones: reads(3, 100) on serial is 3*21 + 2*100 =
// 263 ms. Zero reads cost nothing, which also keeps n - 1 from wrapping.
Budget reads(uint64_t n, uint32_t pauseMs) {
    if (n == 0) return {};
    return {n * kSerialAttemptMs + (n - 1) * pauseMs, n * kConverterAttemptMs + (n - 1) * pauseMs};
}
// Connecting costs nothing on serial; over the converter it adds the connect pause and the
// mode-packet pause.
Budget connect() { return {0, tcp_timing::kConnectPauseMs + tcp_timing::kModePacketPauseMs}; }

ReplyPick anyReply() {
    return [](size_t, const Bytes&) { return true; };
}
ReplyPick replyNo(size_t index) {
    return [index](size_t i, const Bytes&) { return i == index; };
}
// An empty reply matches no kind, because the first byte is read only when present.
ReplyPick replyKind(uint8_t kind) {
    return [kind](size_t, const Bytes& r) { return !r.empty() && r[0] == kind; };
}
ReplyPick replySize(size_t n) {
    return [n](size_t, const Bytes& r) { return r.size() == n; };
}

// Each reply of n bytes gets n stop and n cut variants at positions 0 to n-1, 2n byte changes and
// one repeat, so 4n + 1 in all; a 4-byte reply gives 17. A cut at n, the whole reply, is not
// generated.
std::vector<Variant> variants(const std::vector<Bytes>& replies) {
    std::vector<Variant> v;
    for (size_t i = 0; i < replies.size(); ++i) {
        const size_t n = replies[i].size();
        for (size_t at = 0; at < n; ++at) {
            v.push_back({kStop, i, at, 0});
            v.push_back({kCut, i, at, 0});
        }
        // The smallest change (one bit, which a range test may miss) and
        // the largest.
        for (size_t at = 0; at < n; ++at)
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0xFF}}) v.push_back({kChange, i, at, mask});
        v.push_back({kRepeat, i, 0, 0});
    }
    return v;
}

// --- the registry ----------------------------------------------------------------

bool registerLine(const char* line, LineFn fn) {
    registry().emplace_back(line, fn);
    return true;
}

const std::vector<RegisteredLine>& lines() {
    static const std::vector<RegisteredLine> all = [] {
        // The registry is copied and sorted by line name, so case order does not follow
        // registration order, and each line's builder runs exactly once.
        auto r = registry();
        std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<RegisteredLine> v;
        for (auto& [line, fn] : r) v.push_back({line, fn()});
        return v;
    }();
    return all;
}

const std::string& workDir() {
    static const test::TempDir dir("orvi-fault");
    static const std::string path = dir.path().string();
    return path;
}

// --- one run ---------------------------------------------------------------------

Outcome run(const Case& c, Route route, const Variant* fault, const fake::FakePlatform::Adapter* adapter,
            bool failSyncs) {
    Outcome o;
    fake::FakeScope fake;
    fake->failFileSyncs(failSyncs);
    // The FaultModel sits between the platform and the case's model on both routes; over the
    // converter, the listener's factory wraps this same FaultModel in a ConverterModel.
    auto model = std::make_shared<FaultModel>(c.model(), fault);
    if (route == Route::Serial) {
        if (adapter) fake->setAdapter(kComPort, *adapter);
        fake->attachSerial(kComPort, model);
        host::RequestBuffer open(kComPort, c.station, "9600");
        // A failed open is recorded as a problem, and the run goes on.
        if (Status s = ::OpenComm(open.raw, c.type); s != kSuccess)
            o.problems.push_back("OpenComm answered " + std::to_string(s));
    } else {
        fake->listen(kConverterAddress, kConverterPort, [model] { return std::make_shared<sim::ConverterModel>(model); });
    }
    auto steps = [&](const std::vector<Step>& list, const char* when) {
        for (const Step& step : list) {
            host::RequestBuffer b = requestOn(route, c.station, step.text);
            const BufferExport fn = findExportFunction(step.exportName);
            // An export name that is not found answers kUnknownType instead of stopping the run.
            const Status s = fn ? fn(b.raw, c.type) : Status{kUnknownType};
            if (!isSuccess(s))
                o.problems.push_back(std::string(step.exportName) + " " + when + " it answered " + std::to_string(s));
        }
    };
    steps(c.before, "before");

    const std::string file = c.collects ? c.collection.file : std::string();
    // Removes a record file left by an earlier run, so the file read at the end reflects this run
    // only.
    if (c.collects) std::filesystem::remove(file);
    size_t releasedSeen = 0;
    // Logs newly released records with the file event count at that moment, which PowerCut treats
    // as the cut point. It flags any released line, newline included, that is absent from the
    // synced content.
    auto checkReleased = [&] {
        if (!c.collects || !c.collection.released) return;
        const std::vector<std::string> released = c.collection.released(model->inner());
        // A release list that has not grown since the last check adds nothing, so repeated checks
        // are harmless.
        if (released.size() <= releasedSeen) return;
        releasedSeen = released.size();
        o.releases.emplace_back(fake->fileEventCount(), released);
        // Only what a sync put on stable storage counts: a power cut loses
        // the rest.
        std::multiset<std::string> stored;
        for (auto& l : linesOf(fake->syncedContent(file))) stored.insert(l);
        for (auto& l : released)
            if (stored.count(l) == 0)
                o.problems.push_back("the device released a record not synced to the file: " +
                                     l.substr(0, l.size() - 1));
    };
    // Hooked only now, so writes of the before steps are never checked; arming here makes reply 0
    // the first reply of the measured call.
    model->afterHostBytes = checkReleased;
    model->arm(true);

    host::RequestBuffer b = requestOn(route, c.station, c.text);
    const BufferExport fn = findExportFunction(c.exportName);
    // Elapsed time covers the one export call alone, not the before or after steps.
    const uint64_t start = fake->nowMs();
    o.status = fn ? fn(b.raw, c.type) : Status{kUnknownType};
    const uint64_t end = fake->nowMs();
    o.elapsedMs = end - start;
    // Only a peer close that fell within the call counts; otherwise afterCloseMs is left
    // untouched. With several such connections the last one seen sets afterCloseMs, while their
    // sends after the close add up.
    for (auto& line : fake->connections())
        if (line->peerClosed && line->peerClosedAtMs >= start && line->peerClosedAtMs <= end) {
            o.afterCloseMs = static_cast<int64_t>(end - line->peerClosedAtMs);
            o.sendsAfterClose += line->sendsAfterClose;
        }
    // Unhooked so the after steps record no releases; one final check then catches anything
    // released by the end of the call.
    model->afterHostBytes = nullptr;
    checkReleased();
    // Disarmed so the after steps talk to an unfaulted device and their replies are not recorded.
    model->arm(false);
    steps(c.after, "after");

    // The measured call's own buffer b is read here; the after steps used separate buffers, so
    // this is the text the call left.
    o.text.assign(b.raw + ORVI_TEXT_OFFSET, ORVI_TEXT_SIZE);
    for (auto& line : fake->connections()) o.openConnections += line->open ? 1 : 0;
    o.openFiles = openFilesUnder(workDir());
    if (c.collects) {
        std::optional<std::string> content = test::readFileIfAny(file);
        o.fileExists = content.has_value();
        o.file = content.value_or(std::string());
        o.synced = fake->syncedContent(file);
        o.fileLog = fake->fileEvents();
    }
    o.replies = model->replies();
    o.silenced = model->silenced();
    if (route == Route::Serial) o.wire = fake->serial(kComPort).written;
    return o;
}

// Tells whether the case's request makes the driver connect to the converter although its routes
// omit that route. The port is opened and the before steps run on serial, then the main request
// goes out with the converter address. Any connection attempt counts, answers are ignored, and a
// record file the call made is removed.
bool usesConverter(const Case& c) {
    fake::FakeScope fake;
    auto model = c.model();
    fake->attachSerial(kComPort, model);
    fake->listen(kConverterAddress, kConverterPort, [model] { return std::make_shared<sim::ConverterModel>(model); });
    host::RequestBuffer open(kComPort, c.station, "9600");
    ::OpenComm(open.raw, c.type);
    for (const Step& step : c.before) {
        host::RequestBuffer b = requestOn(Route::Serial, c.station, step.text);
        if (const BufferExport fn = findExportFunction(step.exportName)) fn(b.raw, c.type);
    }
    host::RequestBuffer b = requestOn(Route::Converter, c.station, c.text);
    if (const BufferExport fn = findExportFunction(c.exportName)) fn(b.raw, c.type);
    if (c.collects) std::filesystem::remove(c.collection.file);
    return fake->connectAttempts() > 0;
}

// --- verdicts --------------------------------------------------------------------

namespace {

// Checks that every run must pass, whether correct or faulted: the run's own problems, a success
// with unsynced lines, open connections or files, and the route's budget plus kSlackMs.
void commonChecks(const Case& c, Route route, const Outcome& o, std::vector<std::string>& p) {
    p.insert(p.end(), o.problems.begin(), o.problems.end());
    if (c.collects && isSuccess(o.status) && o.synced != o.file)
        p.push_back("success " + std::to_string(o.status) + " with lines not synced to the file");
    if (o.openConnections) p.push_back(std::to_string(o.openConnections) + " converter connection(s) left open");
    for (auto& f : o.openFiles) p.push_back("file left open: " + f);
    const uint64_t budget = c.budget.on(route) + kSlackMs;
    if (o.elapsedMs > budget)
        p.push_back("took " + std::to_string(o.elapsedMs) + " ms, budget " + std::to_string(budget) + " ms");
}

// What the case's declarations let this variant do.
unsigned declared(const Case& c, Route route, const Variant& v, const Bytes& reply) {
    // ORs together the lets of every declaration whose routes, faults and reply pick cover this
    // variant; the at range is not checked for kRepeat, whose variants carry no position.
    const unsigned routeBit = route == Route::Serial ? kSerial : kConverter;
    unsigned lets = 0;
    for (const Unchecked& u : c.unchecked) {
        if (!(u.routes & routeBit) || !(u.faults & v.fault) || !u.replies(v.reply, reply)) continue;
        if (v.fault != kRepeat && !u.at.holds(v.at)) continue;
        lets |= u.lets;
    }
    return lets;
}

}  // namespace

std::vector<std::string> judgeCorrect(const Case& c, Route route, const Outcome& o) {
    std::vector<std::string> p;
    commonChecks(c, route, o, p);
    // A zero c.expect accepts any success status; otherwise exactly that status is required.
    if (!isSuccess(o.status) || (c.expect && o.status != c.expect))
        p.push_back("the correct exchange answered " + std::to_string(o.status));
    if (c.collects && !o.fileExists) p.push_back("no record file " + c.collection.file);
    if (c.collects) {
        std::set<std::string> seen;
        // Whole lines are compared, newline included, so a record stored twice is caught even when
        // the lines are not adjacent.
        for (auto& l : linesOf(o.file))
            if (!seen.insert(l).second) p.push_back("the correct exchange stored a record twice: " + l);
    }
    return p;
}

std::vector<std::string> judge(const Case& c, Route route, const Outcome& correct, const Variant& v,
                               const Outcome& o) {
    std::vector<std::string> p;
    commonChecks(c, route, o, p);
    // at throws if the variant names a reply that the correct run did not have.
    const unsigned lets = declared(c, route, v, correct.replies.at(v.reply));
    // A run counts as the same when status, text, file existence and file content all match the
    // correct run; synced content is not compared.
    const bool same = o.status == correct.status && o.text == correct.text && o.fileExists == correct.fileExists &&
                      o.file == correct.file;
    if (isSuccess(o.status)) {
        // A success is allowed when declared, or when it matches the correct result and the fault
        // was a repeat or the case retries. Any other success is a problem, and a failure must be
        // one of the listed statuses.
        if (!(lets & kMaySucceed) && !((v.fault == kRepeat || c.retries) && same))
            p.push_back("success " + std::to_string(o.status) + (same ? "" : " with a result unlike the correct one") +
                        " (correct: " + std::to_string(correct.status) + ")");
    } else if (std::find(c.failures.begin(), c.failures.end(), o.status) == c.failures.end()) {
        p.push_back("status " + std::to_string(o.status) + " is not one of " + statusList(c.failures));
    }
    // Unless misstoring is declared, each stored line must be one the correct run stored, and none
    // may appear twice; lines missing from the file are not flagged here.
    if (c.collects && !(lets & kMayMisstore)) {
        std::set<std::string> device, seen;
        for (auto& l : linesOf(correct.file)) device.insert(l);
        for (auto& l : linesOf(o.file)) {
            if (!seen.insert(l).second) p.push_back("record stored twice: " + l.substr(0, l.size() - 1));
            if (!device.count(l)) p.push_back("line that is no record of the device: " + l.substr(0, l.size() - 1));
        }
    }
    return p;
}

}  // namespace orvi::fault
