// EMF drawing records beyond plain shapes: extended pens that paint with a
// hatched or bitmap brush or a user dash style, monochrome brushes, the
// pens' binary raster operations, WidenPath, the path as part of the saved
// state, flood fills and the right-to-left layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "MetafileBuilders.h"
#include "base/gdi/gdi.h"
#include "graphics/EmfRecords.h"

namespace {

using namespace metafiledetail;

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGrey = 0x808080, kBlack = 0;
constexpr std::int64_t kRedRef = 0x0000FF, kBlackRef = 0;
constexpr std::int64_t kStock = 0x80000000;

// A 100 x 100 picture drawn one to one over grey.
void Draw(const EmfBuilder& e, TBitmap& out) {
    TMetafile m;
    LoadMetafile(m, e.File(100, 100));
    Render(m, out, 100, 100, Rect(0, 0, 100, 100), TColor(kGrey));
}

// The colours along row y from x0 to x1 (exclusive), and the pixels of a colour among them.
std::vector<std::uint32_t> Row(TBitmap& b, int y, int x0, int x1) {
    std::vector<std::uint32_t> out;
    for (int x = x0; x < x1; ++x)
        out.push_back(RgbAt(b, x, y));
    return out;
}
int Count(const std::vector<std::uint32_t>& px, std::uint32_t rgb) {
    return int(std::count(px.begin(), px.end(), rgb));
}

// EMR_EXTCREATEPEN into handle 1 with user style lengths and a DIB after them, selected.
EmfBuilder& ExtPen(EmfBuilder& e, std::int64_t style, std::int64_t width, std::int64_t brushStyle,
                   std::int64_t color, std::int64_t hatch, std::vector<std::int64_t> lengths = {},
                   const Bytes& dib = {}) {
    std::int64_t dibAt = 52 + 4 * std::int64_t(lengths.size());
    std::int64_t offBmi = dib.empty() ? 0 : dibAt, cbBmi = dib.empty() ? 0 : 40;
    std::int64_t offBits = dib.empty() ? 0 : dibAt + 40;
    std::int64_t cbBits = dib.empty() ? 0 : std::int64_t(dib.size()) - 40;
    Bytes tail;
    for (std::int64_t v : lengths)
        Put32(tail, std::uint32_t(v));
    tail.insert(tail.end(), dib.begin(), dib.end());
    e.Record(EMR_EXTCREATEPEN,
             {1, offBmi, cbBmi, offBits, cbBits, style, width, brushStyle, color, hatch,
              std::int64_t(lengths.size())},
             tail);
    return e.Record(EMR_SELECTOBJECT, {1});
}

TEST(EmfDrawingRecords, ExtendedPensPaintWithTheirBrush) {
    // A 21-unit flat line along y = 50 from x = 10 to 90: rows 40 to 60.
    constexpr std::int64_t kWide = PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT;
    {
        SCOPED_TRACE("horizontal hatch, transparent gaps");
        EmfBuilder e;
        e.Record(EMR_SETBKMODE, {TRANSPARENT});
        ExtPen(e, kWide, 21, BS_HATCHED, kRedRef, HS_HORIZONTAL);
        e.Record(EMR_MOVETOEX, {10, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        int hatchRows = 0;
        for (int y = 40; y <= 60; ++y) {
            std::vector<std::uint32_t> row = Row(out, y, 12, 88);
            int red = Count(row, kRed);
            // Each row is hatch line or gap throughout.
            EXPECT_TRUE(red == 0 || red == int(row.size())) << y;
            EXPECT_EQ(red + Count(row, kGrey), int(row.size())) << y;
            hatchRows += red > 0;
        }
        EXPECT_GE(hatchRows, 2);
        EXPECT_LE(hatchRows, 4);
        EXPECT_EQ(Count(Row(out, 30, 0, 100), kGrey), 100);
    }
    {
        SCOPED_TRACE("diagonal cross hatch, opaque gaps in the background colour");
        EmfBuilder e;
        e.Record(EMR_SETBKCOLOR, {kBlackRef});
        ExtPen(e, kWide, 21, BS_HATCHED, kRedRef, HS_DIAGCROSS);
        e.Record(EMR_MOVETOEX, {10, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        std::vector<std::uint32_t> row = Row(out, 50, 12, 88);
        EXPECT_GT(Count(row, kRed), 5);
        EXPECT_EQ(Count(row, kRed) + Count(row, kBlack), int(row.size()));
    }
    {
        SCOPED_TRACE("DIB pattern");
        EmfBuilder e;
        ExtPen(e, kWide, 21, BS_DIBPATTERNPT, DIB_RGB_COLORS, 0, {}, RedOverBlueDib());
        e.Record(EMR_MOVETOEX, {10, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        // Four rows of pattern: two red, two blue, over 16 rows of the band.
        int red = 0, blue = 0;
        for (int y = 42; y < 58; ++y) {
            std::vector<std::uint32_t> row = Row(out, y, 12, 88);
            red += Count(row, kRed);
            blue += Count(row, kBlue);
            EXPECT_EQ(Count(row, kRed) + Count(row, kBlue), int(row.size())) << y;
        }
        EXPECT_EQ(red, blue);
        EXPECT_EQ(RgbAt(out, 50, 35), kGrey);
    }
    {
        SCOPED_TRACE("a one-pixel geometric pen of vertical hatch frames a rectangle dotted");
        EmfBuilder e;
        e.Record(EMR_SETBKMODE, {TRANSPARENT}).Record(EMR_SELECTOBJECT, {kStock | NULL_BRUSH});
        ExtPen(e, PS_GEOMETRIC | PS_SOLID, 1, BS_HATCHED, kRedRef, HS_VERTICAL);
        e.Record(EMR_RECTANGLE, {10, 10, 90, 90});
        TBitmap out;
        Draw(e, out);
        // One pixel in eight along the top edge, every pixel down a hatch column.
        std::vector<std::uint32_t> top = Row(out, 10, 10, 90);
        EXPECT_EQ(Count(top, kRed), 10);
        EXPECT_EQ(Count(top, kRed) + Count(top, kGrey), 80);
    }
    {
        SCOPED_TRACE("a cosmetic pen cannot take a hatch: drawn solid in its colour");
        EmfBuilder e;
        ExtPen(e, PS_COSMETIC | PS_SOLID, 1, BS_HATCHED, kRedRef, HS_VERTICAL);
        e.Record(EMR_MOVETOEX, {10, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        EXPECT_EQ(Count(Row(out, 50, 10, 90), kRed), 80);
    }
}

TEST(EmfDrawingRecords, ExtendedPensDashInLogicalUnitsOrPixels) {
    {
        SCOPED_TRACE("geometric: 10 on, 5 off, in logical units, each dash with flat ends");
        EmfBuilder e;
        e.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC})
            .Record(EMR_SETWINDOWEXTEX, {50, 50})
            .Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        ExtPen(e, PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 3, BS_SOLID, kRedRef, 0, {5, 5});
        // From x = 10 to 90 pixels: dashes at 10-20, 30-40, 50-60, 70-80.
        e.Record(EMR_MOVETOEX, {5, 25}).Record(EMR_LINETO, {45, 25});
        TBitmap out;
        Draw(e, out);
        for (int x : {12, 18, 32, 38, 52, 72, 78})
            EXPECT_EQ(RgbAt(out, x, 50), kRed) << x;
        for (int x : {22, 28, 42, 48, 62, 82, 88})
            EXPECT_EQ(RgbAt(out, x, 50), kGrey) << x;
        // Six pixels wide.
        EXPECT_EQ(RgbAt(out, 15, 47), kRed);
        EXPECT_EQ(RgbAt(out, 15, 44), kGrey);
    }
    {
        SCOPED_TRACE(
            "cosmetic: 3 on, 2 off, in pixels whatever the mapping; the gaps opaque white");
        EmfBuilder e;
        e.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC})
            .Record(EMR_SETWINDOWEXTEX, {50, 50})
            .Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        ExtPen(e, PS_COSMETIC | PS_USERSTYLE, 1, BS_SOLID, kRedRef, 0, {3, 2});
        e.Record(EMR_MOVETOEX, {5, 25}).Record(EMR_LINETO, {45, 25});
        TBitmap out;
        Draw(e, out);
        std::vector<std::uint32_t> row = Row(out, 50, 10, 30);
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < 20; ++i)
            expected.push_back(i % 5 < 3 ? kRed : 0xFFFFFF);
        EXPECT_EQ(row, expected);
    }
    // From x = 10, or from far outside the picture a whole number of
    // periods before it: the dots come out the same.
    for (std::int64_t start : {10, 10 - 20 * 50000}) {
        SCOPED_TRACE(testing::Message()
                     << "geometric dots: one pen width on, one off, each with flat ends, from "
                     << start);
        EmfBuilder e;
        ExtPen(e, PS_GEOMETRIC | PS_DOT | PS_ENDCAP_FLAT, 10, BS_SOLID, kRedRef, 0);
        e.Record(EMR_MOVETOEX, {start, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        for (int x : {12, 18, 32, 38, 52})
            EXPECT_EQ(RgbAt(out, x, 50), kRed) << x;
        for (int x : {2, 8, 22, 28, 42, 48})
            EXPECT_EQ(RgbAt(out, x, 50), kGrey) << x;
        EXPECT_EQ(RgbAt(out, 15, 46), kRed);
    }
    {
        SCOPED_TRACE("a wide pen of CreatePen draws solid whatever its style");
        EmfBuilder e;
        e.Record(EMR_CREATEPEN, {2, PS_DOT, 10, 0, kRedRef}).Record(EMR_SELECTOBJECT, {2});
        e.Record(EMR_MOVETOEX, {10, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        for (int x : {15, 25, 45})
            EXPECT_EQ(RgbAt(out, x, 50), kRed) << x;
    }
    {
        SCOPED_TRACE("a user style without lengths is refused: a solid one-pixel pen");
        EmfBuilder e;
        ExtPen(e, PS_GEOMETRIC | PS_USERSTYLE, 9, BS_SOLID, kRedRef, 0, {0, 0});
        e.Record(EMR_MOVETOEX, {10, 50}).Record(EMR_LINETO, {90, 50});
        TBitmap out;
        Draw(e, out);
        EXPECT_EQ(Count(Row(out, 50, 10, 90), kRed), 80);
        EXPECT_EQ(RgbAt(out, 50, 52), kGrey);
    }
}

TEST(EmfDrawingRecords, MonochromeBrushesDrawInTheTextAndBackgroundColours) {
    // An 8 x 8 1-bit DIB, its left half set. Its colours become black or
    // white, whichever is nearer; then black draws in the text colour and
    // white in the background colour.
    Bytes dib = MonoDib(8, 8, [](int x, int) { return x < 4; });
    struct Case {
        const char* name;
        std::uint32_t zero, one; // the colour table
        bool setIsBackground;
    };
    const Case cases[] = {
        {"black and white", 0x000000, 0xFFFFFF, true},
        {"white and black", 0xFFFFFF, 0x000000, false},
        {"dark and light grey", 0x555555, 0xAAAAAA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            dib[40 + std::size_t(i)] = std::uint8_t(c.zero >> (8 * i));
            dib[44 + std::size_t(i)] = std::uint8_t(c.one >> (8 * i));
        }
        EmfBuilder e;
        e.Record(EMR_SETTEXTCOLOR, {kRedRef}).Record(EMR_SETBKCOLOR, {kBlackRef});
        e.Record(EMR_CREATEMONOBRUSH, {3, DIB_RGB_COLORS, 32, 48, 80, 32}, dib)
            .Record(EMR_SELECTOBJECT, {3})
            .Record(EMR_SELECTOBJECT, {kStock | NULL_PEN})
            .Record(EMR_RECTANGLE, {0, 0, 33, 33});
        TBitmap out;
        Draw(e, out);
        const std::uint32_t set = c.setIsBackground ? kBlack : kRed,
                            clear = c.setIsBackground ? kRed : kBlack;
        for (int x : {0, 3, 8, 11, 16})
            EXPECT_EQ(RgbAt(out, x, 5), set) << x;
        for (int x : {4, 7, 12, 15, 20})
            EXPECT_EQ(RgbAt(out, x, 5), clear) << x;
        EXPECT_EQ(RgbAt(out, 40, 5), kGrey);
    }
}

TEST(EmfDrawingRecords, PensCombineWithTheDestinationInEveryRasterMode) {
    struct Case {
        int rop2;
        std::uint32_t expected; // red pen over grey
    };
    const Case cases[] = {
        {R2_COPYPEN, 0xFF0000}, {R2_XORPEN, 0x7F8080},    {R2_MERGEPEN, 0xFF8080},
        {R2_MASKPEN, 0x800000}, {R2_NOTXORPEN, 0x807F7F}, {R2_NOT, 0x7F7F7F},
        {R2_NOP, kGrey},        {R2_WHITE, 0xFFFFFF},     {R2_MERGENOTPEN, 0x80FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop2);
        EmfBuilder e;
        e.Record(EMR_SETROP2, {c.rop2});
        // A one-pixel line, a wide one, and a hollow rectangle's border.
        e.Record(EMR_CREATEPEN, {2, PS_SOLID, 0, 0, kRedRef}).Record(EMR_SELECTOBJECT, {2});
        e.Record(EMR_MOVETOEX, {10, 10}).Record(EMR_LINETO, {90, 10});
        e.Record(EMR_SELECTOBJECT, {kStock | NULL_BRUSH}).Record(EMR_RECTANGLE, {10, 60, 90, 90});
        ExtPen(e, PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, 9, BS_SOLID, kRedRef, 0);
        e.Record(EMR_MOVETOEX, {10, 30}).Record(EMR_LINETO, {90, 30});
        TBitmap out;
        Draw(e, out);
        EXPECT_EQ(RgbAt(out, 50, 10), c.expected);
        EXPECT_EQ(RgbAt(out, 50, 30), c.expected);
        EXPECT_EQ(RgbAt(out, 50, 33), c.expected);
        EXPECT_EQ(RgbAt(out, 10, 75), c.expected);
        EXPECT_EQ(RgbAt(out, 50, 75), kGrey);
    }
}

TEST(EmfDrawingRecords, WidenPathMakesThePenOutlineThePath) {
    auto widened = [](std::uint32_t use, TBitmap& out) {
        EmfBuilder e;
        e.Record(EMR_CREATEBRUSHINDIRECT, {3, BS_SOLID, kRedRef, 0}).Record(EMR_SELECTOBJECT, {3});
        ExtPen(e, PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, 20, BS_SOLID, kBlackRef,
               0);
        e.Record(EMR_BEGINPATH, {})
            .Record(EMR_MOVETOEX, {20, 50})
            .Record(EMR_LINETO, {80, 50})
            .Record(EMR_ENDPATH, {})
            .Record(EMR_WIDENPATH, {});
        e.Record(EMR_CREATEPEN, {2, PS_SOLID, 0, 0, kBlackRef}).Record(EMR_SELECTOBJECT, {2});
        e.Record(use, {0, 0, 100, 100});
        Draw(e, out);
    };
    {
        SCOPED_TRACE("filled: the band the pen would paint");
        TBitmap out;
        widened(EMR_FILLPATH, out);
        EXPECT_EQ(RgbAt(out, 50, 50), kRed);
        EXPECT_EQ(RgbAt(out, 50, 42), kRed);
        EXPECT_EQ(RgbAt(out, 50, 57), kRed);
        EXPECT_EQ(RgbAt(out, 50, 37), kGrey);
        EXPECT_EQ(RgbAt(out, 15, 50), kGrey);
        EXPECT_EQ(RgbAt(out, 85, 50), kGrey);
    }
    {
        SCOPED_TRACE("stroked with a thin pen: the band's edges only");
        TBitmap out;
        widened(EMR_STROKEPATH, out);
        EXPECT_EQ(RgbAt(out, 50, 50), kGrey);
        EXPECT_EQ(RgbAt(out, 50, 40), kBlack);
        EXPECT_EQ(RgbAt(out, 20, 50), kBlack);
    }
}

TEST(EmfDrawingRecords, ThePathIsPartOfTheSavedState) {
    auto draw = [](const std::function<void(EmfBuilder&)>& records, TBitmap& out) {
        EmfBuilder e;
        e.Record(EMR_CREATEBRUSHINDIRECT, {3, BS_SOLID, kRedRef, 0})
            .Record(EMR_SELECTOBJECT, {3})
            .Record(EMR_SELECTOBJECT, {kStock | NULL_PEN});
        records(e);
        Draw(e, out);
    };
    {
        SCOPED_TRACE("a bracket left open is gone after the restore: the rectangle draws");
        TBitmap out;
        draw(
            [](EmfBuilder& e) {
                e.Record(EMR_SAVEDC, {}).Record(EMR_BEGINPATH, {}).Record(EMR_RESTOREDC, {-1});
                e.Record(EMR_RECTANGLE, {10, 10, 50, 50});
            },
            out);
        EXPECT_EQ(RgbAt(out, 30, 30), kRed);
    }
    {
        SCOPED_TRACE("a path made after the save is gone: nothing to fill");
        TBitmap out;
        draw(
            [](EmfBuilder& e) {
                e.Record(EMR_SAVEDC, {}).Record(EMR_BEGINPATH, {});
                e.Record(EMR_RECTANGLE, {10, 10, 50, 50}).Record(EMR_ENDPATH, {});
                e.Record(EMR_RESTOREDC, {-1}).Record(EMR_FILLPATH, {0, 0, 0, 0});
            },
            out);
        EXPECT_EQ(RgbAt(out, 30, 30), kGrey);
    }
    {
        SCOPED_TRACE("a path made before the save comes back with the restore, two levels up");
        TBitmap out;
        draw(
            [](EmfBuilder& e) {
                e.Record(EMR_BEGINPATH, {}).Record(EMR_RECTANGLE, {10, 10, 50, 50});
                e.Record(EMR_ENDPATH, {}).Record(EMR_SAVEDC, {}).Record(EMR_SAVEDC, {});
                e.Record(EMR_ABORTPATH, {}).Record(EMR_RESTOREDC, {-2});
                e.Record(EMR_FILLPATH, {0, 0, 0, 0});
            },
            out);
        EXPECT_EQ(RgbAt(out, 30, 30), kRed);
        EXPECT_EQ(RgbAt(out, 60, 60), kGrey);
    }
}

TEST(EmfDrawingRecords, FloodFillsStopAtTheBorderOrKeepToTheSurface) {
    auto filled = [](std::int64_t x, std::int64_t y, std::int64_t color, std::int64_t mode,
                     TBitmap& out) {
        EmfBuilder e;
        // A black frame from (20, 20) to (79, 79), hollow inside.
        e.Record(EMR_SELECTOBJECT, {kStock | NULL_BRUSH}).Record(EMR_RECTANGLE, {20, 20, 80, 80});
        e.Record(EMR_CREATEBRUSHINDIRECT, {3, BS_SOLID, kRedRef, 0}).Record(EMR_SELECTOBJECT, {3});
        e.Record(EMR_EXTFLOODFILL, {x, y, color, mode});
        Draw(e, out);
    };
    {
        SCOPED_TRACE("border: inside up to the black frame");
        TBitmap out;
        filled(50, 50, kBlackRef, FLOODFILLBORDER, out);
        EXPECT_EQ(RgbAt(out, 21, 21), kRed);
        EXPECT_EQ(RgbAt(out, 78, 78), kRed);
        EXPECT_EQ(RgbAt(out, 20, 50), kBlack);
        EXPECT_EQ(RgbAt(out, 10, 10), kGrey);
    }
    {
        SCOPED_TRACE("surface: the grey outside, the frame keeping the inside apart");
        TBitmap out;
        filled(5, 5, 0x808080, FLOODFILLSURFACE, out);
        EXPECT_EQ(RgbAt(out, 10, 10), kRed);
        EXPECT_EQ(RgbAt(out, 95, 95), kRed);
        EXPECT_EQ(RgbAt(out, 20, 50), kBlack);
        EXPECT_EQ(RgbAt(out, 50, 50), kGrey);
    }
    {
        SCOPED_TRACE("a start on the border colour fills nothing");
        TBitmap out;
        filled(20, 50, kBlackRef, FLOODFILLBORDER, out);
        EXPECT_EQ(RgbAt(out, 50, 50), kGrey);
        EXPECT_EQ(RgbAt(out, 10, 10), kGrey);
    }
}

TEST(EmfDrawingRecords, RightToLeftLayoutMirrorsTheDrawing) {
    EmfBuilder e;
    e.Record(EMR_CREATEBRUSHINDIRECT, {3, BS_SOLID, kRedRef, 0})
        .Record(EMR_SELECTOBJECT, {3})
        .Record(EMR_SELECTOBJECT, {kStock | NULL_PEN});
    e.Record(EMR_SETLAYOUT, {LAYOUT_RTL}).Record(EMR_RECTANGLE, {10, 10, 30, 30});
    // Clip regions are mirrored with the drawing.
    e.Record(EMR_EXTSELECTCLIPRGN, {32 + 16, RGN_COPY}, RegionData({{0, 40, 50, 60}}))
        .Record(EMR_RECTANGLE, {0, 40, 100, 60})
        .Record(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
    e.Record(EMR_SETLAYOUT, {0}).Record(EMR_RECTANGLE, {10, 70, 30, 90});
    TBitmap out;
    Draw(e, out);
    EXPECT_EQ(RgbAt(out, 15, 20), kGrey);
    EXPECT_EQ(RgbAt(out, 75, 20), kRed);
    EXPECT_EQ(RgbAt(out, 70, 10), kRed);
    EXPECT_EQ(RgbAt(out, 88, 28), kRed);
    EXPECT_EQ(RgbAt(out, 69, 20), kGrey);
    EXPECT_EQ(RgbAt(out, 90, 20), kGrey);
    EXPECT_EQ(RgbAt(out, 25, 50), kGrey);
    EXPECT_EQ(RgbAt(out, 75, 50), kRed);
    EXPECT_EQ(RgbAt(out, 15, 80), kRed);
    EXPECT_EQ(RgbAt(out, 75, 80), kGrey);
}

TEST(EmfDrawingRecords, TheLayoutIsSavedAndMayKeepBitmapsUnmirrored) {
    // A 4 x 4 DIB, its left half red and its right half blue, stretched
    // over 40 x 40 at (10, 10).
    Bytes dib = SolidDib(255, 0, 0);
    for (std::size_t i = 40; i < dib.size(); i += 3)
        if ((i - 40) / 3 % 4 >= 2) {
            dib[i] = 255;
            dib[i + 2] = 0;
        }
    constexpr std::int64_t kOne = 0x3F800000; // 1.0f
    auto blit = [&](EmfBuilder& e) {
        e.Record(EMR_STRETCHBLT, {0, 0,    0, 0, 10, 10, 40,  40, SRCCOPY, 0,  0, kOne, 0,
                                  0, kOne, 0, 0, 0,  0,  108, 40, 148,     48, 4, 4},
                 dib);
    };
    struct Case {
        const char* name;
        std::int64_t layout;
        bool saved; // the layout set within SAVEDC / RESTOREDC before the blit
        int redX, blueX;
    };
    const Case cases[] = {
        {"mirrored", LAYOUT_RTL, false, 80, 60},
        {"mirrored, bitmaps preserved", LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED, false, 60,
         80},
        {"restored", LAYOUT_RTL, true, 20, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder e;
        if (c.saved)
            e.Record(EMR_SAVEDC, {});
        e.Record(EMR_SETLAYOUT, {c.layout});
        if (c.saved)
            e.Record(EMR_RESTOREDC, {-1});
        blit(e);
        // A clip region follows the layout too.
        e.Record(EMR_EXTSELECTCLIPRGN, {32 + 16, RGN_COPY}, RegionData({{0, 60, 50, 80}}));
        e.Record(EMR_CREATEBRUSHINDIRECT, {3, BS_SOLID, kRedRef, 0})
            .Record(EMR_SELECTOBJECT, {3})
            .Record(EMR_RECTANGLE, {0, 0, 100, 100});
        TBitmap out;
        Draw(e, out);
        EXPECT_EQ(RgbAt(out, c.redX, 30), kRed);
        EXPECT_EQ(RgbAt(out, c.blueX, 30), kBlue);
        bool mirrored = c.redX > 50 || c.blueX > 50;
        EXPECT_EQ(RgbAt(out, 25, 70), mirrored ? kGrey : kRed);
        EXPECT_EQ(RgbAt(out, 75, 70), mirrored ? kRed : kGrey);
    }
}

TEST(EmfDrawingRecords, RightToLeftTextRunsLeftFromItsMirroredPoint) {
    // "HHHH" at (10, 10) of a 100-pixel-wide picture: mirrored, the text
    // ends at x = 90 and keeps to its left; without the layout it starts at 10.
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        EmfBuilder e;
        Bytes face;
        for (char c : std::string("DejaVu Sans"))
            Put16(face, std::uint8_t(c));
        face.resize(64 + 8 * 4, 0);
        e.Record(EMR_EXTCREATEFONTINDIRECTW, {1, -20, 0, 0, 0, 400, 0}, face);
        e.Record(EMR_SELECTOBJECT, {1}).Record(EMR_SETBKMODE, {TRANSPARENT});
        if (rtl)
            e.Record(EMR_SETLAYOUT, {LAYOUT_RTL});
        Bytes text;
        for (int i = 0; i < 4; ++i)
            Put16(text, 'H');
        e.Record(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 10, 10, 4, 76, 0, 0, 0, 0, 0, 0}, text);
        TBitmap out;
        Draw(e, out);
        int left = 100, right = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (RgbAt(out, x, y) != kGrey) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << "no text drawn";
        if (rtl) {
            EXPECT_LE(right, 91);
            EXPECT_GE(right, 80);
            EXPECT_GT(left, 20);
        } else {
            EXPECT_GE(left, 9);
            EXPECT_LE(left, 14);
            EXPECT_LT(right, 80);
        }
    }
}

} // namespace
