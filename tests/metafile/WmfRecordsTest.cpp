// WMF records played as the platform plays them: raster-operation pens,
// clipping in the records' coordinates, bitmap records in all their forms,
// objects deleted while selected and rotated text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "MetafileBuilders.h"
#include "graphics/WmfRecords.h"

using namespace metafiledetail;

namespace {

constexpr std::uint32_t kGrey = 0x808080, kYellow = 0xFFFF00, kRed = 0xFF0000, kBlue = 0x0000FF,
                        kGreen = 0x00FF00;

// The two words of a COLORREF for 0xRRGGBB.
std::pair<int, int> ColorWords(std::uint32_t rgb) {
    std::uint32_t ref = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return {int(ref & 0xFFFF), int(ref >> 16)};
}
WmfBuilder& SolidBrush(WmfBuilder& w, std::uint32_t rgb) {
    auto [lo, hi] = ColorWords(rgb);
    return w.Record(META_CREATEBRUSHINDIRECT, {BS_SOLID, lo, hi, 0});
}
WmfBuilder& Pen(WmfBuilder& w, int style, int width, std::uint32_t rgb) {
    auto [lo, hi] = ColorWords(rgb);
    return w.Record(META_CREATEPENINDIRECT, {style, width, 0, lo, hi});
}
WmfBuilder& Box(WmfBuilder& w, int l, int t, int r, int b) {
    return w.Record(META_RECTANGLE, {b, r, t, l});
}

// A picture of `units` x `units` logical units (its window), 100 x 100
// pixels at its natural size, drawn so over grey.
struct Picture {
    std::unique_ptr<TBitmap> bitmap = std::make_unique<TBitmap>();
    std::uint32_t At(int x, int y) const { return RgbAt(*bitmap, x, y); }
};
Picture Draw(const std::function<void(WmfBuilder&)>& records, int units = 100) {
    WmfBuilder w;
    w.Record(META_SETWINDOWORG, {0, 0}).Record(META_SETWINDOWEXT, {units, units});
    records(w);
    TMetafile m;
    LoadMetafile(m, w.Placeable(units, units, units * 96 / 100));
    Picture out;
    Render(m, *out.bitmap, 100, 100, Rect(0, 0, 100, 100), TColor(kGrey));
    return out;
}

TEST(WmfRecords, RasterOperationPensCombineWithWhatWasThereBeforeTheFigure) {
    // A red-filled rectangle with a blue pen over yellow: the interior is
    // brush (op) yellow, the border pen (op) yellow, not pen (op) the fill.
    struct Case {
        const char* name;
        int rop2;
        std::uint32_t border, interior;
    };
    const Case cases[] = {
        {"xor", R2_XORPEN, kBlue ^ kYellow, kRed ^ kYellow},
        {"not-xor", R2_NOTXORPEN, ~(kBlue ^ kYellow) & 0xFFFFFF, ~(kRed ^ kYellow) & 0xFFFFFF},
        {"merge", R2_MERGEPEN, kBlue | kYellow, kRed | kYellow},
        {"mask-not-pen", R2_MASKNOTPEN, ~kBlue & kYellow, ~kRed & kYellow & 0xFFFFFF},
        {"not", R2_NOT, kBlue, kBlue},
    };
    for (const Case& c : cases) {
        for (int width : {1, 6}) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            Picture out = Draw([&](WmfBuilder& w) {
                SolidBrush(w, kYellow).Record(META_SELECTOBJECT, {0});
                Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {1});
                Box(w, 0, 0, 101, 101);
                SolidBrush(w, kRed).Record(META_SELECTOBJECT, {2});
                Pen(w, PS_SOLID, width, kBlue).Record(META_SELECTOBJECT, {3});
                w.Record(META_SETROP2, {c.rop2});
                Box(w, 20, 20, 80, 80);
                w.Record(META_SETROP2, {R2_COPYPEN});
            });
            EXPECT_EQ(out.At(50, 20), c.border);
            EXPECT_EQ(out.At(20, 50), c.border);
            EXPECT_EQ(out.At(50, 50), c.interior);
            EXPECT_EQ(out.At(10, 10), kYellow);
        }
    }
}

// A 4 x 4 8-bit DIB whose colour table holds palette indexes (DIB_PAL_COLORS):
// every pixel takes table entry 0, which is index `paletteIndex`.
Bytes PaletteIndexDib(int paletteIndex) {
    Bytes d;
    for (std::uint32_t v : {40u, 4u, 4u})
        Put32(d, v);
    Put16(d, 1);
    Put16(d, 8);
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u}) // BI_RGB, size, resolution, 1 colour
        Put32(d, v);
    Put16(d, std::uint32_t(paletteIndex));
    Put16(d, 0); // table padded to 4 bytes
    d.insert(d.end(), 16, 0);
    return d;
}

TEST(WmfRecords, ObjectsDeletedWhileSelectedLeaveTheDcWithNoneOfTheirKind) {
    // A red square outlined in blue over yellow, then its brush or pen
    // deleted and a second square drawn at (60, 20)-(90, 50).
    auto squares = [](int deleted) {
        return Draw([&](WmfBuilder& w) {
            SolidBrush(w, kYellow).Record(META_SELECTOBJECT, {0});
            Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {1});
            Box(w, 0, 0, 101, 101).Record(META_DELETEOBJECT, {0}).Record(META_DELETEOBJECT, {1});
            SolidBrush(w, kRed).Record(META_SELECTOBJECT, {0});
            Pen(w, PS_SOLID, 3, kBlue).Record(META_SELECTOBJECT, {1});
            Box(w, 10, 20, 40, 50);
            w.Record(META_DELETEOBJECT, {deleted});
            Box(w, 60, 20, 90, 50);
        });
    };
    Picture brushGone = squares(0);
    EXPECT_EQ(brushGone.At(25, 35), kRed);
    EXPECT_EQ(brushGone.At(75, 35), kYellow); // hollow, not the default white brush
    EXPECT_EQ(brushGone.At(75, 20), kBlue);
    Picture penGone = squares(1);
    EXPECT_EQ(penGone.At(75, 35), kRed);
    EXPECT_EQ(penGone.At(75, 20), kRed); // no outline, not the default black pen
    EXPECT_EQ(penGone.At(10, 35), kBlue);

    // The palette: a 3-entry palette selected, a bitmap of palette indexes
    // drawn, the palette deleted and the bitmap drawn again with the default
    // palette (its entry 2 is dark green). Selecting a palette's slot as an
    // object changes nothing (no black brush in its place).
    Picture palette = Draw([&](WmfBuilder& w) {
        SolidBrush(w, kYellow).Record(META_SELECTOBJECT, {0});
        Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {1});
        Bytes entries = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
        w.Record(META_CREATEPALETTE, {0x300, 3}, entries);
        w.Record(META_SELECTPALETTE, {2}).Record(META_SELECTOBJECT, {2});
        w.Record(META_STRETCHDIB, {0x0020, 0x00CC, DIB_PAL_COLORS, 4, 4, 0, 0, 30, 30, 10, 10},
                 PaletteIndexDib(2));
        w.Record(META_DELETEOBJECT, {2});
        w.Record(META_STRETCHDIB, {0x0020, 0x00CC, DIB_PAL_COLORS, 4, 4, 0, 0, 30, 30, 60, 10},
                 PaletteIndexDib(2));
        Box(w, 60, 10, 90, 40);
    });
    EXPECT_EQ(palette.At(25, 25), kBlue);
    EXPECT_EQ(palette.At(25, 75), 0x008000u);
    EXPECT_EQ(palette.At(75, 25), kYellow);
}

// Scans of a region record (top, bottom, then left/right pairs).
Bytes RegionRecord(const std::vector<std::vector<int>>& scans) {
    std::vector<int> words{0, 6, 0, 0, 0, int(scans.size()), 0, 0, 0, 0, 0};
    for (const auto& sc : scans) {
        int values = int(sc.size()) - 2;
        words.push_back(values);
        words.insert(words.end(), sc.begin(), sc.end());
        words.push_back(values);
    }
    Bytes b;
    for (int v : words)
        Put16(b, std::uint32_t(v) & 0xFFFF);
    return b;
}

TEST(WmfRecords, ClipRegionsAreInDevicePixelsAndClipRectanglesInLogicalUnits) {
    // 1000 units on 100 pixels. A region of pixels (10, 10)-(40, 40) selected
    // as the clip: a fill of everything and a line at y = 250 units show
    // inside it; an ellipse at (600, 600)-(900, 900) units lies outside.
    Picture region = Draw(
        [](WmfBuilder& w) {
            SolidBrush(w, kYellow).Record(META_SELECTOBJECT, {0});
            Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {1});
            w.Record(META_CREATEREGION, {}, RegionRecord({{10, 40, 10, 40}}));
            w.Record(META_SELECTCLIPREGION, {2});
            Box(w, 0, 0, 1001, 1001);
            Pen(w, PS_SOLID, 0, kBlue).Record(META_SELECTOBJECT, {3});
            w.Record(META_MOVETO, {250, 0}).Record(META_LINETO, {250, 1000});
            w.Record(META_ELLIPSE, {900, 900, 600, 600});
        },
        1000);
    EXPECT_EQ(region.At(15, 15), kYellow);
    EXPECT_EQ(region.At(38, 38), kYellow);
    EXPECT_EQ(region.At(45, 45), kGrey);
    EXPECT_EQ(region.At(25, 25), kBlue);
    EXPECT_EQ(region.At(60, 25), kGrey);
    EXPECT_EQ(region.At(75, 75), kGrey);

    // Clip rectangles in units: (100, 100)-(500, 500) without
    // (200, 200)-(300, 300), saved and restored around a fill; after the
    // restore an ellipse draws whole, and one clipped away by a strip at
    // the top does not draw at all.
    Picture rects = Draw(
        [](WmfBuilder& w) {
            SolidBrush(w, kYellow).Record(META_SELECTOBJECT, {0});
            Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {1});
            w.Record(META_SAVEDC, {});
            w.Record(META_INTERSECTCLIPRECT, {500, 500, 100, 100});
            w.Record(META_EXCLUDECLIPRECT, {300, 300, 200, 200});
            Box(w, 0, 0, 1001, 1001);
            w.Record(META_RESTOREDC, {-1});
            w.Record(META_ELLIPSE, {900, 900, 600, 600});
            w.Record(META_INTERSECTCLIPRECT, {100, 1000, 0, 0});
            SolidBrush(w, kBlue).Record(META_SELECTOBJECT, {2});
            w.Record(META_ELLIPSE, {900, 400, 600, 100});
        },
        1000);
    EXPECT_EQ(rects.At(15, 15), kYellow);
    EXPECT_EQ(rects.At(45, 45), kYellow);
    EXPECT_EQ(rects.At(25, 25), kGrey);
    EXPECT_EQ(rects.At(55, 55), kGrey);
    EXPECT_EQ(rects.At(75, 75), kYellow);
    EXPECT_EQ(rects.At(25, 75), kGrey);
}

// An old-style bitmap: width, height, bytes per row, one plane, `bpp`, rows top first.
Bytes Bitmap16(int w, int h, int bpp, const std::vector<Bytes>& rows) {
    Bytes b;
    std::uint32_t rowBytes =
        rows.empty() ? std::uint32_t((w * bpp + 15) / 16 * 2) : std::uint32_t(rows[0].size());
    for (std::uint32_t v : {0u, std::uint32_t(w), std::uint32_t(h), rowBytes})
        Put16(b, v);
    b.push_back(1);
    b.push_back(std::uint8_t(bpp));
    for (const Bytes& r : rows)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

TEST(WmfRecords, BitmapRecordsInEveryFormLandWhereTheirWordsSay) {
    // 24-bit rows of 4 pixels (12 bytes, word-aligned), red over blue.
    Bytes red{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF},
        blue{0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
    Bytes redOverBlue = Bitmap16(4, 4, 24, {red, red, blue, blue});
    // Monochrome rows of 8 pixels (2 bytes): set bits take the background
    // colour, clear ones the text colour.
    Bytes mono = Bitmap16(8, 4, 1, {{0xFF, 0}, {0xFF, 0}, {0, 0}, {0, 0}});
    struct Probe {
        int x, y;
        std::uint32_t rgb;
    };
    struct Case {
        const char* name;
        std::function<void(WmfBuilder&)> records;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"bitblt of a 24-bit bitmap, source from its top",
         [&](WmfBuilder& w) {
             w.Record(META_BITBLT, {0x0020, 0x00CC, 2, 0, 2, 4, 30, 20}, redOverBlue);
         },
         {{21, 30, kBlue}, {21, 31, kBlue}, {21, 32, kGrey}, {21, 29, kGrey}}},
        {"stretchblt of a 24-bit bitmap",
         [&](WmfBuilder& w) {
             w.Record(META_STRETCHBLT, {0x0020, 0x00CC, 4, 4, 0, 0, 40, 40, 10, 50}, redOverBlue);
         },
         {{70, 20, kRed}, {70, 40, kBlue}, {45, 30, kGrey}}},
        {"stretchblt of a monochrome bitmap in the text and background colours",
         [&](WmfBuilder& w) {
             auto [tl, th] = ColorWords(kRed);
             auto [bl, bh] = ColorWords(kGreen);
             w.Record(META_SETTEXTCOLOR, {tl, th}).Record(META_SETBKCOLOR, {bl, bh});
             w.Record(META_STRETCHBLT, {0x0020, 0x00CC, 4, 8, 0, 0, 40, 40, 50, 10}, mono);
         },
         {{30, 60, kGreen}, {30, 80, kRed}}},
        {"setdibtodev one to one, its rows from the bottom",
         [&](WmfBuilder& w) {
             w.Record(META_SETDIBTODEV, {DIB_RGB_COLORS, 4, 0, 0, 0, 4, 4, 60, 60},
                      RedOverBlueDib());
         },
         {{61, 61, kRed}, {61, 63, kBlue}, {65, 61, kGrey}, {61, 65, kGrey}}},
        {"dibstretchblt of a top-down DIB, source from its top",
         [&](WmfBuilder& w) {
             Bytes topDown = SolidDib(0, 0, 255);
             for (int i = 0; i < 4; ++i)
                 topDown[8 + i] = std::uint8_t(std::uint32_t(-4) >> (8 * i));
             for (std::size_t i = 40; i < 40 + 2 * 12; i += 3) // rows 0 and 1 are the top
                 topDown[i] = 0, topDown[i + 2] = 255;
             w.Record(META_DIBSTRETCHBLT, {0x0020, 0x00CC, 2, 4, 0, 0, 20, 20, 70, 70}, topDown);
         },
         {{80, 80, kRed}, {75, 89, kRed}, {80, 92, kGrey}}},
        {"an old pattern brush: a monochrome bitmap's head, 18 reserved bytes, the rows",
         [&](WmfBuilder& w) {
             auto [tl, th] = ColorWords(kRed);
             auto [bl, bh] = ColorWords(kGreen);
             w.Record(META_SETTEXTCOLOR, {tl, th}).Record(META_SETBKCOLOR, {bl, bh});
             Bytes pattern = Bitmap16(8, 8, 1, {});
             pattern.resize(14 + 18); // the head, its bits pointer and the reserved bytes
             for (int row = 0; row < 8; ++row)
                 pattern.insert(pattern.end(), {std::uint8_t(row < 4 ? 0xFF : 0), 0});
             w.Record(META_CREATEPATTERNBRUSH, {}, pattern).Record(META_SELECTOBJECT, {0});
             Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {1});
             Box(w, 0, 0, 101, 101);
         },
         {{10, 2, kGreen}, {10, 6, kRed}, {50, 42, kGreen}, {50, 45, kRed}}},
        {"a pattern brush and a stretchdib of palette indexes take the selected palette's colours",
         [&](WmfBuilder& w) {
             // Entries red and green, then entry 1 turned blue before the
             // stretchdib: each record takes the colours of its moment.
             w.Record(META_CREATEPALETTE, {0x0300, 2}, {255, 0, 0, 0, 0, 255, 0, 0});
             w.Record(META_SELECTPALETTE, {0}).Record(META_REALIZEPALETTE, {});
             Bytes dib = SolidDib(0, 0, 0);
             dib.resize(40);
             dib[14] = 8;                         // bits per pixel
             dib[32] = 2;                         // colours used
             dib.insert(dib.end(), {0, 0, 1, 0}); // indexes 0 and 1
             for (int row = 0; row < 4; ++row)    // bottom two rows index 1
                 dib.insert(dib.end(), 4, std::uint8_t(row < 2 ? 1 : 0));
             w.Record(META_DIBCREATEPATTERNBRUSH, {BS_DIBPATTERN, DIB_PAL_COLORS}, dib);
             w.Record(META_SELECTOBJECT, {1});
             Pen(w, PS_NULL, 0, 0).Record(META_SELECTOBJECT, {2});
             Box(w, 0, 0, 41, 41);
             w.Record(META_SETPALENTRIES, {1, 1}, {0, 0, 255, 0});
             w.Record(META_STRETCHDIB, {0x0020, 0x00CC, DIB_PAL_COLORS, 4, 4, 0, 0, 40, 40, 50, 50},
                      dib);
         },
         {{10, 0, kRed},
          {10, 3, kGreen},
          {30, 36, kRed},
          {30, 38, kGreen},
          {60, 55, kRed},
          {60, 85, kBlue}}},
        {"stretchdib of run-length DIBs of 8 and 4 bits; runs past their row draw nothing",
         [&](WmfBuilder& w) {
             // 4 x 4, rows from the bottom: two of index 1 (blue), two of 0 (red).
             auto rle = [](int compression, int bpp, int run) {
                 Bytes dib = SolidDib(0, 0, 0);
                 dib.resize(40);
                 dib[14] = std::uint8_t(bpp);
                 dib[16] = std::uint8_t(compression);
                 dib[32] = 2; // colours used
                 dib.insert(dib.end(), {0, 0, 255, 0, 255, 0, 0, 0});
                 for (int row = 0; row < 4; ++row) {
                     std::uint8_t index = row < 2 ? 1 : 0;
                     dib.insert(dib.end(), {std::uint8_t(run),
                                            std::uint8_t(bpp == 4 ? index * 0x11 : index), 0, 0});
                 }
                 dib.insert(dib.end(), {0, 1});
                 return dib;
             };
             w.Record(META_STRETCHDIB, {0x0020, 0x00CC, DIB_RGB_COLORS, 4, 4, 0, 0, 20, 20, 5, 5},
                      rle(BI_RLE8, 8, 4));
             w.Record(META_STRETCHDIB, {0x0020, 0x00CC, DIB_RGB_COLORS, 4, 4, 0, 0, 20, 20, 5, 35},
                      rle(BI_RLE4, 4, 4));
             w.Record(META_STRETCHDIB, {0x0020, 0x00CC, DIB_RGB_COLORS, 4, 4, 0, 0, 20, 20, 5, 65},
                      rle(BI_RLE8, 8, 9));
         },
         {{10, 10, kRed},
          {10, 20, kBlue},
          {40, 10, kRed},
          {40, 20, kBlue},
          {70, 10, kGrey},
          {70, 20, kGrey}}},
        {"bitblt and stretchblt without a bitmap fill with the brush",
         [&](WmfBuilder& w) {
             SolidBrush(w, kYellow).Record(META_SELECTOBJECT, {0});
             w.Record(META_BITBLT, {0x0021, 0x00F0, 0, 0, 0, 20, 20, 10, 10});
             w.Record(META_STRETCHBLT, {0x0021, 0x00F0, 4, 4, 0, 0, 0, 20, 20, 60, 60});
         },
         {{20, 20, kYellow}, {70, 70, kYellow}, {50, 50, kGrey}, {31, 31, kGrey}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture out = Draw(c.records);
        for (const Probe& p : c.probes)
            EXPECT_EQ(out.At(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    }
}

TEST(WmfRecords, SetDibToDevKeepsItsPixelsInAFinerWindow) {
    // A window of 1000 units on 100 pixels: SetDIBitsToDevice's size is in
    // pixels (of the picture at its natural size), not units, so the 4 x 4
    // DIB covers 4 x 4 pixels where a blit of 4 units would make a dot. The
    // record may hold only the scans it draws: here the upper two (2 and 3,
    // red), which land on the upper half of the rectangle.
    const Bytes whole = RedOverBlueDib();
    Bytes band(whole.begin(), whole.begin() + 40); // the header, then rows 2 and 3
    band.insert(band.end(), whole.end() - 24, whole.end());
    Picture out = Draw(
        [&](WmfBuilder& w) {
            w.Record(META_SETDIBTODEV, {DIB_RGB_COLORS, 4, 0, 0, 0, 4, 4, 200, 200}, whole);
            w.Record(META_SETDIBTODEV, {DIB_RGB_COLORS, 2, 2, 0, 0, 4, 4, 600, 600}, band);
        },
        1000);
    for (auto [x, y, rgb] : {std::tuple{20, 20, kRed},
                             {23, 21, kRed},
                             {20, 22, kBlue},
                             {23, 23, kBlue},
                             {24, 20, kGrey},
                             {20, 24, kGrey},
                             {60, 60, kRed},
                             {63, 61, kRed},
                             {60, 62, kGrey},
                             {60, 63, kGrey}})
        EXPECT_EQ(out.At(x, y), rgb) << x << ", " << y;
}

TEST(WmfRecords, RotatedTextSitsOnItsCellAsTheNamedFaceHasIt) {
    // Arial at an em of 40 pixels turned a quarter (running up), its cell
    // painted by the opaque background: the cell reaches the ascent (0.905
    // em) and descent (0.212 em) of Arial's own metrics across the baseline,
    // so turned text starts where the platform puts it.
    auto turned = [](int align) {
        return Draw([&](WmfBuilder& w) {
            Bytes face{0, 0, 0, 0, 0, 0, 0, 0, 'A', 'r', 'i', 'a', 'l', 0};
            w.Record(META_CREATEFONTINDIRECT, {-40, 0, 900, 900, 400}, face);
            w.Record(META_SELECTOBJECT, {0});
            auto [lo, hi] = ColorWords(kGreen);
            w.Record(META_SETBKCOLOR, {lo, hi}).Record(META_SETBKMODE, {OPAQUE});
            w.Record(META_SETTEXTALIGN, {align});
            w.Record(META_TEXTOUT, {2, 'I' | ('I' << 8), 90, 50});
        });
    };
    Picture baseline = turned(TA_BASELINE);
    EXPECT_EQ(baseline.At(11, 85), kGrey);
    EXPECT_EQ(baseline.At(16, 85), kGreen); // 50 - 36.2 = 13.8
    EXPECT_EQ(baseline.At(57, 85), kGreen); // 50 + 8.5
    EXPECT_EQ(baseline.At(61, 85), kGrey);
    EXPECT_EQ(baseline.At(30, 92), kGrey); // the text runs up from y = 90
    Picture topCentre = turned(TA_TOP | TA_CENTER);
    EXPECT_EQ(topCentre.At(48, 90), kGrey);
    EXPECT_EQ(topCentre.At(52, 90), kGreen);
    EXPECT_EQ(topCentre.At(93, 90), kGreen); // 50 + 44.7
    EXPECT_EQ(topCentre.At(97, 90), kGrey);
}

TEST(WmfRecords, TextFollowsAWindowWithYUpAndTheFontsWidth) {
    // "HH" in Arial at an em of 20 pixels from the device's (x, 50),
    // whichever way the window runs, its cell painted by the opaque
    // background.
    auto draw = [](int escapement, int width, bool yUp, int x) {
        return Draw([&](WmfBuilder& w) {
            if (yUp)
                w.Record(META_SETWINDOWEXT, {-100, 100}).Record(META_SETWINDOWORG, {100, 0});
            Bytes face{0, 0, 0, 0, 0, 0, 0, 0, 'A', 'r', 'i', 'a', 'l', 0};
            w.Record(META_CREATEFONTINDIRECT, {-20, width, escapement, escapement, 400}, face);
            w.Record(META_SELECTOBJECT, {0});
            auto [lo, hi] = ColorWords(kGreen);
            w.Record(META_SETBKCOLOR, {lo, hi}).Record(META_SETBKMODE, {OPAQUE});
            w.Record(META_SETTEXTALIGN, {TA_BASELINE});
            w.Record(META_TEXTOUT, {2, 'H' | ('H' << 8), 50, x});
        });
    };
    auto cellSize = [](const Picture& p) {
        int l = 100, t = 100, r = -1, b = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (p.At(x, y) == kGreen)
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        return std::pair{r - l + 1, b - t + 1};
    };
    // 270 degrees in a window whose y runs up: the text runs up the device
    // from y = 50, its cell right of the baseline only by the descent.
    Picture up = draw(2700, 0, true, 50);
    EXPECT_EQ(up.At(45, 40), kGreen);
    EXPECT_EQ(up.At(45, 60), kGrey);
    EXPECT_EQ(up.At(56, 40), kGrey);
    // A font of twice its face's average width makes the cell twice as long
    // (within the rounding of each hinted advance) and no higher: Arial's
    // average is 0.441 em, 8.8 pixels at 20.
    const auto [normalLong, normalHigh] = cellSize(draw(0, 0, false, 10));
    ASSERT_GT(normalLong, 20);
    const auto [wideLong, wideHigh] = cellSize(draw(0, 18, false, 10));
    EXPECT_NEAR(wideLong, 18 / 8.83 * normalLong, 4);
    EXPECT_EQ(wideHigh, normalHigh);
    EXPECT_NEAR(cellSize(draw(0, 9, true, 10)).first, normalLong, 1);
}

TEST(WmfRecords, InsideFramePensLieWhollyWithinTheirBox) {
    // A red rectangle (10, 10)-(50, 40) framed inside by a blue pen 6 wide:
    // the frame's outer pixels are the box's own, right and bottom ones
    // included; its round corners leave the box's corner pixels alone.
    Picture out = Draw([](WmfBuilder& w) {
        SolidBrush(w, kRed).Record(META_SELECTOBJECT, {0});
        Pen(w, PS_INSIDEFRAME, 6, kBlue).Record(META_SELECTOBJECT, {1});
        Box(w, 10, 10, 50, 40);
    });
    for (auto [x, y] : {std::pair{10, 25}, {15, 25}, {44, 25}, {49, 25}, {30, 10}, {30, 39}})
        EXPECT_EQ(out.At(x, y), kBlue) << x << ", " << y;
    for (auto [x, y] : {std::pair{16, 25}, {43, 25}, {30, 16}, {30, 33}})
        EXPECT_EQ(out.At(x, y), kRed) << x << ", " << y;
    for (auto [x, y] : {std::pair{9, 25}, {50, 25}, {30, 40}, {10, 10}, {49, 39}})
        EXPECT_EQ(out.At(x, y), kGrey) << x << ", " << y;
}

} // namespace
