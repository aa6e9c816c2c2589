// Line 2600 through the exported functions against the simulated
// controller: over a pseudo-terminal (the serial path, Collect on the
// worker thread) and behind the simulated converter on loopback TCP.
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
#include "tools/common/request_buffer.h"
#include "platform/platform.h"
#include "sim/line2600/model2600.h"
#include "sim/serve.h"
#include "tests/support/files.h"
#include "tests/support/line_fixture.h"
#include "tests/support/oracles/line2600.h"
#include "tests/support/pty.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Model = sim::Line2600Model;

using Buffer = host::RequestBuffer;

using test::readFile;

using oracle::line2600::recordLines;

using Line2600Integration = test::LineFixture<Model, 2600, 7>;

// Three blocks of 28, 28 and 7 records cover the 63 records, so the collection on the worker
// thread should send three validation frames. The status 263 goes with the 63 lines written to the
// file, and the station's read pointer ends at 63.
TEST_F(Line2600Integration, CollectOverAPseudoTerminal) {
    Model::Options o;
    o.records = 63;
    o.block = 28;
    auto model = std::make_shared<Model>(2600, o);
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, 7));
    ASSERT_TRUE(test::openPort(7, 2600));

    Buffer search("007", "001", "");
    EXPECT_EQ(SearchCtrl(search.raw, 2600), 105);

    const fs::path file = dir / "records.txt";
    Buffer collect("007", "001", file.string());
    EXPECT_EQ(Collect(collect.raw, 2600), 263);
    EXPECT_EQ(readFile(file), recordLines(0, 0, 63));
    // After the call, the request buffer still holds the file name it was given.
    EXPECT_EQ(collect.text(), file.string().c_str());
    EXPECT_EQ(model->station(1).area[0].readPointer, 63u);
    int blocks = 0, validations = 0;
    // Each frame the model received is sorted by its byte at index 2: 0xB0 counts into blocks and
    // 0xB1 into validations.
    for (auto& f : model->frames()) {
        blocks += f[2] == 0xB0;
        validations += f[2] == 0xB1;
    }
    EXPECT_EQ(blocks, 3 + 21);
    EXPECT_EQ(validations, 3);

    Buffer state("007", "001", "");
    EXPECT_EQ(GetDeviceState(state.raw, 2600), 105);
    EXPECT_EQ(state.text(), "0");

    Buffer close("007", "", "");
    EXPECT_EQ(CloseComm(close.raw, 2600), 105);
}

TEST_F(Line2600Integration, ConverterOnLoopback) {
    Model::Options o;
    o.records = 40;
    auto model = std::make_shared<Model>(2600, o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());

    const fs::path file = dir / "block.txt";
    Buffer collect("001", "001", file.string(), "127.0.0.1;", port);
    // With no block size set, each call returns at most 28 records. The 40 records come as 28 and
    // then 12, and each call rewrites the file with only its own records. A third call, with
    // nothing left, answers 150.
    EXPECT_EQ(Collect20(collect.raw, 2600), 228);
    EXPECT_EQ(readFile(file), recordLines(0, 0, 28));
    EXPECT_EQ(Collect20(collect.raw, 2600), 212);
    EXPECT_EQ(readFile(file), recordLines(0, 28, 12));
    EXPECT_EQ(Collect20(collect.raw, 2600), 150);

    Buffer msg("001", "001", "3;01020304;Welcome", "127.0.0.1;", port);
    EXPECT_EQ(DownLoadCommMsgEx(msg.raw, 2600), 105);
    auto st = model->station(1);
    // Message number 3 lands in slot 2 of the station's common messages. The header bytes come
    // from the hex field 01020304, with 01 first and 04 last.
    ASSERT_EQ(st.common.count(2), 1u);
    EXPECT_EQ(std::string(st.common[2].text.begin(), st.common[2].text.begin() + 7), "Welcome");
    EXPECT_EQ(st.common[2].header[0], 1);
    EXPECT_EQ(st.common[2].header[3], 4);
    EXPECT_EQ(model->selected(), -1);  // released
}

}  // namespace
}  // namespace orvi
