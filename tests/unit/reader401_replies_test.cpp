// Reader 401 against every damaged form of its replies: cut at every byte,
// changed at every byte, sent twice. A damaged reply is never read as a
// good one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvi/orvi.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"

namespace orvi {
namespace {

using Export = int16_t(ORVI_CALL*)(char*, int32_t);
using Buffer = host::RequestBuffer;
using fake::hexBytes;

struct Op {
    const char* name;
    Export op;
    const char* text;
    std::string frame;  // as written
    std::string reply;  // status reply and data reply, whole
    const char* result; // the text of the whole reply
};

const Op kOps[] = {
    {"RWReadBlock", ::RWReadBlock, "04;A", "FF B6 04 60 1A",
     "B6 00 00 00 03 E8 EB 01 26 12 31 00 00 00 00 00 00 04 44", "000003E8EB0126123100000000000004"},
    {"RWGetSerialNumber", ::RWGetSerialNumber, "", "FF B3 B3", "B3 00 1A 2B 3C 4D CE", "1A2B3C4D"},
    {"RWReadValue", ::RWReadValue, "05;A", "FF B1 05 60 16", "B1 00 E8 03 00 00 EB", "E8030000"},
    {"RWWriteValue", ::RWWriteValue, "05;A;E8030000", "FF B2 05 E8 03 00 00 60 02", "B2 00", "05;A;E8030000"},
    {"SearchCard", ::SearchCard, "", "FF BA BA", "BA 00", ""},
};

class Reader401Replies : public ::testing::Test {
protected:
    fake::FakeScope fake;
    int port = 0;
    // A fresh port for each reply, so that nothing of one case reaches the next.
    int16_t call(const Op& op, const std::vector<uint8_t>& reply, std::string* text = nullptr) {
        ++port;
        auto peer = std::make_shared<fake::ScriptedPeer>();
        peer->on(hexBytes(op.frame), reply);
        fake->attachSerial(port, peer);
        Buffer open(port, 0, "9600");
        EXPECT_EQ(::OpenComm(open.raw, 401), 105);
        Buffer b(port, 0, op.text);
        const int16_t s = op.op(b.raw, 401);
        if (text) *text = b.text();
        Buffer close(port, 0);
        ::CloseComm(close.raw, 401);
        return s;
    }
};

TEST_F(Reader401Replies, WholeCutChangedRepeated) {
    for (const auto& op : kOps) {
        SCOPED_TRACE(op.name);
        const auto whole = hexBytes(op.reply);
        std::string text;
        EXPECT_EQ(call(op, whole, &text), 105);
        EXPECT_EQ(text, op.result);
        for (size_t k = 0; k < whole.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(call(op, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(k))), 162);
            auto changed = whole;
            changed[k] ^= 0x5A;
            const int expected = k == 0 ? (op.op == ::SearchCard ? 186 : 100) : k == 1 ? 0x5A : 109;
            EXPECT_EQ(call(op, changed, &text), expected);
            if (expected == 109) {
                EXPECT_EQ(text, op.text);
            }
        }
        auto twice = whole;
        twice.insert(twice.end(), whole.begin(), whole.end());
        EXPECT_EQ(call(op, twice, &text), 105);
        EXPECT_EQ(text, op.result);
    }
}

}  // namespace
}  // namespace orvi
