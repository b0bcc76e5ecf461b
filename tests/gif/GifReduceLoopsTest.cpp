// The specialised reduction loops give the pixels the classes' virtual
// operations give, for every ditherer and every kind of lookup; and the
// octree's sums hold a large picture of one bright colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/rtl/SimdLevel.h"
#include "codecs/gifimg/GIFImg.h"
#include "codecs/gifimg/GifDitherLines.h"
#include "graphics/GdiObjects.h"

namespace {

// Fills a 24-bit picture with bytes that rise along x and y and carry a little noise. The seed is
// fixed, so every run sees the same picture. Here x counts bytes, not pixels, so the three
// channels of one pixel get different values.
std::unique_ptr<TBitmap> noisyPicture(int w, int h) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    std::uint32_t noise = 99;
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < 3 * w; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The sum is not clamped; the cast keeps its low eight bits. Byte 100 of row 0 gives
            // 250 plus 0 to 22, so a noise of 6 or more wraps round to a small value and puts a
            // sharp jump into the ramp.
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
        : reduction == rmQuantizeRefined ? CreateRefinedPalette(reader, 1 << bits)
                                         : CreateReductionPalette(reduction, nullptr));
    std::unique_ptr<TColorLookup> lookup = CreateColorLookup(palette.get(), reduction);
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(mode, w, lookup.get());
    if (reduction == rmQuantizeRefined) {
        ditherer->SetErrorLimit(RefinedErrorLimitA, RefinedErrorLimitB, RefinedErrorGain);
    }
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
    // Sets the palette size, 1 << bits, for rmQuantize and rmQuantizeWindows; the expected side
    // ignores it for the other reductions.
    int bits;
};

const char* reductionName(TColorReduction r) {
    static const char* const names[] = {
        "None",     "Windows20", "Windows256",      "WindowsGray", "Monochrome",     "GrayScale",
        "Netscape", "Quantize",  "QuantizeWindows", "Palette",     "QuantizeRefined"};
    return names[r];
}

const char* ditherName(TDitherMode m) {
    static const char* const names[] = {"Nearest", "FloydSteinberg", "Stucki", "Sierra",
                                        "JaJuNI",  "SteveArche",     "Burkes"};
    return names[m];
}

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << "rm" << reductionName(c.reduction) << ", dm" << ditherName(c.mode) << ", " << c.bits
        << " bits";
}

class GifReduceLoops : public ::testing::TestWithParam<LoopCase> {};

// Reduces one picture twice, through the plain loop above and through ReduceBitmapColors, and
// compares the palette indices. Both sides build their own palette from the same source, so a
// difference in the palette's order shows up as well as one in the dithering.
TEST_P(GifReduceLoops, SpecialisedLoopGivesTheVirtualPathsPixels) {
    const LoopCase& c = GetParam();
    auto source = noisyPicture(97, 61);
    const std::vector<std::uint8_t> expected =
        throughVirtualCalls(source.get(), c.reduction, c.mode, c.bits);
    std::unique_ptr<TBitmap> reduced(
        ReduceBitmapColors(source.get(), c.reduction, c.mode, c.bits, nullptr));
    // The comparison reads one byte per pixel, so any other format has to end the test here.
    ASSERT_EQ(reduced->PixelFormat(), pf8bit);
    int differing = 0;
    for (int y = 0; y < 61; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
        for (int x = 0; x < 97; ++x) {
            // Differences are counted rather than reported singly, so a broken loop gives one
            // failure with a total instead of up to 5917 messages.
            differing += row[x] != expected[static_cast<std::size_t>(y) * 97 + x];
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, GifReduceLoops,
    ::testing::Values(
        LoopCase{rmQuantize, dmNearest, 8}, LoopCase{rmQuantize, dmFloydSteinberg, 8},
        LoopCase{rmQuantize, dmStucki, 8}, LoopCase{rmQuantize, dmSierra, 6},
        LoopCase{rmQuantize, dmJaJuNI, 8}, LoopCase{rmQuantize, dmSteveArche, 4},
        LoopCase{rmQuantize, dmBurkes, 8}, LoopCase{rmQuantizeWindows, dmFloydSteinberg, 8},
        LoopCase{rmWindows256, dmSierra, 8}, LoopCase{rmNetscape, dmFloydSteinberg, 8},
        LoopCase{rmGrayScale, dmStucki, 8}, LoopCase{rmMonochrome, dmBurkes, 8},
        LoopCase{rmWindowsGray, dmNearest, 8}, LoopCase{rmQuantizeRefined, dmFloydSteinberg, 8},
        LoopCase{rmQuantizeRefined, dmNearest, 8}, LoopCase{rmQuantizeRefined, dmStucki, 5}),
    [](const ::testing::TestParamInfo<LoopCase>& p) {
        return std::string(reductionName(p.param.reduction)) + ditherName(p.param.mode) +
               std::to_string(p.param.bits) + "Bits";
    });

// The pictures the reductions were recorded on: noise over smooth shapes
// (many colours, octree reductions), a few flat colours, and gradients
// crossing every cell of the colour cube.
std::unique_ptr<TBitmap> recordedPicture(int kind, int w, int h) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    // The seed, the formulas and the sizes passed in are all part of what was recorded: changing
    // the noise sequence changes picture 0 and so every hash stored for it.
    std::uint32_t noise = 7;
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Gives -15 to 15. The remainder is taken from the unsigned value and converted before
            // the subtraction, so the result can be negative.
            const int n = static_cast<int>((noise >> 16) % 31) - 15;
            int c[3];
            if (kind == 0) {
                // Stays between 65 and 191, since the remainder is at most 96. The other two
                // channels can leave the byte range, the green one from -7 to 262, and rely on the
                // clamp below.
                c[0] = 128 + (x * x + 3 * y * y) % 97 - 48 + n;
                c[1] = (x * 3 + y * 2) % 256 + n / 2;
                c[2] = 255 - (x * 2 + y * 5) % 256 + n;
            } else if (kind == 1) {
                static const int flat[5][3] = {
                    {0, 0, 0}, {255, 255, 255}, {200, 30, 40}, {20, 180, 90}, {128, 128, 129}};
                // Picks blocks 9 pixels wide and 7 high, moving three colours on with each row of
                // blocks. Pixel (20, 8) gives 2 + 1 * 3 = 5, so colour 0. The triples are in blue,
                // green, red order, as the bytes are written.
                const int* f = flat[((x / 9) + (y / 7) * 3) % 5];
                c[0] = f[0];
                c[1] = f[1];
                c[2] = f[2];
            } else {
                // Blue runs across, green down and red along the diagonal, each reaching exactly
                // 255 at its far end. Width and height must both be above 1, or these divisions
                // are by zero.
                c[0] = x * 255 / (w - 1);
                c[1] = y * 255 / (h - 1);
                c[2] = (x + y) * 255 / (w + h - 2);
            }
            for (int k = 0; k < 3; ++k) {
                p[3 * x + k] = static_cast<std::uint8_t>(std::clamp(c[k], 0, 255));
            }
        }
    }
    return bmp;
}

// Hashes the rows from 0 downwards, taking Width bytes of each, so any padding at the end of a row
// stays out of the result. It expects one byte per pixel; a 24-bit picture would have just the
// first third of each row hashed.
std::uint32_t pixelHash(TBitmap* bmp) {
    std::uint32_t hash = 2166136261u;
    for (int y = 0; y < bmp->Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < bmp->Width(); ++x) {
            // The exclusive or comes before the multiplication, as FNV-1a requires; the other
            // order gives different hashes. The product wraps modulo 2^32, which is well defined
            // for an unsigned type.
            hash = (hash ^ row[x]) * 16777619u;
        }
    }
    return hash;
}

// FNV-1a of the output indices of every reduction and ditherer on the three
// pictures, recorded with the per-pixel cell search, the per-pixel octree
// walk and the clamped error diffusion; the faster paths give these pixels.
struct RecordedReduction {
    // Serves both as the kind given to recordedPicture and as the index into the sizes table of
    // the test.
    int picture;
    TColorReduction reduction;
    // Indexed directly by the numeric value of the ditherer mode, so reordering that enumeration
    // would compare against the wrong hashes.
    std::uint32_t hashes[7]; // by ditherer, dmNearest to dmBurkes
};

TEST(GifReduceLoops, EveryPairGivesTheRecordedPixels) {
    // Three pictures by nine reductions by seven ditherers: 189 hashes. Equal hashes across a row
    // mean that the ditherers chose the same indices, as for picture 1 under rmQuantize, whose
    // five flat colours fit a table of 256 entries and leave no error to spread.
    static const RecordedReduction recorded[] = {
        {0,
         rmWindows20,
         {0x3b293804, 0x58b205c2, 0x7d440ad7, 0x3ec896f3, 0xd3afe7a3, 0xeba0b830, 0x778e7aa0}},
        {0,
         rmWindows256,
         {0x636f41a, 0xf40aa6f0, 0x43ee81a8, 0xb2b90f5f, 0x9b6f84b3, 0xee95ed86, 0xcbbc2761}},
        {0,
         rmWindowsGray,
         {0x9e9afef0, 0x7b01b0ab, 0xe734c8c7, 0x9980d6ba, 0x8f391809, 0x2bbde398, 0xc3ece1b9}},
        {0,
         rmMonochrome,
         {0x83e232, 0x2d5ccd19, 0x537c181e, 0xe7d1af7b, 0x235d933b, 0xdc54be3c, 0xd1fecf2f}},
        {0,
         rmGrayScale,
         {0xbe5a478b, 0xf0600573, 0x30d2b74b, 0xc775dac0, 0xdd8d0174, 0x3a912840, 0x521d84f1}},
        {0,
         rmNetscape,
         {0x69bf686e, 0x3f194797, 0xd3a44e8c, 0x7e05ff3a, 0x73511128, 0xb8d3de11, 0x5f2df6f5}},
        {0,
         rmQuantize,
         {0xb8c3a876, 0x1534a79d, 0x3aa1bbd0, 0x28046c7b, 0x6d54bcc9, 0x187b1577, 0x69c6001}},
        {0,
         rmQuantizeWindows,
         {0x6ea0365b, 0x855be638, 0x6283d22c, 0xaa5ebe53, 0xa23440dc, 0x4cab4610, 0x6fa80082}},
        {0,
         rmPalette,
         {0x9fa5f484, 0xaeef49b7, 0x6e56e158, 0xfb579904, 0xe9005325, 0x8c173f7, 0xc5eab5eb}},
        {1,
         rmWindows20,
         {0x7f8d361b, 0xee90f054, 0x858578a2, 0xdd373984, 0xc6be9dd2, 0x2b8021d2, 0x398181fe}},
        {1,
         rmWindows256,
         {0x7f31389b, 0xf758e1a4, 0xfc706fbc, 0x9af80ddc, 0xa42e63d9, 0xed884892, 0x6bfcee0b}},
        {1,
         rmWindowsGray,
         {0x89f51178, 0x89f51178, 0x89f51178, 0x89f51178, 0x89f51178, 0x89f51178, 0x89f51178}},
        {1,
         rmMonochrome,
         {0xed204a81, 0x7a08b10d, 0x4d027c2d, 0xb7af03de, 0x4e12b328, 0xc462fa33, 0x45b9f400}},
        {1,
         rmGrayScale,
         {0x3da39b6f, 0x8432ad0b, 0xb2fc594, 0x82e987f2, 0xc7ce3150, 0x8beeeaaf, 0xad9e174b}},
        {1,
         rmNetscape,
         {0x25cfd848, 0xb74b3877, 0xd68b50a3, 0xd888ea71, 0xe3e050e8, 0x2107ce9e, 0xb165c9c9}},
        {1,
         rmQuantize,
         {0xa5abc204, 0xa5abc204, 0xa5abc204, 0xa5abc204, 0xa5abc204, 0xa5abc204, 0xa5abc204}},
        {1,
         rmQuantizeWindows,
         {0xb5f2cba0, 0xb5f2cba0, 0xb5f2cba0, 0xb5f2cba0, 0xb5f2cba0, 0xb5f2cba0, 0xb5f2cba0}},
        {1,
         rmPalette,
         {0x1d028a39, 0xa1e2bd79, 0xba662e9d, 0x6da92081, 0x302aad07, 0xc6907f27, 0x66a2fb9b}},
        {2,
         rmWindows20,
         {0x1a31a22e, 0xe79019b2, 0x6f25f272, 0xa7074c68, 0x9a56fdcb, 0xdc6735b9, 0x6de8f4a6}},
        {2,
         rmWindows256,
         {0xd834368, 0xc70d76d0, 0x87e8a402, 0xc5d87b49, 0x3449b5d1, 0x606f1772, 0x2d38844e}},
        {2,
         rmWindowsGray,
         {0x6b467328, 0x395a06d6, 0x4e97473b, 0xc81e2969, 0x296a27df, 0x1f9e74f7, 0xc71d72a6}},
        {2,
         rmMonochrome,
         {0x8c72438b, 0xa1ff62b0, 0x239fba16, 0xdaf38f11, 0x9e53ab30, 0x8d0f1614, 0xf6edfd63}},
        {2,
         rmGrayScale,
         {0x2c0457db, 0x88acd5d2, 0x19ebf357, 0x1f68fa39, 0xd7bcb4e, 0x8d3b3785, 0x4212c1c2}},
        {2,
         rmNetscape,
         {0xade13c95, 0x9c0b53f2, 0x761b263f, 0x111b7f83, 0x8875b13f, 0x14f5c912, 0x56f19e03}},
        {2,
         rmQuantize,
         {0x66e675fc, 0x18404efa, 0x6eba20bd, 0xd31d6792, 0x2810d09e, 0xb945d777, 0x44cb0ae5}},
        {2,
         rmQuantizeWindows,
         {0x484ee7dd, 0x3c2306e0, 0xd85f6a4c, 0xf088f1b2, 0xd0a87c1f, 0x5d54f15a, 0xd7fc52d2}},
        {2,
         rmPalette,
         {0x707e2efe, 0x642cca5, 0x60ec9f83, 0x1a655f8e, 0x1485ef46, 0xa8ee4a57, 0xaf9b588d}},
    };
    std::vector<PALETTEENTRY> custom;
    for (int i = 0; i < 40; ++i) {
        // The casts keep the low eight bits, which scatters red and blue: entry 3 is (111, 240,
        // 17), its blue being 273 - 256.
        custom.push_back(PALETTEENTRY{BYTE(i * 37), BYTE(255 - i * 5), BYTE(i * 91), 0});
    }
    custom.push_back(custom[3]); // a tie, resolved to the first
    GdiObject<HPALETTE> customPalette(CreatePaletteFromEntries(custom));
    // Indexed by picture number. The hashes hold for these sizes alone, since the size decides
    // both the gradients and where each line turns.
    const int sizes[3][2] = {{211, 157}, {61, 43}, {256, 97}};
    for (const RecordedReduction& r : recorded) {
        auto source = recordedPicture(r.picture, sizes[r.picture][0], sizes[r.picture][1]);
        for (int mode = dmNearest; mode <= dmBurkes; ++mode) {
            std::unique_ptr<TBitmap> out(
                ReduceBitmapColors(source.get(), r.reduction, static_cast<TDitherMode>(mode), 8,
                                   r.reduction == rmPalette ? customPalette.get() : nullptr));
            // The streamed text is evaluated just on failure, so a matching picture is hashed
            // once. On a mismatch it prints the new hash in the notation of the table.
            EXPECT_EQ(pixelHash(out.get()), r.hashes[mode])
                << "picture " << r.picture << " reduction " << r.reduction << " ditherer " << mode
                << " got 0x" << std::hex << pixelHash(out.get());
        }
    }
}

// Floyd-Steinberg over the cell search has two line forms, and the
// reduction takes the wide one wherever it runs: both give the same pixels
// and leave the same state, so that the plain one, which the processors
// without AVX2 take, stays proved here too. The palettes run from one that
// fills each cell with several candidates to 2 entries far from most colours.
TEST(GifReduceLoops, WideLineGivesThePlainLinesPixels) {
    // The wide line needs AVX2 instructions, which a processor without them cannot execute, so the
    // check has to come before any call to it.
    if (!SimdLevelSupported(SimdLevel::Avx2)) {
        GTEST_SKIP() << "this processor has no AVX2, so the reduction never takes the wide line";
    }
    struct Case {
        int picture;
        TColorReduction reduction;
        int bits;
    };
    // The quantized palettes have 256, 2, 8 and 4 entries; the bits of the last two cases are not
    // used.
    const Case cases[] = {{0, rmQuantize, 8},   {0, rmQuantize, 1}, {2, rmQuantize, 8},
                          {2, rmQuantize, 3},   {1, rmQuantize, 2}, {0, rmWindows20, 8},
                          {2, rmWindowsGray, 8}};
    for (const Case& c : cases) {
        auto source = recordedPicture(c.picture, 173, 89);
        TDIBReader reader(source.get(), pf24bit);
        GdiObject<HPALETTE> palette(c.reduction == rmQuantize
                                        ? CreateQuantizedPalette(reader, 1 << c.bits, 6, false)
                                        : CreateReductionPalette(c.reduction, nullptr));
        std::vector<std::uint8_t> out[2];
        for (int wide = 0; wide < 2; ++wide) {
            // Each pass gets a fresh lookup and ditherer over the same palette, so no diffused
            // error or other state from the plain pass can reach the wide one.
            TSlowColorLookup lookup(palette.get());
            TFloydSteinbergDitherer ditherer(173, &lookup);
            ditherer.Reset();
            out[wide].resize(173 * 89);
            for (int y = 0; y < 89; ++y) {
                // Both pointers mark the left end of the row even when the line runs right to
                // left; the line functions handle the direction themselves.
                const auto* src = static_cast<const std::uint8_t*>(reader.ScanLine(y));
                std::uint8_t* dst = out[wide].data() + 173 * y;
                if (wide) {
                    ditherer.DitherLineWide(lookup, src, dst);
                } else {
                    ditherer.DitherLine(lookup, src, dst);
                }
                // The next row starts from the errors and direction left behind by this one. A
                // line form that leaves a different state can therefore be caught by the pixels of
                // the following rows, though its own row matched.
                ditherer.NextLine();
            }
        }
        EXPECT_EQ(out[0], out[1]) << "picture " << c.picture << " reduction " << c.reduction
                                  << " bits " << c.bits;
    }
}

// The picture's pass tallies each colour and feeds the tree each colour once;
// the tree and its averages are those of feeding it every pixel.
TEST(GifOctree, TalliedPictureGivesThePerPixelTable) {
    auto picture = recordedPicture(0, 211, 157);
    struct Case {
        int colors, bits;
    };
    // The small limits force many leaves to be merged. With one bit per channel there are just
    // eight paths through the tree, so the last case can fill its table without any merging.
    for (const Case c : {Case{256, 6}, Case{16, 6}, Case{2, 6}, Case{64, 4}, Case{8, 1}}) {
        TDIBReader reader(picture.get(), pf24bit);
        TDIBQuantizer tallied(c.colors, c.bits);
        tallied.ProcessImage(reader);
        TColorQuantizer perPixel(c.colors, c.bits);
        for (int y = 0; y < picture->Height(); ++y) {
            const auto* p = static_cast<const std::uint8_t*>(reader.ScanLine(y));
            for (int x = 0; x < picture->Width(); ++x, p += 3) {
                // Swaps the stored blue, green, red order into the red, green, blue order of the
                // parameters. Advancing p by pixels within the row leaves any row padding unread.
                perPixel.QuantizePixel(p[2], p[1], p[0]);
            }
        }
        std::vector<RGBQUAD> expected, got;
        perPixel.GetColorTable(expected);
        tallied.GetColorTable(got);
        // The sizes must agree before memcmp, which reads got.size() entries from both tables.
        // Comparing raw bytes also fixes the order of the entries, not merely the set of colours.
        ASSERT_EQ(got.size(), expected.size()) << c.colors << " colours, " << c.bits << " bits";
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(RGBQUAD)), 0)
            << c.colors << " colours, " << c.bits << " bits";
    }
}

// 8,500,000 * 255 is 2,167,500,000, just above the signed 32-bit limit of 2,147,483,647. A sum
// that wrapped there would turn negative and the average could not come out as 255.
TEST(GifOctree, SumsOfALargeWhitePictureDoNotOverflow) {
    TColorQuantizer quantizer(256, 6);
    // 8.5 million pixels of 255: a sum beyond 2^31.
    for (int i = 0; i < 8'500'000; ++i) {
        quantizer.QuantizePixel(255, 255, 255);
    }
    std::vector<RGBQUAD> table;
    quantizer.GetColorTable(table);
    // Identical pixels share a single leaf, so one entry is expected; the check also guards the
    // accesses to table[0].
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].rgbRed, 255);
    EXPECT_EQ(table[0].rgbGreen, 255);
    EXPECT_EQ(table[0].rgbBlue, 255);
}

} // namespace
