// Many host threads calling the exported functions at once, against the
// simulators on the real platform: converters on loopback TCP and serial
// ports on pseudo-terminals. Every status, result text and record file is
// checked exactly. Built a second time with ThreadSanitizer in CI.
//
// A converter serves one connection at a time, so each converter is driven
// by one thread; a serial port is shared by several threads, each with a
// station of its own on the port's bus, and their calls are serialized by
// the port's lock.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2000/model2000.h"
#include "sim/line2201/model2201.h"
#include "sim/line2600/model2600.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "transport/trace.h"
#include "tests/support/files.h"
#include "tests/support/oracles/line2600.h"
#include "tests/support/oracles/line2000.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Buffer = host::RequestBuffer;
using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using Model2000 = sim::Line2000Model;
using Model2600 = sim::Line2600Model;

// --- expected results -------------------------------------------------------------

std::string hex(const uint8_t* b, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// A line-2000 reply as result text: kind, station, code, up to 12 data bytes, sum.
std::string reply2000(uint8_t kind, uint8_t station, uint8_t code, std::initializer_list<uint8_t> data = {}) {
    uint8_t r[16] = {kind, station, code};
    size_t i = 3;
    for (uint8_t d : data) r[i++] = d;
    unsigned sum = 0;
    for (int k = 0; k < 15; ++k) sum += r[k];
    r[15] = static_cast<uint8_t>(sum);
    return hex(r, 16);
}

std::string records2000(uint8_t station, int n, const std::string& fieldA) {
    return oracle::line2000::recordLines(station, n, fieldA);
}

std::string records2600(size_t from, size_t count) { return oracle::line2600::recordLines(0, from, count); }

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// --- one thread's script ----------------------------------------------------------

// One call and what it must give.
struct Step {
    const char* name;
    Export fn;
    Buffer request;
    int status;
    std::optional<std::string> text = {};  // the result text, exactly
    std::optional<std::string> head = {};  // the first six bytes of the buffer afterwards
    std::optional<fs::path> file = {};     // the record file ...
    std::string content = {};              // ... and its content
};

// The calls of one host thread, run in order; what went wrong is kept as
// text and reported by the test's own thread.
class Script {
public:
    Script(std::string who, int type) : who_(std::move(who)), type_(type) {}

    Script& add(Step s) {
        steps_.push_back(std::move(s));
        return *this;
    }
    // Appends the steps of another script `times` times.
    Script& repeat(const std::vector<Step>& steps, int times) {
        for (int i = 0; i < times; ++i) steps_.insert(steps_.end(), steps.begin(), steps.end());
        return *this;
    }

    void run() {
        for (Step& s : steps_) {
            Buffer b = s.request;
            const int got = s.fn(b.raw, type_);
            const std::string where = who_ + " " + s.name;
            if (got != s.status) fail(where + ": status " + std::to_string(got) + ", expected " + std::to_string(s.status));
            if (s.text && b.text() != *s.text) fail(where + ": text \"" + b.text() + "\", expected \"" + *s.text + "\"");
            if (s.head && std::string(b.raw, 6) != *s.head)
                fail(where + ": buffer starts \"" + std::string(b.raw, 6) + "\", expected \"" + *s.head + "\"");
            if (s.file) {
                auto content = test::readFileIfAny(*s.file);
                if (!content)
                    fail(where + ": no record file");
                else if (*content != s.content)
                    fail(where + ": record file of " + std::to_string(content->size()) + " bytes differs from the " +
                         std::to_string(s.content.size()) + " expected");
            }
        }
    }

    const std::vector<std::string>& failures() const { return failures_; }
    size_t calls() const { return steps_.size(); }

private:
    void fail(std::string what) { failures_.push_back(std::move(what)); }
    std::string who_;
    int type_;
    std::vector<Step> steps_;
    std::vector<std::string> failures_;
};

// Runs every script on a thread of its own, all released at once.
void runAll(std::vector<Script>& scripts) {
    std::latch start(static_cast<std::ptrdiff_t>(scripts.size()));
    std::vector<std::thread> threads;
    for (Script& s : scripts)
        threads.emplace_back([&start, &s] {
            start.arrive_and_wait();
            s.run();
        });
    for (auto& t : threads) t.join();
    for (const Script& s : scripts)
        for (const std::string& f : s.failures()) ADD_FAILURE() << f;
}

class Concurrency : public ::testing::Test {
protected:

    fs::path file(const std::string& name) const { return dir_ / name; }

    // Waits (up to 10 s) until the process holds `n` descriptors again: the
    // servers close their side of a connection a moment after the library.
    static int settleDescriptors(int n) {
        int now = openDescriptors();
        for (int i = 0; i < 200 && now != n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = openDescriptors();
        }
        return now;
    }

    test::TempDir tmp_{"orvi-conc"};
    fs::path dir_ = tmp_.path();
};

// --- the steps of each line --------------------------------------------------------

// Line 2000 on station s: a request over the converter at tcpPort, or on
// serial port com when tcpPort is 0.
struct Line2000Steps {
    int com;
    uint8_t s;
    uint16_t tcpPort;
    int type;

    Buffer req(const std::string& text) const {
        return tcpPort ? Buffer(com, s, text, "127.0.0.1", tcpPort) : Buffer(com, s, text);
    }
    bool own() const { return type == 30 || type == 60; }

    std::vector<Step> commands() const {
        std::vector<Step> v = {
            {"SearchCtrl", SearchCtrl, req(""), 105, reply2000(0x99, s, 0x00)},
            {"UnRegisterCard", UnRegisterCard, req("12345678"), 105, reply2000(0xFA, s, 0xF3, {1, 2, 3, 4, 5, 6, 7, 8})},
            {"ReSend", ReSend, req(""), 105, reply2000(0xFA, s, 0xF6)},
        };
        if (type == 2100 || type == 60) {
            v.push_back({"SetMasterCard", SetMasterCard, req("12345678;90123"), 105,
                         reply2000(0xFA, s, 0xE0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2})});
            v.push_back({"SetBellTime", SetBellTime, req("11x12x131415x161718"), 105,
                         reply2000(0xFA, s, 0xE2, {11, 12, 13, 14, 15, 16, 17, 18})});
        }
        return v;
    }
    // The settings with their pauses, once.
    std::vector<Step> settings() const {
        return {
            {"SetCtrlDatetime", SetCtrlDatetime, req("26121109301504"), 105,
             reply2000(0xFA, s, 0xF0, {26, 12, 11, 9, 30, 15, 4})},
            {"RegisterCard", RegisterCard, req("12345678;0001"), 105,
             reply2000(0xFA, s, 0xF2, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1})},
        };
    }
    // Collect all, delete them, collect none.
    std::vector<Step> records(const fs::path& f, int n) const {
        // Over a converter the collection runs on the caller's thread and
        // clears the buffer; on a serial port the worker's text alone comes back.
        char head[7];
        std::snprintf(head, sizeof head, "%03d%03d", com, s);
        const std::string kept = tcpPort ? std::string(6, '\0') : std::string(head);
        const uint8_t deleteCode = own() ? 0xD2 : 0xF5;
        return {
            {"Collect", Collect, req("12;000000;" + f.string()), 200 + n, f.string(), kept, f, records2000(s, n, "12")},
            {"DeleteRecord", DeleteRecord, req("000000"), 105, reply2000(0xFA, s, deleteCode)},
            {"Collect (none left)", Collect, req("12;000000;" + f.string()), 105, f.string(), kept, f, ""},
        };
    }
};

// Line 2600 on station s (types 2600 and 2010).
struct Line2600Steps {
    int com;
    uint8_t s;
    uint16_t tcpPort;
    int type;

    Buffer req(const std::string& text) const {
        return tcpPort ? Buffer(com, s, text, "127.0.0.1", tcpPort) : Buffer(com, s, text);
    }
    // The card of this station: 2600 by index, 2010 by number.
    std::string cardText() const {
        return type == 2010 ? std::to_string(87654300 + s) + ";1;Ann" : "305419896;" + std::to_string(10 + s) + ";1;Tom";
    }

    std::vector<Step> commands() const {
        const std::string datetime = "26121109301504";
        return {
            {"SearchCtrl", SearchCtrl, req(""), 105, ""},
            {"SetCtrlDatetime", SetCtrlDatetime, req(datetime), 105, datetime},
            {"RegisterCard", RegisterCard, req(cardText()), 105, cardText()},
            {"GetDeviceState", GetDeviceState, req(""), 105, "0"},
            {"TestDevice", TestDevice, req(""), 105, "0000010110100000"},
        };
    }
    // Serial only: Collect (on the worker) of the first area until empty,
    // deletion, and the undeletion that brings the records back.
    std::vector<Step> collectAll(const fs::path& f, int n) const {
        char head[7];
        std::snprintf(head, sizeof head, "%03d%03d", com, s);
        return {
            {"Collect", Collect, req(f.string()), 200 + n, f.string(), std::string(head), f, records2600(0, n)},
            {"DeleteRecord", DeleteRecord, req(""), 105, ""},
            {"UnDeleteRecord", UnDeleteRecord, req(""), 105, ""},
        };
    }
    // Blocks of 28 (n between 29 and 56): a full block, the rest, then 150.
    std::vector<Step> collectBlocks(const fs::path& f, int n) const {
        return {
            {"Collect20", Collect20, req(f.string()), 228, f.string(), {}, f, records2600(0, 28)},
            {"Collect20 (rest)", Collect20, req(f.string()), 200 + n - 28, f.string(), {}, f,
             records2600(28, static_cast<size_t>(n - 28))},
            {"Collect20 (empty)", Collect20, req(f.string()), 150, f.string(), {}, f, ""},
        };
    }
};

std::shared_ptr<Model2000> model2000(int type, int stations, int records) {
    return sim::makeLine2000(type, {{"stations", std::to_string(stations)},
                                    {"records", std::to_string(records)},
                                    {"reply-delay-ms", "1"},
                                    {"record-delay-ms", "1"},
                                    {"reset-ms", "5"}});
}

std::shared_ptr<Model2600> model2600(int type, int stations, int records) {
    Model2600::Options o;
    o.stations.clear();
    for (int a = 1; a <= stations; ++a) o.stations.push_back(static_cast<uint8_t>(a));
    o.records = static_cast<size_t>(records);
    return std::make_shared<Model2600>(type, o);
}

// --- the tests -----------------------------------------------------------------------

// Sixteen threads search sixteen controllers, each behind a converter of
// its own, at the same moment and again.
TEST_F(Concurrency, SearchOnSixteenConvertersAtOnce) {
    constexpr int kConverters = 16, kRounds = 5;
    std::vector<std::unique_ptr<sim::TcpServer>> servers;
    for (int i = 0; i < kConverters; ++i) {
        servers.push_back(std::make_unique<sim::TcpServer>(model2000(2000, 1, 0)));
        ASSERT_TRUE(servers.back()->start());
    }
    const int descriptors = openDescriptors();
    std::vector<Script> scripts;
    for (int i = 0; i < kConverters; ++i) {
        Buffer b(1, 1, "", "127.0.0.1", servers[i]->port());
        Step search{"SearchCtrl", SearchCtrl, b, 105, reply2000(0x99, 1, 0x00)};
        scripts.emplace_back("converter " + std::to_string(i), 2000).repeat({search}, kRounds);
    }
    runAll(scripts);
    EXPECT_EQ(settleDescriptors(descriptors), descriptors);
}

// Eight threads collect at once, each from a controller behind a converter
// of its own, into files named after the local time (the same second for
// most of them): every read-out gets a file of its own, names the one it
// used, and finds only its own records there.
TEST_F(Concurrency, DefaultNamedReadOutsNeverShareAFile) {
    constexpr int kThreads = 8, kRounds = 3, kRecords = 6;
    std::vector<std::unique_ptr<sim::TcpServer>> servers;
    for (int i = 0; i < kThreads; ++i) {
        // A station of its own on each: its records differ from the others'.
        auto model = model2000(2000, i + 1, kRecords);
        servers.push_back(std::make_unique<sim::TcpServer>(model));
        ASSERT_TRUE(servers.back()->start());
    }
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::string> failures[kThreads];
    {
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                const uint8_t station = static_cast<uint8_t>(t + 1);
                for (int r = 0; r < kRounds; ++r) {
                    Buffer b(1, station, "12;000000", "127.0.0.1", servers[t]->port());
                    const int got = Collect(b.raw, 2000);
                    if (got != 200 + kRecords) failures[t].push_back("status " + std::to_string(got));
                    names[t].push_back(b.text());
                    const auto content = test::readFileIfAny(dir_ / b.text());
                    if (!content || *content != records2000(station, kRecords, "12"))
                        failures[t].push_back("file " + b.text() + " does not hold exactly its records");
                }
            });
        for (auto& th : threads) th.join();
    }
    fs::current_path(before);
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& f : failures[t]) ADD_FAILURE() << "thread " << t << ": " << f;
    std::set<std::string> distinct;
    for (const auto& v : names)
        for (const std::string& n : v) {
            EXPECT_TRUE(distinct.insert(n).second) << n << " reported by two read-outs";
            EXPECT_TRUE(n.ends_with(".txt")) << n;
        }
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, static_cast<size_t>(kThreads * kRounds));
}

// Eight threads on one serial port: every call succeeds, their frames
// never mix (the port's lock serializes them, OpenComm included).
TEST_F(Concurrency, EightThreadsOnOneSerialPort) {
    constexpr int kThreads = 8, kRounds = 6, kPort = 111;
    auto model = model2000(2000, kThreads, 0);
    sim::PtyServer pty(model);
    ASSERT_TRUE(pty.start());
    ASSERT_EQ(OrviSetComPath(kPort, pty.path().c_str()), 105);
    Buffer open(kPort, 1, "115200");
    ASSERT_EQ(OpenComm(open.raw, 2000), 105);

    std::vector<Script> scripts;
    for (int t = 0; t < kThreads; ++t) {
        const Line2000Steps line{kPort, static_cast<uint8_t>(t + 1), 0, 2000};
        auto steps = line.commands();
        steps.push_back({"OpenComm", OpenComm, Buffer(kPort, t + 1, "115200"), 105, "115200"});
        scripts.emplace_back("station " + std::to_string(t + 1), 2000).repeat(steps, kRounds);
    }
    runAll(scripts);

    // Each call sent one frame, each one arrived whole at its station.
    size_t calls = 0;
    for (const Script& s : scripts) calls += s.calls() - kRounds;  // OpenComm sends none
    const auto frames = model->framesReceived();
    EXPECT_EQ(frames.size(), calls);
    std::vector<int> perStation(kThreads + 1);
    for (const auto& f : frames)
        if (f[0] >= 1 && f[0] <= kThreads) ++perStation[f[0]];
    for (int t = 1; t <= kThreads; ++t) EXPECT_EQ(perStation[t], static_cast<int>(calls / kThreads)) << t;
    EXPECT_EQ(CloseComm(open.raw, 2000), 105);
}

// Six threads share one type's standing link (type 2700, a station each on
// the converter's bus): the link serves one call at a time, each call's
// frames and read-outs whole.
TEST_F(Concurrency, SixThreadsShareAStandingLink) {
    constexpr int kThreads = 6, kRecords = 5;
    sim::Line2201Model::Options o;
    o.stations.clear();
    for (int a = 1; a <= kThreads; ++a) o.stations.push_back(static_cast<uint8_t>(a));
    o.records = kRecords;
    auto model = std::make_shared<sim::Line2201Model>(2700, o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    Buffer up("000", "001", "", "127.0.0.1;", std::to_string(server.port()));
    ASSERT_EQ(ConnectEx(up.raw, 2700), 105);

    // Record lines: the record's bytes in hex, then the station.
    auto records = [&](int station) {
        std::string all;
        for (size_t i = 0; i < kRecords; ++i) {
            for (uint8_t b : model->recordAt(i)) {
                char pair[4];
                std::snprintf(pair, sizeof pair, "%02x", b);
                all += pair;
            }
            char tail[8];
            std::snprintf(tail, sizeof tail, "%03d\n", station);
            all += tail;
        }
        return all;
    };
    std::vector<Script> scripts;
    for (int t = 1; t <= kThreads; ++t) {
        char station[4], card[16];
        std::snprintf(station, sizeof station, "%03d", t);
        std::snprintf(card, sizeof card, "1234ABC%d", t);
        const fs::path recs = file("standing-records-" + std::to_string(t) + ".txt");
        const fs::path regs = file("standing-regs-" + std::to_string(t) + ".txt");
        const std::string regText = std::string("2;") + card + ";A1B2C3;Bob;123;5;";
        const std::string regLine = std::string("1234abc") + std::to_string(t) + ";a1b2c3;2;Bob     ;05;123\n";
        Script& sc = scripts.emplace_back("standing station " + std::to_string(t), 2700);
        sc.add({"RegisterCard", RegisterCard, Buffer("000", station, regText), 105, regText});
        sc.add({"CollectAll", CollectAll, Buffer("000", station, recs.string()), 200 + kRecords, recs.string(), {},
                recs, records(t)});
        sc.add({"GetRegInfoEx", GetRegInfoEx, Buffer("000", station, regs.string()), 201, regs.string(), {}, regs,
                regLine});
        sc.add({"CollectAll (none left)", CollectAll, Buffer("000", station, recs.string()), 200, recs.string(), {},
                recs, ""});
    }
    runAll(scripts);
    for (int t = 1; t <= kThreads; ++t) {
        const auto st = model->station(static_cast<uint8_t>(t));
        EXPECT_EQ(st.readPointer, static_cast<size_t>(kRecords)) << t;
        EXPECT_EQ(st.registrations.size(), 1u) << t;
    }
    EXPECT_EQ(DisConnectEx(up.raw, 2700), 105);
}

// The mix: lines 2000 and 2600 on eight converters (one thread each) and
// four serial ports (six threads each), collections included, and eight
// threads of calls that need no device, all at once.
TEST_F(Concurrency, MixedLoadOnConvertersAndSerialPorts) {
    constexpr int kPortThreads = 6;
    constexpr int kRecords2000 = 25, kRecords2600 = 30, kBlockRecords = 40;

    // Converters: line 2000 types 2000 and 2100, line 2600 types 2600 and 2010.
    const int converterTypes[8] = {2000, 2100, 2000, 2100, 2600, 2010, 2600, 2010};
    std::vector<std::shared_ptr<sim::DeviceModel>> converterModels;
    std::vector<std::unique_ptr<sim::TcpServer>> converters;
    for (int type : converterTypes) {
        if (type == 2000 || type == 2100)
            converterModels.push_back(model2000(type, 1, kRecords2000));
        else
            converterModels.push_back(model2600(type, 1, kBlockRecords));
        converters.push_back(std::make_unique<sim::TcpServer>(converterModels.back()));
        ASSERT_TRUE(converters.back()->start());
    }

    // Serial ports: a bus of six stations each.
    const int portTypes[4] = {2000, 30, 2600, 2010};
    const int portNumbers[4] = {101, 102, 103, 104};
    std::vector<std::shared_ptr<sim::DeviceModel>> portModels;
    std::vector<std::unique_ptr<sim::PtyServer>> ptys;
    for (int i = 0; i < 4; ++i) {
        const int type = portTypes[i];
        if (type == 2000 || type == 30)
            portModels.push_back(model2000(type, kPortThreads, kRecords2000));
        else
            portModels.push_back(model2600(type, kPortThreads, kRecords2600));
        ptys.push_back(std::make_unique<sim::PtyServer>(portModels.back()));
        ASSERT_TRUE(ptys.back()->start());
    }
    const int descriptors = openDescriptors();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(OrviSetComPath(portNumbers[i], ptys[i]->path().c_str()), 105);
        Buffer open(portNumbers[i], 1, "115200");
        ASSERT_EQ(OpenComm(open.raw, portTypes[i]), 105);
    }

    std::vector<Script> scripts;
    // One thread per converter.
    for (int i = 0; i < 8; ++i) {
        const int type = converterTypes[i];
        const fs::path f = file("converter" + std::to_string(i) + ".txt");
        const uint16_t port = converters[i]->port();
        Script& sc = scripts.emplace_back("converter " + std::to_string(i) + " type " + std::to_string(type), type);
        if (type == 2000 || type == 2100) {
            const Line2000Steps line{1, 1, port, type};
            sc.repeat(line.commands(), 3).repeat(line.records(f, kRecords2000), 1);
            sc.repeat(line.commands(), 2).repeat(line.settings(), 1);
        } else {
            const Line2600Steps line{1, 1, port, type};
            sc.repeat(line.commands(), 2).repeat(line.collectBlocks(f, kBlockRecords), 1).repeat(line.commands(), 1);
            if (type == 2600)
                sc.add({"DownLoadCommMsgEx", DownLoadCommMsgEx, line.req("3;01020304;Welcome"), 105,
                        "3;01020304;Welcome"});
        }
    }
    // Six threads per serial port, a station each.
    for (int i = 0; i < 4; ++i) {
        const int type = portTypes[i], com = portNumbers[i];
        for (int t = 0; t < kPortThreads; ++t) {
            const uint8_t station = static_cast<uint8_t>(t + 1);
            const fs::path f = file("port" + std::to_string(com) + "-" + std::to_string(station) + ".txt");
            Script& sc = scripts.emplace_back(
                "port " + std::to_string(com) + " type " + std::to_string(type) + " station " + std::to_string(station),
                type);
            sc.add({"OpenComm", OpenComm, Buffer(com, station, "115200"), 105, "115200"});
            if (type == 2000 || type == 30) {
                const Line2000Steps line{com, station, 0, type};
                sc.repeat(line.commands(), 2).repeat(line.records(f, kRecords2000), 1);
            } else {
                const Line2600Steps line{com, station, 0, type};
                sc.repeat(line.commands(), 1).repeat(line.collectAll(f, kRecords2600), 1);
            }
        }
    }
    // Eight threads of calls that are answered without a device.
    for (int k = 0; k < 8; ++k) {
        const int com = 200 + k;
        ASSERT_EQ(OrviSetComPath(com, ("/nonexistent/orvi-" + std::to_string(k)).c_str()), 105);
        Script& sc = scripts.emplace_back("no device " + std::to_string(k), 2000);
        const std::vector<Step> steps = {
            {"GetDllVer", GetDllVer, Buffer(1, 1), 105, "QM000A00 - QM100A01\n"},
            {"OpenComm (no such device)", OpenComm, Buffer(com, 1, "9600"), 100, "9600"},
            {"ReSend (port not open)", ReSend, Buffer(com, 1), 106, ""},
            {"SearchCtrl (port 0)", SearchCtrl, Buffer(0, 1), 104, ""},
            // Port 101 is open for type 2000: refused before the line is used.
            {"ReSend (station 0)", ReSend, Buffer(101, 0), 104, ""},
        };
        sc.repeat(steps, 40);
    }
    // With the wire trace on: every call writes its own lines, whole.
    const fs::path traceFile = file("trace.txt");
    trace::setSink(traceFile.string());
    runAll(scripts);
    trace::setSink("");
    {
        size_t calls = 0;
        for (const Script& s : scripts) calls += s.calls();
        std::map<unsigned long, int> ends;
        std::ifstream in(traceFile);
        size_t malformed = 0;
        for (std::string line; std::getline(in, line);) {
            unsigned long id = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), "#%lu %n", &id, &used) != 1 || used == 0) {
                ++malformed;
                continue;
            }
            if (line.compare(static_cast<size_t>(used), 11, "end status ") == 0) ++ends[id];
        }
        EXPECT_EQ(malformed, 0u);
        EXPECT_EQ(ends.size(), calls);  // one call, one id, one end
        for (const auto& [id, n] : ends) EXPECT_EQ(n, 1) << id;
    }

    // Calls of other types and exports, after the rush.
    Buffer v(1, 1);
    EXPECT_EQ(GetDllVer(v.raw, 9999), 101);
    EXPECT_EQ(InitSocket(2000), 105);

    // What the controllers hold afterwards.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (converterTypes[i] == 2000 || converterTypes[i] == 2100) {
            auto m = std::static_pointer_cast<Model2000>(converterModels[i]);
            EXPECT_TRUE(m->station(1).records.empty());
            EXPECT_EQ(m->station(1).cards.count("12345678"), 1u);
            EXPECT_EQ(m->station(1).clock, (std::array<uint8_t, 7>{26, 12, 11, 9, 30, 15, 4}));
        } else {
            auto m = std::static_pointer_cast<Model2600>(converterModels[i]);
            EXPECT_EQ(m->station(1).area[0].readPointer, static_cast<size_t>(kBlockRecords));
            EXPECT_EQ(m->selected(), -1);
            if (converterTypes[i] == 2600) {
                EXPECT_EQ(m->station(1).cards.at(11).number, 305419896u);
                EXPECT_EQ(m->station(1).common.count(2), 1u);
            } else {
                EXPECT_EQ(m->station(1).cardsByNumber.count(87654301), 1u);
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int t = 1; t <= kPortThreads; ++t) {
            SCOPED_TRACE(std::to_string(portNumbers[i]) + " station " + std::to_string(t));
            if (portTypes[i] == 2000 || portTypes[i] == 30) {
                auto m = std::static_pointer_cast<Model2000>(portModels[i]);
                EXPECT_TRUE(m->station(static_cast<uint8_t>(t)).records.empty());
            } else {
                auto m = std::static_pointer_cast<Model2600>(portModels[i]);
                const auto st = m->station(static_cast<uint8_t>(t));
                EXPECT_EQ(st.area[0].readPointer, 0u);  // undeleted
                EXPECT_EQ(st.area[0].deletedUpTo, 0u);
                if (portTypes[i] == 2600)
                    EXPECT_EQ(st.cards.count(static_cast<uint16_t>(10 + t)), 1u);
                else
                    EXPECT_EQ(st.cardsByNumber.count(static_cast<uint32_t>(87654300 + t)), 1u);
            }
        }
    }

    for (int i = 0; i < 4; ++i) {
        Buffer close(portNumbers[i], 1);
        EXPECT_EQ(CloseComm(close.raw, portTypes[i]), 105);
    }
    // Every connection, port and record file closed again.
    EXPECT_EQ(settleDescriptors(descriptors), descriptors);
}

}  // namespace
}  // namespace orvi
