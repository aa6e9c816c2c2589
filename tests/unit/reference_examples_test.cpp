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

namespace orvi {
namespace {

namespace fs = std::filesystem;
using exchange::Example;
using exchange::Wire;

// Answers each group of host bytes with the device bytes the example puts
// under it, as soon as the group is complete.
class ReplayPeer : public sim::DeviceModel {
public:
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
    struct Group {
        std::vector<uint8_t> host;
        std::vector<std::vector<uint8_t>> replies;
    };
    std::vector<Group> groups_;
    size_t next_ = 0;
    std::vector<uint8_t> pending_;
};

plat::Parity parityOf(const std::string& word) {
    return word == "mark" ? plat::Parity::Mark : word == "space" ? plat::Parity::Space : plat::Parity::None;
}

const char* parityName(plat::Parity p) {
    return p == plat::Parity::Mark ? "mark" : p == plat::Parity::Space ? "space" : "none";
}

void replay(const Example& ex, const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    fake::FakeScope f;
    auto peer = std::make_shared<ReplayPeer>(ex.wire);
    const bool converter = !ex.ipAddress.empty();
    const int com = std::atoi(ex.comPort.c_str());
    if (converter) {
        std::string ip = ex.ipAddress.substr(0, ex.ipAddress.find(';'));
        f->listen(ip, static_cast<uint16_t>(std::atoi(ex.tcpPort.c_str())), [peer] { return peer; });
    } else if (!ex.socketCall) {
        f->attachSerial(com, peer);
        if (ex.exportName != "OpenComm") {
            host::RequestBuffer open(ex.comPort, ex.address, "9600");
            ASSERT_EQ(::OpenComm(open.raw, ex.type), ORVI_SUCCESS);
        }
    }

    int status;
    std::string text;
    if (ex.socketCall) {
        status = InitSocket(ex.type);
    } else {
        auto fn = findExportFunction(ex.exportName);
        ASSERT_NE(fn, nullptr) << "no export " << ex.exportName;
        host::RequestBuffer b(ex.comPort, ex.address, ex.text, ex.ipAddress, ex.tcpPort);
        status = fn(b.raw, ex.type);
        text = b.text();
    }
    EXPECT_EQ(status, ex.status);
    if (!ex.socketCall) {
        EXPECT_EQ(exchange::quote(text), exchange::quote(ex.resultText));
    }

    // The host's bytes, in order, with the parity of each serial line.
    std::vector<fake::LoggedByte> written;
    if (converter) {
        for (const auto& c : f->connections()) written.insert(written.end(), c->written.begin(), c->written.end());
    } else if (!ex.socketCall) {
        written = f->serial(com).written;
    }
    std::vector<uint8_t> expected, got;
    for (const Wire& w : ex.wire)
        if (w.host) expected.insert(expected.end(), w.bytes.begin(), w.bytes.end());
    for (const auto& b : written) got.push_back(b.byte);
    EXPECT_EQ(exchange::hex(got), exchange::hex(expected));
    size_t at = 0;
    for (const Wire& w : ex.wire) {
        if (!w.host) continue;
        for (size_t k = 0; k < w.bytes.size() && at < written.size(); ++k, ++at) {
            if (!w.parity.empty()) {
                EXPECT_STREQ(parityName(written[at].parity), parityName(parityOf(w.parity))) << "host byte " << at;
            }
        }
    }

    // Record files.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, ex.files.size());
    for (const auto& fc : ex.files) {
        std::ifstream in(dir / fc.name, std::ios::binary);
        EXPECT_TRUE(in.good()) << fc.name;
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        EXPECT_EQ(lines, fc.lines) << fc.name;
    }
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReferenceExamples, EveryExampleReplaysAgainstTheLibrary) {
    const fs::path docs = fs::path(ORVI_SOURCE_DIR) / "docs" / "reference";
    ASSERT_TRUE(fs::is_directory(docs)) << docs;
    const fs::path dir = fs::temp_directory_path() / ("orvi-ref-examples-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    int examples = 0;
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(docs))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    for (const fs::path& page : pages) {
        std::vector<std::string> errors;
        const auto list = exchange::parseDocument(readAll(page), errors);
        for (const auto& e : errors) ADD_FAILURE() << page.filename().string() << " " << e;
        for (const Example& ex : list) {
            SCOPED_TRACE(page.filename().string() + ":" + std::to_string(ex.line) + " " + ex.exportName + " " +
                         std::to_string(ex.type));
            replay(ex, dir);
            ++examples;
        }
    }
    fs::current_path(home);
    fs::remove_all(dir);
    EXPECT_GT(examples, 0);
}

// The notation itself: what the recorder writes reads back the same.
TEST(ReferenceExamples, NotationRoundTrips) {
    Example e;
    e.exportName = "Collect";
    e.type = 2600;
    e.comPort = "001";
    e.address = "001";
    e.text = "a \"b\"\\;\x01\n";
    const Wire sel{true, {0x01}, "mark"}, echo{false, {0x01}, ""};
    const Wire req{true, {0x01, 0x01, 0xB0, 0xB0}, "space"}, end{false, {0x03, 0xC4, 0x00, 0x00, 0xC7, 0x01, 0xC1}, ""};
    e.wire = {sel, echo, req, end, req, end, req, end, {true, {0xFB}, "mark"}};
    e.status = 200;
    e.resultText = "x\xFF";
    e.files = {{"r.txt", {"  leading blanks", ""}}};
    const std::string block = "```exchange\n" + exchange::format(e) + "```\n";
    EXPECT_NE(block.find("×3"), std::string::npos);
    std::vector<std::string> errors;
    auto back = exchange::parseDocument("text\n" + block + "more\n", errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].text, e.text);
    EXPECT_EQ(back[0].resultText, e.resultText);
    EXPECT_EQ(back[0].wire, e.wire);
    EXPECT_EQ(back[0].status, 200);
    ASSERT_EQ(back[0].files.size(), 1u);
    EXPECT_EQ(back[0].files[0].lines, e.files[0].lines);
    EXPECT_EQ(back[0].line, 2);

    auto bad = exchange::parseDocument("```exchange\nSearchCtrl(buffer, 2000)\n→ 01 ZZ\nout 105\n```\n", errors);
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace orvi
