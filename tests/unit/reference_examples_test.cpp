// The worked examples of docs/reference, replayed: the device's bytes of
// each example go back to the library on the fake platform, and the bytes
// the library writes (with their parity), its status, its result text and
// its record files must be those the example shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/export_functions.h"
#include "orvi/orvi.h"
#include "testkit/fake_scope.h"
#include "tests/unit/exchange_format.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using exchange::Example;
using exchange::Wire;

// Answers each group of host bytes with the device bytes the example puts
// under it, as soon as the group is complete.
class ReplayPeer : public sim::DeviceModel {
public:
    // Splits the flat wire list into groups. A host entry that follows a group already holding
    // replies starts a new group. Consecutive host entries are joined into one request, and the
    // device entries after them become its replies. For example, host A, host B, device X, host C
    // gives {A+B: [X]} and {C: []}. A device entry before any host entry gets a group with an
    // empty host part; onBytes answers that group on the first bytes it receives.
    explicit ReplayPeer(const std::vector<Wire>& wire) {
        for (const Wire& w : wire) {
            if (w.host && (groups_.empty() || !groups_.back().replies.empty())) groups_.push_back({});
            if (groups_.empty()) groups_.push_back({});
            if (w.host)
                groups_.back().host.insert(groups_.back().host.end(), w.bytes.begin(), w.bytes.end());
            else
                groups_.back().replies.push_back(w.bytes);
        }
    }
    // Buffers incoming bytes and releases groups strictly in order. A group fires only when
    // pending holds at least as many bytes as its host part and those first bytes match; any
    // leftover bytes stay for the next group. On a mismatch it sends nothing and keeps the bytes,
    // so no later group of this peer fires. Parity is ignored here because compareWire checks it.
    void onBytes(const uint8_t* bytes, size_t n, plat::Parity, sim::ReplySink& out) override {
        pending_.insert(pending_.end(), bytes, bytes + n);
        while (next_ < groups_.size() && pending_.size() >= groups_[next_].host.size()) {
            const auto& g = groups_[next_];
            if (!std::equal(g.host.begin(), g.host.end(), pending_.begin())) return;  // the comparison reports it
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(g.host.size()));
            for (const auto& r : g.replies) out.reply(r.data(), r.size(), 0);
            ++next_;
        }
    }

private:
    // host holds the joined bytes of one request. replies keeps each device entry separate, so
    // each goes out as its own reply with no delay.
    struct Group {
        std::vector<uint8_t> host;
        std::vector<std::vector<uint8_t>> replies;
    };
    std::vector<Group> groups_;
    // Index of the first group not yet answered. replay builds one peer from the wire of every
    // call, so the groups are used up in order across all calls of an example.
    size_t next_ = 0;
    std::vector<uint8_t> pending_;
};

// Any word other than "mark" or "space", the empty word included, maps to None.
plat::Parity parityOf(const std::string& word) {
    return word == "mark" ? plat::Parity::Mark : word == "space" ? plat::Parity::Space : plat::Parity::None;
}

// Gives a name for each parity so that EXPECT_STREQ prints words on failure; None and any other
// value print "none".
const char* parityName(plat::Parity p) {
    return p == plat::Parity::Mark ? "mark" : p == plat::Parity::Space ? "space" : "none";
}

// For a converter call, this gathers the written bytes of every connection the fake holds, in the
// order connections() lists them. For a serial call it takes the log of the port whose number the
// com field gives, so "001" is port 1. A socket-only call wrote nothing and gets an empty list.
std::vector<fake::LoggedByte> hostBytes(fake::FakePlatform& f, const exchange::Call& c) {
    std::vector<fake::LoggedByte> written;
    if (!c.ipAddress.empty()) {
        for (const auto& conn : f.connections()) written.insert(written.end(), conn->written.begin(), conn->written.end());
    } else if (!c.socketCall) {
        written = f.serial(std::atoi(c.comPort.c_str())).written;
    }
    return written;
}

// The call's bytes, with the parity of each serial line.
void compareWire(const exchange::Call& c, const std::vector<fake::LoggedByte>& written) {
    // First compares the whole byte streams as hex strings, so a mismatch prints both in full.
    // Then it walks the host entries in step with the written log and checks parity only where the
    // example names one. It stops early if fewer bytes were written than expected.
    std::vector<uint8_t> expected, got;
    for (const Wire& w : c.wire)
        if (w.host) expected.insert(expected.end(), w.bytes.begin(), w.bytes.end());
    for (const auto& b : written) got.push_back(b.byte);
    EXPECT_EQ(exchange::hex(got), exchange::hex(expected));
    size_t at = 0;
    for (const Wire& w : c.wire) {
        if (!w.host) continue;
        for (size_t k = 0; k < w.bytes.size() && at < written.size(); ++k, ++at) {
            if (!w.parity.empty()) {
                EXPECT_STREQ(parityName(written[at].parity), parityName(parityOf(w.parity))) << "host byte " << at;
            }
        }
    }
}

// Empties dir before each example, so the file count at the end sees only the files this example
// wrote.
void replay(const Example& ex, const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    fake::FakeScope f;
    std::vector<Wire> all;
    for (const auto& c : ex.calls) all.insert(all.end(), c.wire.begin(), c.wire.end());
    // One peer serves every port and connection of the example, so a multi-call example replays as
    // one continuous script; the listen factory returns the same shared peer for each connection.
    auto peer = std::make_shared<ReplayPeer>(all);
    const exchange::Call& first = ex.calls.front();
    for (const auto& c : ex.calls) {
        if (!c.ipAddress.empty()) {
            // Listens only on the text before the first ';', or on the whole text if there is
            // none; the request buffer later gets the full field.
            const std::string ip = c.ipAddress.substr(0, c.ipAddress.find(';'));
            f->listen(ip, static_cast<uint16_t>(std::atoi(c.tcpPort.c_str())), [peer] { return peer; });
        } else if (!c.socketCall) {
            f->attachSerial(std::atoi(c.comPort.c_str()), peer);
        }
    }
    // A serial example whose first call is not OpenComm gets its port opened first, at 9600, with
    // the first call's port, address and type. Examples that start with OpenComm open the port
    // themselves, and converter or socket examples need no open.
    if (first.ipAddress.empty() && !first.socketCall && first.exportName != "OpenComm") {
        host::RequestBuffer open(first.comPort, first.address, "9600");
        ASSERT_EQ(::OpenComm(open.raw, first.type), ORVI_SUCCESS);
    }

    for (const auto& c : ex.calls) {
        SCOPED_TRACE(c.exportName);
        // The byte log grows across calls, so its size before the call is kept and only the bytes
        // written after it are compared with this call's host entries.
        const size_t before = hostBytes(*f, c).size();
        int status;
        std::string text;
        // InitSocket takes only the type and has no buffer, so no result text is compared for it.
        if (c.socketCall) {
            status = InitSocket(c.type);
        } else {
            // Other calls are looked up by export name and get a buffer built from the call's
            // fields; the text the function leaves in that buffer is its result text.
            auto fn = findExportFunction(c.exportName);
            ASSERT_NE(fn, nullptr) << "no export " << c.exportName;
            host::RequestBuffer b(c.comPort, c.address, c.text, c.ipAddress, c.tcpPort);
            status = fn(b.raw, c.type);
            text = b.text();
        }
        EXPECT_EQ(status, c.status);
        if (!c.socketCall) {
            EXPECT_EQ(exchange::quote(text), exchange::quote(c.resultText));
        }
        const auto written = hostBytes(*f, c);
        compareWire(c, std::vector<fake::LoggedByte>(written.begin() + static_cast<long>(before), written.end()));
    }

    // Record files.
    size_t files = 0;
    // Every entry in dir counts, files and directories alike, so any extra file the library wrote
    // makes the count fail.
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, ex.files.size());
    for (const auto& fc : ex.files) {
        // Reads the file in binary and splits it on '\n' with getline, so a '\r' before each '\n'
        // stays in the line and must appear in the example's lines. A missing file fails the
        // good() check.
        std::ifstream in(dir / fc.name, std::ios::binary);
        EXPECT_TRUE(in.good()) << fc.name;
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        EXPECT_EQ(lines, fc.lines) << fc.name;
    }
}

using test::readFile;

// Moves the process's working directory into a temporary directory for the whole run, so record
// files named by relative path are written where replay counts them. Pages are sorted so examples
// run in a fixed order. Parse errors fail the test, but the examples that did parse still replay.
// The final check keeps a docs directory with no examples from passing.
TEST(ReferenceExamples, EveryExampleReplaysAgainstTheLibrary) {
    const fs::path docs = fs::path(ORVI_SOURCE_DIR) / "docs" / "reference";
    ASSERT_TRUE(fs::is_directory(docs)) << docs;
    const test::TempDir tmp("orvi-ref-examples");
    const fs::path dir = tmp.path();
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    int examples = 0;
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(docs))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    for (const fs::path& page : pages) {
        std::vector<std::string> errors;
        const auto list = exchange::parseDocument(readFile(page), errors);
        for (const auto& e : errors) ADD_FAILURE() << page.filename().string() << " " << e;
        for (const Example& ex : list) {
            SCOPED_TRACE(page.filename().string() + ":" + std::to_string(ex.line));
            replay(ex, dir);
            ++examples;
        }
    }
    fs::current_path(home);
    EXPECT_GT(examples, 0);
}

// The notation itself: what the recorder writes reads back the same.
TEST(ReferenceExamples, NotationRoundTrips) {
    exchange::Call e;
    e.exportName = "Collect";
    e.type = 2600;
    e.comPort = "001";
    e.address = "001";
    // Puts a quote, a backslash, a semicolon, a control byte and a newline in the text, and a byte
    // above 0x7F in the result text, so that escaping is tested both ways.
    e.text = "a \"b\"\\;\x01\n";
    const Wire sel{true, {0x01}, "mark"}, echo{false, {0x01}, ""};
    const Wire req{true, {0x01, 0x01, 0xB0, 0xB0}, "space"}, end{false, {0x03, 0xC4, 0x00, 0x00, 0xC7, 0x01, 0xC1}, ""};
    // The same request/reply pair appears three times in a row, so format must fold it; the "×3"
    // check confirms that the repeat notation was used.
    e.wire = {sel, echo, req, end, req, end, req, end, {true, {0xFB}, "mark"}};
    e.status = 200;
    e.resultText = "x\xFF";
    exchange::Call socket;
    socket.exportName = "InitSocket";
    socket.type = 2600;
    socket.socketCall = true;
    socket.status = 105;
    Example ex;
    ex.calls = {socket, e};
    // A first line that starts with blanks and a last line that is empty check that leading spaces
    // and empty lines survive the round trip.
    ex.files = {{"r.txt", {"  leading blanks", ""}}};
    const std::string block = "```exchange\n" + exchange::format(ex) + "```\n";
    EXPECT_NE(block.find("×3"), std::string::npos);
    std::vector<std::string> errors;
    // The block follows one line of prose, so the example's line must be 2, the line of the
    // opening fence.
    auto back = exchange::parseDocument("text\n" + block + "more\n", errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].calls.size(), 2u);
    EXPECT_TRUE(back[0].calls[0].socketCall);
    EXPECT_EQ(back[0].calls[0].status, 105);
    const exchange::Call& b = back[0].calls[1];
    EXPECT_EQ(b.exportName, "Collect");
    EXPECT_EQ(b.type, 2600);
    EXPECT_EQ(b.text, e.text);
    EXPECT_EQ(b.resultText, e.resultText);
    EXPECT_EQ(b.wire, e.wire);
    EXPECT_EQ(b.status, 200);
    ASSERT_EQ(back[0].files.size(), 1u);
    EXPECT_EQ(back[0].files[0].lines, ex.files[0].lines);
    EXPECT_EQ(back[0].line, 2);

    // A non-hex byte in a device line rejects the whole block: no example, and exactly one error
    // added to the list, which the round trip left empty.
    auto bad = exchange::parseDocument("```exchange\nSearchCtrl(buffer, 2000)\n→ 01 ZZ\nout 105\n```\n", errors);
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace orvi
