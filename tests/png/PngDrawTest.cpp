// Drawing: opaque stretching and mirroring, transparent colour masks, and the
// alpha blending formulas for RGBA, grey-alpha and palette images.
#include "tests/png/PngSampleImage.h"

#include "graphics/Bitmap.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// A 24-bit canvas filled with one colour.
std::unique_ptr<TBitmap> surface(int w, int h, TColor fill) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    bmp->Canvas()->Brush()->SetColor(fill);
    bmp->Canvas()->FillRect(TRect{0, 0, w, h});
    return bmp;
}

TColor at(TBitmap& b, int x, int y) {
    return b.Canvas()->Pixels(x, y);
}
} // namespace

TEST(PngDraw, EmptyImageDrawsNothing) {
    TPngImage png;
    auto dst = surface(2, 2, clWhite);
    EXPECT_NO_THROW(png.Draw(dst->Canvas(), TRect{0, 0, 2, 2}));
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(255, 255, 255)));
}

TEST(PngDraw, OpaqueStretchesAndMirrors) {
    SampleImage img{2, 1, 8, 2, {255, 0, 0, 0, 0, 255}};
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    EXPECT_EQ(png.TransparencyMode(), ptmNone);
    auto dst = surface(4, 2, clWhite);
    png.Draw(dst->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(at(*dst, 1, 1), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(at(*dst, 2, 0), TColor(RGB(0, 0, 255)));
    png.Draw(dst->Canvas(), TRect{4, 0, 0, 2});
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(0, 0, 255)));
    EXPECT_EQ(at(*dst, 3, 1), TColor(RGB(255, 0, 0)));
}

TEST(PngDraw, GreyTransparentValueShowsBackground) {
    SampleImage img{2, 1, 8, 0, {50, 200}};
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0, {{"tRNS", {0, 50}}}));
    EXPECT_EQ(png.TransparencyMode(), ptmBit);
    auto dst = surface(4, 2, TColor(RGB(255, 0, 0)));
    png.Draw(dst->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(at(*dst, 1, 1), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(at(*dst, 2, 0), TColor(RGB(200, 200, 200)));
}

TEST(PngDraw, RgbaBlendsWithTheIntegerFormula) {
    SampleImage img{3, 1, 8, 6, {200, 100, 50, 128, 1, 2, 3, 0, 9, 8, 7, 255}};
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    auto dst = surface(3, 1, clWhite);
    png.Draw(dst->Canvas(), TRect{0, 0, 3, 1});
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(227, 177, 152)));
    EXPECT_EQ(at(*dst, 1, 0), TColor(RGB(255, 255, 255)));
    EXPECT_EQ(at(*dst, 2, 0), TColor(RGB(9, 8, 7)));
}

TEST(PngDraw, GreyAlphaAndPaletteAlphaBlend) {
    SampleImage ga{1, 1, 8, 4, {100, 51}};
    TPngImage g;
    loadBytes(g, fileOf(ga, false, 0));
    auto dst = surface(1, 1, TColor(RGB(0, 0, 0)));
    g.Draw(dst->Canvas(), TRect{0, 0, 1, 1});
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(20, 20, 20))); // (0 * 204 + 100 * 51 + 127) / 255

    SampleImage pal{2, 1, 8, 3, {0, 1}};
    TPngImage p;
    loadBytes(p, fileOf(pal, false, 0, {{"PLTE", {0, 0, 0, 255, 0, 0}}, {"tRNS", {0, 128}}}));
    EXPECT_EQ(p.TransparencyMode(), ptmPartial);
    auto white = surface(2, 1, clWhite);
    p.Draw(white->Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(at(*white, 0, 0), TColor(RGB(255, 255, 255)));
    EXPECT_EQ(at(*white, 1, 0), TColor(RGB(255, 127, 127)));
}

TEST(PngDraw, PartialPaletteIndexBeyondPlteIsRefused) {
    // Index 1 has no PLTE entry (PLTE holds one): there is no colour to blend.
    SampleImage pal{1, 1, 8, 3, {1}};
    TPngImage p;
    loadBytes(p, fileOf(pal, false, 0, {{"PLTE", {9, 9, 9}}, {"tRNS", {0, 128}}}));
    auto dst = surface(1, 1, clWhite);
    try {
        p.Draw(dst->Canvas(), TRect{0, 0, 1, 1});
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), pnglang::EPNGUnknownPalEntryText);
    }
}

TEST(PngDraw, AlphaStretchUsesTruncatedSourcePositions) {
    SampleImage img = makeSamples(10, 10, 8, 6, 4);
    for (std::size_t i = 3; i < img.samples.size(); i += 4)
        img.samples[i] = 255;
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    auto big = surface(20, 20, clWhite);
    png.Draw(big->Canvas(), TRect{0, 0, 20, 20});
    auto small = surface(5, 5, clWhite);
    png.Draw(small->Canvas(), TRect{0, 0, 5, 5});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(at(*big, x, y), png.ReadPixel(x / 2, y / 2)) << x << "," << y;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(at(*small, x, y), png.ReadPixel(x * 2, y * 2));
}
