// The adapter layer over the fake platform's adapters: port options text,
// mark/space kept, dropped (emulated) or impossible, local echo discard and
// collisions, RS-485 and low latency as set or refused, and the statuses
// and trace lines an export gives for each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvi/orvi.h"
#include "platform/adapted_port.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"
#include "transport/trace.h"

namespace orvi {
namespace {

using fake::FakePlatform;
using plat::Parity;
using plat::ParityWay;

// --- options text -------------------------------------------------------------

TEST(PortOptions, Text) {
    // Each row gives an options text, whether parsePortOptions accepts it, and the canonical text.
    // A bare rs485 grows into rts-on-send:0:0, and a missing second delay becomes 0. In these rows
    // the output is ordered rs485, echo, lowlatency, emulate-parity, whatever the input order.
    struct Row {
        const char* text;
        bool ok;
        const char* normal;  // formatPortOptions of the result
    };
    // The refused rows cover an unknown rs485 mode, a fourth field, a non-numeric delay, a delay
    // of 10000, a value on echo, an empty item and an unknown word.
    const Row rows[] = {
        {"", true, ""},
        {"rs485", true, "rs485=rts-on-send:0:0"},
        {"rs485=rts-after-send:2:15", true, "rs485=rts-after-send:2:15"},
        {"rs485=rts-on-send:1", true, "rs485=rts-on-send:1:0"},
        {"echo,lowlatency,emulate-parity", true, "echo,lowlatency,emulate-parity"},
        {"emulate-parity,rs485,echo", true, "rs485=rts-on-send:0:0,echo,emulate-parity"},
        {"rs485=sideways", false, ""},
        {"rs485=rts-on-send:1:2:3", false, ""},
        {"rs485=rts-on-send:x", false, ""},
        {"rs485=rts-on-send:10000", false, ""},
        {"echo=1", false, ""},
        {"echo,,lowlatency", false, ""},
        {"turbo", false, ""},
    };
    for (const Row& r : rows) {
        plat::PortOptions o;
        std::string why;
        EXPECT_EQ(plat::parsePortOptions(r.text, &o, &why), r.ok) << r.text;
        // A refused text must still give a reason in why. An accepted one is compared only through
        // its formatted form.
        if (r.ok)
            EXPECT_EQ(plat::formatPortOptions(o), r.normal) << r.text;
        else
            EXPECT_FALSE(why.empty()) << r.text;
    }
}

TEST(PortOptions, EnvironmentFormForManyPorts) {
    fake::FakeScope f;
    // Entries are port=options, split by semicolons, with spaces around them allowed. A bad word
    // is kept in that port's invalid text, and a port never named, such as 6, has no option set.
    plat::applyPortOptionsText(*f, " 3=echo,rs485 ; 4=lowlatency;5=turbo");
    EXPECT_TRUE(f->serialOptions(3).echo);
    EXPECT_TRUE(f->serialOptions(3).rs485.enabled);
    EXPECT_TRUE(f->serialOptions(4).lowLatency);
    EXPECT_NE(f->serialOptions(5).invalid.find("turbo"), std::string::npos);
    EXPECT_FALSE(f->serialOptions(6).any());

    // An entry without a port number spoils every port: never a silent ignore.
    fake::FakeScope g;
    plat::applyPortOptionsText(*g, "COM3=echo");
    // Both port 1 and port 255 carry the error text.
    EXPECT_FALSE(g->serialOptions(1).invalid.empty());
    EXPECT_FALSE(g->serialOptions(255).invalid.empty());
}

// --- parity -------------------------------------------------------------------

TEST(AdaptedPort, EmulationPutsTheAskedNinthBitOnEveryByteValue) {
    // emulationFor picks the even or odd setting whose parity bit for b equals the wanted ninth
    // bit, and ninthBit works that bit out from the setting. For example, 0x01 has one set bit, so
    // a wanted 1 needs even. All 512 cases are checked.
    for (int b = 0; b < 256; ++b)
        for (bool ninth : {false, true}) {
            const fake::LoggedByte wire{static_cast<uint8_t>(b), plat::AdaptedPort::emulationFor(b, ninth), 0};
            ASSERT_EQ(wire.ninthBit(), ninth ? 1 : 0) << b;
        }
}

// open sets the adapter's abilities before the fake port is opened, wraps the port with the parsed
// options and a label that fault reasons quote, then applies 9600 baud before configuring. write
// sets the parity before each write. wire() is the fake's log of each byte with the parity it went
// out with.
struct PortFixture : ::testing::Test {
    fake::FakeScope f;
    std::unique_ptr<plat::AdaptedPort> port;

    // Returns configure's text: empty when each asked option took effect, otherwise the refusal.
    std::string open(FakePlatform::Adapter a, const std::string& options = "") {
        f->setAdapter(1, a);
        plat::PortOptions o;
        EXPECT_TRUE(plat::parsePortOptions(options, &o, nullptr));
        port = std::make_unique<plat::AdaptedPort>(f->openSerial(1), o, "port 1 (fake)");
        EXPECT_TRUE(port->applySettings(9600));
        return port->configure();
    }
    uint32_t write(Parity p, const std::vector<uint8_t>& bytes) {
        port->setParity(p);
        return port->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<fake::LoggedByte>& wire() { return f->serial(1).written; }
};

// An adapter that drops mark/space falls back to emulation, and emulate-parity forces emulation
// even where native would work. An adapter with no parity setting is refused even when emulation
// is asked, since emulation needs even and odd.
TEST_F(PortFixture, WaysToTheWire) {
    struct Row {
        const char* name;
        FakePlatform::Adapter adapter;
        const char* options;
        ParityWay way;
    };
    FakePlatform::Adapter keeps, drops, none;
    drops.keepsMarkSpace = false;
    none.keepsParity = false;
    const Row rows[] = {
        {"keeps mark/space", keeps, "", ParityWay::Native},
        {"drops mark/space", drops, "", ParityWay::Emulated},
        {"forced emulation", keeps, "emulate-parity", ParityWay::Emulated},
        {"keeps no parity", none, "", ParityWay::Refused},
        {"keeps no parity, forced emulation", none, "emulate-parity", ParityWay::Refused},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // All rows share port 1, so the log is cleared for back() to see this row's byte, and the
        // port is closed at the end of each row.
        wire().clear();
        ASSERT_EQ(open(r.adapter, r.options), "");
        EXPECT_EQ(port->parityWay(), r.way);
        const uint32_t put = write(Parity::Mark, {0x81});
        // A refused write sends nothing and leaves one ParityRefused fault naming the label.
        // takeFault hands it over once and clears it.
        if (r.way == ParityWay::Refused) {
            EXPECT_EQ(put, 0u);
            const plat::PortFault fault = port->takeFault();
            EXPECT_EQ(fault.kind, plat::PortFault::ParityRefused);
            EXPECT_NE(fault.reason.find("port 1 (fake)"), std::string::npos);
            EXPECT_EQ(port->takeFault().kind, plat::PortFault::None) << "taken once";
            // Lines that never switch parity still work on such a port.
            EXPECT_EQ(write(Parity::None, {0x10, 0x20}), 2u);
        } else {
            // 0x81 has two set bits, so mark shows ninth bit 1 whether the adapter sets mark
            // itself or emulation picks odd.
            ASSERT_EQ(put, 1u);
            EXPECT_EQ(wire().back().ninthBit(), 1);
        }
        port->close();
    }
}

TEST_F(PortFixture, EmulationGroupsRunsOfOneSettingAndSwitchesBetweenThem) {
    FakePlatform::Adapter drops;
    drops.keepsMarkSpace = false;
    ASSERT_EQ(open(drops), "");
    f->serial(1).paritySwitches = f->serial(1).drainedSwitches = 0;  // those of the read-back
    // Mark: 01 (one 1) and 02 need even, 03 needs odd, 04 even again.
    ASSERT_EQ(write(Parity::Mark, {0x01, 0x02, 0x03, 0x04}), 4u);
    // Space: the same bytes want the opposite settings.
    ASSERT_EQ(write(Parity::Space, {0x01, 0x03, 0x00}), 3u);
    // With mark, 01, 02 and 04 need even and 03 needs odd. With space, 01 needs odd and 03 and 00
    // need even. That gives five switches: the first move to even from the setting open left, then
    // four changes, with equal neighbours sharing one setting.
    std::vector<Parity> parities;
    std::vector<int> ninth;
    for (auto& b : wire()) {
        parities.push_back(b.parity);
        ninth.push_back(b.ninthBit());
    }
    EXPECT_EQ(parities, (std::vector<Parity>{Parity::Even, Parity::Even, Parity::Odd, Parity::Even, Parity::Odd,
                                             Parity::Even, Parity::Even}));
    EXPECT_EQ(ninth, (std::vector<int>{1, 1, 1, 1, 0, 0, 0}));
    // Five switches, each after the bytes before it had left the port.
    EXPECT_EQ(f->serial(1).paritySwitches, 5);
    EXPECT_EQ(f->serial(1).drainedSwitches, 5);
    // Back to no parity for a line that needs none.
    ASSERT_EQ(write(Parity::None, {0x01}), 1u);
    EXPECT_EQ(wire().back().parity, Parity::None);
}

// --- echo ---------------------------------------------------------------------

TEST_F(PortFixture, EchoIsDroppedAndTheReplyKept) {
    // The adapter returns each written byte, and the peer answers AA BB 3 ms after the write. With
    // echo asked for, the three echoed bytes are read back and dropped, so only the reply stays
    // queued.
    FakePlatform::Adapter echoes;
    echoes.echoes = true;
    auto peer = std::make_shared<fake::ScriptedPeer>();
    peer->next({0xAA, 0xBB}, 3);
    f->attachSerial(1, peer);
    ASSERT_EQ(open(echoes, "echo"), "");
    ASSERT_EQ(write(Parity::None, {0x01, 0x02, 0x03}), 3u);
    ASSERT_TRUE(port->waitQueued(2, f->nowMs() + 20));
    uint8_t reply[2];
    ASSERT_EQ(port->read(reply, 2), 2u);
    EXPECT_EQ(reply[0], 0xAA);
    EXPECT_EQ(reply[1], 0xBB);
    EXPECT_EQ(port->queued(), 0u);
}

TEST_F(PortFixture, EchoThatDiffersIsACollisionAndOneThatNeverComesIsReported) {
    FakePlatform::Adapter echoes;
    echoes.echoes = true;
    ASSERT_EQ(open(echoes, "echo"), "");
    f->inject(1, {0x55});  // another station talking as we send
    // The injected 0x55 is read back first, so the echo is 55 01 against the sent 01 02. The write
    // then reports 0 bytes and leaves a Collision fault listing both sides in hex.
    EXPECT_EQ(write(Parity::None, {0x01, 0x02}), 0u);
    plat::PortFault fault = port->takeFault();
    EXPECT_EQ(fault.kind, plat::PortFault::Collision);
    EXPECT_NE(fault.reason.find("sent 01 02, back 55 01"), std::string::npos) << fault.reason;
    port->close();

    FakePlatform::Adapter silent;  // echo asked for, adapter does not echo
    ASSERT_EQ(open(silent, "echo"), "");
    port->purge();  // as every exchange does: the rest of the collision goes
    const uint64_t start = f->nowMs();
    // With no echo, the bounded wait ends with 0 and an EchoMissing fault counting the bytes that
    // came back, here 0 of 2.
    EXPECT_EQ(write(Parity::None, {0x01, 0x02}), 0u);
    fault = port->takeFault();
    EXPECT_EQ(fault.kind, plat::PortFault::EchoMissing);
    EXPECT_NE(fault.reason.find("0 of 2"), std::string::npos) << fault.reason;
    EXPECT_LE(f->nowMs() - start, 60u) << "the echo wait is bounded";
}

// --- RS-485 and low latency ---------------------------------------------------

TEST_F(PortFixture, Rs485AndLowLatencyAsSetOrRefused) {
    // The fake records per port what was set: rts-after-send:2:5 becomes enabled, RTS not on send,
    // 2 ms before and 5 ms after.
    FakePlatform::Adapter able;
    able.rs485 = able.lowLatency = true;
    ASSERT_EQ(open(able, "rs485=rts-after-send:2:5,lowlatency"), "");
    ASSERT_EQ(f->rs485Set.count(1), 1u);
    EXPECT_TRUE(f->rs485Set[1].enabled);
    EXPECT_FALSE(f->rs485Set[1].rtsOnSend);
    EXPECT_EQ(f->rs485Set[1].delayBeforeMs, 2u);
    EXPECT_EQ(f->rs485Set[1].delayAfterMs, 5u);
    EXPECT_TRUE(f->lowLatencySet[1]);
    port->close();

    FakePlatform::Adapter plain;
    // A default Adapter supports neither option, so configure returns a refusal naming it. For
    // rs485, the refusal also names TIOCSRS485.
    EXPECT_NE(open(plain, "rs485").find("rs485 refused: TIOCSRS485"), std::string::npos);
    port->close();
    EXPECT_NE(open(plain, "lowlatency").find("lowlatency refused"), std::string::npos);
}

// --- through the exports ------------------------------------------------------

// The Linux export, or the Windows DLL's environment form of the same text.
int16_t setComOptions(int port, const char* options) {
#if defined(_WIN32)
    // Here the text goes through the environment form, port=options, on the current platform. This
    // path has no status of its own, so success is returned.
    plat::applyPortOptionsText(plat::platform(), std::to_string(port) + "=" + options);
    return ORVI_SUCCESS;
#else
    return OrviSetComOptions(port, options);
#endif
}

// SetUp deletes any leftover trace file so traced() sees only this test's lines. TearDown detaches
// the sink before deleting the file.
struct ExportFixture : ::testing::Test {
    std::string path = (std::filesystem::temp_directory_path() / "orvi_adapter_trace.txt").string();
    void SetUp() override {
        std::filesystem::remove(path);
        trace::setSink(path);
    }
    void TearDown() override {
        trace::setSink("");
        std::filesystem::remove(path);
    }
    std::string traced() {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A refused rs485 fails OpenComm with its own status and leaves the port shut, so SearchCtrl finds
// it not open. A port without parity opens, and the refusal comes only when SearchCtrl sends. A
// missing echo is answered with the bus collision status.
TEST_F(ExportFixture, PortLevelFailuresHaveTheirOwnStatusAndATraceLine) {
    struct Row {
        const char* name;
        FakePlatform::Adapter adapter;
        const char* options;
        int openStatus, searchStatus;
        const char* traceText;
    };
    FakePlatform::Adapter none, plain, mute;
    none.keepsParity = false;
    const Row rows[] = {
        {"RS-485 refused", plain, "rs485", ORVI_PORT_OPTION_REFUSED, ORVI_PORT_NOT_OPEN,
         "port 1: rs485 refused: TIOCSRS485"},
        {"no parity at all", none, "", ORVI_SUCCESS, ORVI_PARITY_REFUSED, "port 1: the port keeps no parity setting"},
        {"echo that never comes", mute, "echo", ORVI_SUCCESS, ORVI_BUS_COLLISION, "port 1: echo of 0 of 1 bytes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake::FakeScope f;
        f->setAdapter(1, r.adapter);
        ASSERT_EQ(setComOptions(1, r.options), ORVI_SUCCESS);
        host::RequestBuffer open(1, 1, "9600");
        EXPECT_EQ(OpenComm(open.raw, 2200), r.openStatus);
        host::RequestBuffer search(1, 1);
        EXPECT_EQ(SearchCtrl(search.raw, 2200), r.searchStatus);
        EXPECT_NE(traced().find(r.traceText), std::string::npos) << traced();
    }
#if !defined(_WIN32)
    EXPECT_EQ(OrviSetComOptions(0, "echo"), ORVI_INVALID_REQUEST);
    EXPECT_EQ(OrviSetComOptions(1, "turbo"), ORVI_INVALID_REQUEST);
#endif
}

// With mark/space dropped and no options, the open traces the switch to even/odd emulation, and
// the search's frames show as mark (emulated). SearchCtrl's status is not checked.
TEST_F(ExportFixture, TraceShowsEmulatedParity) {
    fake::FakeScope f;
    FakePlatform::Adapter drops;
    drops.keepsMarkSpace = false;
    f->setAdapter(1, drops);
    host::RequestBuffer open(1, 1, "9600");
    ASSERT_EQ(OpenComm(open.raw, 2200), ORVI_SUCCESS);
    host::RequestBuffer search(1, 1);
    SearchCtrl(search.raw, 2200);
    const std::string t = traced();
    EXPECT_NE(t.find("port 1: mark/space emulated with even/odd parity"), std::string::npos) << t;
    EXPECT_NE(t.find("mark (emulated)"), std::string::npos) << t;
}

}  // namespace
}  // namespace orvi
