// Regions and clipping to them: the combining modes in banded form, a clip
// with a hole that every drawing path stays out of, disjoint clips, saved
// states, offsets, the meta region, region fills and the size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GdiFixtures.h"

namespace {

// Checks region arithmetic and clipping by comparing rectangle lists and by looking at which
// pixels a drawing changed. RegionOf and RectsOf convert between rectangle lists and region
// handles, so a result can be compared in its banded form. The clipping tests set a clip on a
// Canvas's DC, draw over the whole surface and read the pixels back from the bitmap's memory.
// Clear lifts the clip only while it paints white, so a test can wipe the canvas between steps
// without losing the clip it is building up.
constexpr int kSize = 40;

// A 40 x 40 top-down 32-bit canvas whose pixels are read from memory, so
// reading does not depend on the clip.
struct Canvas {
    // The negative height puts row 0 first in memory, which at() relies on. It must stay declared
    // before bm, which is constructed from it.
    BitmapInfo256 info{kSize, -kSize, 32};
    SelectedBitmap bm{info};
    HDC dc() const { return bm.dc(); }
    // Expects x and y from 0 to 39. Rows are 40 * 4 = 160 bytes without padding, so (5, 1) is at
    // byte 180. The mask drops the unused top byte and leaves 0xRRGGBB, the reverse of COLORREF's
    // order: red reads as 0xFF0000.
    std::uint32_t at(int x, int y) const {
        std::uint32_t v;
        std::memcpy(&v, bm.bits() + (std::size_t(y) * kSize + std::size_t(x)) * 4, 4);
        return v & 0xFFFFFF;
    }
    // Selecting a null region removes the clip, and the save and restore around it bring the
    // caller's clip back. The fill goes through the current mapping, so at a scale of 2 it
    // overshoots the surface but still covers it.
    void Clear() {
        HRGN none = nullptr;
        SaveDC(dc());
        SelectClipRgn(dc(), none);
        Fill(dc(), 0, 0, kSize, kSize, kWhite);
        RestoreDC(dc(), -1);
    }
};

constexpr std::uint32_t kWhiteXrgb = 0xFFFFFF;

// Needs a valid region, because the header is read without a further check. The first call asks
// for the size and the second fills the buffer, whose 32-bit elements give RGNDATA its alignment.
// An empty region yields an empty list.
std::vector<RECT> RectsOf(HRGN rgn) {
    DWORD bytes = GetRegionData(rgn, 0, nullptr);
    std::vector<std::uint32_t> data((bytes + 3) / 4);
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    EXPECT_EQ(GetRegionData(rgn, bytes, rd), bytes);
    std::vector<RECT> out(rd->rdh.nCount);
    std::memcpy(out.data(), rd->Buffer, out.size() * sizeof(RECT));
    return out;
}

// The rectangles may overlap and come in any order. Header and RECT sizes are multiples of four,
// so the division loses nothing. The caller owns the handle and must delete it.
HRGN RegionOf(const std::vector<RECT>& rects) {
    std::vector<std::uint32_t> data((sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)) / 4);
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    rd->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()), 0, {}};
    std::memcpy(rd->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, DWORD(data.size() * 4), rd);
}

TEST(Regions, CombiningModesGiveBandedRectangles) {
    // A = (0,0)-(20,20), B = (10,10)-(30,30).
    struct Case {
        int mode;
        // The complexity that CombineRgn should return: SIMPLEREGION for one rectangle,
        // COMPLEXREGION for several.
        int type;
        std::vector<RECT> rects;
    };
    // Banded form lists rectangles top to bottom, then left to right, and those sharing a band
    // have the same top and bottom. OR gives bands at y 0, 10 and 20; XOR splits the middle one,
    // because x 10 to 20 lies in both A and B.
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {{10, 10, 20, 20}}},
        {RGN_OR, COMPLEXREGION, {{0, 0, 20, 10}, {0, 10, 30, 20}, {10, 20, 30, 30}}},
        {RGN_XOR,
         COMPLEXREGION,
         {{0, 0, 20, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {10, 20, 30, 30}}},
        {RGN_DIFF, COMPLEXREGION, {{0, 0, 20, 10}, {0, 10, 10, 20}}},
        {RGN_COPY, SIMPLEREGION, {{0, 0, 20, 20}}},
    };
    HRGN a = CreateRectRgn(0, 0, 20, 20), b = CreateRectRgn(10, 10, 30, 30);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type);
        EXPECT_EQ(RectsOf(out), c.rects);
    }
    // The same set from rectangles in any order and overlapping comes out in the same form.
    HRGN loose = RegionOf({{10, 20, 30, 30}, {0, 0, 20, 20}, {15, 10, 30, 25}});
    // The loop's last mode, RGN_COPY, left only A in out, so the union has to be built again for
    // the comparison.
    CombineRgn(out, a, b, RGN_OR);
    EXPECT_TRUE(EqualRgn(loose, out));
    // XOR of a region with itself is empty; a hole makes PtInRegion false inside.
    EXPECT_EQ(CombineRgn(out, a, a, RGN_XOR), NULLREGION);
    HRGN hole = CreateRectRgn(5, 5, 15, 15);
    // Cutting the middle out of A leaves a ring, which banding stores as four rectangles.
    EXPECT_EQ(CombineRgn(out, a, hole, RGN_DIFF), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(out, 2, 10));
    EXPECT_FALSE(PtInRegion(out, 10, 10));
    // 9 is none of the five combining modes, so the call must report an error.
    EXPECT_EQ(CombineRgn(out, a, b, 9), ERROR);
    for (HRGN r : {a, b, out, loose, hole})
        DeleteObject(r);
}

// One drawing over the whole canvas per entry; each must leave the hole alone.
TEST(Clipping, AHoleKeepsEveryDrawingPathOut) {
    Canvas canvas;
    Canvas source;
    Fill(source.dc(), 0, 0, kSize, kSize, kRed);
    HDC dc = canvas.dc(), src = source.dc();
    HBITMAP maskBits = CreateBitmap(kSize, kSize, 1, 1, nullptr);
    HDC maskDc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldMask = SelectObject(maskDc, maskBits);
    PatBlt(maskDc, 0, 0, kSize, kSize, WHITENESS);
    LOGFONT lf{};
    lf.lfHeight = -30;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirect(&lf);
    HPEN widePen = CreatePen(PS_SOLID, 9, kBlue);
    HBRUSH red = CreateSolidBrush(kRed);
    const std::u16string text = u"\u2588\u2588";
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"FillRect", [&] { Fill(dc, 0, 0, kSize, kSize, kRed); }},
        {"PatBlt", [&] { PatBlt(dc, 0, 0, kSize, kSize, BLACKNESS); }},
        {"BitBlt", [&] { BitBlt(dc, 0, 0, kSize, kSize, src, 0, 0, SRCCOPY); }},
        {"BitBlt-rop", [&] { BitBlt(dc, 0, 0, kSize, kSize, src, 0, 0, SRCINVERT); }},
        {"StretchBlt", [&] { StretchBlt(dc, 0, 0, kSize, kSize, src, 0, 0, 3, 3, SRCCOPY); }},
        {"StretchBlt-mirror",
         [&] { StretchBlt(dc, kSize, 0, -kSize, kSize, src, 0, 0, 7, 5, NOTSRCCOPY); }},
        {"MaskBlt",
         [&] {
             MaskBlt(dc, 0, 0, kSize, kSize, src, 0, 0, maskBits, 0, 0,
                     MAKEROP4(SRCCOPY, 0x00AA0029));
         }},
        {"Polygon",
         [&] {
             SelectObject(dc, red);
             POINT p[3] = {{-5, -5}, {80, 0}, {0, 80}};
             Polygon(dc, p, 3);
         }},
        {"Ellipse-wide-pen",
         [&] {
             SelectObject(dc, widePen);
             Ellipse(dc, 2, 2, 38, 38);
             SelectObject(dc, GetStockObject(BLACK_PEN));
         }},
        {"LineTo",
         [&] {
             for (int y = 0; y < kSize; ++y) {
                 MoveToEx(dc, 0, y, nullptr);
                 LineTo(dc, kSize, y);
             }
         }},
        {"SetPixel",
         [&] {
             for (int y = 0; y < kSize; ++y)
                 for (int x = 0; x < kSize; ++x)
                     SetPixel(dc, x, y, kGreen);
         }},
        {"TextOut",
         [&] {
             HGDIOBJ old = SelectObject(dc, font);
             for (int y = -10; y < kSize; y += 20)
                 TextOutW(dc, 0, y, reinterpret_cast<const WCHAR*>(text.data()), 2);
             SelectObject(dc, old);
         }},
        {"GradientFill",
         [&] {
             TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {kSize, kSize, 0, 0, 0xFF00, 0}};
             GRADIENT_RECT r{0, 1};
             GradientFill(dc, v, 2, &r, 1, GRADIENT_FILL_RECT_H);
         }},
        {"AlphaBlend",
         [&] {
             AlphaBlend(dc, 0, 0, kSize, kSize, src, 0, 0, 10, 10,
                        BLENDFUNCTION{AC_SRC_OVER, 0, 200, 0});
         }},
        {"TransparentBlt",
         [&] { TransparentBlt(dc, 0, 0, kSize, kSize, src, 0, 0, 20, 20, kBlue); }},
        {"PlgBlt",
         [&] {
             POINT p[3] = {{0, 0}, {kSize, 0}, {0, kSize}};
             PlgBlt(dc, p, src, 0, 0, kSize, kSize, nullptr, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.Clear();
        SaveDC(dc);
        ASSERT_EQ(ExcludeClipRect(dc, 10, 12, 30, 28), COMPLEXREGION);
        c.draw();
        RestoreDC(dc, -1);
        int changedOutside = 0, changedInside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                bool hole = x >= 10 && x < 30 && y >= 12 && y < 28;
                bool changed = canvas.at(x, y) != kWhiteXrgb;
                (hole ? changedInside : changedOutside) += changed;
            }
        EXPECT_EQ(changedInside, 0);
        EXPECT_GT(changedOutside, 40);
    }
    SelectObject(maskDc, oldMask);
    DeleteDC(maskDc);
    for (HGDIOBJ o : {HGDIOBJ(maskBits), HGDIOBJ(font), HGDIOBJ(widePen), HGDIOBJ(red)})
        DeleteObject(o);
}

TEST(Clipping, DisjointAndCombinedClipsLetThroughExactlyTheirPixels) {
    Canvas canvas;
    HDC dc = canvas.dc();
    auto inA = [](int x, int y) { return x >= 2 && x < 12 && y >= 2 && y < 12; };
    auto inB = [](int x, int y) { return x >= 20 && x < 30 && y >= 20 && y < 36; };
    auto inC = [](int x, int y) { return x >= 8 && x < 24 && y >= 8 && y < 24; };
    struct Step {
        const char* name;
        int mode;
        RECT rect;
        std::function<bool(int, int)> expected; // the clip after this step
    };
    // Each step combines its rectangle with the clip the steps before left.
    const Step steps[] = {
        {"copy A", RGN_COPY, {2, 2, 12, 12}, inA},
        {"or B: two disjoint rectangles",
         RGN_OR,
         {20, 20, 30, 36},
         [&](int x, int y) { return inA(x, y) || inB(x, y); }},
        {"xor C",
         RGN_XOR,
         {8, 8, 24, 24},
         [&](int x, int y) { return (inA(x, y) || inB(x, y)) != inC(x, y); }},
        {"and a band",
         RGN_AND,
         {0, 10, 40, 22},
         [&](int x, int y) { return (inA(x, y) || inB(x, y)) != inC(x, y) && y >= 10 && y < 22; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        HRGN r = CreateRectRgnIndirect(&s.rect);
        EXPECT_NE(ExtSelectClipRgn(dc, r, s.mode), ERROR);
        DeleteObject(r);
        canvas.Clear();
        Fill(dc, 0, 0, kSize, kSize, kRed);
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                wrong += (canvas.at(x, y) == 0xFF0000) != s.expected(x, y);
        EXPECT_EQ(wrong, 0);
    }
    // Without a clip region the modes start from the whole surface: DIFF cuts C out of it.
    SelectClipRgn(dc, nullptr);
    HRGN c = CreateRectRgn(8, 8, 24, 24);
    EXPECT_EQ(ExtSelectClipRgn(dc, c, RGN_DIFF), COMPLEXREGION);
    canvas.Clear();
    Fill(dc, 0, 0, kSize, kSize, kRed);
    EXPECT_EQ(canvas.at(5, 5), 0xFF0000u);
    EXPECT_EQ(canvas.at(10, 10), kWhiteXrgb);
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_AND), ERROR);
    DeleteObject(c);
}

TEST(Clipping, SavedStatesOffsetsAndTheClipBox) {
    Canvas canvas;
    HDC dc = canvas.dc();
    canvas.Clear();
    ExcludeClipRect(dc, 10, 10, 20, 20);
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box, Rect(0, 0, kSize, kSize));
    int saved = SaveDC(dc);
    EXPECT_EQ(IntersectClipRect(dc, 0, 0, 5, 5), SIMPLEREGION);
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_TRUE(RestoreDC(dc, saved));
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetClipRgn(dc, clip), 1);
    EXPECT_EQ(
        RectsOf(clip),
        (std::vector<RECT>{{0, 0, 40, 10}, {0, 10, 10, 20}, {20, 10, 40, 20}, {0, 20, 40, 40}}));
    EXPECT_FALSE(PtVisible(dc, 15, 15));
    EXPECT_TRUE(PtVisible(dc, 5, 15));
    RECT inHole{11, 11, 19, 19}, across{5, 5, 15, 15};
    EXPECT_FALSE(RectVisible(dc, &inHole));
    EXPECT_TRUE(RectVisible(dc, &across));
    // The offset is in logical units: two device pixels each at this scale.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1, 1, nullptr);
    SetViewportExtEx(dc, 2, 2, nullptr);
    EXPECT_EQ(OffsetClipRgn(dc, 3, 5), COMPLEXREGION); // the hole moves to (16, 20)-(26, 30)
    SetMapMode(dc, MM_TEXT);
    Fill(dc, 0, 0, kSize, kSize, kRed);
    EXPECT_EQ(canvas.at(12, 12), 0xFF0000u);
    EXPECT_EQ(canvas.at(16, 20), kWhiteXrgb);
    EXPECT_EQ(canvas.at(25, 29), kWhiteXrgb);
    EXPECT_EQ(canvas.at(26, 29), 0xFF0000u);
    DeleteObject(clip);
}

TEST(Clipping, TheMetaRegionBoundsEveryLaterClip) {
    Canvas canvas;
    HDC dc = canvas.dc();
    canvas.Clear();
    IntersectClipRect(dc, 0, 0, 20, kSize);
    EXPECT_EQ(SetMetaRgn(dc), SIMPLEREGION);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, probe), 0); // the clip region moved into the meta region
    EXPECT_EQ(GetMetaRgn(dc, probe), 1);
    HRGN whole = CreateRectRgn(0, 0, kSize, kSize);
    // Selecting the whole canvas replaces the clip but cannot widen drawing past the meta region's
    // 20 columns, which is why (25, 10) stays white below.
    SelectClipRgn(dc, whole);
    ExcludeClipRect(dc, 0, 0, 5, 5);
    Fill(dc, 0, 0, kSize, kSize, kRed);
    EXPECT_EQ(canvas.at(10, 10), 0xFF0000u);
    EXPECT_EQ(canvas.at(2, 2), kWhiteXrgb);
    EXPECT_EQ(canvas.at(25, 10), kWhiteXrgb);
    RECT box;
    // The box describes the meta region and the clip together; the excluded 5 x 5 corner does not
    // reduce the bounds.
    GetClipBox(dc, &box);
    EXPECT_EQ(box, Rect(0, 0, 20, kSize));
    DeleteObject(probe);
    DeleteObject(whole);
}

TEST(Regions, FillFrameAndInvertTakeLogicalUnits) {
    Canvas canvas;
    HDC dc = canvas.dc();
    canvas.Clear();
    // An L: (2,2)-(8,12) and (8,8)-(14,12) in logical units, twice as large on the device.
    HRGN l = RegionOf({{2, 2, 8, 12}, {8, 8, 14, 12}});
    HBRUSH blue = CreateSolidBrush(kBlue);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1, 1, nullptr);
    SetViewportExtEx(dc, 2, 2, nullptr);
    EXPECT_TRUE(FillRgn(dc, l, blue));
    // On the device the L is (4, 4)-(16, 24) plus (16, 16)-(28, 24). This is its first pixel and
    // (27, 23) its last, while (20, 10) falls in the notch.
    EXPECT_EQ(canvas.at(4, 4), 0x0000FFu);
    EXPECT_EQ(canvas.at(27, 23), 0x0000FFu);
    EXPECT_EQ(canvas.at(20, 10), kWhiteXrgb);
    EXPECT_TRUE(InvertRgn(dc, l));
    EXPECT_EQ(canvas.at(4, 4), 0xFFFF00u);
    // A frame one logical unit wide (two pixels) and one high, inside the region.
    canvas.Clear();
    EXPECT_TRUE(FrameRgn(dc, l, blue, 1, 1));
    SetMapMode(dc, MM_TEXT);
    // One point on each stretch of the border: the top left corner, the left side, the right end,
    // the bottom and the top of the foot. The frame is two pixels thick, so the bottom one covers
    // rows 22 and 23.
    for (POINT p : {POINT{4, 4}, POINT{5, 12}, POINT{27, 17}, POINT{20, 22}, POINT{17, 16}})
        EXPECT_EQ(canvas.at(p.X, p.Y), 0x0000FFu) << p.X << "," << p.Y;
    // The first three points are inside the region beyond the frame's thickness; the last is in
    // the notch, outside the region.
    for (POINT p : {POINT{8, 8}, POINT{12, 19}, POINT{20, 19}, POINT{20, 10}})
        EXPECT_EQ(canvas.at(p.X, p.Y), kWhiteXrgb) << p.X << "," << p.Y;
    DeleteObject(l);
    DeleteObject(blue);
}

TEST(Regions, ResultsPastTheLimitAreRefusedAndChangeNothing) {
    // 300 columns against 300 rows meet in 90000 rectangles, past the 65536 a region holds.
    std::vector<RECT> columns, rows;
    for (int i = 0; i < 300; ++i) {
        // Strips one pixel wide with one-pixel gaps cannot merge, so each column meets each row in
        // a separate single-pixel rectangle.
        columns.push_back(RECT{2 * i, 0, 2 * i + 1, 600});
        rows.push_back(RECT{0, 2 * i, 600, 2 * i + 1});
    }
    HRGN a = RegionOf(columns), b = RegionOf(rows);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A distinctive starting value, so the check after the failed call can tell an untouched
    // region from an emptied or partly written one.
    HRGN out = CreateRectRgn(1, 2, 3, 4);
    EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), ERROR);
    EXPECT_EQ(RectsOf(out), (std::vector<RECT>{RECT{1, 2, 3, 4}}));
    Canvas canvas;
    SelectClipRgn(canvas.dc(), a);
    // The same limit through a DC: the refused combination must leave the earlier clip selected.
    // It still equals a, whose columns run far past the 40-pixel canvas, so the clip is not
    // trimmed to the surface.
    EXPECT_EQ(ExtSelectClipRgn(canvas.dc(), b, RGN_AND), ERROR);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    GetClipRgn(canvas.dc(), clip);
    EXPECT_TRUE(EqualRgn(clip, a));
    for (HRGN r : {a, b, out, clip})
        DeleteObject(r);
}

} // namespace
