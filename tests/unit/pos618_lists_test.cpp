// Terminal 618 data lists on the fake platform: loading and reading back,
// the packet answers, list ends, the blocked-card file and the text area.
#include "tests/unit/pos618_fixture.h"

namespace orvi::test618 {
namespace {

using fake::toHex;

// Loads price 3 as 1250 and time slot 2 as 08:00 to 11:30, then reads both lists back. Every other
// entry comes back as zero.
TEST_F(Pos618Test, MenuPricesAndTimeSlotsRoundTrip) {
    attach();
    Buffer menu("001", "001", "3;1250");
    ASSERT_EQ(::DownloadMenuPriceEx(menu.raw, kType), 105);
    Buffer slot("001", "001", "02;08001130");
    ASSERT_EQ(::DownloadTimeEx(slot.raw, kType), 105);

    // The read-out replaces all 1000 filler characters, as the exact text below shows. Prices come
    // back six digits wide, so 1250 reads 001250.
    Buffer prices("001", "001", std::string(1000, 'X'));
    EXPECT_EQ(::UploadMenuPriceEx(prices.raw, kType), 105);
    EXPECT_EQ(prices.text(),
              "01;000000;|02;000000;|03;001250;|04;000000;|05;000000;|06;000000;|07;000000;|08;000000;|09;000000;|");
    Buffer times("001", "001", std::string(1000, 'X'));
    EXPECT_EQ(::UploadTimeEx(times.raw, kType), 105);
    // Each slot splits into a start and an end with a colon: 08001130 reads back as 08:00 and
    // 11:30.
    EXPECT_EQ(times.text(), "01;00:00;00:00;|02;08:00;11:30;|03;00:00;00:00;|04;00:00;00:00;|");
    // The driver acknowledges each entry it reads with a 0xCC frame: nine prices plus four slots
    // make 13.
    EXPECT_EQ(framesWithCode(0xCC), 9 + 4);
}

TEST_F(Pos618Test, FixedListWithAForeignCode) {
    Model::Options o;
    o.foreignCode = 4;  // reply, packets 1 and 2, then the third packet
    attach(o);
    Buffer b("001", "001", "");
    // The third packet carries another code. The read-out returns 100, keeps the two prices
    // already read and rejects that packet once with 0xEE.
    EXPECT_EQ(::UploadMenuPriceEx(b.raw, kType), 100);
    EXPECT_EQ(b.text(), "01;000000;|02;000000;|");
    EXPECT_EQ(framesWithCode(0xEE), 1);
}

TEST_F(Pos618Test, RatesRoundTripAndEndOnAnotherCode) {
    Model::Options o;
    o.badCheck = 7;  // two settings (4 replies), the reply, then the second rate packet
    attach(o);
    // Rate fields come back at least six digits wide: 00001000 reads 001000 and 10 reads 000010,
    // while 99999999 keeps all eight digits.
    Buffer r1("001", "001", "01;002;003;00001000;00002000;00010;");
    ASSERT_EQ(::SetRateEx(r1.raw, kType), 105);
    Buffer r2("001", "001", "2;255;0;99999999;0;65535");
    ASSERT_EQ(::SetRateEx(r2.raw, kType), 105);
    Buffer b("001", "001", std::string(900, 'X'));
    // The second packet was rejected: the list is not known complete.
    EXPECT_EQ(::UploadRateEx(b.raw, kType), 100);
    EXPECT_EQ(b.text(), "01;002;003;001000;002000;000010;|02;255;000;99999999;000000;065535;|");
    EXPECT_EQ(framesWithCode(0xEE), 1);
    // A second read-out over the same model, with no fault left, returns 105 and the same two
    // rates, even into an empty text.
    Buffer again("001", "001", "");
    EXPECT_EQ(::UploadRateEx(again.raw, kType), 105);
    EXPECT_EQ(again.text(), b.text());
}

// After a rejection the terminal may send the same entry again or the next
// one, and nothing in a packet tells which: either way the list is not known
// complete and the read-out fails, keeping the entries that came.
TEST_F(Pos618Test, ListWithARejectedPacketIsAFailure) {
    Bytes first(16, 0), second(16, 0);
    first[0] = 1;
    second[0] = 2;
    Bytes bad = packet(1, 0xEB, first);
    // Inverting the check byte makes this packet fail its XOR. The driver rejects it, and the
    // script answers the rejection with a 0xCC reply and then either the same entry or the next
    // one.
    bad.back() ^= 0xFF;
    for (bool sameAgain : {true, false}) {
        SCOPED_TRACE(sameAgain ? "the same entry again" : "the next entry");
        auto& p = script();
        p.on(frame(1, 0xEB), cat(reply(1, 0xBB), bad));
        p.on(rejection(), cat(reply(1, 0xCC), packet(1, 0xEB, sameAgain ? first : second)));
        // After the acknowledgement the peer sends a packet of code 0x00 with sixteen zero bytes.
        // It adds no entry to the text.
        p.on(ack(), packet(1, 0x00, Bytes(16, 0)));
        Buffer b("001", "001", "");
        EXPECT_EQ(::UploadRateEx(b.raw, kType), 100);
        // The text holds only the entry that came after the rejection: entry 1 when it is sent
        // again, entry 2 when the terminal moved on.
        EXPECT_EQ(b.text(), sameAgain ? "01;000;000;000000;000000;000000;|" : "02;000;000;000000;000000;000000;|");
    }
    {
        SCOPED_TRACE("blocked cards: the next card after a rejection");
        auto& p = script();
        Bytes badCard = packet(1, 0xE7, {1, 2, 3, 4});
        badCard.back() ^= 0x01;
        p.on(frame(1, 0xE7), cat(reply(1, 0xBB), badCard));
        p.on(rejection(), cat(reply(1, 0xCC), packet(1, 0xE7, {5, 6, 7, 8})));
        p.on(ack(), packet(1, 0xE7, {0, 0, 0, 0}));
        Buffer b("001", "001", file("c.txt"));
        EXPECT_EQ(::UploadAllBlackListEx(b.raw, kType), 100);
        // Each card is written as its four bytes in hex, one per line. The corrupt first card
        // never reaches the file.
        EXPECT_EQ(readFile(file("c.txt")), "05060708\n");
    }
}

// The same over a converter: a refusal where success is 105 passes
// through, a list with a rejected packet fails, records packet by packet.
TEST_F(Pos618Test, RefusalsListsAndRecordsOverTheConverter) {
    Model::Options o;
    o.refuse = 0xE1;
    listen(o);
    Buffer set(0, 1, "5", "127.0.0.1", 4001);
    // 0xE1 is 225, which cannot be taken for SetInterval's success of 105, so the code is returned
    // as it stands. CollectAll instead returns 100 with E1 in the text.
    EXPECT_EQ(::SetInterval(set.raw, kType), 225);
    Buffer all(0, 1, file("r.txt"), "127.0.0.1", 4001);
    EXPECT_EQ(::CollectAll(all.raw, kType), 100);
    EXPECT_EQ(all.text(), "E1");

    o = {};
    o.records = 3;
    o.badCheck = 4;  // the setting's two replies, the reply, then the first rate packet
    listen(o);
    Buffer rate(0, 1, "01;002;003;00001000;00002000;00010;", "127.0.0.1", 4001);
    ASSERT_EQ(::SetRateEx(rate.raw, kType), 105);
    Buffer rates(0, 1, "", "127.0.0.1", 4001);
    EXPECT_EQ(::UploadRateEx(rates.raw, kType), 100);
    // The rejected first rate packet comes again and its entry is kept, but the read-out still
    // reports 100.
    EXPECT_EQ(rates.text(), "01;002;003;001000;002000;000010;|");
    Buffer records(0, 1, file("r.txt"), "127.0.0.1", 4001);
    EXPECT_EQ(::UploadRecordEx(records.raw, kType), 105);
    EXPECT_EQ(readFile(file("r.txt")), expectedFile(0, 3, 1, true));
    // The per-call connection is closed by the time the record read-out returns.
    EXPECT_FALSE(fake->lastConnection().open);
}

TEST_F(Pos618Test, Expenditure) {
    Model::Options o;
    o.expenditure = -2;
    attach(o);
    Buffer b("001", "001", "old text here");
    EXPECT_EQ(::UploadExpenditureEx(b.raw, kType), 105);
    // The expenditure replaces whatever the text held, written as a signed number and a semicolon.
    EXPECT_EQ(b.text(), "-2;");
    auto& p = script();
    // The request code is 0xEA but the packet carries 0xEB. The driver rejects it and the read-out
    // returns 100.
    p.on(frame(1, 0xEA), cat(reply(1, 0xBB), packet(1, 0xEB, {0, 0, 0, 1})));
    p.on(rejection(), reply(1, 0xCC));
    EXPECT_EQ(::UploadExpenditureEx(b.raw, kType), 100);
}

TEST_F(Pos618Test, BlockedCardFile) {
    Model::Options o;
    o.blacklist = 5;
    o.badCheck = 3;  // the second card's packet: rejected and sent again
    attach(o);
    Buffer none("001", "001", "");
    // An empty text names no file: the call returns 107 before any frame goes to the terminal.
    EXPECT_EQ(::UploadAllBlackListEx(none.raw, kType), 107);
    EXPECT_TRUE(model->frames().empty());

    // Only the part before the semicolon names the file.
    Buffer b("001", "001", file("cards.txt") + ";rest");
    // One packet was rejected: every card is in the file, but the list is
    // not known complete.
    EXPECT_EQ(::UploadAllBlackListEx(b.raw, kType), 100);
    std::string expected;
    for (size_t i = 0; i < 5; ++i) {
        auto c = Model::cardAt(i);
        char line[16];
        std::snprintf(line, sizeof line, "%02X%02X%02X%02X\n", c[0], c[1], c[2], c[3]);
        expected += line;
    }
    EXPECT_EQ(readFile(file("cards.txt")), expected);
    EXPECT_EQ(framesWithCode(0xEE), 1);
    // The count is one rejection for the corrupt second card, and six 0xCC frames for five cards.
    EXPECT_EQ(framesWithCode(0xCC), 6);
}

TEST_F(Pos618Test, BlockedCardEndPacketIsCheckedFirst) {
    auto& p = script();
    Bytes end = packet(1, 0xE7, {0, 0, 0, 0});
    end.back() ^= 0x01;
    p.on(frame(1, 0xE7), cat(reply(1, 0xBB), packet(1, 0xE7, {1, 2, 3, 4})));
    p.on(ack(), end);
    // The peer answers the rejection of the corrupt end packet and then sends nothing more, so the
    // read-out ends with 162. The card read before it stays in the file.
    p.on(rejection(), reply(1, 0xCC));  // and nothing more
    Buffer b("001", "001", file("c.txt"));
    EXPECT_EQ(::UploadAllBlackListEx(b.raw, kType), 162);
    EXPECT_EQ(readFile(file("c.txt")), "01020304\n");
}

TEST_F(Pos618Test, BlockedCardListCutByAForeignCodeFails) {
    Model::Options o;
    o.blacklist = 4;
    o.foreignCode = 3;
    attach(o);
    Buffer b("001", "001", file("c.txt"));
    EXPECT_EQ(::UploadAllBlackListEx(b.raw, kType), 100);
    // Nine bytes is one card line of eight hex digits and a newline. Only the card before the
    // foreign packet was written.
    EXPECT_EQ(readFile(file("c.txt")).size(), 9u);
}

TEST_F(Pos618Test, BlackList25Batches) {
    Model::Options o;
    o.blacklist = 28;
    attach(o);
    Buffer b("001", "001", "");
    // The status is 200 plus the cards in the batch, so 225 for the first 25 of 28. Each card
    // takes nine characters: eight hex digits and a semicolon.
    EXPECT_EQ(::UploadBlackList25Ex(b.raw, kType), 225);
    EXPECT_EQ(b.text().size(), 25u * 9);
    auto c = Model::cardAt(0);
    char first[16];
    std::snprintf(first, sizeof first, "%02X%02X%02X%02X;", c[0], c[1], c[2], c[3]);
    EXPECT_EQ(b.text().substr(0, 9), first);
    // The model's pointer has moved past the 25 delivered cards. The next call therefore returns
    // the last three (203, 27 characters), and the one after that finds none (200, empty text).
    EXPECT_EQ(model->station(1).blackPointer, 25u);
    EXPECT_EQ(::UploadBlackList25Ex(b.raw, kType), 203);
    EXPECT_EQ(b.text().size(), 27u);
    EXPECT_EQ(::UploadBlackList25Ex(b.raw, kType), 200);
    EXPECT_EQ(b.text(), "");
}

TEST_F(Pos618Test, BlackList25FailuresAndOversizedHeads) {
    // An item is four equal card bytes followed by their sum, 4 * v. For bad sum, the last item's
    // sum byte has its low bit flipped.
    auto item = [](uint8_t v) { return Bytes{v, v, v, v, static_cast<uint8_t>(4 * v)}; };
    const struct {
        const char* name;
        int announced, sent;
        bool badLast;
        int status;
        size_t textSize;
        uint8_t answer;
    } cases[] = {
        {"three items", 3, 3, false, 203, 27, 0xCC},
        {"one missing", 3, 2, false, 100, 18, 0xEE},
        {"bad sum", 3, 3, true, 100, 18, 0xEE},
        {"more than the text holds", 120, 120, false, 100, 113 * 9, 0xEE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& p = script();
        Bytes items;
        for (int k = 0; k < c.sent; ++k) {
            Bytes it = item(static_cast<uint8_t>(k + 1));
            if (c.badLast && k + 1 == c.sent) it[4] ^= 1;
            items = cat(items, it);
        }
        // The head packet's code byte carries the announced number of items, which follow it back
        // to back.
        p.on(frame(1, 0xC6), cat(cat(reply(1, 0xBB), packet(1, static_cast<uint8_t>(c.announced))), items));
        p.on(frame(1, c.answer), reply(1, 0xCC));
        Buffer b("001", "001", std::string(1023, 'X'));
        // A 1023-character text holds 113 nine-character entries (1017 characters); a 114th would
        // need 1026. So the 120-item case keeps 113 entries and fails.
        EXPECT_EQ(::UploadBlackList25Ex(b.raw, kType), c.status);
        EXPECT_EQ(b.text().size(), c.textSize);
        const auto& got = p.received();
        // The last five bytes the driver wrote are its answer to the batch: 0xCC when every
        // announced item came with a good sum, 0xEE otherwise.
        EXPECT_EQ(toHex(Bytes(got.end() - 5, got.end())), toHex(frame(1, c.answer)));
    }
}

}  // namespace
}  // namespace orvi::test618
