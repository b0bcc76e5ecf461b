// AlphaBlend, TransparentBlt and PlgBlt: composition, the transparent colour,
// and the parallelogram mapping with its mask.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GdiFixtures.h"

namespace {

// A w x h 32-bit DIB section, every pixel `argb` (alpha in the top byte).
struct Source {
    BitmapInfo256 info;
    SelectedBitmap bm;
    Source(int w, int h, std::uint32_t argb) : info(w, -h, 32), bm(info) {
        BITMAP b{};
        GetObject(GetCurrentObject(bm.dc(), OBJ_BITMAP), sizeof b, &b);
        auto* p = static_cast<std::uint32_t*>(b.bmBits);
        for (int i = 0; i < w * h; ++i)
            p[i] = argb;
    }
};

bool Near(COLORREF a, COLORREF b) {
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= 1 &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= 1 &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= 1;
}

TEST(PixelTransfers, AlphaBlendComposesOverTheDestination) {
    struct Case {
        const char* name;
        std::uint32_t source; // 0xAARRGGBB, premultiplied with per-pixel alpha
        BLENDFUNCTION blend;
        COLORREF want; // over blue
    };
    const Case cases[] = {
        {"constant-half", 0xFFFF0000, {AC_SRC_OVER, 0, 128, 0}, RGB(128, 0, 127)},
        {"per-pixel-transparent", 0x00000000, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}, kBlue},
        {"per-pixel-half", 0x80800000, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}, RGB(128, 0, 127)},
        {"opaque", 0xFFFF0000, {AC_SRC_OVER, 0, 255, 0}, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(2, 2, c.source);
        BitmapInfo256 info{20, -20, 24};
        SelectedBitmap dst{info};
        Fill(dst.dc(), 0, 0, 20, 20, kBlue);
        ASSERT_TRUE(AlphaBlend(dst.dc(), 5, 5, 10, 10, src.bm.dc(), 0, 0, 2, 2, c.blend));
        EXPECT_TRUE(Near(GetPixel(dst.dc(), 10, 10), c.want))
            << std::hex << GetPixel(dst.dc(), 10, 10);
        EXPECT_EQ(GetPixel(dst.dc(), 4, 4), kBlue);
        EXPECT_EQ(GetPixel(dst.dc(), 15, 15), kBlue);
    }
}

TEST(PixelTransfers, TransparentBltLeavesTheKeyColourOut) {
    // A 2 x 1 source, red then green, stretched over 20 x 10 with green transparent.
    BitmapInfo256 info{2, -1, 32};
    SelectedBitmap src{info};
    SetPixelV(src.dc(), 0, 0, kRed);
    SetPixelV(src.dc(), 1, 0, kGreen);
    BitmapInfo256 dinfo{20, -10, 24};
    SelectedBitmap dst{dinfo};
    Fill(dst.dc(), 0, 0, 20, 10, kBlue);
    ASSERT_TRUE(TransparentBlt(dst.dc(), 0, 0, 20, 10, src.dc(), 0, 0, 2, 1, kGreen));
    EXPECT_EQ(GetPixel(dst.dc(), 2, 5), kRed);
    EXPECT_EQ(GetPixel(dst.dc(), 9, 5), kRed);
    EXPECT_EQ(GetPixel(dst.dc(), 10, 5), kBlue);
    EXPECT_EQ(GetPixel(dst.dc(), 18, 5), kBlue);
}

TEST(PixelTransfers, PlgBltMapsOntoTheParallelogramThroughItsMask) {
    // A 2 x 2 source (red, green / blue, white) turned a quarter clockwise
    // onto 20 x 20: its upper left corner lands at the upper right.
    BitmapInfo256 info{2, -2, 32};
    SelectedBitmap src{info};
    SetPixelV(src.dc(), 0, 0, kRed);
    SetPixelV(src.dc(), 1, 0, kGreen);
    SetPixelV(src.dc(), 0, 1, kBlue);
    SetPixelV(src.dc(), 1, 1, kWhite);
    const POINT corners[3] = {{30, 10}, {30, 30}, {10, 10}};
    BitmapInfo256 dinfo{40, -40, 24};
    {
        SelectedBitmap dst{dinfo};
        Fill(dst.dc(), 0, 0, 40, 40, kBlack);
        ASSERT_TRUE(PlgBlt(dst.dc(), corners, src.dc(), 0, 0, 2, 2, nullptr, 0, 0));
        EXPECT_EQ(GetPixel(dst.dc(), 25, 15), kRed);
        EXPECT_EQ(GetPixel(dst.dc(), 25, 25), kGreen);
        EXPECT_EQ(GetPixel(dst.dc(), 15, 15), kBlue);
        EXPECT_EQ(GetPixel(dst.dc(), 15, 25), kWhite);
        EXPECT_EQ(GetPixel(dst.dc(), 5, 5), kBlack);
    }
    // A mask whose only 1 is the upper left pixel copies only that quarter.
    const std::uint16_t rows[2] = {0x0080, 0x0000}; // word-aligned rows, first bit leftmost
    HBITMAP mask = CreateBitmap(2, 2, 1, 1, rows);
    SelectedBitmap dst{dinfo};
    Fill(dst.dc(), 0, 0, 40, 40, kBlack);
    ASSERT_TRUE(PlgBlt(dst.dc(), corners, src.dc(), 0, 0, 2, 2, mask, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc(), 25, 15), kRed);
    EXPECT_EQ(GetPixel(dst.dc(), 25, 25), kBlack);
    EXPECT_EQ(GetPixel(dst.dc(), 15, 15), kBlack);
    DeleteObject(mask);
}

} // namespace
