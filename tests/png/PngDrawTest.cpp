// Drawing: opaque stretching and mirroring, transparent colour masks, and the
// alpha blending formulas for RGBA, grey-alpha and palette images.
#include "tests/png/PngSampleImage.h"

#include "tests/png/PngDrawSupport.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

} // namespace

TEST(PngDraw, EmptyImageDrawsNothing) {
    // Nothing is loaded, so the image has no header; drawing it must neither throw nor touch the
    // white canvas.
    TPngImage png;
    auto dst = surface(2, 2, clWhite);
    EXPECT_NO_THROW(png.Draw(dst->Canvas(), TRect{0, 0, 2, 2}));
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(255, 255, 255)));
}

TEST(PngDraw, OpaqueStretchesAndMirrors) {
    // One red and one blue pixel, so each half of the target shows which source pixel it came
    // from.
    SampleImage img{2, 1, 8, 2, {255, 0, 0, 0, 0, 255}};
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    EXPECT_EQ(png.TransparencyMode(), ptmNone);
    auto dst = surface(4, 2, clWhite);
    // Stretched to twice its size, the red pixel covers columns 0 and 1 and the blue one columns 2
    // and 3.
    png.Draw(dst->Canvas(), TRect{0, 0, 4, 2});
    EXPECT_EQ(at(*dst, 1, 1), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(at(*dst, 2, 0), TColor(RGB(0, 0, 255)));
    // A rectangle whose left side is greater than its right mirrors the image, so blue now covers
    // the left half.
    png.Draw(dst->Canvas(), TRect{4, 0, 0, 2});
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(0, 0, 255)));
    EXPECT_EQ(at(*dst, 3, 1), TColor(RGB(255, 0, 0)));
}

TEST(PngDraw, GreyTransparentValueShowsBackground) {
    SampleImage img{2, 1, 8, 0, {50, 200}};
    TPngImage png;
    // For grey images tRNS holds one two-byte value, here 50, which matches the first pixel
    // exactly.
    loadBytes(png, fileOf(img, false, 0, {{"tRNS", {0, 50}}}));
    EXPECT_EQ(png.TransparencyMode(), ptmBit);
    // The background is red, a colour no grey sample can produce, so a pixel left undrawn is easy
    // to tell from a drawn one.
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
    // Over white, each channel is (255 * (255 - a) + s * a + 127) / 255, rounded down. For s = 200
    // and a = 128 this is (32385 + 25600 + 127) / 255 = 227.
    EXPECT_EQ(at(*dst, 0, 0), TColor(RGB(227, 177, 152)));
    // Alpha 0 keeps the destination and alpha 255 takes the source unchanged; the colour 1, 2, 3
    // must not show through.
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
    // Entry 0 is black and fully transparent, entry 1 red at alpha 128. The partly transparent
    // entry is what calls for blending instead of a mask.
    loadBytes(p, fileOf(pal, false, 0, {{"PLTE", {0, 0, 0, 255, 0, 0}}, {"tRNS", {0, 128}}}));
    EXPECT_EQ(p.TransparencyMode(), ptmPartial);
    auto white = surface(2, 1, clWhite);
    p.Draw(white->Canvas(), TRect{0, 0, 2, 1});
    EXPECT_EQ(at(*white, 0, 0), TColor(RGB(255, 255, 255)));
    // Red stays at 255, while green and blue become (255 * 127 + 0 * 128 + 127) / 255 = 127.
    EXPECT_EQ(at(*white, 1, 0), TColor(RGB(255, 127, 127)));
}

TEST(PngDraw, PartialPaletteIndexBeyondPlteIsRefused) {
    // Index 1 has no PLTE entry (PLTE holds one): there is no colour to blend.
    SampleImage pal{1, 1, 8, 3, {1}};
    TPngImage p;
    // tRNS has two entries and PLTE one, so index 1 has an alpha but no colour. Loading accepts
    // this; the refusal comes from Draw.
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
    // Every fourth sample is alpha. At 255 the blend returns the source colour, so the drawn
    // pixels can be compared directly with ReadPixel.
    for (std::size_t i = 3; i < img.samples.size(); i += 4)
        img.samples[i] = 255;
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    auto big = surface(20, 20, clWhite);
    png.Draw(big->Canvas(), TRect{0, 0, 20, 20});
    auto small = surface(5, 5, clWhite);
    png.Draw(small->Canvas(), TRect{0, 0, 5, 5});
    // Target x comes from source x * 10 / 20 rounded down, so columns 6 and 7 both show source
    // column 3.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(at(*big, x, y), png.ReadPixel(x / 2, y / 2)) << x << "," << y;
    // When shrinking, one source pixel is picked and its neighbours are not averaged: column 4
    // shows source column 8.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(at(*small, x, y), png.ReadPixel(x * 2, y * 2));
}

TEST(PngDraw, AlphaDrawingOfATallImageMatchesTheFormulaInEveryBand) {
    // 400 x 1400 RGBA: 1,600 bytes a work row, so the drawing takes several
    // bands; rows on both sides of each band edge are compared.
    SampleImage img = makeSamples(400, 1400, 8, 6, 11);
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    auto dst = surface(400, 1400, clWhite);
    png.Draw(dst->Canvas(), TRect{0, 0, 400, 1400});
    // The expected value over a white canvas, worked out independently of the drawing code. The
    // results for alpha 0 and 255 are the exact end points.
    auto blend = [](unsigned s, unsigned a) {
        return a == 0 ? 255u : a == 255 ? s : (255 * (255 - a) + s * a + 127) / 255;
    };
    // The rows lie around the edges of 655-row bands, at 655 and 1310, together with the first and
    // last row of the image.
    for (std::uint32_t y : {0u, 654u, 655u, 656u, 1309u, 1310u, 1311u, 1399u})
        for (std::uint32_t x = 0; x < 400; x += 7) {
            unsigned a = img.at(x, y, 3);
            ASSERT_EQ(at(*dst, int(x), int(y)),
                      TColor(RGB(blend(img.at(x, y, 0), a), blend(img.at(x, y, 1), a),
                                 blend(img.at(x, y, 2), a))))
                << x << "," << y;
        }
}

TEST(PngDraw, RefusedPaletteDrawingLeavesTheDestinationAsItWas) {
    // Index 5 in the last row has no PLTE entry; nothing is drawn, not even
    // the rows before it.
    SampleImage pal{300, 1000, 8, 3, std::vector<std::uint16_t>(300 * 1000, 1)};
    // The bad index is the very last pixel, so a drawing that checked as it went would have
    // painted the earlier rows first.
    pal.samples.back() = 5;
    TPngImage p;
    loadBytes(p, fileOf(pal, false, 0, {{"PLTE", {0, 0, 0, 255, 0, 0}}, {"tRNS", {0, 128}}}));
    auto dst = surface(300, 1000, clWhite);
    EXPECT_THROW(p.Draw(dst->Canvas(), TRect{0, 0, 300, 1000}), EPngError);
    // Index 1 is half-transparent red and would have turned this pixel to 255, 127, 127. White
    // here and in row 998 shows that the indices were checked before any output.
    EXPECT_EQ(at(*dst, 0, 0), clWhite);
    EXPECT_EQ(at(*dst, 299, 998), clWhite);
}
