// Line 5400 against damaged replies: every reply cut at every byte and
// changed at every byte never reads as success and never sends a receipt;
// a reply (or a byte of it) that comes twice is taken once or refused.
#include "tests/unit/line5400_fixture.h"

namespace orvi::test5400 {
namespace {

const std::string kRecord = "07 A5 00 BC 61 4E 00 00 03 E8 0C 6D 63 D6 FF FF FF FF 01 2C";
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
        {"ResetCtrl", ::ResetCtrl, "", hexBytes("01 0B 02 99 00 91"), false},
        {"SearchCtrl", ::SearchCtrl, "0", hexBytes("01 0B 03 AE 54 00 F3"), false},
        {"GetCtrlDatetime", ::GetCtrlDatetime, "", withCheck("01 0B 07 C8 06 03 0D 0C 1E 2D"), false},
        {"SearchServer", ::SearchServer, "", hexBytes("01 0B 02 C5 00 CD"), false},
        {"GetNewRecordCount", ::GetNewRecordCount, "0", withCheck("01 0B 09 CB 00 00 00 01 00 00 00 00"), false},
        {"GetParams", ::GetParams, "0", padded("01 0B 98 AC", 151), false},
        {"UploadRateEx", ::UploadRateEx, "", padded("01 0B 01 02", 257), false},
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
    fake::FakeScope scope;
    auto peer = std::make_shared<fake::ScriptedPeer>();
    if (!reply.empty()) peer->next(reply);
    scope->attachSerial(1, peer);
    Buffer open("001", "", "9600");
    EXPECT_EQ(::OpenComm(open.raw, 5400), 105);
    Buffer b("001", "001", c.text);
    const int s = c.op(b.raw, 5400);
    return {s, peer->received()};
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

TEST_F(Line5400Faults, CutOrChangedRepliesFail) {
    for (auto& c : cases(file("f.txt"))) {
        SCOPED_TRACE(c.name);
        const auto [whole, sentWhole] = runWith(c, c.reply);
        const size_t request = sentWhole[2] + 4u;
        for (size_t k = 0; k < c.reply.size(); ++k) {
            SCOPED_TRACE(k);
            std::vector<uint8_t> cut(c.reply.begin(), c.reply.begin() + static_cast<long>(k));
            auto [s1, w1] = runWith(c, cut);
            EXPECT_FALSE(isSuccess(s1)) << s1;
            EXPECT_EQ(w1.size(), request);
            for (uint8_t mask : {0x01, 0xFF}) {
                auto changed = c.reply;
                changed[k] ^= mask;
                auto [s2, w2] = runWith(c, changed);
                EXPECT_FALSE(isSuccess(s2)) << s2;
                EXPECT_EQ(w2.size(), request);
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
