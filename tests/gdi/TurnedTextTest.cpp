// Turned text: its opaque cell and its underline turn with it, by
// the font's escapement or by a world transform, and an opaque rectangle
// stays a rectangle in logical units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "GdiFixtures.h"
#include "base/gdi/Mapping.h"

namespace {

constexpr int kSize = 200;
constexpr double kPi = 3.14159265358979323846;

// A parallelogram on the device: corner `o`, sides `w` along the unit
// vector (ux, uy) and `h` along the unit vector (vx, vy).
struct Quad {
    double ox, oy, ux, uy, vx, vy, w, h;
    // Whether pixel (x, y)'s centre lies inside by `margin` pixels (margin
    // > 0), or outside by -margin (margin < 0).
    bool Inside(int x, int y, double margin) const {
        const double px = x + 0.5 - ox, py = y + 0.5 - oy;
        const double a = px * ux + py * uy, b = px * vx + py * vy;
        return a >= margin && a <= w - margin && b >= margin && b <= h - margin;
    }
};

struct Counts {
    int insideUnfilled = 0, outsideFilled = 0, inside = 0, ink = 0;
};

// Pixels inside `q` (by 1.5 px) that stayed white and pixels outside it (by
// 1.5 px) that did not; `ink` counts the text colour's pixels inside.
Counts CountAgainst(HDC dc, const Quad& q) {
    // Pixels are read in device coordinates.
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    Counts c;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const COLORREF p = GetPixel(dc, x, y);
            if (q.Inside(x, y, 1.5)) {
                ++c.inside;
                c.insideUnfilled += p == RGB(255, 255, 255);
                c.ink += GetBValue(p) > 128 && GetGValue(p) < 128;
            } else if (!q.Inside(x, y, -1.5)) {
                c.outsideFilled += p != RGB(255, 255, 255);
            }
        }
    return c;
}

struct Canvas {
    BitmapInfo256 info{kSize, -kSize, 32};
    SelectedBitmap bm{info};
    HFONT font = nullptr;
    HGDIOBJ old = nullptr;
    explicit Canvas(int escapement, bool underline = false) {
        Fill(bm.dc(), 0, 0, kSize, kSize, RGB(255, 255, 255));
        LOGFONT lf{};
        lf.lfHeight = -20;
        lf.lfUnderline = underline;
        lf.lfEscapement = escapement;
        lf.lfOrientation = escapement;
        std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", "DejaVu Sans");
        font = CreateFontIndirect(&lf);
        old = SelectObject(bm.dc(), font);
        SetBkMode(bm.dc(), OPAQUE);
        SetBkColor(bm.dc(), RGB(0, 255, 0));
        SetTextColor(bm.dc(), RGB(0, 0, 255));
        SetTextAlign(bm.dc(), TA_LEFT | TA_TOP);
    }
    ~Canvas() {
        SelectObject(bm.dc(), old);
        DeleteObject(font);
    }
    HDC dc() const { return bm.dc(); }
    // Turns logical units by `degrees` counterclockwise on the screen about
    // the device point (cx, cy).
    void Turn(double degrees, double cx, double cy) {
        const double a = degrees * kPi / 180;
        const XFORM xf{float(std::cos(a)), float(-std::sin(a)), float(std::sin(a)),
                       float(std::cos(a)), float(cx),           float(cy)};
        ASSERT_EQ(SetGraphicsMode(dc(), GM_ADVANCED), GM_COMPATIBLE);
        ASSERT_TRUE(SetWorldTransform(dc(), &xf));
    }
};

const std::u16string kText = u"MMMM";

// The cell of kText drawn at the device point (x, y), top-left aligned,
// turned `degrees` counterclockwise.
Quad CellAt(HDC dc, double x, double y, double degrees) {
    SIZE extent{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, reinterpret_cast<const WCHAR*>(kText.data()),
                                      int(kText.size()), &extent));
    const double a = degrees * kPi / 180;
    return Quad{x,           y,           std::cos(a),       -std::sin(a),
                std::sin(a), std::cos(a), double(extent.cx), double(extent.cy)};
}

TEST(TurnedText, OpaqueModeFillsTheTurnedCell) {
    struct Case {
        const char* name;
        int escapement; // tenths of a degree
        double world;   // degrees the world transform turns by
        int x, y;       // the reference point in logical units
    };
    const Case cases[] = {
        {"escapement 90", 900, 0, 60, 170},
        {"escapement 30", 300, 0, 30, 140},
        {"world 30", 0, 30, 0, 0},
        {"escapement 0", 0, 0, 30, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.escapement);
        if (c.world != 0)
            canvas.Turn(c.world, 30, 140);
        const Quad cell = CellAt(canvas.dc(), c.world ? 30 : c.x, c.world ? 140 : c.y,
                                 c.escapement / 10.0 + c.world);
        ASSERT_TRUE(ExtTextOutW(canvas.dc(), c.x, c.y, 0, nullptr,
                                reinterpret_cast<const WCHAR*>(kText.data()), UINT(kText.size()),
                                nullptr));
        const Counts n = CountAgainst(canvas.dc(), cell);
        EXPECT_GT(n.inside, 500);
        EXPECT_EQ(n.insideUnfilled, 0);
        EXPECT_EQ(n.outsideFilled, 0);
        // The glyphs turned with their cell.
        EXPECT_GT(n.ink, n.inside / 8);
    }
}

TEST(TurnedText, OpaqueRectangleStaysARectangleInLogicalUnits) {
    // A 90 x 40 logical rectangle from (10, -50), turned 30 degrees by the
    // world about (40, 120); the text is drawn elsewhere in transparent mode.
    Canvas canvas(0);
    SetBkMode(canvas.dc(), TRANSPARENT);
    canvas.Turn(30, 40, 120);
    const RECT r{10, -50, 100, -10};
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), 10, -45, ETO_OPAQUE, &r,
                            reinterpret_cast<const WCHAR*>(kText.data()), 0, nullptr));
    const double a = 30 * kPi / 180;
    const double ux = std::cos(a), uy = -std::sin(a), vx = std::sin(a), vy = std::cos(a);
    const Quad box{40 + 10 * ux - 50 * vx, 120 + 10 * uy - 50 * vy, ux, uy, vx, vy, 90, 40};
    const Counts n = CountAgainst(canvas.dc(), box);
    EXPECT_GT(n.inside, 2500);
    EXPECT_EQ(n.insideUnfilled, 0);
    EXPECT_EQ(n.outsideFilled, 0);
    // One far larger than the device fills all of it.
    Canvas huge(0);
    huge.Turn(30, 40, 120);
    const RECT everything{-100000000, -100000000, 100000000, 100000000};
    ASSERT_TRUE(ExtTextOutW(huge.dc(), 0, 0, ETO_OPAQUE, &everything,
                            reinterpret_cast<const WCHAR*>(kText.data()), 0, nullptr));
    ModifyWorldTransform(huge.dc(), nullptr, MWT_IDENTITY);
    int white = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            white += GetPixel(huge.dc(), x, y) == RGB(255, 255, 255);
    EXPECT_EQ(white, 0);
}

TEST(TurnedText, ClippedRectangleClipsToTheTurnedRectangle) {
    // Text in opaque mode running past both ends of a 90 x 40 logical
    // rectangle turned 30 degrees: its glyphs and cell stay inside the
    // parallelogram, not its box.
    Canvas canvas(0);
    canvas.Turn(30, 40, 120);
    const RECT r{10, -50, 100, -10};
    const std::u16string longText = u"MMMMMMMM";
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), -10, -45, ETO_CLIPPED, &r,
                            reinterpret_cast<const WCHAR*>(longText.data()), UINT(longText.size()),
                            nullptr));
    const double a = 30 * kPi / 180;
    const double ux = std::cos(a), uy = -std::sin(a), vx = std::sin(a), vy = std::cos(a);
    const Quad box{40 + 10 * ux - 50 * vx, 120 + 10 * uy - 50 * vy, ux, uy, vx, vy, 90, 40};
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), reinterpret_cast<const WCHAR*>(longText.data()),
                                      int(longText.size()), &extent));
    // Where the cell and the rectangle meet, the cell is filled throughout.
    const Quad cellPart{40 + 10 * ux - 45 * vx, 120 + 10 * uy - 45 * vy, ux, uy, vx, vy, 90,
                        double(extent.cy)};
    const Counts n = CountAgainst(canvas.dc(), box);
    EXPECT_GT(n.ink, 100);
    EXPECT_EQ(n.outsideFilled, 0);
    EXPECT_EQ(CountAgainst(canvas.dc(), cellPart).insideUnfilled, 0);
}

TEST(TurnedText, UnderlineTurnsWithTheText) {
    // Text running up from the baseline point (60, 170): below the baseline
    // (x > 60) only the underline has ink, as "M" has no descender.
    for (bool underline : {false, true}) {
        SCOPED_TRACE(underline);
        Canvas canvas(900, underline);
        SetBkMode(canvas.dc(), TRANSPARENT);
        SetTextAlign(canvas.dc(), TA_LEFT | TA_BASELINE);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), reinterpret_cast<const WCHAR*>(kText.data()),
                                          int(kText.size()), &extent));
        ExtTextOutW(canvas.dc(), 60, 170, 0, nullptr, reinterpret_cast<const WCHAR*>(kText.data()),
                    UINT(kText.size()), nullptr);
        int rowsWithInk = 0, rows = 0;
        for (int y = 170 - extent.cx + 2; y < 168; ++y, ++rows) {
            bool ink = false;
            for (int x = 61; x < 67; ++x)
                ink = ink || GetPixel(canvas.dc(), x, y) != RGB(255, 255, 255);
            rowsWithInk += ink;
        }
        ASSERT_GT(rows, 40);
        EXPECT_EQ(rowsWithInk, underline ? rows : 0);
    }
}

TEST(TurnedText, AWindowThatMirrorsTurnsTheEscapementTheOtherWay) {
    // Logical y up or x to the left (a window extent negative): an
    // escapement of 90 degrees runs down the device, its cell on the
    // baseline's right as always, whatever the alignment; with both axes
    // turned round it runs up again. A chart's y axis label of 270 degrees
    // so reads upwards.
    struct Case {
        const char* name;
        int escapement;
        UINT align;
        int xSign, ySign;
    };
    const Case cases[] = {
        {"y up, 90, top left", 900, TA_TOP | TA_LEFT, 1, -1},
        {"y up, 90, top centre", 900, TA_TOP | TA_CENTER, 1, -1},
        {"y up, 270, bottom right", 2700, TA_BOTTOM | TA_RIGHT, 1, -1},
        {"x left, 30, top left", 300, TA_TOP | TA_LEFT, -1, 1},
        {"both, 30, top left", 300, TA_TOP | TA_LEFT, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.escapement);
        SetTextAlign(canvas.dc(), c.align);
        SetMapMode(canvas.dc(), MM_ANISOTROPIC);
        SetWindowExtEx(canvas.dc(), c.xSign * kSize, c.ySign * kSize, nullptr);
        SetViewportExtEx(canvas.dc(), kSize, kSize, nullptr);
        SetWindowOrgEx(canvas.dc(), c.xSign < 0 ? kSize : 0, c.ySign < 0 ? kSize : 0, nullptr);
        // The logical point (100, 100) is the device's (100, 100); the cell
        // reaches back from it by the alignment.
        const double turn = c.xSign * c.ySign < 0 ? -c.escapement / 10.0 : c.escapement / 10.0;
        Quad cell = CellAt(canvas.dc(), 100, 100, turn);
        const double along = (c.align & TA_CENTER) == TA_CENTER ? cell.w / 2
                             : (c.align & TA_RIGHT)             ? cell.w
                                                                : 0;
        const double down = (c.align & TA_BOTTOM) ? cell.h : 0;
        cell.ox -= along * cell.ux + down * cell.vx;
        cell.oy -= along * cell.uy + down * cell.vy;
        ASSERT_TRUE(ExtTextOutW(canvas.dc(), 100, 100, 0, nullptr,
                                reinterpret_cast<const WCHAR*>(kText.data()), UINT(kText.size()),
                                nullptr));
        SetMapMode(canvas.dc(), MM_TEXT);
        SetWindowOrgEx(canvas.dc(), 0, 0, nullptr);
        const Counts n = CountAgainst(canvas.dc(), cell);
        EXPECT_GT(n.inside, 500);
        EXPECT_EQ(n.insideUnfilled, 0);
        EXPECT_EQ(n.outsideFilled, 0);
        EXPECT_GT(n.ink, n.inside / 8);
    }
}

} // namespace
