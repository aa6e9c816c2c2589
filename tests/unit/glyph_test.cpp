/*
 * Checks the 16×16 glyph store: the bitmap reorder into column blocks, the byte shifts and the
 * ASCII-to-double-byte fallback are tested on their own. Look-ups are then run against made-up
 * tables installed on a fake platform, and finally against the tables embedded in the build.
 * Glyphs are 32 bytes, two per pixel row with the leftmost pixel in bit 7, and a code with no
 * bitmap comes back as the all-FF glyph. FakeTables swaps the platform resources and calls
 * locateTables, so the store must be located again after every change.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "glyph/glyph_store.h"
#include "testkit/fake_scope.h"
#include "platform/platform.h"

namespace orvi::glyph {
namespace {

using Glyph = std::array<uint8_t, 32>;

Glyph allOf(uint8_t b) {
    Glyph g;
    g.fill(b);
    return g;
}

Glyph fetch(uint8_t lead, uint8_t trail, bool gb) {
    // Starts from 0x5A rather than zero, so a byte that fetchGlyph leaves unwritten shows up in
    // the comparison; every look-up, including an out-of-range code, must still return 1.
    Glyph g = allOf(0x5A);
    EXPECT_EQ(fetchGlyph(lead, trail, g.data(), gb), 1);
    return g;
}

// Row r occupies bytes 2r and 2r+1, and column c is bit 7 - c%8 of the second byte when c >= 8;
// for example, r=3, c=10 reads byte 7 shifted right by 5.
bool lit(const Glyph& g, int r, int c) { return (g[2 * r + (c >= 8)] >> (7 - c % 8)) & 1; }

int litInRow(const Glyph& g, int r) {
    int n = 0;
    for (int c = 0; c < 16; ++c) n += lit(g, r, c);
    return n;
}

int litTotal(const Glyph& g) {
    int n = 0;
    for (int r = 0; r < 16; ++r) n += litInRow(g, r);
    return n;
}

// ---- transforms -------------------------------------------------------------

TEST(GlyphTransform, ColumnBlockPixelPositions) {
    // The cases fit output byte = col + 16·(row >= 8) and bit = 1 << (row % 8): pixel (12,10) goes
    // to byte 26, bit 0x10, and (8,7) goes to byte 23, bit 0x01.
    struct Case {
        int row, col, outByte;
        uint8_t bit;
    } cases[] = {
        {0, 0, 0, 0x01},    {15, 15, 31, 0x80}, {8, 0, 16, 0x01},  {0, 15, 15, 0x01},
        {7, 7, 7, 0x80},    {7, 8, 8, 0x80},    {8, 7, 23, 0x01},  {3, 5, 5, 0x08},
        {12, 10, 26, 0x10}, {15, 0, 16, 0x80},  {0, 8, 8, 0x01},   {9, 14, 30, 0x02},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "pixel row " << k.row << " col " << k.col);
        Glyph g = allOf(0);
        g[2 * k.row + (k.col >= 8)] = static_cast<uint8_t>(0x80 >> (k.col % 8));
        // Prefilled with 0xEE, so the comparison with a mostly zero glyph also proves that
        // toColumnBlocks writes all 32 bytes.
        Glyph out = allOf(0xEE);
        toColumnBlocks(g.data(), out.data());
        Glyph want = allOf(0);
        want[k.outByte] = k.bit;
        EXPECT_EQ(out, want);
    }
}

TEST(GlyphTransform, ColumnBlocksKeepEveryPixelOnce) {
    // Every pixel lands on its own output bit: nothing lost, nothing doubled.
    std::array<int, 32 * 8> hits{};
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            Glyph g = allOf(0);
            g[2 * r + (c >= 8)] = static_cast<uint8_t>(0x80 >> (c % 8));
            Glyph out;
            toColumnBlocks(g.data(), out.data());
            int bits = 0;
            for (int i = 0; i < 32; ++i)
                for (int b = 0; b < 8; ++b)
                    if ((out[i] >> b) & 1) {
                        ++bits;
                        ++hits[i * 8 + b];
                    }
            EXPECT_EQ(bits, 1) << "row " << r << " col " << c;
        }
    // Each of the 256 single-pixel glyphs sets exactly one bit, and each of the 256 output bits is
    // hit once, so the transform is a one-to-one map of pixels to bits.
    for (int h : hits) EXPECT_EQ(h, 1);

    Glyph full = allOf(0xFF), out;
    toColumnBlocks(full.data(), out.data());
    EXPECT_EQ(out, allOf(0xFF));
}

TEST(GlyphTransform, Shifts) {
    struct Case {
        uint8_t value;
        int n;
        uint8_t left, right;
    } cases[] = {
        {0x81, 1, 0x02, 0x40}, {0x81, 3, 0x08, 0x10}, {0x81, 0, 0x02, 0x40},  // 0 acts as 1
        {0xFF, 7, 0x80, 0x01}, {0xFF, 8, 0x00, 0x00}, {0xFF, 31, 0x00, 0x00},
        {0xFF, -1, 0x00, 0x00}, {0x01, 2, 0x04, 0x00},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(shiftLeftBits(k.value, k.n), k.left) << "value " << int(k.value) << " n " << k.n;
        EXPECT_EQ(shiftRightBits(k.value, k.n), k.right) << "value " << int(k.value) << " n " << k.n;
    }
}

TEST(GlyphTransform, AsciiFallback) {
    struct Case {
        uint8_t byte, lead, trail;
    } cases[] = {
        {0x00, 0x00, 0x00}, {0x0D, 0x00, 0x00}, {0x1F, 0x00, 0x00}, {0x20, 0xA1, 0xA1},
        {0x21, 0xA3, 0xA1}, {0x41, 0xA3, 0xC1}, {0x7E, 0xA3, 0xFE}, {0x7F, 0xA3, 0xFF},
        {0x80, 0x00, 0x00}, {0xA0, 0x00, 0x00},
    };
    for (const auto& k : cases) {
        uint8_t out[2] = {0x55, 0x55};
        asciiFallback(k.byte, out);
        EXPECT_EQ(out[0], k.lead) << "byte " << int(k.byte);
        EXPECT_EQ(out[1], k.trail) << "byte " << int(k.byte);
    }
}

// ---- look-up over made-up tables -------------------------------------------

// Glyph number k of a made-up table: k in the first two bytes, a fixed
// pattern after it (never all FF, so a filled glyph stands out).
Glyph numbered(uint32_t k) {
    Glyph g;
    for (int i = 0; i < 32; ++i) g[i] = static_cast<uint8_t>(0xA5 + i);
    g[0] = static_cast<uint8_t>(k >> 8);
    g[1] = static_cast<uint8_t>(k);
    return g;
}

// The Big5 table is built inverted because the Big5 look-up inverts the stored bytes back, as
// Big5StoredFilledComesBackBlank shows.
std::vector<uint8_t> numberedTable(uint32_t glyphs, bool inverted) {
    std::vector<uint8_t> t;
    t.reserve(glyphs * 32);
    for (uint32_t k = 0; k < glyphs; ++k)
        for (uint8_t b : numbered(k)) t.push_back(inverted ? static_cast<uint8_t>(~b) : b);
    return t;
}

// A fake platform with its own tables; the embedded tables are located
// again once it is gone.
class FakeTables : public testing::Test {
protected:
    void install(std::vector<uint8_t> gb, std::vector<uint8_t> big5) {
        scope_->setResource(plat::kResourceGb2312, std::move(gb));
        scope_->setResource(plat::kResourceBig5, std::move(big5));
        // The store is located again after both resources are set, so the look-ups in the test see
        // the new tables.
        locateTables();
    }
    void installNumbered() { install(numberedTable(87 * 94, false), numberedTable(89 * 157, true)); }

private:
    // Members are destroyed in reverse order, so restore_, declared before scope_, is destroyed
    // after it, and its locateTables call then finds the platform's own tables again.
    struct Restore {
        ~Restore() { locateTables(); }
    } restore_;  // runs after scope_ is gone
    fake::FakeScope scope_;
};

TEST_F(FakeTables, Gb2312Offsets) {
    installNumbered();
    struct Case {
        uint8_t lead, trail;
        uint32_t index;
    } cases[] = {
        {0xA1, 0xA1, 0}, {0xA1, 0xFE, 93}, {0xA2, 0xA1, 94}, {0xB0, 0xA1, 15 * 94}, {0xF7, 0xFE, 87 * 94 - 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(fetch(k.lead, k.trail, true), numbered(k.index)) << std::hex << int(k.lead) << int(k.trail);
}

TEST_F(FakeTables, Big5OffsetsComeBackUninverted) {
    installNumbered();
    struct Case {
        uint8_t lead, trail;
        uint32_t index;
    } cases[] = {
        {0xA1, 0x40, 0},   {0xA1, 0x7E, 62},  {0xA1, 0xA1, 63},
        {0xA1, 0xFE, 156}, {0xA2, 0x40, 157}, {0xF9, 0xFE, 89 * 157 - 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(fetch(k.lead, k.trail, false), numbered(k.index)) << std::hex << int(k.lead) << int(k.trail);
}

TEST_F(FakeTables, CodesOutsideTheTablesGiveTheFilledGlyph) {
    installNumbered();
    struct Case {
        uint8_t lead, trail;
        bool gb;
    } cases[] = {
        {0xFA, 0xA1, true},  {0xFA, 0x40, false}, {0xFA, 0xA1, false}, {0xFF, 0xFF, true},
        {0xFE, 0x50, false},  // lead above F9
        {0xA1, 0xA0, true},  {0xB0, 0xFF, true},  {0xB0, 0x40, true},  {0xB0, 0x00, true},
        {0xA0, 0xA1, true},  {0xF8, 0xA1, true},  {0xF9, 0xFE, true},  {0x00, 0xA1, true},
        {0xA4, 0x3F, false}, {0xA4, 0x7F, false}, {0xA4, 0x80, false}, {0xA4, 0xA0, false},
        {0xA4, 0xFF, false}, {0xA0, 0x40, false}, {0x80, 0xA1, false}, {0x00, 0x40, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(fetch(k.lead, k.trail, k.gb), allOf(0xFF))
            << std::hex << int(k.lead) << " " << int(k.trail) << (k.gb ? " gb2312" : " big5");
}

TEST_F(FakeTables, Big5StoredFilledComesBackBlank) {
    install(std::vector<uint8_t>(kGb2312TableSize, 0xFF), std::vector<uint8_t>(kBig5TableSize, 0xFF));
    EXPECT_EQ(fetch(0xA4, 0x40, false), allOf(0x00));
    EXPECT_EQ(fetch(0xA4, 0xA1, true), allOf(0xFF));  // GB2312 is stored as is
}

TEST_F(FakeTables, MissingOrShortTableOnlyFillsItsOwnLookups) {
    // An empty GB2312 resource leaves only GB2312 look-ups filled, and Big5 keeps working.
    install({}, numberedTable(89 * 157, true));
    EXPECT_FALSE(hasGb2312());
    EXPECT_TRUE(hasBig5());
    EXPECT_EQ(fetch(0xA1, 0xA1, true), allOf(0xFF));
    EXPECT_EQ(fetch(0xA1, 0x40, false), numbered(0));

    // One byte short: not a table at all (a look-up near the end would
    // read past it).
    install(numberedTable(87 * 94, false), std::vector<uint8_t>(kBig5TableSize - 1, 0x00));
    EXPECT_TRUE(hasGb2312());
    EXPECT_FALSE(hasBig5());
    EXPECT_EQ(fetch(0xF9, 0xFE, false), allOf(0xFF));
    EXPECT_EQ(fetch(0xF7, 0xFE, true), numbered(87 * 94 - 1));
}

// ---- the embedded tables -----------------------------------------------------

class EmbeddedTables : public testing::Test {
protected:
    void SetUp() override {
        locateTables();
        // The tests are skipped only when both tables are absent; if just one is present, the
        // ASSERTs in SizesAndBlank fail.
        if (!hasGb2312() && !hasBig5()) GTEST_SKIP() << "built without glyph tables (ORVI_GLYPHS=OFF)";
    }
};

TEST_F(EmbeddedTables, SizesAndBlank) {
    EXPECT_EQ(plat::systemPlatform().resource(plat::kResourceGb2312).size(), kGb2312TableSize);
    EXPECT_EQ(plat::systemPlatform().resource(plat::kResourceBig5).size(), kBig5TableSize);
    // An id other than the two table ids gives an empty resource.
    EXPECT_TRUE(plat::systemPlatform().resource(1003).empty());
    ASSERT_TRUE(hasGb2312());
    ASSERT_TRUE(hasBig5());
    EXPECT_EQ(fetch(0xA1, 0xA1, true), allOf(0x00));  // ideographic blank
}

TEST_F(EmbeddedTables, OneIsASingleStroke) {
    // '一': GB2312 D2BB, Big5 A440.
    for (bool gb : {true, false}) {
        SCOPED_TRACE(gb ? "gb2312" : "big5");
        Glyph g = gb ? fetch(0xD2, 0xBB, true) : fetch(0xA4, 0x40, false);
        int strokeRow = -1, strokeRows = 0;
        for (int r = 0; r < 16; ++r)
            if (litInRow(g, r) >= 12) {
                strokeRow = r;
                ++strokeRows;
            }
        EXPECT_EQ(strokeRows, 1);
        EXPECT_GE(strokeRow, 5);
        EXPECT_LE(strokeRow, 10);
        EXPECT_LE(litTotal(g), litInRow(g, strokeRow) + 4);
    }
}

TEST_F(EmbeddedTables, FullWidthLIsUprightAndLeftHanded) {
    // 'Ｌ': GB2312 A3CC, Big5 A2DA. A stem in the left half, a foot on the
    // lowest lit row, nothing in the upper right.
    for (bool gb : {true, false}) {
        SCOPED_TRACE(gb ? "gb2312" : "big5");
        Glyph g = gb ? fetch(0xA3, 0xCC, true) : fetch(0xA2, 0xDA, false);
        int top = -1, bottom = -1, left = 0, right = 0, upperRight = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                if (!lit(g, r, c)) continue;
                if (top < 0) top = r;
                bottom = r;
                (c < 8 ? left : right) += 1;
                // Any lit pixel in the top-right quadrant would mean the bitmap was mirrored or
                // flipped, which the upright 'Ｌ' never shows.
                if (r < 8 && c >= 8) ++upperRight;
            }
        ASSERT_GE(top, 0);
        EXPECT_GT(left, 2 * right);
        EXPECT_EQ(upperRight, 0);
        // The lowest lit row must be a wide foot of at least 8 pixels, and the top row only the
        // stem; with a height of 10 or more rows, an upside-down glyph fails.
        EXPECT_GE(litInRow(g, bottom), 8);
        EXPECT_LE(litInRow(g, top), 4);
        EXPECT_GE(bottom - top, 10);
    }
}

TEST_F(EmbeddedTables, CodePointsWithoutBitmapGiveTheFilledGlyph) {
    // These codes are inside the accepted ranges, yet they return the same all-FF glyph as
    // out-of-range codes, so a caller cannot tell the two apart.
    EXPECT_EQ(fetch(0xA2, 0xA1, true), allOf(0xFF));   // unassigned in row 2
    EXPECT_EQ(fetch(0xAA, 0xC1, true), allOf(0xFF));   // rows 10..15 hold no GB2312 characters
    EXPECT_EQ(fetch(0xA6, 0xE0, true), allOf(0xFF));   // nor does the end of row 6
    EXPECT_EQ(fetch(0xD7, 0xFA, true), allOf(0xFF));   // nor the end of row 55
    EXPECT_EQ(fetch(0xC7, 0xA1, false), allOf(0xFF));  // no Big5 row C7
    EXPECT_EQ(fetch(0xA3, 0xC0, false), allOf(0xFF));  // unassigned in row A3
}

}  // namespace
}  // namespace orvi::glyph
