// Reader 401 through the exported functions against the simulated reader
// and card on a pseudo-terminal: serial number, keys, a 618 card top-up
// and the other value-block operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/reader401/model401.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tests/support/pty.h"

namespace orvi {
namespace {

using Model = sim::Reader401Model;
using Buffer = host::RequestBuffer;

TEST(Reader401Integration, TopUpOverAPseudoTerminal) {
    Model::Options o;
    o.uid = 0xCAFE0042;
    o.balance = 2500;
    o.valueSector = 3;
    o.cardType = 0x02;
    auto model = std::make_shared<Model>(o);
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, 11));
    ASSERT_TRUE(test::openPort(11, 401));

    Buffer search("011", "", "");
    EXPECT_EQ(SearchCard(search.raw, 401), 105);
    Buffer serial("011", "", "");
    EXPECT_EQ(RWGetSerialNumber(serial.raw, 401), 105);
    EXPECT_EQ(serial.text(), "CAFE0042");

    // Without the key the reader refuses; with it the top-up goes through.
    Buffer early("011", "", "03;A;000100");
    EXPECT_EQ(RWWriteMoney618(early.raw, 401), 2);
    Buffer key("011", "", "A;03;FFFFFFFFFFFF");
    EXPECT_EQ(RWLoadPassword(key.raw, 401), 105);
    Buffer money("011", "", "03;A;007500");
    EXPECT_EQ(RWWriteMoney618(money.raw, 401), 105);
    EXPECT_EQ(model->block(12), Model::valueBlock618(10000, 0x02, {0x26, 0x12, 0x31}));
    Buffer tooMuch("011", "", "03;A;990000");
    EXPECT_EQ(RWWriteMoney618(tooMuch.raw, 401), 249);

    Buffer period("011", "", "03;A;271231");
    EXPECT_EQ(RWSetPeriod618(period.raw, 401), 105);
    Buffer type("011", "", "03;A;15");
    EXPECT_EQ(RWSetCardType618(type.raw, 401), 105);
    Buffer read("011", "", "12;A");
    EXPECT_EQ(RWReadBlock(read.raw, 401), 105);
    EXPECT_EQ(read.text(), "00002710371527123100000000000011");
    EXPECT_EQ(model->block(12), Model::valueBlock618(10000, 0x15, {0x27, 0x12, 0x31}));

    Buffer close("011", "", "");
    EXPECT_EQ(CloseComm(close.raw, 401), 105);
}

}  // namespace
}  // namespace orvi
