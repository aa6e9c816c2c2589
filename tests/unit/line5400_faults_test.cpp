// Line 5400 against damaged replies, what the fault matrix does not assert
// (it holds that a cut or changed reply never reads as success): after a
// reply cut or changed at any byte the host writes nothing more (no
// receipt, no second request); a whole reply that comes twice gives the
// same exchange as once; a byte that comes twice is refused or taken once.
#include "tests/support/reply_table.h"
#include "tests/unit/line5400_fixture.h"
#include "tests/support/oracles/line5400.h"

namespace orvi::test5400 {
namespace {

const std::string kRecord = oracle::line5400::kStoredRecord;
const std::string kKind2 = "00 BC 61 4E 86 4C 49 00 20 20 20 20 20 06 12 31 FF FF FF FF 00 00";

std::vector<uint8_t> padded(const std::string& head, size_t zeros) {
    auto v = hexBytes(head);
    v.insert(v.end(), zeros, 0);
    return withCheck(v);
}

struct Case {
    const char* name;
    int16_t (*op)(char*, int32_t);
    std::string text;
    std::vector<uint8_t> reply;
    bool receipt;  // a whole reply is answered by a receipt
};

std::vector<Case> cases(const std::string& file) {
    return {
        {"ResetCtrl", ::ResetCtrl, "", hexBytes(oracle::line5400::kStatusDone), false},
        {"SearchCtrl", ::SearchCtrl, "0", hexBytes("01 0B 03 AE 54 00 F3"), false},
        {"GetCtrlDatetime", ::GetCtrlDatetime, "", withCheck("01 0B 07 C8 06 03 0D 0C 1E 2D"), false},
        {"SearchServer", ::SearchServer, "", hexBytes("01 0B 02 C5 00 CD"), false},
        {"GetNewRecordCount", ::GetNewRecordCount, "0", withCheck("01 0B 09 CB 00 00 00 01 00 00 00 00"), false},
        {"GetParams", ::GetParams, "0", padded("01 0B 98 AC", 151), false},
        {"UploadRateEx", ::UploadRateEx, "", padded(oracle::line5400::kRateHead, 257), false},
        {"Collect", ::Collect, file + ";1", withCheck("01 0B 00 17 A7 00 05 " + kRecord), true},
        {"UploadBlackList25Ex", ::UploadBlackList25Ex, "1",
         withCheck("01 0B 0C C7 00 00 05 00 0D BB A0 00 0D BB A1"), true},
        {"GetRegInfoX", ::GetRegInfoX, "2;0;" + file, withCheck("01 0B 00 1B AA 00 00 00 01 " + kKind2), false},
        {"GetRegInfoEx", ::GetRegInfoEx, "2;12345678", withCheck("01 0B 18 A9 02 " + kKind2), false},
    };
}

// Runs one operation against a peer that answers its frame with `reply`;
// returns the status and what the host wrote.
std::pair<int, std::vector<uint8_t>> runWith(const Case& c, const std::vector<uint8_t>& reply) {
    const test::OneCall r = test::callOnce(5400, test::replying(reply), c.op, c.text);
    return {r.status, r.written};
}

class Line5400Faults : public Line5400Test {};

TEST_F(Line5400Faults, WholeRepliesSucceedOnce) {
    for (auto& c : cases(file("f.txt"))) {
        SCOPED_TRACE(c.name);
        auto [whole, sentWhole] = runWith(c, c.reply);
        EXPECT_TRUE(isSuccess(whole)) << whole;
        auto twice = c.reply;
        twice.insert(twice.end(), c.reply.begin(), c.reply.end());
        auto [again, sentAgain] = runWith(c, twice);
        EXPECT_EQ(again, whole);
        EXPECT_EQ(sentAgain, sentWhole);
        ASSERT_GE(sentWhole.size(), 4u);
        EXPECT_EQ(sentWhole.size(), sentWhole[2] + 4u + (c.receipt ? 8u : 0u));
    }
}

TEST_F(Line5400Faults, CutOrChangedRepliesEndTheExchange) {
    for (auto& c : cases(file("f.txt"))) {
        SCOPED_TRACE(c.name);
        const auto [whole, sentWhole] = runWith(c, c.reply);
        const size_t request = sentWhole[2] + 4u;
        for (size_t k = 0; k < c.reply.size(); ++k) {
            SCOPED_TRACE(k);
            std::vector<uint8_t> cut(c.reply.begin(), c.reply.begin() + static_cast<long>(k));
            auto [s1, w1] = runWith(c, cut);
            EXPECT_EQ(w1.size(), request) << s1;
            for (uint8_t mask : {0x01, 0xFF}) {
                auto changed = c.reply;
                changed[k] ^= mask;
                auto [s2, w2] = runWith(c, changed);
                EXPECT_EQ(w2.size(), request) << s2;
            }
            // A byte that comes twice: refused, or (a doubled last byte
            // after a whole reply) the same exchange as the whole reply.
            auto doubled = c.reply;
            doubled.insert(doubled.begin() + static_cast<long>(k), c.reply[k]);
            auto [s3, w3] = runWith(c, doubled);
            if (isSuccess(s3)) {
                EXPECT_EQ(s3, whole);
                EXPECT_EQ(w3, sentWhole);
            } else {
                EXPECT_EQ(w3.size(), request);
            }
        }
    }
}

}  // namespace
}  // namespace orvi::test5400
