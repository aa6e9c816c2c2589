// Record collection of line 2000 on the fake platform: the collect frame,
// the record lines, how the loop ends per type, and the record file.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "line2000_support.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

using namespace test2000;
using test::Buffer;
namespace fs = std::filesystem;

// Runs each test in a directory of its own (default file names are
// relative to the current directory).
class Line2000Collect : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_); }
    static std::string read(const std::string& name) { return test::readFile(name); }
    test::TempDir dir_{"orvi-l2k"};
    fs::path old_;
};

Bytes record(const std::string& hex) {
    Bytes b = fake::hexBytes(hex);
    b.resize(16, 0);
    return b;
}
Bytes end() { return reply(0x92); }
Bytes repeat(const Bytes& b, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST_F(Line2000Collect, FrameLinesAndDefaultName) {
    SerialLine line(2000);
    line.peer->next(cat(cat(accepted(), record("91 06 03 0D 09 11 1E 05")),
                        cat(record("91 7B 64 FF 00 09 0A 63 11 22"), end())));
    Buffer b(1, 1, "12;060313;");
    EXPECT_EQ(Collect(b.raw, 2000), 202);
    EXPECT_EQ(fake::toHex(line.written()), fake::toHex(frame("01 F4 01 02 06 03 0D")));
    EXPECT_EQ(read("20261211093015.txt"), "910603130917300512\n"
                                          "911210250009109912\n");
    EXPECT_EQ(b.text(), "20261211093015.txt");
    // Over a serial port the export runs it on a worker and copies back
    // only the text.
    EXPECT_EQ(line.f->workersRun(), 1);
    EXPECT_EQ(std::string(b.raw, 6), "001001");
}

TEST_F(Line2000Collect, DirectCallClearsTheWholeBuffer) {
    SerialLine line(2000);
    line.peer->next(cat(accepted(), end()));
    Buffer b(1, 1, ";000000;f.txt");
    Request rb(b.raw);
    EXPECT_EQ(driverFor(2000)->Collect(rb), 105);
    EXPECT_EQ(b.text(), "f.txt");
    EXPECT_EQ(std::string(b.raw, 6), std::string(6, '\0'));
    EXPECT_EQ(read("f.txt"), "");
}

// How the record loop ends, per type: status, lines kept, virtual time.
TEST_F(Line2000Collect, EndsOfTheRecordLoop) {
    const Bytes r1 = record("91 01 02 03 04 05 06 07"), r2 = record("91 0B 0C 0D 0E 0F 10 11");
    const std::string l1 = "9101020304050607AB\n", l2 = "9111121314151617AB\n";
    const Bytes junk = frame("55 01");
    struct Case {
        const char* name;
        int type;
        Bytes replies;
        int status;
        std::string lines;
        uint64_t ms;
    } cases[] = {
        {"2000 end at once", 2000, cat(accepted(), end()), 105, "", 350},
        {"2000 two records", 2000, cat(cat(accepted(), r1), cat(r2, end())), 202, l1 + l2, 350},
        {"2000 other replies skipped", 2000, cat(cat(accepted(), junk), cat(r1, end())), 201, l1, 350},
        {"2000 nothing but other replies", 2000, cat(cat(accepted(), repeat(junk, 1000)), cat(r1, end())), 100, "", 350},
        {"2000 stalls", 2000, cat(cat(accepted(), r1), r2), 100, l1 + l2, 350 + 41 * 31},
        {"30 end at once", 30, cat(accepted(), end()), 105, "", 250},
        {"30 two records", 30, cat(cat(accepted(), r1), cat(r2, end())), 202, l1 + l2, 250},
        {"30 stalls", 30, cat(cat(accepted(), r1), r2), 105, l1 + l2, 250 + 101 * 31},
        {"60 two records", 60, cat(cat(accepted(), r1), cat(r2, end())), 202, l1 + l2, 0},
        {"60 stalls", 60, cat(cat(accepted(), r1), r2), 105, l1 + l2, 61 * 31},
        {"60 stalls before any record", 60, accepted(), 105, "", 61 * 31},
        // Silence inside a record is a reply cut short, not the end of the
        // records, also where the end reply is optional.
        {"30 stops inside a record", 30, cat(cat(accepted(), r1), slice(r2, 0, 8)), 100, l1, 250 + 101 * 31},
        {"60 stops inside a record", 60, cat(cat(accepted(), r1), slice(r2, 0, 8)), 100, l1, 61 * 31},
        {"30 nothing but other replies", 30, cat(cat(accepted(), r1), repeat(junk, 1000)), 105, l1, 250},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialLine line(c.type);
        line.peer->next(c.replies);
        Buffer b(1, 1, "AB;000000;out.txt");
        const uint64_t start = line.now();
        EXPECT_EQ(Collect(b.raw, c.type), c.status);
        EXPECT_EQ(line.now() - start, c.ms);
        EXPECT_EQ(read("out.txt"), c.lines);
        EXPECT_EQ(b.text(), "out.txt");
        EXPECT_EQ(line.written()[1], c.type == 2000 ? 0xF4 : 0xD1);
    }
}

TEST_F(Line2000Collect, FirstReplyFailures) {
    struct Case {
        const char* name;
        int type;
        Bytes replies;
        int status;
        uint64_t ms;
    } cases[] = {
        {"2000 refused", 2000, refused(), 108, 0},
        {"2000 no reply", 2000, {}, 100, 21 * 21 + 20 * 10},
        {"2000 not F8", 2000, done(), 100, 0},
        {"30 refused", 30, refused(), 108, 0},
        {"60 no reply", 60, {}, 100, 61 * 21 + 60 * 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialLine line(c.type);
        if (!c.replies.empty()) line.peer->next(c.replies);
        Buffer b(1, 1, "1;000000;out.txt");
        const uint64_t start = line.now();
        EXPECT_EQ(Collect(b.raw, c.type), c.status);
        EXPECT_EQ(line.now() - start, c.ms);
        EXPECT_TRUE(fs::exists("out.txt"));
        EXPECT_EQ(read("out.txt"), "");
        EXPECT_EQ(b.text(), c.replies.empty() ? "1;000000;out.txt" : hexOf(c.replies));
    }
}

// Field A fills the frame with at most ten characters and must end with
// ';': anything else is refused before a byte is sent or a file made.
TEST_F(Line2000Collect, FieldAAndFileName) {
    {
        SerialLine line(30);
        line.peer->next(cat(cat(accepted(), record("91 01 02 03 04 05 06 07")), end()));
        Buffer b(1, 1, "0123456789;010203;a.txt;rest");
        EXPECT_EQ(Collect(b.raw, 30), 201);
        EXPECT_EQ(fake::toHex(line.written()), fake::toHex(frame("01 D1 00 01 02 03 04 05 06 07 08 09 01 02 03")));
        EXPECT_EQ(read("a.txt"), "91010203040506070123456789\n");
    }
    struct Case {
        const char* name;
        const char* text;
    } refusedTexts[] = {
        {"eleven characters", "01234567890;010203;b.txt"},
        {"no ';'", "0123"},
        {"empty text", ""},
    };
    for (auto& c : refusedTexts) {
        SCOPED_TRACE(c.name);
        SerialLine line(2000);
        line.peer->next(cat(accepted(), end()));
        Buffer b(1, 1, c.text);
        EXPECT_EQ(Collect(b.raw, 2000), 104);
        EXPECT_TRUE(line.written().empty());
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // a.txt only
    }
    // A text that ends inside the pairs names no file: the default name.
    SerialLine line(2000);
    line.peer->next(cat(accepted(), end()));
    Buffer b(1, 1, "5;06");
    EXPECT_EQ(Collect(b.raw, 2000), 105);
    EXPECT_EQ(b.text(), "20261211093015.txt");
    EXPECT_EQ(fake::toHex(line.written()), fake::toHex(frame("01 F4 05 06")));
}

TEST_F(Line2000Collect, FileThatCannotBeCreated) {
    SerialLine line(2000);
    line.peer->next(cat(accepted(), end()));
    Buffer b(1, 1, "1;000000;no/such/dir.txt");
    EXPECT_EQ(Collect(b.raw, 2000), 107);
    EXPECT_TRUE(line.written().empty());
}

// A record line that cannot be written ends the collection with 107, never
// with a record count that the file does not hold.
TEST_F(Line2000Collect, LineThatCannotBeWritten) {
    const Bytes r = record("91 01 02 03 04 05 06 07");
    Bytes replies = accepted();
    for (int i = 0; i < 6; ++i) replies = cat(replies, r);
    replies = cat(replies, end());
    {
        SerialLine line(2000);
        line.peer->next(replies);
        Buffer b(1, 1, "1;000000;/dev/full");
        EXPECT_EQ(Collect(b.raw, 2000), 107);
        EXPECT_EQ(b.text(), "/dev/full");
    }
    // The file system refuses the fourth line: three lines stay.
    const std::string oneLine = "91010203040506071\n";
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 3 * oneLine.size();
    setrlimit(RLIMIT_FSIZE, &small);
    SerialLine line(60);
    line.peer->next(replies);
    Buffer b(1, 1, "1;000000;full.txt");
    const int status = Collect(b.raw, 60);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(status, 107);
    EXPECT_EQ(read("full.txt"), oneLine + oneLine + oneLine);
    EXPECT_EQ(b.text(), "full.txt");
}

TEST_F(Line2000Collect, OverTheConverterWithoutWorker) {
    fake::FakeScope f;
    std::shared_ptr<fake::ScriptedPeer> peer;
    f->listen("127.0.0.1", 4001, [&] {
        peer = std::make_shared<fake::ScriptedPeer>();
        peer->next({});
        peer->next(cat(cat(accepted(), record("91 01 02 03 04 05 06 07")), end()));
        return peer;
    });
    Buffer b(1, 1, "1;000000;tcp.txt", "127.0.0.1", 4001);
    EXPECT_EQ(Collect(b.raw, 2000), 201);
    EXPECT_EQ(f->workersRun(), 0);
    EXPECT_EQ(read("tcp.txt"), "91010203040506071\n");
    EXPECT_FALSE(f->lastConnection().open);
}

}  // namespace
}  // namespace orvi
