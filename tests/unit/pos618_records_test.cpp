// Terminal 618 record read-outs on the fake platform: the record line,
// packets and blocks, the file byte for byte, the text entries, what is
// released to the terminal, and every way a read-out fails.
#include <cstring>
#include <fstream>

#include "drivers/pos618/pos618.h"
#include "tests/unit/pos618_fixture.h"

namespace orvi::test618 {
namespace {

using fake::hexBytes;
using fake::toHex;

std::string line(const std::string& hex, uint8_t station, bool minus2) {
    const Bytes b = hexBytes(hex);
    pos618::RecordLine out;
    pos618::formatRecordLine(b.data(), station, minus2, out);
    return out.line;
}

std::string slot(const std::string& hex) {
    const Bytes b = hexBytes(hex);
    pos618::RecordLine out;
    pos618::formatRecordLine(b.data(), 1, false, out);
    return out.slot;
}

TEST(Pos618RecordLine, Fields) {
    const std::string body = "00 00 00 64 01 12 34 AB CD 00 00 03 E8 34 6D 73 21 00 07";
    EXPECT_EQ(line(body, 1, false), "001;1234ABCD;0000001000;0000000100;060313142502;001;00007");
    EXPECT_EQ(line("00 00 00 64 01 12 34 AB CD 00 00 03 E8 34 6D 73 24 00 07", 1, true),
              "001;1234ABCD;0000001000;0000000100;060313142502;001;00007");
    // Years before 2000 and after 2099, a time below 2, negative numbers
    // and the largest values keep the date, station and count fields at
    // their width (the line is one character longer for each ten-digit
    // field below -999999999).
    const struct {
        const char* body;
        size_t size;
    } edges[] = {
        {"FF FF FF FF FF FF FF FF FF 80 00 00 00 00 00 00 00 FF FF", 58},
        {"80 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 00 00", 58},
        {"00 00 00 00 00 00 00 00 00 00 00 00 00 1E 21 00 01 00 00", 57},
    };
    auto dateField = [](const std::string& l) { return l.substr(l.size() - 22, 13); };
    for (const auto& e : edges)
        for (bool minus2 : {false, true}) EXPECT_EQ(line(e.body, 255, minus2).size(), e.size) << e.body;
    EXPECT_EQ(dateField(line(edges[0].body, 255, false)), "800000000000;");
    EXPECT_EQ(dateField(line(edges[0].body, 255, true)), "800000316330;");
    EXPECT_EQ(dateField(line(edges[1].body, 1, false)), "071531316362;");
    EXPECT_EQ(dateField(line(edges[2].body, 1, false)), "950101000002;");
    EXPECT_EQ(dateField(line(edges[2].body, 1, true)), "950101316331;");
    EXPECT_EQ(line(edges[1].body, 1, false).substr(13, 11), "-000000001;");
    // A value below -999999999 keeps every digit in the line, which grows
    // by one character per such field; the text slot keeps 57 characters.
    const struct {
        const char* body;
        const char* amount;  // bytes 9..12
        const char* number;  // bytes 0..3
    } wide[] = {
        {"C4 65 36 00 01 12 34 AB CD 00 00 03 E8 34 6D 73 21 00 07", "0000001000", "-1000000000"},
        {"00 00 00 64 01 12 34 AB CD 80 00 00 00 34 6D 73 21 00 07", "-2147483648", "0000000100"},
        {"C4 65 36 01 01 12 34 AB CD C4 65 36 01 34 6D 73 21 00 07", "-999999999", "-999999999"},
        {"80 00 00 01 01 12 34 AB CD 80 00 00 01 34 6D 73 21 00 07", "-2147483647", "-2147483647"},
    };
    for (const auto& w : wide) {
        SCOPED_TRACE(w.body);
        const std::string l = line(w.body, 1, false);
        EXPECT_EQ(l, std::string("001;1234ABCD;") + w.amount + ";" + w.number + ";060313142502;001;00007");
        EXPECT_EQ(slot(w.body).size(), 57u);
        EXPECT_EQ(slot(w.body).substr(35), "060313142502;001;00007");
    }
}

class Pos618Records : public Pos618Test {
protected:
    void records(size_t n, Model::Options o = {}) {
        o.records = n;
        attach(o);
    }
};

// The read-out the issue names: 500 records, two packets lost on the way
// (one not sent, one cut in half), every record in the file, each
// released only after it was written.
TEST_F(Pos618Records, UploadRecordExOf500WithTwoPacketFailures) {
    Model::Options o;
    o.dropReply = 101;
    o.partial = 302;
    records(500, o);
    Buffer b("001", "001", file("r.txt") + ";");
    EXPECT_EQ(::UploadRecordEx(b.raw, kType), 105);
    EXPECT_EQ(readFile(file("r.txt")), expectedFile(0, 500, 1, true));
    EXPECT_EQ(model->station(1).readPointer, 500u);
    EXPECT_EQ(framesWithCode(0xEE), 2);
    EXPECT_EQ(framesWithCode(0xCC), 501);
    EXPECT_EQ(b.text(), file("r.txt") + ";");
}

TEST_F(Pos618Records, CollectAllIsUploadRecordEx) {
    records(3);
    Buffer b("001", "001", file("all.txt"));
    EXPECT_EQ(::CollectAll(b.raw, kType), 105);
    EXPECT_EQ(readFile(file("all.txt")), expectedFile(0, 3, 1, true));
    Buffer empty("001", "001", file("none.txt"));
    EXPECT_EQ(::CollectAll(empty.raw, kType), 105);
    EXPECT_EQ(readFile(file("none.txt")), "");
}

TEST_F(Pos618Records, ReadOutFailuresReleaseNothingUnwritten) {
    const struct {
        const char* name;
        Export op;
        Model::Options o;
        int status;
        size_t lines;
    } cases[] = {
        {"foreign code", ::UploadRecordEx, {.foreignCode = 4}, 100, 2},
        {"bad check", ::UploadRecordEx, {.badCheck = 3}, 100, 1},
        {"four failures in a row", ::UploadRecordEx, {.stallAfter = 2}, 162, 2},
        {"Collect20 foreign code", ::Collect20, {.foreignCode = 3}, 100, 1},
        {"Collect20 missing packet", ::Collect20, {.dropReply = 4}, 162, 2},
        {"Collect20 bad check", ::Collect20, {.badCheck = 2}, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records(6, c.o);
        Buffer b("001", "001", file("f.txt"));
        EXPECT_EQ(c.op(b.raw, kType), c.status);
        EXPECT_EQ(readFile(file("f.txt")), expectedFile(0, c.lines, 1, true));
        EXPECT_EQ(model->station(1).readPointer, c.lines);
    }
}

// Packets carry no sequence number: two identical transactions in a row
// are two records, each written and then acknowledged. A packet the
// terminal sends again after an acknowledgement it never saw is written
// again too: a repeated line is visible, a record skipped on a guess would
// be lost.
TEST_F(Pos618Records, EveryPacketIsWrittenOncePerAcknowledgement) {
    const auto record = Model::recordAt(0);
    const Bytes body(record.begin(), record.end());
    const std::string one = expectedFile(0, 1, 1, true);
    for (uint8_t code : {0xFE, 0xD7}) {
        SCOPED_TRACE(code == 0xFE ? "UploadRecordEx" : "Collect20");
        {
            SCOPED_TRACE("two identical transactions");
            auto& p = script();
            p.on(frame(1, code), cat(reply(1, 0xBB), packet(1, code, body)));
            p.on(ack(), packet(1, code, body));
            p.on(ack(), packet(1, code, Bytes(19, 0)));
            Buffer b("001", "001", file("d.txt"));
            EXPECT_EQ(code == 0xFE ? ::UploadRecordEx(b.raw, kType) : ::Collect20(b.raw, kType),
                      code == 0xFE ? 105 : 202);
            EXPECT_EQ(readFile(file("d.txt")), one + one);
            int acks = 0;
            for (size_t i = 0; i + 5 <= peer->received().size(); ++i)
                acks += Bytes(peer->received().begin() + static_cast<long>(i),
                              peer->received().begin() + static_cast<long>(i) + 5) == ack();
            EXPECT_EQ(acks, 3);
        }
    }
    {
        SCOPED_TRACE("sent again after a lost acknowledgement");
        auto& p = script();
        p.on(frame(1, 0xFE), cat(reply(1, 0xBB), packet(1, 0xFE, body)));
        p.on(ack(), {});  // lost
        p.on(rejection(), cat(reply(1, 0xCC), packet(1, 0xFE, body)));
        p.on(ack(), packet(1, 0xFE, Bytes(19, 0)));
        Buffer b("001", "001", file("d.txt"));
        EXPECT_EQ(::UploadRecordEx(b.raw, kType), 105);
        EXPECT_EQ(readFile(file("d.txt")), one + one);
    }
}

TEST_F(Pos618Records, EndRecordIsCheckedFirst) {
    auto& p = script();
    Bytes end = packet(1, 0xFE, Bytes(19, 0));
    end.back() ^= 0x40;
    p.on(frame(1, 0xFE), cat(reply(1, 0xBB), end));
    p.on(rejection(), reply(1, 0xCC));
    Buffer b("001", "001", file("e.txt"));
    EXPECT_EQ(::UploadRecordEx(b.raw, kType), 100);
}

TEST_F(Pos618Records, Collect20EndsOnFFAndUploadRecordExDoesNot) {
    Bytes ff(19, 0);
    std::memset(ff.data(), 0xFF, 5);
    for (uint8_t code : {0xD7, 0xFE}) {
        auto& p = script();
        p.on(frame(1, code), cat(reply(1, 0xBB), packet(1, code, ff)));
        p.on(ack(), packet(1, code, Bytes(19, 0)));
        Buffer b("001", "001", file("ff.txt"));
        const int status = code == 0xD7 ? ::Collect20(b.raw, kType) : ::UploadRecordEx(b.raw, kType);
        EXPECT_EQ(status, code == 0xD7 ? 200 : 105);
        EXPECT_EQ(readFile(file("ff.txt")).size(), code == 0xD7 ? 0u : 58u);
    }
}

TEST_F(Pos618Records, Collect20TextHoldsTheEntriesThatFit) {
    records(20);
    Buffer b("001", "001", file("c.txt"));
    EXPECT_EQ(::Collect20(b.raw, kType), 220);
    EXPECT_EQ(readFile(file("c.txt")), expectedFile(0, 20, 1, true));
    std::string text;
    for (size_t i = 0; i < 17; ++i) text += expectedLine(Model::recordAt(i), 1, true) + "|";
    EXPECT_EQ(b.text(), text);
    EXPECT_EQ(b.text().size(), 17u * 58);
}

TEST_F(Pos618Records, UnwritableFile) {
    records(3);
    Buffer none("001", "001", ";x");
    EXPECT_EQ(::UploadRecordEx(none.raw, kType), 107);
    EXPECT_EQ(::UploadRecord10(none.raw, kType), 107);
    EXPECT_TRUE(model->frames().empty());
    // A file that takes no line: nothing released, no acknowledgement.
    for (Export op : {::UploadRecordEx, ::Collect20, ::UploadRecord10}) {
        Buffer full("001", "001", "/dev/full");
        EXPECT_EQ(op(full.raw, kType), 107);
    }
    EXPECT_EQ(model->station(1).readPointer, 0u);
    EXPECT_EQ(framesWithCode(0xCC), 0);
    EXPECT_EQ(framesWithCode(0xC1), 0);
}

TEST_F(Pos618Records, UploadRecord10Blocks) {
    Model::Options o;
    o.block = 3;
    records(5, o);
    Buffer b("001", "001", file("b.txt"));
    clearLog();
    EXPECT_EQ(::UploadRecord10(b.raw, kType), 203);
    EXPECT_EQ(readFile(file("b.txt")), expectedFile(0, 3, 1, false));
    std::string text;
    for (size_t i = 0; i < 3; ++i) text += expectedLine(Model::recordAt(i), 1, false) + "|";
    EXPECT_EQ(b.text(), text);
    // The block acknowledgement echoes the first trailing byte (5 + 3 here).
    const Bytes w = writtenBytes();
    EXPECT_EQ(toHex(Bytes(w.end() - 7, w.end())), toHex(frame(1, 0xC1, {0xCB, 0x08})));
    EXPECT_EQ(model->station(1).readPointer, 3u);

    Buffer ex("001", "001", file("x.txt"));
    EXPECT_EQ(::UploadRecord10ex(ex.raw, kType), 202);
    EXPECT_EQ(readFile(file("x.txt")), expectedFile(3, 2, 1, false));
    Buffer again("001", "001", file("x.txt"));
    EXPECT_EQ(::UploadRecord10ex(again.raw, kType), 200);
    EXPECT_EQ(again.text(), "");
    EXPECT_EQ(readFile(file("x.txt")), "");
    EXPECT_EQ(framesWithCode(0xC1), 3);
}

TEST_F(Pos618Records, UploadRecord10LargeHeadKeepsEveryRecordInTheFile) {
    Model::Options o;
    o.block = 255;
    records(300, o);
    Buffer b("001", "001", file("big.txt"));
    EXPECT_EQ(::UploadRecord10(b.raw, kType), 455);
    EXPECT_EQ(readFile(file("big.txt")), expectedFile(0, 255, 1, false));
    EXPECT_EQ(b.text().size(), 17u * 58);
    EXPECT_EQ(model->station(1).readPointer, 255u);
}

TEST_F(Pos618Records, UploadRecord10Failures) {
    const struct {
        const char* name;
        Model::Options o;
        int status;
    } cases[] = {
        {"bad check in the block", {.block = 4, .badCheck = 3}, 109},
        {"block cut in half", {.block = 4, .partial = 3}, 162},
        {"no block", {.block = 4, .dropReply = 3}, 162},
        {"no head: the block read as one", {.block = 4, .dropReply = 2}, 104},
        {"head from another station", {.block = 4, .wrongStation = true}, 104},
        {"refused with E1", {.block = 4, .refuse = 0xE1}, 100},
        {"refused with 30", {.block = 4, .refuse = 0x30}, 0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records(6, c.o);
        Buffer b("001", "001", file("f.txt"));
        EXPECT_EQ(::UploadRecord10(b.raw, kType), c.status);
        EXPECT_EQ(readFile(file("f.txt")), "");
        EXPECT_EQ(framesWithCode(0xC1), 0);
        EXPECT_EQ(model->station(1).readPointer, 0u);
        if (c.o.refuse == 0xE1) {
            EXPECT_EQ(b.text(), "E1");
        }
    }
}

TEST_F(Pos618Records, RefusalsThatReadAsSuccess) {
    for (Export op : {::CollectAll, ::Collect20, ::UploadBlackList25Ex}) {
        records(2, {.refuse = 0xE1});
        Buffer b("001", "001", file("r.txt"));
        EXPECT_EQ(op(b.raw, kType), 100);
        EXPECT_EQ(b.text(), "E1");
    }
    records(2, {.refuse = 0x69});
    Buffer b("001", "001", file("r.txt"));
    EXPECT_EQ(::UploadRecord10(b.raw, kType), 100);
    EXPECT_EQ(b.text(), "69");
    Buffer set("001", "001", "5");
    EXPECT_EQ(::SetInterval(set.raw, kType), 100);
    EXPECT_EQ(set.text(), "69");
}

// Where success is 105, a refusal code from 200 on cannot be taken for
// success and passes through (E1 gives 225); only 0x69, which reads as 105,
// becomes 100 with the code in the text.
TEST_F(Pos618Records, RefusalCodesPassThroughWhereSuccessIs105) {
    const struct {
        const char* name;
        Export op;
        const char* text;
    } ops[] = {
        {"ResetPointer", ::ResetPointer, "256"},   {"SetInterval", ::SetInterval, "5"},
        {"GetNewRecordCount", ::GetNewRecordCount, ""}, {"GetPointer", ::GetPointer, ""},
        {"UploadExpenditureEx", ::UploadExpenditureEx, ""}, {"UploadRateEx", ::UploadRateEx, ""},
        {"UploadTimeEx", ::UploadTimeEx, ""},      {"UploadAllBlackListEx", ::UploadAllBlackListEx, "c.txt"},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        for (const auto& [code, status] : {std::pair{0xE1, 225}, std::pair{0xC8, 200}, std::pair{0xC7, 199},
                                           std::pair{0x69, 100}}) {
            records(2, {.refuse = static_cast<uint8_t>(code)});
            const std::string text = op.text == std::string("c.txt") ? file("c.txt") : op.text;
            Buffer b("001", "001", text);
            EXPECT_EQ(op.op(b.raw, kType), status) << code;
            if (code == 0x69) {
                EXPECT_EQ(b.text(), "69");
            }
        }
    }
}

// A packet that arrives only in part over TCP is not taken from old buffer
// contents: it is rejected and comes again whole.
TEST_F(Pos618Records, OverTheConverterWithAPartialPacket) {
    Model::Options o;
    o.records = 30;
    o.partial = 7;
    listen(o);
    Buffer b(0, 1, file("t.txt"), "127.0.0.1", 4001);
    EXPECT_EQ(::UploadRecordEx(b.raw, kType), 105);
    EXPECT_EQ(readFile(file("t.txt")), expectedFile(0, 30, 1, true));
    EXPECT_EQ(framesWithCode(0xEE), 1);
    EXPECT_EQ(model->station(1).readPointer, 30u);
    EXPECT_FALSE(fake->lastConnection().open);
}

// A read-out connects before it creates its file: a converter that cannot
// be reached leaves a file of that name as it was.
TEST_F(Pos618Records, ReadOutsConnectBeforeTheyCreateTheFile) {
    for (Export op : {::UploadRecordEx, ::CollectAll, ::Collect20, ::UploadAllBlackListEx}) {
        {
            std::ofstream keep(file("kept.txt"));
            keep << "earlier lines\n";
        }
        Buffer b(0, 1, file("kept.txt"), "127.0.0.1", 4999);
        EXPECT_EQ(op(b.raw, kType), 100);
        EXPECT_EQ(readFile(file("kept.txt")), "earlier lines\n");
    }
    // Connected, the file is made before the frame goes.
    Model::Options o;
    o.records = 2;
    listen(o);
    Buffer b(0, 1, file("kept.txt"), "127.0.0.1", 4001);
    EXPECT_EQ(::Collect20(b.raw, kType), 202);
    EXPECT_EQ(readFile(file("kept.txt")), expectedFile(0, 2, 1, true));
    // Every per-call connect: the mark-parity packet from the connect and
    // once more, then the frame whole.
    EXPECT_EQ(toHex(fake->lastConnection().writtenBytes()).substr(0, 44),
              "FF FF FF 15 01 FF FF FF 15 01 01 12 01 D7 C5");
}

TEST_F(Pos618Records, PartialBlockOverTheStandingLinkIsNotAcknowledged) {
    Model::Options o;
    o.records = 30;
    o.block = 12;
    o.partial = 3;
    listen(o);
    Buffer c(0, 1, "", "127.0.0.1", 4001);
    ASSERT_EQ(::ConnectEx(c.raw, kType), 105);
    Buffer b(0, 1, file("s.txt"));
    EXPECT_EQ(::UploadRecord10(b.raw, kType), 162);
    EXPECT_EQ(framesWithCode(0xC1), 0);
    EXPECT_EQ(model->station(1).readPointer, 0u);
    Buffer again(0, 1, file("s.txt"));
    EXPECT_EQ(::UploadRecord10(again.raw, kType), 212);
    EXPECT_EQ(readFile(file("s.txt")), expectedFile(0, 12, 1, false));
    EXPECT_TRUE(fake->lastConnection().open);
    ::DisConnectEx(c.raw, kType);
}

}  // namespace
}  // namespace orvi::test618

namespace orvi::test618 {
namespace {

enum class Fault { Change, Cut, Repeat };

// The terminal's m-th message (from 1) changed at one byte, cut there, or
// sent twice.
class Faulty : public sim::DeviceModel {
public:
    Faulty(std::shared_ptr<Model> inner, int message, size_t at, Fault fault)
        : inner_(std::move(inner)), message_(message), at_(at), fault_(fault) {}
    void onBytes(const uint8_t* b, size_t n, Parity p, sim::ReplySink& out) override {
        struct Sink : sim::ReplySink {
            Faulty* self;
            sim::ReplySink* real;
            void reply(const uint8_t* bytes, size_t n, uint32_t delay) override {
                std::vector<uint8_t> v(bytes, bytes + n);
                const bool hit = ++self->count_ == self->message_ && self->at_ < v.size();
                if (hit && self->fault_ == Fault::Cut) v.resize(self->at_);
                if (hit && self->fault_ == Fault::Change) v[self->at_] ^= 0x01;
                real->reply(v.data(), v.size(), delay);
                if (hit && self->fault_ == Fault::Repeat) real->reply(v.data(), v.size(), delay);
            }
        } sink;
        sink.self = this;
        sink.real = &out;
        inner_->onBytes(b, n, p, sink);
    }

private:
    std::shared_ptr<Model> inner_;
    int message_;
    size_t at_;
    Fault fault_;
    int count_ = 0;
};

// Every message of a read-out changed and cut at every byte, and repeated:
// a read-out
// either succeeds with the complete file or fails, and the file always
// holds exactly the records the terminal released, in order.
TEST_F(Pos618Records, EveryMessageChangedCutAndRepeated) {
    const struct {
        const char* name;
        Export op;
        int messages;  // reply, then the data messages
        size_t size;   // bytes of a data message
        bool minus2;
        int success;
    } ops[] = {
        {"UploadRecordEx", ::UploadRecordEx, 5, 24, true, 105},
        {"Collect20", ::Collect20, 5, 24, true, 203},
        {"UploadRecord10", ::UploadRecord10, 3, 62, false, 203},
    };
    open();
    int runs = 0, failures = 0;
    for (const auto& op : ops) {
        for (int m = 1; m <= op.messages; ++m) {
            const size_t size = m == 1 ? 5 : (op.op == ::UploadRecord10 && m == 2 ? 5 : op.size);
            for (size_t at = 0; at < size; ++at) {
                for (Fault fault : {Fault::Change, Fault::Cut, Fault::Repeat}) {
                    if (fault == Fault::Repeat && at > 0) continue;
                    SCOPED_TRACE(std::string(op.name) + " message " + std::to_string(m) + " byte " +
                                 std::to_string(at) + " fault " + std::to_string(static_cast<int>(fault)));
                    Model::Options o;
                    o.records = 3;
                    o.block = 3;
                    auto inner = std::make_shared<Model>(o);
                    fake->attachSerial(1, std::make_shared<Faulty>(inner, m, at, fault));
                    Buffer b("001", "001", file("m.txt"));
                    const int status = op.op(b.raw, kType);
                    const std::string got = readFile(file("m.txt"));
                    const size_t released = inner->station(1).readPointer;
                    EXPECT_EQ(got, expectedFile(0, released, 1, op.minus2));
                    if (status == op.success) {
                        EXPECT_EQ(released, 3u);
                    }
                    ++runs;
                    failures += status != op.success;
                    EXPECT_LE(b.text().size(), 1023u);
                }
            }
        }
    }
    EXPECT_EQ(runs, 2 * ((5 + 4 * 24) * 2 + 5) + (5 + 5 + 62) * 2 + 3);
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace orvi::test618
