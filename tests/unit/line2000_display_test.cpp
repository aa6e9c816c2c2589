// Display commands of types 2100 and 60: the count frame, glyph blocks
// from the glyph store, the half-width alphabet.
#include "glyph/glyph_store.h"
#include "line2000_support.h"

namespace orvi {
namespace {

using namespace test2000;
using test::Buffer;

// Glyph tables for one test: a GB2312 table whose glyphs are recognisable,
// no Big5 table. The tables of the system platform come back afterwards.
struct TestGlyphs {
    // Bases are destroyed after the derived part, so in DisplayLine this lookup runs once
    // SerialLine's fake platform is gone and finds the system platform's tables.
    ~TestGlyphs() { glyph::locateTables(); }
    // Each byte depends on lead, trail and position, so distinct characters give distinct glyphs;
    // for B0 A1, byte 0 is (176*3 + 161*5) mod 256 = 0x35, and each later byte adds 7.
    static Bytes glyphOf(uint8_t lead, uint8_t trail) {
        Bytes g(32);
        for (int i = 0; i < 32; ++i) g[i] = static_cast<uint8_t>(lead * 3 + trail * 5 + i * 7);
        return g;
    }
    static void install(fake::FakePlatform& f) {
        // Rows A1 to F7 hold 94 cells each, at 32 bytes a cell; B0 A1 lands at ((0xB0 - 0xA1)*94 +
        // 0)*32 = 45120, and bytes outside the filled cells stay 0.
        Bytes gb(glyph::kGb2312TableSize, 0);
        for (int lead = 0xA1; lead <= 0xF7; ++lead)
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                Bytes g = glyphOf(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
                std::copy(g.begin(), g.end(), gb.begin() + ((lead - 0xA1) * 94 + (trail - 0xA1)) * 32);
            }
        f.setResource(plat::kResourceGb2312, std::move(gb));
        // The Big5 resource is empty, and the Big5 case below expects an all-FF glyph in its
        // place.
        f.setResource(plat::kResourceBig5, {});
        // This runs after both resources are set, so the lookup finds the test tables.
        glyph::locateTables();
    }
};

// Converts a stored glyph into the column-block order that the block frames carry, 32 bytes in and
// 32 out.
Bytes columns(const Bytes& g) {
    Bytes out(32);
    glyph::toColumnBlocks(g.data(), out.data());
    return out;
}

// The block frames of characters, numbered from 1.
Bytes blockFrames(const std::vector<Bytes>& glyphs) {
    Bytes all;
    int number = 0;
    for (const Bytes& g : glyphs) {
        const Bytes c = columns(g);
        // Each character gets four frames, each carrying 8 of its 32 column bytes at offsets 7 to
        // 14; the block number keeps counting across characters, so two characters give blocks 1
        // to 8.
        for (int q = 0; q < 4; ++q) {
            Bytes f = frame("01 FB 01 02 03 04");
            f[6] = static_cast<uint8_t>(++number);
            std::copy(c.begin() + 8 * q, c.begin() + 8 * q + 8, f.begin() + 7);
            // The check byte is recomputed because bytes 6 to 14 changed after frame() summed
            // them; it is the low 8 bits of the sum of bytes 0 to 14.
            unsigned s = 0;
            for (int i = 0; i < 15; ++i) s += f[i];
            f[15] = static_cast<uint8_t>(s);
            all = cat(all, f);
        }
    }
    return all;
}

// The glyph base outlives the fake platform.
struct DisplayLine : TestGlyphs, SerialLine {
    // Installs the test glyphs before any command, and scripts the peer with F8 and FA replies for
    // the commands.
    explicit DisplayLine(int type) : SerialLine(type) {
        TestGlyphs::install(*f);
        peer->on({}, cat(accepted(), done()), 0, true);
    }
};

// The expected output is one 01 FA count frame with the address digits and the count, then four
// block frames per character; the last text field is 1 for GB2312 and 0 for Big5, going by the
// case names.
TEST(Line2000Display, DoubleByteCharactersAsGlyphBlocks) {
    const Bytes fill(32, 0xFF);
    // In the mixed case the half-width 'A' (0x41) is drawn from GB2312 cell A3 C1, that is 0x41 +
    // 0x80.
    struct Case {
        const char* name;
        std::string text;
        const char* count;
        std::vector<Bytes> glyphs;
    } cases[] = {
        {"one GB2312 character", "1234;1;\xB0\xA1;1", "01",
         {TestGlyphs::glyphOf(0xB0, 0xA1)}},
        {"Big5 without a table", "1234;1;\xB0\xA1;0", "01", {fill}},
        {"four characters, one half-width", "1234;4;\xB0\xA1\xB0\xA2" "A\xB0\xA3;1", "04",
         {TestGlyphs::glyphOf(0xB0, 0xA1), TestGlyphs::glyphOf(0xB0, 0xA2), TestGlyphs::glyphOf(0xA3, 0xC1),
          TestGlyphs::glyphOf(0xB0, 0xA3)}},
        {"four characters", "1234;4;\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4;1", "04",
         {TestGlyphs::glyphOf(0xB0, 0xA1), TestGlyphs::glyphOf(0xB0, 0xA2), TestGlyphs::glyphOf(0xB0, 0xA3),
          TestGlyphs::glyphOf(0xB0, 0xA4)}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayLine line(2100);
        Buffer b(1, 1, c.text);
        const uint64_t start = line.now();
        EXPECT_EQ(SetHz(b.raw, 2100), 105);
        // Four characters take 400 ms of fake time.
        EXPECT_EQ(line.now() - start, 100 * c.glyphs.size());  // after each character
        EXPECT_EQ(fake::toHex(line.written()),
                  fake::toHex(cat(frame(std::string("01 FA 01 02 03 04 ") + c.count), blockFrames(c.glyphs))));
    }
}

// Type 60 sends the half-width alphabet instead of glyphs: always four block frames, the first
// with the text's codes and the rest filled with 34, taking 400 ms whatever the count.
TEST(Line2000Display, HalfWidthLine) {
    struct Case {
        std::string text;
        const char* frame1;
    } cases[] = {
        {"1234;1;Ab;1", "00 1B 34 34 34 34 34 34"},
        {"1234;3;Z.z {9", "19 35 33 34 34 00 34 34"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        DisplayLine line(60);
        Buffer b(1, 1, c.text);
        const uint64_t start = line.now();
        EXPECT_EQ(SetHz(b.raw, 60), 105);
        EXPECT_EQ(line.now() - start, 400u);
        // The count byte is 01 here, even for the text whose count field is 3.
        Bytes expect = frame("01 FA 01 02 03 04 01");
        for (int k = 1; k <= 4; ++k) {
            char head[40];
            std::snprintf(head, sizeof head, "01 FB 01 02 03 04 %02X ", k);
            expect = cat(expect, frame(head + std::string(k == 1 ? c.frame1 : "34 34 34 34 34 34 34 34")));
        }
        EXPECT_EQ(fake::toHex(line.written()), fake::toHex(expect));
    }
}

// Counts 0 and 5 and a non-numeric count all give 100 before any byte is written, so only counts 1
// to 4 are sent.
TEST(Line2000Display, CountOutOfRangeSendsNothing) {
    for (const char* text : {"1234;0;\xB0\xA1;1", "1234;5;\xB0\xA1;1", "1234;x;\xB0\xA1;1"}) {
        DisplayLine line(2100);
        Buffer b(1, 1, text);
        EXPECT_EQ(SetHz(b.raw, 2100), 100);
        EXPECT_TRUE(line.written().empty());
    }
}

// A refused count frame ends the command with 100 after one frame; a refused second block ends it
// with 108 after three frames, the count and two blocks.
TEST(Line2000Display, FailuresStopTheBlocks) {
    struct Case {
        const char* name;
        Bytes replies;  // to the count frame, then to the blocks in turn
        int status;
        size_t frames;
    } cases[] = {
        {"count refused", refused(), 100, 1},
        {"second block refused", cat(cat(accepted(), done()), cat(cat(accepted(), done()), refused())), 108, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the line, so the table lookup is restored only after the line's fake
        // platform is destroyed.
        TestGlyphs glyphs;
        SerialLine line(2100);
        TestGlyphs::install(*line.f);
        // One rule per write.
        size_t at = 0;
        while (at < c.replies.size()) {
            // A reply starting with F8 is an accepted-and-done pair of two 16-byte frames;
            // anything else is one 16-byte frame, and each piece is queued for one write.
            const bool accept = c.replies[at] == 0xF8;
            line.peer->next(slice(c.replies, at, accept ? 32 : 16));
            at += accept ? 32 : 16;
        }
        Buffer b(1, 1, "1234;1;\xB0\xA1;1");
        EXPECT_EQ(SetHz(b.raw, 2100), c.status);
        EXPECT_EQ(line.written().size(), 16 * c.frames);
    }
}

// All frames of one SetHz go through a single converter connection: a 5-byte lead-in, then five
// 16-byte frames (the count plus four blocks for one character), and the connection is closed when
// the call returns.
TEST(Line2000Display, OneConverterLinkForTheWholeText) {
    TestGlyphs glyphs;
    fake::FakeScope f;
    TestGlyphs::install(*f);
    // Each accepted connection gets a peer whose first scripted reply is empty, followed by F8 and
    // FA replies.
    f->listen("127.0.0.1", 4001, [] {
        auto p = std::make_shared<fake::ScriptedPeer>();
        p->next({});
        p->on({}, cat(accepted(), done()), 0, true);
        return p;
    });
    Buffer b(1, 1, "1234;1;Ab;1", "127.0.0.1", 4001);
    EXPECT_EQ(SetHz(b.raw, 2100), 105);
    ASSERT_EQ(f->connections().size(), 1u);
    EXPECT_EQ(f->lastConnection().writtenBytes().size(), 5u + 5 * 16);
    EXPECT_FALSE(f->lastConnection().open);
    // A following SetDisplay on type 60 writes its frame after the same 5-byte lead-in.
    Buffer d(1, 1, "12a9;", "127.0.0.1", 4001);
    EXPECT_EQ(SetDisplay(d.raw, 60), 105);
    EXPECT_EQ(fake::toHex(slice(f->lastConnection().writtenBytes(), 5, 16)), fake::toHex(frame("01 E4 31 32 30 39")));
    EXPECT_FALSE(f->lastConnection().open);
}

}  // namespace
}  // namespace orvi
