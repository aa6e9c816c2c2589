// A converter that closes the connection in the middle of an exchange, on
// every operation of the matrix that has a converter route: each reply of
// its correct exchange cut in the middle and whole, then the connection
// closed. The operation must end within one read attempt of where the
// correct exchange ends (never spend its attempt budget), and leave what
// the same exchange leaves when the device goes silent at that point: the
// status, the result text, the record file and what of it is synced, with
// no record released that is not synced, no file and no connection open.
// A write after the close is the one difference a real socket shows: the
// first goes out, the peer's reset fails the next, and the operation
// answers as for any failed write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rig.h"
#include "transport/tcp_link.h"

namespace orvi::fault {
namespace {

// One read attempt over a converter: the receive loop's tries.
constexpr uint64_t kOneAttemptMs = tcp_timing::kReceiveAttempts * tcp_timing::kReceiveRetryMs;

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += "\n    " + x;
    return s;
}

// The matrix's cases that have a converter route.
std::vector<Case> converterCases() {
    std::vector<Case> v;
    // Not those that go on with another exchange on the standing link
    // afterwards: the cut has ended that link.
    auto onlyCloses = [](const Case& c) {
        for (const Step& s : c.after)
            if (std::string(s.exportName) != "DisConnectEx") return false;
        return true;
    };
    for (auto& l : lines())
        for (auto& c : l.cases.cases)
            if ((c.routes & kConverter) && onlyCloses(c)) v.push_back(c);
    return v;
}

// Exchanges in several parts that the sweep must hold, by line: records
// one by one after an acceptance (2000), a head then its data (2201,
// 5400), selection, acknowledgement and block (2600), a packet and an
// answer per record or list entry (618).
const char* const kMultiPart[] = {
    "2000 Collect", "2100 Collect",
    "2201 Collect", "2700 Collect", "2201 Collect20 standing link", "2201 CollectAll standing link",
    "100 CollectAll standing link", "2201 GetRegInfoEx standing link",
    "2600 Collect20", "2600 Collect20Dr", "2010 Collect20",
    "5400 Collect20", "5400 Collect", "5400 CollectAll", "5400 GetRegInfoX",
    "618 UploadRecordEx", "618 CollectAll", "618 Collect20", "618 UploadRecord10",
    "618 UploadAllBlackListEx", "618 UploadMenuPriceEx", "618 UploadBlackList25Ex",
};

TEST(ConverterCut, EndsWithinOneAttemptWithWhatSilenceLeaves) {
    const std::vector<Case> cases = converterCases();
    for (const char* name : kMultiPart)
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; })) << name;
    for (const Case& c : cases) {
        const Outcome correct = run(c, Route::Converter, nullptr);
        ASSERT_TRUE(judgeCorrect(c, Route::Converter, correct).empty())
            << c.name << joined(judgeCorrect(c, Route::Converter, correct));
        for (size_t reply = 0; reply < correct.replies.size(); ++reply) {
            const size_t size = correct.replies[reply].size();
            for (size_t at : {size / 2, size}) {
                const Variant cut{kClose, reply, at, 0};
                const Variant silence{kStop, reply, at, 0};
                SCOPED_TRACE(c.name + ", " + cut.describe());
                const Outcome o = run(c, Route::Converter, &cut);
                const Outcome quiet = run(c, Route::Converter, &silence);
                EXPECT_TRUE(o.problems.empty()) << joined(o.problems);
                ASSERT_GE(o.afterCloseMs, 0) << "the connection was not closed during the call";
                // Measured from where the correct exchange ends: a close
                // during one of the protocol's own pauses (line 2000 waits
                // 350 ms after the acceptance) shows when the pause is over.
                EXPECT_LE(o.elapsedMs, correct.elapsedMs + kOneAttemptMs)
                    << "answered " << o.status << " " << o.afterCloseMs << " ms after the close (the correct exchange "
                    << "took " << correct.elapsedMs << " ms, a silent device " << quiet.elapsedMs << " ms)";

                const bool failedWrite = o.sendsAfterClose > 1;
                if (failedWrite && o.status != quiet.status) {
                    EXPECT_TRUE(o.status == kWriteIncomplete || o.status == kCommFailure)
                        << "a failed write answered " << o.status << " (silence: " << quiet.status << ")";
                } else {
                    EXPECT_EQ(o.status, quiet.status);
                    EXPECT_EQ(o.text, quiet.text);
                }
                EXPECT_EQ(o.file, quiet.file);
                EXPECT_EQ(o.synced, quiet.synced);
                EXPECT_EQ(o.openConnections, 0);
                EXPECT_TRUE(o.openFiles.empty());
            }
        }
    }
}

}  // namespace
}  // namespace orvi::fault
