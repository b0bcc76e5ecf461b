// GradientFill: rectangles shade across or down from one corner's colour to
// the other's, triangles blend their corners; bad meshes are refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GdiFixtures.h"

namespace {

TRIVERTEX Vertex(LONG x, LONG y, COLORREF c) {
    return TRIVERTEX{
        x, y, COLOR16(GetRValue(c) * 257), COLOR16(GetGValue(c) * 257), COLOR16(GetBValue(c) * 257),
        0};
}

TEST(Gradients, RectanglesShadeAcrossOrDown) {
    for (ULONG mode : {GRADIENT_FILL_RECT_H, GRADIENT_FILL_RECT_V}) {
        SCOPED_TRACE(mode);
        BitmapInfo256 info{300, -300, 32};
        SelectedBitmap bm{info};
        Fill(bm.dc(), 0, 0, 300, 300, kRed);
        // Black at (10, 10) to white at (266, 266): level = distance from 10.
        TRIVERTEX v[] = {Vertex(10, 10, kBlack), Vertex(266, 266, kWhite)};
        GRADIENT_RECT r{0, 1};
        ASSERT_TRUE(GradientFill(bm.dc(), v, 2, &r, 1, mode));
        for (int d : {0, 100, 255}) {
            int x = mode == GRADIENT_FILL_RECT_H ? 10 + d : 100;
            int y = mode == GRADIENT_FILL_RECT_H ? 100 : 10 + d;
            COLORREF c = GetPixel(bm.dc(), x, y);
            EXPECT_LE(std::abs(int(GetGValue(c)) - d), 1) << d;
            EXPECT_EQ(GetRValue(c), GetGValue(c));
        }
        EXPECT_EQ(GetPixel(bm.dc(), 9, 100), kRed);
        EXPECT_EQ(GetPixel(bm.dc(), 266, 100), kRed); // right and bottom edges left out
        EXPECT_EQ(GetPixel(bm.dc(), 100, 266), kRed);
    }
}

TEST(Gradients, TrianglesBlendTheirCorners) {
    BitmapInfo256 info{100, -100, 32};
    SelectedBitmap bm{info};
    Fill(bm.dc(), 0, 0, 100, 100, kWhite);
    TRIVERTEX v[] = {Vertex(0, 0, kRed), Vertex(99, 0, kGreen), Vertex(0, 99, kBlue)};
    GRADIENT_TRIANGLE t{0, 1, 2};
    ASSERT_TRUE(GradientFill(bm.dc(), v, 3, &t, 1, GRADIENT_FILL_TRIANGLE));
    EXPECT_GE(GetRValue(GetPixel(bm.dc(), 1, 1)), 245);
    EXPECT_GE(GetGValue(GetPixel(bm.dc(), 96, 1)), 240);
    EXPECT_GE(GetBValue(GetPixel(bm.dc(), 1, 96)), 240);
    COLORREF mid = GetPixel(bm.dc(), 33, 33); // about a third of each
    for (int level : {int(GetRValue(mid)), int(GetGValue(mid)), int(GetBValue(mid))})
        EXPECT_NEAR(level, 85, 6);
    EXPECT_EQ(GetPixel(bm.dc(), 80, 80), kWhite); // beyond the long edge
    // An index past the vertices is refused.
    GRADIENT_TRIANGLE bad{0, 1, 3};
    EXPECT_FALSE(GradientFill(bm.dc(), v, 3, &bad, 1, GRADIENT_FILL_TRIANGLE));
    EXPECT_FALSE(GradientFill(bm.dc(), v, 3, &t, 1, 7));
}

} // namespace
