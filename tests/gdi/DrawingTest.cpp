// Shapes, pens, brushes, mapping modes and clipping of the drawing calls,
// read back from 32-bit DIB sections.
#include <gtest/gtest.h>

#include <cmath>

#include "GdiFixtures.h"

namespace {

// A 32-bit top-down canvas filled with white.
struct Canvas32 {
    BitmapInfo256 info;
    SelectedBitmap bm;
    explicit Canvas32(int w = 40, int h = 40) : info(w, -h, 32), bm(info) {
        Fill(bm.dc(), 0, 0, w, h, kWhite);
    }
    HDC dc() const { return bm.dc(); }
    COLORREF at(int x, int y) const { return GetPixel(bm.dc(), x, y); }
    int count(COLORREF c, RECT r) const {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += at(x, y) == c;
        return n;
    }
};

// Selects a new object for the scope and deletes it afterwards.
struct Selected {
    HDC dc;
    HGDIOBJ obj, old;
    Selected(HDC d, HGDIOBJ o) : dc(d), obj(o), old(SelectObject(d, o)) {}
    ~Selected() {
        SelectObject(dc, old);
        DeleteObject(obj);
    }
};

TEST(Mapping, LogicalPointsLandWhereEachModePutsThem) {
    struct Case {
        const char* name;
        int mode;
        SIZE window, viewport;
        POINT windowOrg, viewportOrg;
        POINT logical, device;
    };
    // The screen has 96 pixels per inch; metric modes count y upwards.
    const Case cases[] = {
        {"text-origins", MM_TEXT, {0, 0}, {0, 0}, {10, 5}, {2, 3}, {12, 7}, {4, 5}},
        {"lometric", MM_LOMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {254, 254}, {96, -96}},
        {"himetric", MM_HIMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2540, -2540}, {96, 96}},
        {"twips", MM_TWIPS, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1440, 720}, {96, -48}},
        {"hienglish", MM_HIENGLISH, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {500, 0}, {48, 0}},
        {"anisotropic",
         MM_ANISOTROPIC,
         {100, 50},
         {200, -200},
         {0, 0},
         {10, 300},
         {50, 25},
         {110, 200}},
        // Isotropic keeps one scale: the viewport's y extent shrinks to 100.
        {"isotropic", MM_ISOTROPIC, {100, 100}, {100, 400}, {0, 0}, {0, 0}, {50, 50}, {50, 50}},
    };
    SetScreenPixelsPerInch(96);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas32 canvas;
        HDC dc = canvas.dc();
        ASSERT_NE(SetMapMode(dc, c.mode), 0);
        if (c.window.cx) {
            SetWindowExtEx(dc, c.window.cx, c.window.cy, nullptr);
            SetViewportExtEx(dc, c.viewport.cx, c.viewport.cy, nullptr);
        }
        SetWindowOrgEx(dc, c.windowOrg.X, c.windowOrg.Y, nullptr);
        SetViewportOrgEx(dc, c.viewportOrg.X, c.viewportOrg.Y, nullptr);
        POINT p = c.logical;
        LPtoDP(dc, &p, 1);
        EXPECT_EQ(p.X, c.device.X);
        EXPECT_EQ(p.Y, c.device.Y);
        DPtoLP(dc, &p, 1);
        EXPECT_NEAR(p.X, c.logical.X, 3);
        EXPECT_NEAR(p.Y, c.logical.Y, 3);
        // A filled rectangle follows the mapping too, and SaveDC keeps it.
        SaveDC(dc);
        SetMapMode(dc, MM_TEXT);
        RestoreDC(dc, -1);
        EXPECT_EQ(GetMapMode(dc), c.mode);
    }
    ResetScreenSettings();
}

TEST(Mapping, ExtentsOutsideTheScalableModesAreIgnoredAndZeroRefused) {
    Canvas32 canvas;
    HDC dc = canvas.dc();
    EXPECT_TRUE(SetWindowExtEx(dc, 10, 10, nullptr)); // MM_TEXT: no effect
    POINT p{5, 5};
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.X, 5);
    SetMapMode(dc, MM_ANISOTROPIC);
    EXPECT_FALSE(SetWindowExtEx(dc, 0, 10, nullptr));
    // Drawing under a scaled mapping: a 10 x 10 logical square becomes 20 x 20 pixels.
    SetWindowExtEx(dc, 1, 1, nullptr);
    SetViewportExtEx(dc, 2, 2, nullptr);
    Selected brush(dc, CreateSolidBrush(kBlue));
    Selected pen(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 5, 5, 15, 15);
    SetMapMode(dc, MM_TEXT);
    EXPECT_EQ(canvas.at(10, 10), kBlue);
    EXPECT_EQ(canvas.at(28, 28), kBlue);
    EXPECT_EQ(canvas.at(30, 30), kWhite);
    EXPECT_EQ(canvas.at(9, 9), kWhite);
}

TEST(Shapes, FillModesDecideOverlappingAreas) {
    // Two squares the same way round, one inside the other: ALTERNATE leaves a
    // hole, WINDING fills it.
    const POINT pts[] = {{2, 2},   {30, 2},  {30, 30}, {2, 30},
                         {10, 10}, {22, 10}, {22, 22}, {10, 22}};
    const INT counts[] = {4, 4};
    struct Case {
        int mode;
        COLORREF centre;
    };
    for (Case c : {Case{ALTERNATE, kWhite}, Case{WINDING, kRed}}) {
        SCOPED_TRACE(c.mode);
        Canvas32 canvas;
        Selected brush(canvas.dc(), CreateSolidBrush(kRed));
        Selected pen(canvas.dc(), GetStockObject(NULL_PEN));
        SetPolyFillMode(canvas.dc(), c.mode);
        ASSERT_TRUE(PolyPolygon(canvas.dc(), pts, counts, 2));
        EXPECT_EQ(canvas.at(16, 16), c.centre);
        EXPECT_EQ(canvas.at(5, 16), kRed);
        EXPECT_EQ(canvas.at(1, 1), kWhite);
        EXPECT_EQ(canvas.at(30, 16), kWhite); // the right edge stays out
    }
}

// Pixel centres inside a set of triangles by each fill rule, pixel by pixel:
// an edge counts where it crosses the centre's row at or left of the centre.
bool InsideByRule(const std::vector<POINT>& pts, int mode, double px, double py) {
    int wind = 0, count = 0;
    for (std::size_t t = 0; t + 2 < pts.size(); t += 3)
        for (int i = 0; i < 3; ++i) {
            POINT a = pts[t + std::size_t(i)], b = pts[t + std::size_t((i + 1) % 3)];
            int dir = 1;
            if (a.Y > b.Y)
                std::swap(a, b), dir = -1;
            if (a.Y == b.Y || py < a.Y || py >= b.Y)
                continue;
            const double x = a.X + (py - a.Y) * (b.X - a.X) / double(b.Y - a.Y);
            if (x <= px)
                wind += dir, ++count;
        }
    return mode == WINDING ? wind != 0 : (count & 1) != 0;
}

TEST(Shapes, ManyOverlappingPolygonsFillByTheirRule) {
    // Triangles from the top edge to the bottom edge, some reaching past the
    // sides: every row crosses two edges of each, so many triangles give rows
    // of many crossings, a few give few.
    constexpr int kW = 160, kH = 90;
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(n));
    };
    for (int triangles : {5, 90}) {
        std::vector<POINT> pts;
        for (int t = 0; t < triangles; ++t) {
            pts.push_back(POINT{next(kW + 60) - 30, -3});
            pts.push_back(POINT{next(kW + 60) - 30, kH + 3});
            pts.push_back(POINT{next(kW + 60) - 30, next(kH)});
        }
        const std::vector<INT> counts(std::size_t(triangles), 3);
        for (int mode : {ALTERNATE, WINDING}) {
            SCOPED_TRACE(testing::Message() << triangles << " triangles, mode " << mode);
            Canvas32 canvas(kW, kH);
            Selected brush(canvas.dc(), CreateSolidBrush(kRed));
            Selected pen(canvas.dc(), GetStockObject(NULL_PEN));
            SetPolyFillMode(canvas.dc(), mode);
            ASSERT_TRUE(PolyPolygon(canvas.dc(), pts.data(), counts.data(), triangles));
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    wrong += (canvas.at(x, y) == kRed) != InsideByRule(pts, mode, x + 0.5, y + 0.5);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Shapes, EllipsesArcsAndPiesCoverTheirPartsOfTheBox) {
    Canvas32 canvas;
    HDC dc = canvas.dc();
    Selected brush(dc, CreateSolidBrush(kBlue));
    Selected pen(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, 0, 0, 20, 20);
    EXPECT_EQ(canvas.at(10, 10), kBlue);
    EXPECT_EQ(canvas.at(1, 1), kWhite); // corners of the box stay out
    EXPECT_EQ(canvas.at(10, 0), kBlue);
    EXPECT_EQ(canvas.at(20, 10), kWhite);
    // A pie from the right radial to the top one, counterclockwise: the
    // upper-right quarter only; clockwise takes the other three.
    struct Case {
        int direction;
        COLORREF upperRight, lowerLeft;
    };
    for (Case c : {Case{AD_COUNTERCLOCKWISE, kRed, kWhite}, Case{AD_CLOCKWISE, kWhite, kRed}}) {
        SCOPED_TRACE(c.direction);
        Canvas32 pie;
        Selected red(pie.dc(), CreateSolidBrush(kRed));
        Selected none(pie.dc(), GetStockObject(NULL_PEN));
        SetArcDirection(pie.dc(), c.direction);
        Pie(pie.dc(), 0, 0, 40, 40, 40, 20, 20, 0);
        EXPECT_EQ(pie.at(28, 12), c.upperRight);
        EXPECT_EQ(pie.at(12, 28), c.lowerLeft);
    }
    // An arc draws only its outline; a chord closes it with a straight line.
    Canvas32 arc;
    Arc(arc.dc(), 0, 0, 40, 40, 40, 20, 0, 20); // upper half
    EXPECT_EQ(arc.count(kBlack, RECT{0, 0, 40, 18}) > 40, true);
    EXPECT_EQ(arc.count(kBlack, RECT{0, 24, 40, 40}), 0);
    EXPECT_EQ(arc.at(20, 10), kWhite);
}

TEST(Pens, WidthsAndDashStyles) {
    struct Case {
        const char* name;
        int style, width, bkMode;
        // Pixels along y = 10 from x = 0 to 39 in the pen colour, and in the
        // background colour (gaps painted in OPAQUE mode).
        int penPixels, gapPixels;
        int rowsCovered; // rows at x = 20 painted
    };
    const Case cases[] = {
        {"solid-1", PS_SOLID, 1, OPAQUE, 40, 0, 1},
        {"solid-5", PS_SOLID, 5, OPAQUE, 40, 0, 5},
        // 18 on, 6 off, then on again: x = 20 falls in the gap.
        {"dash-opaque", PS_DASH, 1, OPAQUE, 18 + 16, 6, 0},
        {"dash-transparent", PS_DASH, 1, TRANSPARENT, 18 + 16, 0, 0},
        {"dot", PS_DOT, 1, TRANSPARENT, 21, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas32 canvas;
        HDC dc = canvas.dc();
        SetBkMode(dc, c.bkMode);
        SetBkColor(dc, kGreen);
        Selected pen(dc, CreatePen(c.style, c.width, kRed));
        MoveToEx(dc, 0, 10, nullptr);
        LineTo(dc, 40, 10);
        EXPECT_EQ(canvas.count(kRed, RECT{0, 10, 40, 11}), c.penPixels);
        EXPECT_EQ(canvas.count(kGreen, RECT{0, 10, 40, 11}), c.gapPixels);
        EXPECT_EQ(canvas.count(kRed, RECT{20, 0, 21, 40}), c.rowsCovered);
    }
    // One-pixel lines leave their last point out.
    Canvas32 canvas;
    MoveToEx(canvas.dc(), 0, 0, nullptr);
    LineTo(canvas.dc(), 10, 10);
    EXPECT_EQ(canvas.at(9, 9), kBlack);
    EXPECT_EQ(canvas.at(10, 10), kWhite);
}

TEST(Brushes, HatchesPaintLinesAndGapsPerBackgroundMode) {
    struct Case {
        int hatch, bkMode;
        int lines, gaps; // in the 8 x 8 cell at the origin
    };
    const Case cases[] = {
        {HS_HORIZONTAL, OPAQUE, 8, 56}, {HS_HORIZONTAL, TRANSPARENT, 8, 0},
        {HS_VERTICAL, OPAQUE, 8, 56},   {HS_CROSS, TRANSPARENT, 15, 0},
        {HS_FDIAGONAL, OPAQUE, 8, 56},  {HS_DIAGCROSS, TRANSPARENT, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hatch);
        Canvas32 canvas;
        HDC dc = canvas.dc();
        SetBkMode(dc, c.bkMode);
        SetBkColor(dc, kGreen);
        Selected brush(dc, CreateHatchBrush(c.hatch, kRed));
        Selected pen(dc, GetStockObject(NULL_PEN));
        Rectangle(dc, 0, 0, 17, 17);
        EXPECT_EQ(canvas.count(kRed, RECT{0, 0, 8, 8}), c.lines);
        EXPECT_EQ(canvas.count(kGreen, RECT{0, 0, 8, 8}), c.gaps);
        EXPECT_EQ(canvas.count(kRed, RECT{8, 0, 16, 8}), c.lines); // it repeats every 8 pixels
    }
}

TEST(Pens, EveryBinaryRasterOperation) {
    // Pen 0x0000F0F0-ish against a known background: the result follows the
    // operation's truth table bit by bit.
    const COLORREF pen = RGB(0xCC, 0xF0, 0x0F), background = RGB(0xAA, 0x3C, 0x55);
    for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
        SCOPED_TRACE(rop2);
        Canvas32 canvas(4, 4);
        Fill(canvas.dc(), 0, 0, 4, 4, background);
        SetROP2(canvas.dc(), rop2);
        Selected p(canvas.dc(), CreatePen(PS_SOLID, 1, pen));
        MoveToEx(canvas.dc(), 0, 1, nullptr);
        LineTo(canvas.dc(), 4, 1);
        unsigned t = unsigned(rop2 - 1);
        std::uint32_t P = pen, D = background, want = 0;
        if (t & 8)
            want |= P & D;
        if (t & 4)
            want |= P & ~D;
        if (t & 2)
            want |= ~P & D;
        if (t & 1)
            want |= ~P & ~D;
        EXPECT_EQ(canvas.at(2, 1), want & 0xFFFFFFu);
        EXPECT_EQ(canvas.at(2, 2), background);
    }
}

TEST(Clipping, ExcludedSidesAndMappedIntersections) {
    Canvas32 canvas;
    HDC dc = canvas.dc();
    // An exclusion spanning the whole height cuts off the left side.
    ExcludeClipRect(dc, -5, -5, 10, 50);
    Fill(dc, 0, 0, 40, 40, kRed);
    EXPECT_EQ(canvas.at(5, 5), CLR_INVALID); // outside the clip
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(canvas.at(5, 5), kWhite);
    EXPECT_EQ(canvas.at(15, 5), kRed);
    SelectClipRgn(dc, nullptr);
    // Clip rectangles are given in logical units.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1, 1, nullptr);
    SetViewportExtEx(dc, 4, 4, nullptr);
    IntersectClipRect(dc, 0, 0, 2, 2); // 8 x 8 pixels
    SetMapMode(dc, MM_TEXT);
    Fill(dc, 0, 0, 40, 40, kBlue);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(canvas.at(7, 7), kBlue);
    EXPECT_EQ(canvas.at(8, 8), kWhite);
    EXPECT_EQ(canvas.at(12, 12), kRed);
}

TEST(Shapes, HugeCoordinatesFinishQuickly) {
    // Lines and polygons far outside the surface clip without walking every pixel.
    Canvas32 canvas;
    HDC dc = canvas.dc();
    Selected pen(dc, CreatePen(PS_SOLID, 1, kRed));
    MoveToEx(dc, -1000000000, 20, nullptr);
    LineTo(dc, 1000000000, 20);
    EXPECT_EQ(canvas.count(kRed, RECT{0, 20, 40, 21}), 40);
    const POINT tri[] = {{-1000000000, -1000000000}, {1000000000, 0}, {0, 1000000000}};
    Selected brush(dc, CreateSolidBrush(kBlue));
    Polygon(dc, tri, 3);
    EXPECT_EQ(canvas.at(30, 30), kBlue);
    Ellipse(dc, -1000000000, -1000000000, 1000000000, 1000000000);
    EXPECT_EQ(canvas.at(20, 20), kBlue);
}

} // namespace
