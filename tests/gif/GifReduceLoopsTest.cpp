// The specialised reduction loops give the pixels the classes' virtual
// operations give, for every ditherer and every kind of lookup; and the
// octree's sums hold a large picture of one bright colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "graphics/GdiObjects.h"

namespace {

std::unique_ptr<TBitmap> noisyPicture(int w, int h) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    std::uint32_t noise = 99;
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < 3 * w; ++x) {
            noise = noise * 1103515245u + 12345u;
            p[x] = static_cast<std::uint8_t>((x * 5 + y * 3) / 2 + ((noise >> 16) % 23));
        }
    }
    return bmp;
}

// ReduceBitmapColors' plain loop: every pixel through the
// ditherer's and the lookup's virtual operations.
std::vector<std::uint8_t> throughVirtualCalls(TBitmap* source, TColorReduction reduction,
                                              TDitherMode mode, int bits) {
    TDIBReader reader(source, pf24bit);
    const int w = source->Width();
    const int h = source->Height();
    GdiObject<HPALETTE> palette(
        reduction == rmQuantize || reduction == rmQuantizeWindows
            ? CreateQuantizedPalette(reader, 1 << bits, 6, reduction == rmQuantizeWindows)
            : CreateReductionPalette(reduction, nullptr));
    std::unique_ptr<TColorLookup> lookup = CreateColorLookup(palette.get(), reduction);
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(mode, w, lookup.get());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h);
    ditherer->Reset();
    int r, g, b;
    for (int y = 0; y < h; ++y) {
        const auto* src = static_cast<const std::uint8_t*>(reader.ScanLine(y));
        while (ditherer->Column() >= 0 && ditherer->Column() < w) {
            const int x = ditherer->Column();
            const std::uint8_t* p = src + 3 * x;
            out[static_cast<std::size_t>(y) * w + x] = ditherer->Dither(p[2], p[1], p[0], r, g, b);
        }
        ditherer->NextLine();
    }
    return out;
}

struct LoopCase {
    TColorReduction reduction;
    TDitherMode mode;
    int bits;
};

class GifReduceLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(GifReduceLoops, SpecialisedLoopGivesTheVirtualPathsPixels) {
    const LoopCase& c = GetParam();
    auto source = noisyPicture(97, 61);
    const std::vector<std::uint8_t> expected =
        throughVirtualCalls(source.get(), c.reduction, c.mode, c.bits);
    std::unique_ptr<TBitmap> reduced(
        ReduceBitmapColors(source.get(), c.reduction, c.mode, c.bits, nullptr));
    ASSERT_EQ(reduced->PixelFormat(), pf8bit);
    int differing = 0;
    for (int y = 0; y < 61; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
        for (int x = 0; x < 97; ++x) {
            differing += row[x] != expected[static_cast<std::size_t>(y) * 97 + x];
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, GifReduceLoops,
    ::testing::Values(LoopCase{rmQuantize, dmNearest, 8}, LoopCase{rmQuantize, dmFloydSteinberg, 8},
                      LoopCase{rmQuantize, dmStucki, 8}, LoopCase{rmQuantize, dmSierra, 6},
                      LoopCase{rmQuantize, dmJaJuNI, 8}, LoopCase{rmQuantize, dmSteveArche, 4},
                      LoopCase{rmQuantize, dmBurkes, 8},
                      LoopCase{rmQuantizeWindows, dmFloydSteinberg, 8},
                      LoopCase{rmWindows256, dmSierra, 8},
                      LoopCase{rmNetscape, dmFloydSteinberg, 8}, LoopCase{rmGrayScale, dmStucki, 8},
                      LoopCase{rmMonochrome, dmBurkes, 8}, LoopCase{rmWindowsGray, dmNearest, 8}));

TEST(GifOctree, SumsOfALargeWhitePictureDoNotOverflow) {
    TColorQuantizer quantizer(256, 6);
    // 8.5 million pixels of 255: a sum beyond 2^31.
    for (int i = 0; i < 8'500'000; ++i) {
        quantizer.QuantizePixel(255, 255, 255);
    }
    std::vector<RGBQUAD> table;
    quantizer.GetColorTable(table);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].rgbRed, 255);
    EXPECT_EQ(table[0].rgbGreen, 255);
    EXPECT_EQ(table[0].rgbBlue, 255);
}

} // namespace
