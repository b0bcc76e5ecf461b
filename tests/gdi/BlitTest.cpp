// Raster operations, colour/monochrome conversions, masked transfers,
// stretching, mirroring and clipping of the block transfers.
#include <gtest/gtest.h>

#include <climits>

#include "tests/gdi/GdiFixtures.h"

namespace {

// With an identity grey colour table, pattern index 0xF0, source 0xCC and
// destination 0xAA, a raster operation leaves exactly its truth-table byte.
struct RopCanvas {
    BitmapInfo256 info{1, 1, 8};
    // Table entry i is the grey (i, i, i), so an operation gives the same byte whether it is
    // worked out on indices or on colour channels.
    RopCanvas() { info.SetGreyRamp(); }
};

// Runs one raster operation on a single pixel and returns the byte it leaves. The three operand
// bytes list every combination of pattern, source and destination bits once: at bit 6, for
// example, 0xF0 and 0xCC have a 1 and 0xAA a 0. Bit n of the result is therefore the operation's
// answer for combination n.
BYTE ApplyRop(DWORD rop) {
    RopCanvas dstInfo, srcInfo;
    SelectedBitmap dst(dstInfo.info), src(srcInfo.info);
    dst.bits()[0] = 0xAA;
    src.bits()[0] = 0xCC;
    HBRUSH brush = CreateSolidBrush(DIBINDEX(0xF0));
    HGDIOBJ old = SelectObject(dst.dc(), brush);
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, rop));
    SelectObject(dst.dc(), old);
    DeleteObject(brush);
    return dst.bits()[0];
}

TEST(RasterOps, NamedOperationsFollowTheirDocumentedBooleanExpressions) {
    constexpr unsigned P = 0xF0, S = 0xCC, D = 0xAA;
    struct Case {
        const char* name;
        DWORD rop;
        // Computed in unsigned, so ~ also sets the high bits: ~0xCC is 0xFFFFFF33, and the BYTE
        // cast in the loop reduces it to 0x33. For DSPDxax, P ^ D is 0x5A, masked by S it is 0x48,
        // and with D it becomes 0xE2, the index inside 0x00E20746.
        unsigned expected;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, S},
        {"SRCPAINT", SRCPAINT, S | D},
        {"SRCAND", SRCAND, S & D},
        {"SRCINVERT", SRCINVERT, S ^ D},
        {"SRCERASE", SRCERASE, S & ~D},
        {"NOTSRCCOPY", NOTSRCCOPY, ~S},
        {"NOTSRCERASE", NOTSRCERASE, ~(S | D)},
        {"MERGECOPY", MERGECOPY, P & S},
        {"MERGEPAINT", MERGEPAINT, ~S | D},
        {"PATCOPY", PATCOPY, P},
        {"PATPAINT", PATPAINT, P | ~S | D},
        {"PATINVERT", PATINVERT, P ^ D},
        {"DSTINVERT", DSTINVERT, ~D},
        {"BLACKNESS", BLACKNESS, 0x00},
        {"WHITENESS", WHITENESS, 0xFF},
        {"DSPDxax", 0x00E20746, D ^ (S & (P ^ D))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyRop(c.rop), BYTE(c.expected)) << c.name;
}

// Because the operands enumerate the eight input combinations, the resulting byte must equal the
// index itself. Index 0x88, say, is source AND destination, and 0xCC & 0xAA is 0x88.
TEST(RasterOps, EveryTernaryCodeIsComputedFromItsTruthTable) {
    // The low word of the code is ignored; only bits 16..23 matter.
    for (unsigned t = 0; t < 256; ++t)
        ASSERT_EQ(ApplyRop(DWORD(t) << 16 | 0x1234), BYTE(t)) << "ROP3 index " << t;
}

TEST(RasterOps, PatBltUsesTheSelectedBrushAndRejectsSourceOperations) {
    BitmapInfo256 info(3, 1, 32);
    SelectedBitmap dst(info);
    Fill(dst.dc(), 0, 0, 3, 1, RGB(0x10, 0x20, 0x30));
    HGDIOBJ old = SelectObject(dst.dc(), GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(PatBlt(dst.dc(), 0, 0, 1, 1, PATCOPY));
    EXPECT_TRUE(PatBlt(dst.dc(), 1, 0, 1, 1, DSTINVERT));
    // PatBlt has no source DC, so an operation that needs one must be refused and leave pixel 2 as
    // filled; the hollow brush then has to leave it alone too.
    EXPECT_FALSE(PatBlt(dst.dc(), 2, 0, 1, 1, SRCCOPY));
    SelectObject(dst.dc(), GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(PatBlt(dst.dc(), 2, 0, 1, 1, PATCOPY)); // a hollow brush paints nothing
    SelectObject(dst.dc(), old);
    EXPECT_EQ(RowOf(dst.dc(), 0, 3),
              (std::vector<COLORREF>{kBlack, RGB(0xEF, 0xDF, 0xCF), RGB(0x10, 0x20, 0x30)}));
}

TEST(MonochromeConversion, ColourPixelsEqualToTheSourceBackgroundBecomeWhite) {
    BitmapInfo256 info(4, 1, 32);
    SelectedBitmap src(info);
    SetPixel(src.dc(), 0, 0, kRed);
    SetPixel(src.dc(), 1, 0, kWhite);
    SetPixel(src.dc(), 2, 0, kRed);
    // One step away from the background red. It must turn black, as the comparison is exact and
    // not a nearest-colour match.
    SetPixel(src.dc(), 3, 0, RGB(254, 0, 0));
    SelectedBitmap mono(CreateBitmap(4, 1, 1, 1, nullptr));
    SetBkColor(src.dc(), kRed);
    SetBkColor(mono.dc(), kGreen); // the destination's colours play no part
    SetTextColor(mono.dc(), kBlue);
    ASSERT_TRUE(BitBlt(mono.dc(), 0, 0, 4, 1, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RowOf(mono.dc(), 0, 4), (std::vector<COLORREF>{kWhite, kBlack, kWhite, kBlack}));
}

TEST(MonochromeConversion, MonochromeZeroTakesTextColourAndOneBackgroundColour) {
    const BYTE bits[2] = {0xA0, 0x00}; // 1 0 1 0, a WORD-aligned row
    SelectedBitmap mono(CreateBitmap(4, 1, 1, 1, bits));
    BitmapInfo256 info(4, 1, 24);
    SelectedBitmap dst(info);
    SetTextColor(dst.dc(), kRed);
    SetBkColor(dst.dc(), kBlue);
    SetTextColor(mono.dc(), kGreen); // the source's colours play no part
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 1, mono.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RowOf(dst.dc(), 0, 4), (std::vector<COLORREF>{kBlue, kRed, kBlue, kRed}));
}

TEST(MonochromeConversion, MaskRoundTripThroughColourKeepsEveryBit) {
    // Seventeen pixels take three bytes, padded to four for WORD alignment. The odd width makes
    // the row end one bit into its third byte, where 0x5A starts with a 0.
    const BYTE bits[4] = {0xC5, 0x3A, 0x5A, 0x00}; // 17 pixels wide, the tail bit 0
    SelectedBitmap mono(CreateBitmap(17, 1, 1, 1, bits));
    BitmapInfo256 info(17, 1, 32);
    SelectedBitmap colour(info);
    SelectedBitmap back(CreateBitmap(17, 1, 1, 1, nullptr));
    // Defaults: text black, background white, so 1 -> white -> 1 and 0 -> black -> 0.
    ASSERT_TRUE(BitBlt(colour.dc(), 0, 0, 17, 1, mono.dc(), 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(back.dc(), 0, 0, 17, 1, colour.dc(), 0, 0, SRCCOPY));
    BYTE out[4] = {};
    ASSERT_EQ(GetBitmapBits(back.bitmap(), 4, out), 4);
    EXPECT_EQ(out[0], 0xC5);
    EXPECT_EQ(out[1], 0x3A);
    // Just the top bit is pixel 16; the seven below it lie past the width and carry no meaning.
    EXPECT_EQ(out[2] & 0x80, 0x00);
}

TEST(MaskBlt, CCAA0029KeepsDestinationWhereMaskIsOneAndCopiesSourceWhereZero) {
    BitmapInfo256 info(4, 2, 32);
    SelectedBitmap dst(info), src(info);
    Fill(dst.dc(), 0, 0, 4, 2, kGreen);
    Fill(src.dc(), 0, 0, 4, 2, kRed);
    const BYTE maskBits[4] = {0x50, 0, 0xA0, 0}; // row 0: 0101, row 1: 1010
    HBITMAP mask = CreateBitmap(4, 2, 1, 1, maskBits);
    // The top byte of the code is the operation for mask bits of 0, here 0xCC, source; the next
    // byte serves mask bits of 1, here 0xAA, destination.
    ASSERT_TRUE(MaskBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 0, 0, mask, 0, 0, 0xCCAA0029));
    EXPECT_EQ(RowOf(dst.dc(), 0, 4), (std::vector<COLORREF>{kRed, kGreen, kRed, kGreen}));
    EXPECT_EQ(RowOf(dst.dc(), 1, 4), (std::vector<COLORREF>{kGreen, kRed, kGreen, kRed}));
    DeleteObject(mask);
}

TEST(MaskBlt, ForegroundAndBackgroundOperationsFromMakeRop4) {
    BitmapInfo256 info(2, 1, 32);
    SelectedBitmap dst(info), src(info);
    Fill(src.dc(), 0, 0, 2, 1, kRed);
    const BYTE maskBits[2] = {0x80, 0}; // 1 0
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
    Fill(dst.dc(), 0, 0, 2, 1, kBlue);
    // MAKEROP4 takes the foreground operation first: mask bit 1 copies the red source, and mask
    // bit 0 runs WHITENESS.
    ASSERT_TRUE(
        MaskBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, WHITENESS)));
    EXPECT_EQ(RowOf(dst.dc(), 0, 2), (std::vector<COLORREF>{kRed, kWhite}));
    // Without a mask only the foreground operation runs.
    Fill(dst.dc(), 0, 0, 2, 1, kBlue);
    ASSERT_TRUE(
        MaskBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, nullptr, 0, 0, MAKEROP4(SRCCOPY, WHITENESS)));
    EXPECT_EQ(RowOf(dst.dc(), 0, 2), (std::vector<COLORREF>{kRed, kRed}));
    // A colour bitmap is no mask.
    HBITMAP colourMask = CreateBitmap(2, 1, 1, 32, nullptr);
    EXPECT_FALSE(MaskBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, colourMask, 0, 0, 0xCCAA0029));
    DeleteObject(colourMask);
    DeleteObject(mask);
}

// A 4 x 1 monochrome strip stretched to 2 x 1 in each mode.
std::vector<COLORREF> ShrinkMono(const BYTE pattern, int mode) {
    const BYTE bits[2] = {pattern, 0};
    SelectedBitmap src(CreateBitmap(4, 1, 1, 1, bits));
    SelectedBitmap dst(CreateBitmap(2, 1, 1, 1, nullptr));
    // StretchBlt takes its mode from the destination DC, so it is set there and not on src.
    SetStretchBltMode(dst.dc(), mode);
    EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 1, SRCCOPY));
    return RowOf(dst.dc(), 0, 2);
}

// BLACKONWHITE ANDs the pixels that merge: 0111 gives 0 & 1 = 0 and 1 & 1 = 1. WHITEONBLACK ORs
// them: 1000 gives 1 | 0 = 1 and 0 | 0 = 0.
TEST(Stretch, ShrinkingModesKeepBlackKeepWhiteOrDropPixels) {
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetStretchBltMode(fresh), BLACKONWHITE);
    DeleteDC(fresh);
    // 0111 -> pairs (0,1) (1,1)
    EXPECT_EQ(ShrinkMono(0x70, BLACKONWHITE), (std::vector<COLORREF>{kBlack, kWhite}));
    // 1000 -> pairs (1,0) (0,0)
    EXPECT_EQ(ShrinkMono(0x80, WHITEONBLACK), (std::vector<COLORREF>{kWhite, kBlack}));
    // COLORONCOLOR keeps one pixel of each pair and ANDs or ORs nothing in.
    std::vector<COLORREF> kept = ShrinkMono(0x70, COLORONCOLOR);
    // Both pixels of the second pair are alike, so the result is certain whichever one is kept.
    // The first pair is mixed and is left unchecked.
    EXPECT_EQ(kept[1], kWhite);
    std::vector<COLORREF> keptOr = ShrinkMono(0x80, COLORONCOLOR);
    EXPECT_EQ(keptOr[1], kBlack);
}

TEST(Stretch, HalftoneAveragesTheCoveredSourcePixels) {
    BitmapInfo256 srcInfo(4, 1, 32), dstInfo(2, 1, 32);
    SelectedBitmap src(srcInfo), dst(dstInfo);
    SetPixel(src.dc(), 0, 0, RGB(0, 0, 0));
    SetPixel(src.dc(), 1, 0, RGB(255, 255, 255));
    SetPixel(src.dc(), 2, 0, RGB(100, 0, 0));
    SetPixel(src.dc(), 3, 0, RGB(200, 0, 0));
    SetStretchBltMode(dst.dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 1, SRCCOPY));
    // The first pair averages 127.5 per channel and rounds up to 128; the second gives (100 + 200)
    // / 2 = 150 in red.
    EXPECT_EQ(RowOf(dst.dc(), 0, 2), (std::vector<COLORREF>{RGB(128, 128, 128), RGB(150, 0, 0)}));
}

TEST(Stretch, EnlargingReplicatesAndOpposedSignsMirror) {
    BitmapInfo256 srcInfo(3, 1, 24), dstInfo(6, 2, 24);
    SelectedBitmap src(srcInfo), dst(dstInfo);
    SetPixel(src.dc(), 0, 0, kRed);
    SetPixel(src.dc(), 1, 0, kGreen);
    SetPixel(src.dc(), 2, 0, kBlue);
    for (int mode : {BLACKONWHITE, COLORONCOLOR, HALFTONE}) {
        SetStretchBltMode(dst.dc(), mode);
        ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 6, 2, src.dc(), 0, 0, 3, 1, SRCCOPY));
        // Row 1 is read because it exists only through vertical replication of the one-row source.
        EXPECT_EQ(RowOf(dst.dc(), 1, 6),
                  (std::vector<COLORREF>{kRed, kRed, kGreen, kGreen, kBlue, kBlue}))
            << "mode " << mode;
    }
    // A negative destination width covers x + width .. x - 1, mirrored.
    ASSERT_TRUE(StretchBlt(dst.dc(), 3, 0, -3, 1, src.dc(), 0, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(RowOf(dst.dc(), 0, 3), (std::vector<COLORREF>{kBlue, kGreen, kRed}));
    // Both negative: no mirror.
    ASSERT_TRUE(StretchBlt(dst.dc(), 3, 0, -3, 1, src.dc(), 3, 0, -3, 1, SRCCOPY));
    EXPECT_EQ(RowOf(dst.dc(), 0, 3), (std::vector<COLORREF>{kRed, kGreen, kBlue}));
}

TEST(Stretch, NegativeHeightFlipsRows) {
    BitmapInfo256 info(1, 3, 32);
    SelectedBitmap src(info), dst(info);
    SetPixel(src.dc(), 0, 0, kRed);
    SetPixel(src.dc(), 0, 1, kGreen);
    SetPixel(src.dc(), 0, 2, kBlue);
    // From y = 3 a height of -3 covers rows 2, 1 and 0, so source row 0 lands on row 2.
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 3, 1, -3, src.dc(), 0, 0, 1, 3, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kBlue);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 1), kGreen);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 2), kRed);
}

TEST(Clipping, TransfersStayInsideTheBitmapAndTheClipRectangle) {
    BitmapInfo256 info(4, 4, 32);
    SelectedBitmap dst(info), src(info);
    Fill(src.dc(), 0, 0, 4, 4, kRed);
    // Partly outside the destination and reading partly outside the source.
    EXPECT_TRUE(BitBlt(dst.dc(), -2, 2, 8, 8, src.dc(), -2, 0, SRCCOPY));
    // Both x origins are -2, so columns line up, and the y offset of 2 moves source row 0 to row
    // 2. Row 1 is above the transfer and keeps its initial zero; (3, 3) reads source (3, 1).
    EXPECT_EQ(GetPixel(dst.dc(), 0, 1), kBlack);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 2), kRed);
    EXPECT_EQ(GetPixel(dst.dc(), 3, 3), kRed);

    Fill(dst.dc(), 0, 0, 4, 4, kBlack);
    EXPECT_EQ(IntersectClipRect(dst.dc(), 1, 1, 3, 3), SIMPLEREGION);
    RECT box;
    EXPECT_EQ(GetClipBox(dst.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box, Rect(1, 1, 3, 3));
    Fill(dst.dc(), 0, 0, 4, 4, kWhite);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), CLR_INVALID); // outside the clip
    // Passing no region removes the clip, which also blocks GetPixel; without this the untouched
    // corners could not be read.
    SelectClipRgn(dst.dc(), nullptr);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kBlack);
    EXPECT_EQ(GetPixel(dst.dc(), 1, 1), kWhite);
    EXPECT_EQ(GetPixel(dst.dc(), 3, 3), kBlack);
}

TEST(Clipping, ExtremeCoordinatesNeitherOverflowNorCrash) {
    BitmapInfo256 info(2, 2, 32);
    SelectedBitmap dst(info), src(info);
    // The width, INT_MAX - INT_MIN, is 4,294,967,295 and does not fit an int, so clipping must not
    // compute it in one.
    RECT everything{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    HBRUSH red = CreateSolidBrush(kRed);
    EXPECT_EQ(FillRect(dst.dc(), &everything, red), 1);
    EXPECT_EQ(GetPixel(dst.dc(), 1, 1), kRed);
    DeleteObject(red);
    BitBlt(dst.dc(), INT_MAX - 1, 0, INT_MAX, INT_MAX, src.dc(), INT_MIN, 0, SRCCOPY);
    // INT_MIN has no positive counterpart, so negating the height would overflow. The rectangle
    // extends upwards from row 0 and so covers nothing inside the bitmap.
    StretchBlt(dst.dc(), 0, 0, INT_MAX, INT_MIN, src.dc(), 0, 0, 1, INT_MAX, SRCCOPY);
    // Moves logical (0, 0) to device (INT_MAX, INT_MAX), so adding the PatBlt coordinates would
    // overflow an int, and GetPixel at the origin falls outside the bitmap.
    SetViewportOrgEx(dst.dc(), INT_MAX, INT_MAX, nullptr);
    PatBlt(dst.dc(), INT_MAX, INT_MAX, INT_MAX, INT_MAX, BLACKNESS);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), CLR_INVALID);
    SetViewportOrgEx(dst.dc(), 0, 0, nullptr);
    // With the origin back, the red from FillRect shows that none of the extreme calls changed
    // this pixel.
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kRed);
}

TEST(Clipping, OverlappingTransferWithinOneBitmapReadsTheOriginalPixels) {
    BitmapInfo256 info(4, 1, 8);
    info.SetGreyRamp();
    SelectedBitmap bm(info);
    for (int i = 0; i < 4; ++i)
        bm.bits()[i] = BYTE(i + 1);
    // Shifts 1 2 3 4 right by one pixel. A plain left-to-right copy would read pixels it had just
    // written and give 1 1 1 1 instead of 1 1 2 3.
    ASSERT_TRUE(BitBlt(bm.dc(), 1, 0, 3, 1, bm.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(bm.bits()[1], 1);
    EXPECT_EQ(bm.bits()[2], 2);
    EXPECT_EQ(bm.bits()[3], 3);
}

TEST(Clipping, TransfersWithinOneBitmapInEitherRowOrderReadTheOriginalPixels) {
    // 4 x 4 grey ramp: the pixel at (x, y) is 1 + 4y + x.
    struct Case {
        const char* name;
        int x, y, w, h, xSrc, ySrc, wSrc, hSrc;
    } cases[] = {
        {"scroll down", 0, 1, 4, 3, 0, 0, 4, 3},         {"scroll up", 0, 0, 4, 3, 0, 1, 4, 3},
        {"diagonal overlap", 1, 1, 3, 3, 0, 0, 3, 3},    {"disjoint", 0, 0, 2, 2, 2, 2, 2, 2},
        {"stretch over itself", 0, 0, 4, 4, 1, 1, 2, 2},
    };
    for (int height : {4, -4}) {
        for (const Case& c : cases) {
            BitmapInfo256 info(4, height, 8);
            info.SetGreyRamp();
            SelectedBitmap bm(info);
            auto at = [&](int x, int y) -> BYTE& {
                return bm.bits()[(height > 0 ? 3 - y : y) * 4 + x];
            };
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    at(x, y) = BYTE(1 + 4 * y + x);
            ASSERT_TRUE(StretchBlt(bm.dc(), c.x, c.y, c.w, c.h, bm.dc(), c.xSrc, c.ySrc, c.wSrc,
                                   c.hSrc, SRCCOPY));
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    int want = 1 + 4 * y + x;
                    if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) {
                        const int sx = c.xSrc + (x - c.x) * c.wSrc / c.w;
                        const int sy = c.ySrc + (y - c.y) * c.hSrc / c.h;
                        want = 1 + 4 * sy + sx;
                    }
                    EXPECT_EQ(at(x, y), want)
                        << c.name << ", height " << height << ", at " << x << "," << y;
                }
            }
        }
    }
}

TEST(PatternBrush, TilesFromTheBrushOriginAndMonochromeTakesTheDcColours) {
    const BYTE bits[4] = {0x80, 0, 0x40, 0}; // 2 x 2: 1 0 / 0 1
    HBITMAP patternBits = CreateBitmap(2, 2, 1, 1, bits);
    HBRUSH brush = CreatePatternBrush(patternBits);
    DeleteObject(patternBits); // the brush keeps its own copy
    BitmapInfo256 info(3, 2, 32);
    SelectedBitmap dst(info);
    SetTextColor(dst.dc(), kRed); // 0 bits
    SetBkColor(dst.dc(), kBlue);  // 1 bits
    RECT all{0, 0, 3, 2};
    FillRect(dst.dc(), &all, brush);
    EXPECT_EQ(RowOf(dst.dc(), 0, 3), (std::vector<COLORREF>{kBlue, kRed, kBlue}));
    EXPECT_EQ(RowOf(dst.dc(), 1, 3), (std::vector<COLORREF>{kRed, kBlue, kRed}));
    // Pattern column 0 now falls on x = 1, so x = 0 shows column 1 and the colours of row 0 swap.
    SetBrushOrgEx(dst.dc(), 1, 0, nullptr);
    FillRect(dst.dc(), &all, brush);
    EXPECT_EQ(RowOf(dst.dc(), 0, 3), (std::vector<COLORREF>{kRed, kBlue, kRed}));
    DeleteObject(brush);
}

TEST(StretchDIBits, SourceRowsCountFromTheBottomOfABottomUpDib) {
    // 1 x 3 bottom-up 32-bit DIB: memory row 0 is the bottom (red).
    const DWORD pixels[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    BitmapInfo256 srcInfo(1, 3, 32);
    BitmapInfo256 dstInfo(1, 1, 32);
    SelectedBitmap dst(dstInfo);
    // A source y of 0 picks the bottom row, which is first in memory: 0x00FF0000, red in the
    // 0x00RRGGBB layout.
    ASSERT_NE(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, pixels, srcInfo.get(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kRed);
    // The same memory read top-down: row 0 is the top.
    BitmapInfo256 topDown(1, -3, 32);
    // Here source y 2 counts from the top and picks the third DWORD, 0x000000FF, blue. In both
    // calls y follows the order of rows in memory.
    ASSERT_NE(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 2, 1, 1, pixels, topDown.get(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kBlue);
}

TEST(SetDIBitsToDevice, BandsOfScanLinesLandAtTheirRows) {
    // A bottom-up 1 x 4 DIB whose scans 1 and 2 (from the bottom) are in memory.
    const DWORD band[2] = {0x00FF0000, 0x0000FF00}; // scan 1 red, scan 2 green
    // The header gives the full image height of 4 although the buffer holds just two scans; the
    // start scan and count in the call say which.
    BitmapInfo256 info(1, 4, 32);
    BitmapInfo256 dstInfo(1, 4, 32);
    SelectedBitmap dst(dstInfo);
    Fill(dst.dc(), 0, 0, 1, 4, kBlue);
    ASSERT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 1, 4, 0, 0, 1, 2, band, info.get(), DIB_RGB_COLORS),
              2);
    // Scan s of the 4-row image lands on row 3 - s; rows without scans stay.
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kBlue);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 1), kGreen);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 2), kRed);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 3), kBlue);
}

TEST(StretchDIBits, ConvertsEveryDibFormatToTheDestination) {
    struct Case {
        const char* name;
        int bpp;
        DWORD compression;
        // Sixteen-bit pixels are stored low byte first: 23 08 is 0x0823, with 5-bit fields 2, 1
        // and 3, which widen to 16, 8 and 24. The 9 in the 32-bit case is the unused byte and must
        // not affect the colour.
        std::vector<BYTE> pixel; // one pixel, DWORD-padded
        COLORREF expected;
    } cases[] = {
        {"1-bit index 1", 1, BI_RGB, {0x80, 0, 0, 0}, RGB(10, 20, 30)},
        {"4-bit index 1", 4, BI_RGB, {0x10, 0, 0, 0}, RGB(10, 20, 30)},
        {"8-bit index 1", 8, BI_RGB, {0x01, 0, 0, 0}, RGB(10, 20, 30)},
        {"16-bit 5-5-5 red", 16, BI_RGB, {0x00, 0x7C, 0, 0}, RGB(255, 0, 0)},
        {"16-bit 5-6-5 green", 16, BI_BITFIELDS, {0xE0, 0x07, 0, 0}, RGB(0, 255, 0)},
        {"16-bit 5-5-5 (16, 8, 24)", 16, BI_RGB, {0x23, 0x08, 0, 0}, RGB(16, 8, 24)},
        {"24-bit", 24, BI_RGB, {3, 2, 1, 0}, RGB(1, 2, 3)},
        {"32-bit", 32, BI_RGB, {3, 2, 1, 9}, RGB(1, 2, 3)},
    };
    for (Case& c : cases) {
        BitmapInfo256 info(1, 1, c.bpp, c.compression);
        info.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
        info.bmiColors[1] = RGBQUAD{30, 20, 10, 0};
        // The masks take the place of the first colour table entries, so they are set after those
        // and not before.
        if (c.compression == BI_BITFIELDS)
            info.SetMasks(0xF800, 0x07E0, 0x001F);
        BitmapInfo256 dstInfo(1, 1, 32);
        SelectedBitmap dst(dstInfo);
        ASSERT_NE(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, c.pixel.data(), info.get(),
                                DIB_RGB_COLORS, SRCCOPY),
                  0)
            << c.name;
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), c.expected) << c.name;
    }
}

} // namespace
