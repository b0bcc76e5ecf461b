// Colour reduction: the four lookups, error limits and scan order of the
// ditherers, the octree quantizer, the reduction palettes and the DIB writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "graphics/GdiObjects.h"

using namespace gifconsts;

namespace {

// Blue grows across and green down, each from 0 to 255. Red is not scaled but wraps: x + y = 37
// gives 259, stored as 3. std::max keeps a picture one pixel wide or high from dividing by zero.
std::unique_ptr<TBitmap> gradient(int w, int h) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            p[3 * x] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));     // blue
            p[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)); // green
            p[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 7);                  // red
        }
    }
    return bmp;
}

// Collects the distinct palette indices of a picture with one byte per pixel. The set is ordered,
// so callers can take its last element as the highest index, provided that the picture is not
// empty.
std::set<int> indicesUsed(TBitmap* bmp) {
    std::set<int> used;
    for (int y = 0; y < bmp->Height(); ++y) {
        const auto* p = static_cast<const std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < bmp->Width(); ++x) {
            used.insert(p[x]);
        }
    }
    return used;
}

} // namespace

TEST(GifReduce, LookupsMapColoursToTheirIndices) {
    // These three lookups are built without a palette and work from the colour values alone;
    // TSlowColorLookup further down needs a real one.
    TMonochromeLookup mono(nullptr);
    TGrayScaleLookup gray(nullptr);
    TNetscapeColorLookup web(nullptr);
    struct Case {
        TColorLookup* lookup;
        int r, g, b;
        int index, outR, outG, outB;
    };
    // The pairs sit on the boundaries: 127 and 128 for black and white, 47 and 48 for the web
    // colours. The last is not a nearest match, as 47 goes down to 0 although 51 is closer. Its
    // index follows from the levels 0, 1 and 5 on a scale of six: 0 * 36 + 1 * 6 + 5 = 11.
    const std::vector<Case> cases = {
        {&mono, 128, 128, 128, 1, 255, 255, 255},   {&mono, 127, 127, 127, 0, 0, 0, 0},
        {&gray, 255, 0, 0, 76, 76, 76, 76},         {&gray, 0, 0, 255, 28, 28, 28, 28},
        {&gray, 255, 255, 255, 255, 255, 255, 255}, {&web, 47, 48, 255, 11, 0, 51, 255},
    };
    for (const Case& c : cases) {
        // No expected component is negative, so -1 shows up any output that Lookup failed to set.
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(c.lookup->Lookup(c.r, c.g, c.b, r, g, b), c.index);
        EXPECT_EQ(std::tie(r, g, b), std::tie(c.outR, c.outG, c.outB));
    }
    EXPECT_EQ(mono.Colors(), 2);
    EXPECT_EQ(web.Colors(), 216);

    HPALETTE pal = CreateReductionPalette(rmWindowsGray, nullptr);
    TSlowColorLookup slow(pal);
    EXPECT_EQ(slow.Colors(), 4);
    int r, g, b;
    // 170 is 42 away from 128 but 22 away from 192, hence index 2. The colour handed back is the
    // palette's entry, not the one asked for.
    EXPECT_EQ(slow.Lookup(170, 170, 170, r, g, b), 2); // nearest of 0, 128, 192, 255
    EXPECT_EQ(r, 192);
    DeleteObject(pal);
}

// The cell search of the palette lookup gives exactly the platform's nearest
// index, ties included (the palette repeats some colours).
TEST(GifReduce, PaletteLookupAgreesWithTheNearestIndex) {
    std::vector<PALETTEENTRY> entries(256);
    std::uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        return static_cast<std::uint8_t>(seed >> 24);
    };
    for (int i = 0; i < 256; ++i) {
        // Entries 6, 13, 20 and so on copy the one three places before, which is never itself a
        // copy. That makes 36 exact ties. The braces evaluate the three calls from left to right,
        // so the palette is the same on every run.
        entries[i] = i % 7 == 6 ? entries[i - 3] : PALETTEENTRY{next(), next(), next(), 0};
    }
    HPALETTE pal = CreatePaletteFromEntries(entries);
    TSlowColorLookup lookup(pal);
    for (int k = 0; k < 20000; ++k) {
        const int r = next(), g = next(), b = next();
        int cr, cg, cb;
        // Compares indices, not colours: for a repeated entry both copies have the same colour,
        // and just the index tells which one was chosen.
        ASSERT_EQ(lookup.Lookup(r, g, b, cr, cg, cb),
                  GetNearestPaletteIndex(pal, RGB(BYTE(r), BYTE(g), BYTE(b))));
    }
    DeleteObject(pal);
}

TEST(GifReduce, ErrorLimitsAndSerpentineOrder) {
    TNetscapeColorLookup web(nullptr);
    TFloydSteinbergDitherer fs(10, &web);
    // Errors up to 16 pass unchanged, the part beyond counts half, and the result stops at 32: 47
    // gives 16 + 31 / 2 = 31 with integer division. The second check wants negative errors to
    // mirror the positive ones.
    for (auto [in, out] :
         {std::pair{15, 15}, {16, 16}, {17, 16}, {18, 17}, {47, 31}, {48, 32}, {255, 32}}) {
        EXPECT_EQ(fs.Limit(in), out) << in;
        EXPECT_EQ(fs.Limit(-in), -out) << in;
    }
    TStuckiDitherer stucki(10, &web);
    // The same shape with a lower knee and ceiling: unchanged to 8, half beyond, at most 20. So 31
    // gives 8 + 23 / 2 = 19.
    for (auto [in, out] : {std::pair{7, 7}, {8, 8}, {9, 8}, {31, 19}, {32, 20}, {200, 20}}) {
        EXPECT_EQ(stucki.Limit(in), out) << in;
    }
    TSteveArcheDitherer arce(10, &web);
    EXPECT_EQ(arce.Limit(255), 12);
    // Every engine starts left to right and turns at each line.
    for (int mode = dmNearest; mode <= dmBurkes; ++mode) {
        auto engine = CreateDitherer(static_cast<TDitherMode>(mode), 5, &web);
        ASSERT_NE(engine, nullptr);
        engine->Reset();
        EXPECT_EQ(engine->Column(), 0);
        int r, g, b;
        // Dither itself advances the column, so this walks the five pixels of the first line and
        // leaves the engine past its end, where NextLine is due.
        while (engine->Column() >= 0 && engine->Column() < 5) {
            engine->Dither(100, 100, 100, r, g, b);
        }
        engine->NextLine();
        EXPECT_EQ(engine->Direction(), -1);
        // The second line begins at the last column, 5 - 1, and runs leftwards.
        EXPECT_EQ(engine->Column(), 4);
    }
    // A mode beyond dmBurkes yields null instead of a default engine, so callers that pass an
    // unchecked number have to test the result.
    EXPECT_EQ(CreateDitherer(static_cast<TDitherMode>(7), 5, &web), nullptr);
}

TEST(GifReduce, DiffusionKeepsTheAverageColour) {
    // A flat mid grey dithered onto black and white averages to about half white.
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(64, 64);
    for (int y = 0; y < 64; ++y) {
        std::memset(bmp->ScanLine(y), 128, 64 * 3);
    }
    // Starts after dmNearest, which spreads no error and is checked separately below.
    for (int mode = dmFloydSteinberg; mode <= dmBurkes; ++mode) {
        SCOPED_TRACE(mode);
        std::unique_ptr<TBitmap> out(ReduceBitmapColors(
            bmp.get(), rmMonochrome, static_cast<TDitherMode>(mode), 8, nullptr));
        int white = 0;
        for (int y = 0; y < 64; ++y) {
            const auto* p = static_cast<const std::uint8_t*>(out->ScanLine(y));
            for (int x = 0; x < 64; ++x) {
                // Index 0 is black and 1 is white, so the sum of the indices is the number of
                // white pixels.
                white += p[x];
            }
        }
        // The allowed range is 2048 plus or minus 409 of 4096 pixels. It leaves room for the
        // limits on diffused errors, which keep the average from being exact.
        EXPECT_NEAR(white, 64 * 64 / 2, 64 * 64 / 10);
    }
    std::unique_ptr<TBitmap> nearest(
        ReduceBitmapColors(bmp.get(), rmMonochrome, dmNearest, 8, nullptr));
    // 128 lies on the white side of the threshold, so without diffusion every pixel becomes index
    // 1.
    EXPECT_EQ(indicesUsed(nearest.get()), std::set<int>{1});
}

TEST(GifReduce, ReductionsAndTheirPalettes) {
    {
        auto src = gradient(40, 30);
        src->SetPixelFormat(pf8bit);
        // rmNone gives back a separate 24-bit picture and leaves the source in its own format,
        // unlike the quantizing call in the next block.
        std::unique_ptr<TBitmap> copy(ReduceBitmapColors(src.get(), rmNone, dmNearest, 8, nullptr));
        EXPECT_EQ(copy->PixelFormat(), pf24bit);
        EXPECT_EQ(src->PixelFormat(), pf8bit);
    }
    {
        auto src = gradient(40, 30);
        src->SetPixelFormat(pf8bit);
        std::unique_ptr<TBitmap> out(
            ReduceBitmapColors(src.get(), rmQuantize, dmFloydSteinberg, 3, nullptr));
        // Quantizing converts the caller's source to 24 bits in place; a caller that needs the old
        // format has to keep a copy.
        EXPECT_EQ(src->PixelFormat(), pf24bit);
        EXPECT_EQ(out->PixelFormat(), pf8bit);
        const auto used = indicesUsed(out.get());
        // Three bits allow eight colours, so the highest index is at most 7. The next check makes
        // sure that the picture did not collapse to one or two of them.
        EXPECT_LE(*used.rbegin(), 7);
        EXPECT_GT(used.size(), 2u);
    }
    {
        auto src = gradient(40, 30);
        TDIBReader reader(src.get(), pf24bit);
        HPALETTE pal = CreateQuantizedPalette(reader, 256, 6, true);
        PALETTEENTRY entries[256];
        const UINT n = GetPaletteEntries(pal, 0, 256, entries);
        EXPECT_EQ(n, 256u); // 20 static colours and 236 computed
        // The static colours must come first and in their own order, with the computed ones after
        // them.
        EXPECT_EQ(std::memcmp(entries, StaticColors20(), 20 * sizeof(PALETTEENTRY)), 0);
        DeleteObject(pal);
    }
    for (auto [reduction, count] : {std::pair{rmWindows20, 20u},
                                    {rmWindows256, 256u},
                                    {rmWindowsGray, 4u},
                                    {rmMonochrome, 2u},
                                    {rmGrayScale, 256u},
                                    {rmNetscape, 216u}}) {
        HPALETTE pal = CreateReductionPalette(reduction, nullptr);
        // With a count of 0 and no buffer, GetPaletteEntries returns the number of entries in the
        // palette.
        EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), count) << reduction;
        DeleteObject(pal);
    }
    try {
        auto src = gradient(4, 4);
        std::unique_ptr<TBitmap>(ReduceBitmapColors(src.get(), rmPalette, dmNearest, 8, nullptr));
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        // A bitmap returned by mistake is freed by the temporary owner.
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sInvalidPalette);
    }
    // Above LargeBitmapPixels the result passes through 1 bit, then the DIB makes it 8.
    auto big = gradient(1000, 600);
    std::unique_ptr<TBitmap> out(ReduceBitmapColors(big.get(), rmNetscape, dmNearest, 8, nullptr));
    EXPECT_EQ(out->PixelFormat(), pf8bit);
    EXPECT_EQ(out->Width(), 1000);
}

TEST(GifReduce, OctreeAveragesItsLeaves) {
    TColorQuantizer q(2, 6);
    q.QuantizePixel(0, 0, 0);
    // Six bits drop the two lowest, so 3 shares the path of 0 while 4 would not. The red average
    // is (0 + 3) / 2, which integer division makes 1.
    q.QuantizePixel(3, 0, 0); // the same 6-bit path as black: one leaf, averaged
    q.QuantizePixel(255, 255, 255);
    EXPECT_EQ(q.ColorCount(), 2);
    std::vector<RGBQUAD> table;
    q.GetColorTable(table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].rgbRed, 1);
    EXPECT_EQ(table[1].rgbBlue, 255);
    // A third colour forces a reduction; the count stays within the limit.
    q.QuantizePixel(0, 255, 0);
    // An upper bound rather than an exact count, because one reduction can fold several leaves
    // into one.
    EXPECT_LE(q.ColorCount(), 2);
}

TEST(GifReduce, DIBWriterRefusesBadRequests) {
    TBitmap bmp;
    try {
        // The constructor itself has to throw; reaching FAIL means that the request was accepted.
        TDIBWriter w(&bmp, pf4bit, 4, 4, nullptr);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sInvalidPixelFormat);
    }
    try {
        TDIBWriter w(&bmp, pf8bit, 0, 4, nullptr);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sBadDimension);
    }
    {
        // The inner block ends the writer's life before the bitmap is examined, so the checks
        // after it see the finished picture.
        TDIBWriter w(&bmp, pf24bit, 3, 2, nullptr);
        // Rows run from 0 to height - 1, so 2 is the first row outside a picture two rows high.
        EXPECT_THROW(w.ScanLine(2), EInvalidGraphicOperation);
        auto* row = static_cast<std::uint8_t*>(w.ScanLine(0));
        row[0] = 255; // blue of the top-left pixel
    }
    EXPECT_EQ(bmp.Width(), 3);
    // clBlue has no red or green, so this also expects the bytes of the pixel that were not
    // written to be 0.
    EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), clBlue);
}
