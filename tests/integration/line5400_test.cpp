// Line 5400 through the exported functions against the simulated terminal:
// over a pseudo-terminal (the serial path, Collect on the worker thread)
// and behind the simulated converter on loopback TCP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line5400/model5400.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"
#include "tests/support/line_fixture.h"
#include "tests/support/oracles/line5400.h"
#include "tests/support/pty.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Model = sim::Terminal5400Model;
using Buffer = host::RequestBuffer;

using test::readFile;

using oracle::line5400::recordLines;

// These parameters go to SetParams. kParamsBack is what GetParams returns for them: each number
// zero-padded to a fixed width and in its own order, so 100000 comes back as 00100000 and 200 as
// 00000200. GetParams also appends two fields that depend on the model, and each test checks those
// separately.
const char* kParams =
    "1;100000;200;3;1;1:2:3:4:5:6:7:8:9:10;6;5:6;8:9:10:11;9;10:20:30:40;11:12:13:14;12:13:14:15;13:14:15:16;"
    "07:30-08:30-11:00-12:30-17:00-18:30-21:00-22:00";
const char* kParamsBack =
    "001;006;009;00000005:00000006:00000000:00000000;"
    "00000001:00000002:00000003:00000004:00000005:00000006:00000007:00000008:00000009:00000010;"
    "00100000;07:30-08:30-11:00-12:30-17:00-18:30-21:00-22:00;"
    "00000012:00000013:00000014:00000015;00000010:00000020:00000030:00000040;00000200;003;"
    "008:009:010:011;011:012:013:014;013:014:015:016;001;";

// The receipt is the last write of a collection and has no answer: wait
// until the terminal has taken it before the next call's write purges the
// line (a pty drops what its far end has not read yet).
bool receiptsTaken(const Model& model, int n) {
    // The loop polls every 5 ms for up to 400 rounds, about 2 s in all. n counts the receipts
    // since the model started, so after the second collection the call waits for 2.
    for (int i = 0; i < 400 && model.state().receipts < n; ++i) ::usleep(5000);
    return model.state().receipts >= n;
}

using Line5400Integration = test::LineFixture<Model, 5400, 8>;

TEST_F(Line5400Integration, OverAPseudoTerminal) {
    Model::Options o;
    o.records = 60;
    o.cards = 3;
    auto model = std::make_shared<Model>(o);
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, 8));
    ASSERT_TRUE(test::openPort(8, 5400));

    Buffer search("008", "001", "0");
    EXPECT_EQ(SearchCtrl(search.raw, 5400), 105);

    Buffer set("008", "001", kParams);
    EXPECT_EQ(SetParams(set.raw, 5400), 105);
    Buffer get("008", "001", "0");
    EXPECT_EQ(GetParams(get.raw, 5400), 105);
    // The two appended fields follow the model's options: 60 records and 3 cards give
    // 00000060;00000003;.
    EXPECT_EQ(get.text(), std::string(kParamsBack) + "00000060;00000003;");

    // 52 records on the worker thread, byte for byte; the rest next time.
    const fs::path file = dir / "records.txt";
    Buffer collect("008", "001", file.string() + ";1");
    // The 60 records come back as 52 now (status 252) and 8 on the next call (status 208).
    EXPECT_EQ(Collect(collect.raw, 5400), 252);
    EXPECT_EQ(readFile(file), recordLines(0, 52));
    // The receipt released them: the next collection starts after them.
    ASSERT_TRUE(receiptsTaken(*model, 1));
    // The same buffer names the same file, and afterwards the file holds only the 8 later records,
    // so each collection rewrites it.
    EXPECT_EQ(CollectAll(collect.raw, 5400), 208);
    EXPECT_EQ(readFile(file), recordLines(52, 8));
    ASSERT_TRUE(receiptsTaken(*model, 2));

    Buffer count("008", "001", "0");
    EXPECT_EQ(GetNewRecordCount(count.raw, 5400), 105);
    // All 60 records have been taken, so the count reads 0.
    EXPECT_EQ(count.text(), "0");

    Buffer card("008", "001", "12345678;5;LI;061231;x;1000;1");
    EXPECT_EQ(RegisterCard(card.raw, 5400), 105);
    Buffer info("008", "001", "2;12345678");
    EXPECT_EQ(GetRegInfoEx(info.raw, 5400), 105);
    // The card's second field, 5, comes back padded to 005.
    EXPECT_EQ(info.text(), "12345678;005;LI;061231;ffffffff;1;");

    Buffer close("008", "", "");
    EXPECT_EQ(CloseComm(close.raw, 5400), 105);
}

TEST_F(Line5400Integration, ConverterOnLoopback) {
    Model::Options o;
    o.records = 20;
    o.blacklist = 27;
    auto model = std::make_shared<Model>(o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());

    Buffer set("000", "001", kParams, "127.0.0.1;", port);
    EXPECT_EQ(SetParams(set.raw, 5400), 105);
    Buffer get("000", "001", "0", "127.0.0.1;", port);
    EXPECT_EQ(GetParams(get.raw, 5400), 105);
    // Here 20 records and no cards give 00000020;00000000;.
    EXPECT_EQ(get.text(), std::string(kParamsBack) + "00000020;00000000;");

    const fs::path file = dir / "tcp.txt";
    Buffer collect("000", "001", file.string() + ";1;20060313", "127.0.0.1;", port);
    EXPECT_EQ(Collect20(collect.raw, 5400), 220);
    EXPECT_EQ(readFile(file), recordLines(0, 20));
    ASSERT_TRUE(receiptsTaken(*model, 1));

    Buffer black("000", "001", "1", "127.0.0.1;", port);
    // A blacklist of 27 entries comes up as 25 (status 225) and then the remaining 2 (status 202),
    // whose numbers form the reply text. The second call first waits until the first call's
    // receipt has been taken.
    EXPECT_EQ(UploadBlackList25Ex(black.raw, 5400), 225);
    ASSERT_TRUE(receiptsTaken(*model, 2));
    EXPECT_EQ(UploadBlackList25Ex(black.raw, 5400), 202);
    EXPECT_EQ(black.text(), "00900025;00900026;");

    Buffer dt("000", "001", "260311093015", "127.0.0.1;", port);
    EXPECT_EQ(SetCtrlDatetime(dt.raw, 5400), 105);
    Buffer read("000", "001", "", "127.0.0.1;", port);
    EXPECT_EQ(GetCtrlDatetime(read.raw, 5400), 105);
    // The date and time set as 260311093015 read back split as 26-03-11 09:30:15.
    EXPECT_EQ(read.text(), "26-03-11 09:30:15");
}

TEST_F(Line5400Integration, Refusal) {
    Model::Options o;
    o.refuse = 0x5A;
    auto model = std::make_shared<Model>(o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());
    Buffer reset("000", "001", "", "127.0.0.1;", port);
    // The terminal is set to refuse, so the call gives 177, and the reset counter stays at 0: the
    // refused command was never carried out.
    EXPECT_EQ(ResetCtrl(reset.raw, 5400), 177);
    EXPECT_EQ(model->state().resets, 0);
}

}  // namespace
}  // namespace orvi
