// Device contexts: defaults, selection, saved states, origins, drawing calls
// and the configurable screen's capabilities.
#include <gtest/gtest.h>

#include "tests/gdi/GdiFixtures.h"

namespace {

// Exercises device contexts through their public calls and checks the returned handles, pixels and
// capability numbers. The origin, clipping and drawing tests select a DIB section through
// SelectedBitmap, draw into it and read the result back with GetPixel or RowOf. Brushes and pens
// made by a test must be out of the DC before they are deleted, because deleting a selected one is
// refused. The capability test changes screen settings shared by existing DCs, so it resets them
// at both ends.
TEST(DeviceContext, DefaultsAndSelectionReturnThePreviousObject) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetBkColor(dc), kWhite);
    EXPECT_EQ(GetTextColor(dc), kBlack);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
    HBRUSH red = CreateSolidBrush(kRed);
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(red)); // selected
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), red);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_EQ(SetBkColor(dc, kRed), kWhite);
    EXPECT_EQ(SetTextColor(dc, kBlue), kBlack);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    EXPECT_TRUE(DeleteDC(dc));
    // The handle value outlives its DC, so a getter has to answer CLR_INVALID instead of the last
    // colour set.
    EXPECT_EQ(GetBkColor(dc), CLR_INVALID);
}

TEST(DeviceContext, RestoreDcBringsBackColoursObjectsAndClipping) {
    BitmapInfo256 info(4, 4, 32);
    SelectedBitmap bm(info);
    HDC dc = bm.dc();
    int level = SaveDC(dc);
    // SaveDC returns the depth of the saved stack, counted from 1, and that number can later be
    // given to RestoreDC.
    EXPECT_EQ(level, 1);
    SetBkColor(dc, kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);
    SelectObject(dc, blue);
    IntersectClipRect(dc, 0, 0, 1, 1);
    EXPECT_EQ(SaveDC(dc), 2);
    SetBkColor(dc, kGreen);
    // A negative argument counts back from the newest save: -1 undoes only the green set after the
    // second SaveDC, so red returns.
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetBkColor(dc), kRed);
    // A positive argument names a level. Going back to 1 recovers the state before the red colour,
    // the blue brush and the 1 x 1 clip, and empties the stack.
    EXPECT_TRUE(RestoreDC(dc, level));
    EXPECT_EQ(GetBkColor(dc), kWhite);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, Rect(0, 0, 4, 4));
    EXPECT_FALSE(RestoreDC(dc, 1)); // nothing left to restore
    // Deleting succeeds because the restore has put the white brush back in the DC.
    EXPECT_TRUE(DeleteObject(blue));
}

TEST(DeviceContext, OriginsShiftDrawingAndTheClipBox) {
    BitmapInfo256 info(4, 4, 32);
    SelectedBitmap bm(info);
    SetViewportOrgEx(bm.dc(), 2, 1, nullptr);
    Fill(bm.dc(), 0, 0, 1, 1, kRed);
    // The origin goes back to zero so that the next read uses plain device coordinates: logical
    // (0, 0) was drawn at (2, 1).
    SetViewportOrgEx(bm.dc(), 0, 0, nullptr);
    EXPECT_EQ(GetPixel(bm.dc(), 2, 1), kRed);
    SetWindowOrgEx(bm.dc(), 1, 1, nullptr);
    // The window origin is subtracted, so logical (3, 2) reads device (2, 1), the red pixel.
    EXPECT_EQ(GetPixel(bm.dc(), 3, 2), kRed);
    RECT box;
    GetClipBox(bm.dc(), &box);
    // The clip box comes back in logical units: device 0 to 4 plus the origin of 1 gives 1 to 5.
    EXPECT_EQ(box, Rect(1, 1, 5, 5));
}

TEST(Drawing, FillRectAndRectangleLeaveTheRightAndBottomEdges) {
    BitmapInfo256 info(5, 5, 24);
    SelectedBitmap bm(info);
    HDC dc = bm.dc();
    Fill(dc, 1, 1, 3, 3, kRed);
    EXPECT_EQ(GetPixel(dc, 1, 1), kRed);
    EXPECT_EQ(GetPixel(dc, 2, 2), kRed);
    EXPECT_EQ(GetPixel(dc, 3, 2), kBlack);
    EXPECT_EQ(GetPixel(dc, 2, 3), kBlack);
    // A system colour index + 1 stands for its brush.
    RECT all{0, 0, 5, 5};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(std::uintptr_t(COLOR_BTNFACE + 1)));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(240, 240, 240));

    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    ASSERT_TRUE(Rectangle(dc, 0, 0, 4, 4));
    // The box 0 to 4 covers pixels 0 to 3. The pen takes rows and columns 0 and 3, the brush fills
    // 1 and 2, and column 4 keeps the grey fill.
    EXPECT_EQ(RowOf(dc, 0, 5),
              (std::vector<COLORREF>{kBlue, kBlue, kBlue, kBlue, RGB(240, 240, 240)}));
    EXPECT_EQ(RowOf(dc, 1, 5),
              (std::vector<COLORREF>{kBlue, kRed, kRed, kBlue, RGB(240, 240, 240)}));
    EXPECT_EQ(RowOf(dc, 3, 4), (std::vector<COLORREF>{kBlue, kBlue, kBlue, kBlue}));
    // Without a pen the filled area is one pixel smaller.
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 0, 0, 5, 5));
    EXPECT_EQ(GetPixel(dc, 3, 3), kBlack);
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(240, 240, 240));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(Drawing, LineToDrawsUpToButNotIncludingTheEndPoint) {
    BitmapInfo256 info(4, 4, 32);
    SelectedBitmap bm(info);
    HDC dc = bm.dc();
    HPEN pen = CreatePen(PS_SOLID, 1, kWhite);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, 0, 0, nullptr);
    ASSERT_TRUE(LineTo(dc, 3, 3));
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(dc, 2, 2), kWhite);
    EXPECT_EQ(GetPixel(dc, 3, 3), kBlack);
    EXPECT_EQ(GetPixel(dc, 1, 0), kBlack);
    POINT pos;
    GetCurrentPositionEx(dc, &pos);
    // The position moves to the end point even though that pixel is not drawn.
    EXPECT_EQ(pos, Point(3, 3));
    // R2_NOT inverts what is there and ignores the pen's colour, so the white (0, 0) turns black
    // and the black (1, 0) turns white.
    SetROP2(dc, R2_NOT);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 2, 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), kBlack); // inverted back
    EXPECT_EQ(GetPixel(dc, 1, 0), kWhite);
    SelectObject(dc, old);
    DeleteObject(pen);
}

TEST(DeviceCaps, ScreenDefaultsAndConfiguredDepths) {
    ResetScreenSettings();
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // The default is checked only when the variable is unset, so a run with another configured
    // depth does not fail here.
    if (!std::getenv("PICTOR_SCREEN_BPP")) {
        EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
        EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 32); // a memory DC reports its device
    }
    if (!std::getenv("PICTOR_SCREEN_DPI")) {
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    }
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 1080);
    // The two counts are separate expectations: at 8 bits the palette has 256 entries but
    // NUMCOLORS is 20, and above 8 bits they are 0 and -1.
    struct Case {
        int bpp;
        bool palette;
        int sizePalette;
        int numColors;
    } cases[] = {{1, true, 2, 2},    {4, true, 16, 16},  {8, true, 256, 20},
                 {16, false, 0, -1}, {24, false, 0, -1}, {32, false, 0, -1}};
    for (const Case& c : cases) {
        // The screen DC was obtained before this call, so its capabilities must follow the current
        // setting, not the one in force at GetDC.
        SetScreenBitsPerPixel(c.bpp);
        EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), c.bpp);
        EXPECT_EQ((GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0, c.palette) << c.bpp;
        EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), c.sizePalette) << c.bpp;
        EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), c.numColors) << c.bpp;
    }
    SetScreenPixelsPerInch(144);
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 144);
    ResetScreenSettings();
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

} // namespace
