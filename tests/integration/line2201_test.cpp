// Line 2201 through the exported functions against the simulated
// controllers: over a pseudo-terminal (the serial path, Collect on the
// worker thread) and behind the simulated converter on loopback TCP, with
// per-call links and a standing link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "orvi/orvi.h"
#include "platform/platform.h"
#include "sim/line2201/model2201.h"
#include "sim/serve.h"
#include "tools/common/request_buffer.h"
#include "tests/support/files.h"
#include "tests/support/line_fixture.h"
#include "tests/support/oracles/line2201.h"
#include "tests/support/pty.h"

namespace orvi {
namespace {

namespace fs = std::filesystem;
using Model = sim::Line2201Model;
using Buffer = host::RequestBuffer;

using test::readFile;

using oracle::line2201::recordLines;

// On a pseudo-terminal the purge before every write also drops bytes that
// the simulator's thread has not read yet (the address byte 1 ms earlier,
// or the acknowledgement of the previous call): an exchange whose frame was
// lost that way answers 162 and is repeated. Nothing else is retried.
template <class Op>
int16_t onPty(Op op) {
    int16_t s = op();
    for (int i = 0; i < 5 && s == 162; ++i) {
        ::usleep(50000);
        s = op();
    }
    return s;
}

// Waits (up to 3 s) until the model's state meets the condition.
template <class Cond>
bool eventually(Cond cond) {
    for (int i = 0; i < 300 && !cond(); ++i) ::usleep(10000);
    return cond();
}

using Line2201Integration = test::LineFixture<Model, 2201, 9>;

TEST_F(Line2201Integration, PseudoTerminal) {
    Model::Options o;
    o.records = 30;
    o.stations = {4};
    auto model = std::make_shared<Model>(2201, o);
    sim::PtyServer pty(model);
    ASSERT_TRUE(test::startPty(pty, 9));
    ASSERT_TRUE(test::openPort(9, 2201));

    Buffer search("009", "004", "");
    EXPECT_EQ(onPty([&] { return SearchCtrl(search.raw, 2201); }), 105);
    Buffer mode("009", "004", "0");
    EXPECT_EQ(onPty([&] { return SetWorkMode(mode.raw, 2201); }), 105);

    Buffer count("009", "004", "");
    EXPECT_EQ(onPty([&] { return GetNewRecordCount(count.raw, 2201); }), 105);
    EXPECT_EQ(count.text(), "00030");

    // Collect on the worker thread: the records one by one, 23 to a reply.
    const std::string name = (dir / "0A0B0C0D").string();
    const std::string window = name.substr(name.size() - 8) + ";112233";
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    Buffer collect("009", "004", window);
    EXPECT_EQ(onPty([&] { return Collect(collect.raw, 2201); }), 223);
    EXPECT_EQ(readFile(dir / "0A0B0C0D"), recordLines(*model, 0, 23, 10, 4));
    fs::current_path(cwd);
    // The acknowledgement has no reply; under heavy load the pty purge can
    // drop it (the unit tests check it byte for byte).
    if (!eventually([&] { return model->station(4).readPointer == 23u; }))
        GTEST_SKIP() << "acknowledgement dropped by the pty purge";
    Buffer rest("009", "004", (dir / "rest.txt").string());
    EXPECT_EQ(onPty([&] { return CollectAll(rest.raw, 2201); }), 207);
    EXPECT_EQ(readFile(dir / "rest.txt"), recordLines(*model, 23, 7, 10, 4));
    if (!eventually([&] { return model->station(4).readPointer == 30u; }))
        GTEST_SKIP() << "acknowledgement dropped by the pty purge";

    Buffer reg("009", "004", "3,1234ABCD;ab;wxyz;");
    EXPECT_EQ(onPty([&] { return RegisterCard(reg.raw, 2201); }), 105);
    Buffer bell("009", "004", "03;7F;083000;10;");
    EXPECT_EQ(onPty([&] { return SetBellTime(bell.raw, 2201); }), 105);
    Buffer unreg("009", "004", "0BADCAFE");
    EXPECT_EQ(onPty([&] { return UnRegisterCard(unreg.raw, 2201); }), 225);  // the controller's code: not registered

    Buffer close("009", "", "");
    EXPECT_EQ(CloseComm(close.raw, 2201), 105);
}

TEST_F(Line2201Integration, Type2700PerCallAndStandingLinks) {
    Model::Options o;
    o.records = 5;
    auto model = std::make_shared<Model>(2700, o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());

    // Per-call: connect, send, reply, close.
    Buffer door("001", "001", "1;2;08:00:12:00;13:30:17:30;", "127.0.0.1;", port);
    EXPECT_EQ(SetDoorTime(door.raw, 2700), 105);
    EXPECT_EQ(model->station(1).lastPayload[0xB2].size(), 10u);
    // (A frame whose check byte is FF would wait in the simulated converter
    // for the rest of a control packet.)
    Buffer pwd("001", "001", "4720", "127.0.0.1;", port);
    EXPECT_EQ(DownloadPwdEx(pwd.raw, 2700), 105);

    // Standing: the read-outs and the registrations go over the one link.
    Buffer up("000", "001", "", "127.0.0.1;", port);
    ASSERT_EQ(ConnectEx(up.raw, 2700), 105);
    Buffer reg("000", "001", "2;1234ABCD;A1B2C3;Bob;123;5;");
    EXPECT_EQ(RegisterCard(reg.raw, 2700), 105);
    const fs::path file = dir / "v.txt";
    Buffer all("000", "001", file.string());
    EXPECT_EQ(CollectAll(all.raw, 2700), 205);
    EXPECT_EQ(readFile(file), recordLines(*model, 0, 5, 11, 1));
    Buffer regs("000", "001", (dir / "r.txt").string());
    EXPECT_EQ(GetRegInfoEx(regs.raw, 2700), 201);
    EXPECT_EQ(readFile(dir / "r.txt"), "1234abcd;a1b2c3;2;Bob     ;05;123\n");
    EXPECT_EQ(DisConnectEx(up.raw, 2700), 105);

    // A per-call Collect after the standing link (the converter takes one
    // connection at a time).
    EXPECT_EQ(ConnectEx(up.raw, 2700), 105);
    Buffer reset("001", "001", "", "127.0.0.1;", port);
    EXPECT_EQ(ResetPointer(reset.raw, 2700), 105);
    EXPECT_EQ(ResetPointer(reset.raw, 2700), 105);
    Buffer none("000", "001", file.string());
    EXPECT_EQ(Collect20(none.raw, 2700), 104);  // no standing link: comPort 0
}

// A controller that hears a frame only from an address byte with its ninth
// bit: every per-call operation switches the converter to mark parity on
// its connect, so each one is answered.
TEST_F(Line2201Integration, PerCallOperationsReachABusInAddressMode) {
    Model::Options o;
    o.records = 4;
    o.ninthBit = true;
    auto model = std::make_shared<Model>(2201, o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());
    auto call = [&](auto op, const std::string& text) {
        Buffer b("000", "001", text, "127.0.0.1;", port);
        return op(b.raw, 2201);
    };
    EXPECT_EQ(call(SearchCtrl, ""), 105);
    EXPECT_EQ(call(SetInterval, "15;"), 105);
    EXPECT_EQ(call(GetNewRecordCount, ""), 105);
    EXPECT_EQ(call(DeleteCommMsgEx, "007"), 105);
    const fs::path file = dir / "0A0B0C0D";
    Buffer collect("000", "001", file.string() + ";", "127.0.0.1;", port);
    EXPECT_EQ(Collect(collect.raw, 2201), 204);
    EXPECT_EQ(readFile(file), recordLines(*model, 0, 4, 10, 1));
    EXPECT_EQ(call(ResetPointer, ""), 105);
}

TEST_F(Line2201Integration, Type100ReadOutOverTheStandingLink) {
    Model::Options o;
    o.records = 3;
    auto model = std::make_shared<Model>(100, o);
    sim::TcpServer server(model);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());
    Buffer up("000", "001", "", "127.0.0.1;", port);
    ASSERT_EQ(ConnectEx(up.raw, 100), 105);
    Buffer max("000", "001", "1000");
    EXPECT_EQ(SetMaxRegsEx(max.raw, 100), 105);
    const fs::path file = dir / "t.txt";
    Buffer collect("000", "001", file.string());
    EXPECT_EQ(Collect20(collect.raw, 100), 203);
    EXPECT_EQ(readFile(file), "1234abcd060313142502001\n1234abce060313142504001\n1234abcf060313142506001\n");
    EXPECT_EQ(Collect20(collect.raw, 100), 200);
    EXPECT_EQ(DisConnectEx(up.raw, 100), 105);
    Buffer gtk("001", "001", "12", "127.0.0.1;", port);
    EXPECT_EQ(SetGTKEx(gtk.raw, 100), 105);
    EXPECT_EQ(model->station(1).lastPayload[0xB3], std::vector<uint8_t>{12});
}

}  // namespace
}  // namespace orvi
