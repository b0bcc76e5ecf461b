// TCanvas over a bitmap's DC: objects follow their values after a change,
// copy modes, notifications, and a canvas without a device.
#include <gtest/gtest.h>

#include "TestGraphics.h"

namespace {

// The canvas's brush keeps colour c afterwards, so callers that need another colour must set it
// before filling again.
TBitmap* solid(TBitmap& b, int w, int h, TColor c) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    b.Canvas()->Brush()->SetColor(c);
    b.Canvas()->FillRect(Rect(0, 0, w, h));
    return &b;
}

TEST(Canvas, BrushChangesReachTheDeviceAfterItWasSelected) {
    TBitmap b;
    solid(b, 2, 1, clRed);
    b.Canvas()->Brush()->SetColor(clGreen); // the red brush is selected into the DC here
    b.Canvas()->FillRect(Rect(1, 0, 2, 1));
    // clGreen is the half-bright green, so its channel is 128, not 255.
    EXPECT_EQ(bitmapPixels(b), (std::vector<std::uint32_t>{rgb(255, 0, 0), rgb(0, 128, 0)}));
    b.Canvas()->Brush()->SetStyle(bsClear);
    // A clear brush paints nothing, so both pixels must stay as they were.
    b.Canvas()->FillRect(Rect(0, 0, 2, 1));
    EXPECT_EQ(bitmapPixels(b), (std::vector<std::uint32_t>{rgb(255, 0, 0), rgb(0, 128, 0)}));
}

TEST(Canvas, SystemColoursAreResolved) {
    TBitmap b;
    solid(b, 1, 1, clBtnFace);
    // clBtnFace is a reference to a system colour, not an RGB value. The pixel holds the colour it
    // stands for, while a plain colour such as clRed passes through ColorToRGB unchanged.
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), ColorToRGB(clBtnFace));
    EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(ColorToRGB(clRed), clRed);
}

TEST(Canvas, CopyRectUsesTheCopyMode) {
    TBitmap src, dst;
    solid(src, 2, 2, RGBToColor(0x0F, 0xF0, 0x33));
    solid(dst, 2, 2, RGBToColor(0xFF, 0x00, 0x11));
    dst.Canvas()->SetCopyMode(cmSrcInvert);
    dst.Canvas()->CopyRect(Rect(0, 0, 1, 1), src.Canvas(), Rect(0, 0, 1, 1));
    // Source XOR destination, channel by channel: 0F ^ FF = F0, F0 ^ 00 = F0, 33 ^ 11 = 22.
    EXPECT_EQ(dst.Canvas()->Pixels(0, 0), RGBToColor(0xF0, 0xF0, 0x22));
    dst.Canvas()->SetCopyMode(cmSrcCopy);
    // One source pixel is stretched over all four, so (1, 1) must change as well.
    dst.Canvas()->CopyRect(Rect(0, 0, 2, 2), src.Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(dst.Canvas()->Pixels(1, 1), RGBToColor(0x0F, 0xF0, 0x33));
}

TEST(Canvas, EveryDrawingCallIsBracketedByChangingAndChanged) {
    TBitmap b;
    solid(b, 2, 2, clWhite);
    TCanvas* c = b.Canvas();
    std::string log;
    // The handlers are attached after solid, so its fill is not in the log.
    c->SetOnChanging([&](TObject*) { log += '<'; });
    c->SetOnChange([&](TObject*) { log += '>'; });
    c->FillRect(Rect(0, 0, 1, 1));
    c->SetPixels(1, 1, clBlack);
    c->Pixels(0, 0);
    // Two pairs, for FillRect and SetPixels; reading a pixel must not notify.
    EXPECT_EQ(log, "<><>");
    EXPECT_EQ(c->ClipRect(), Rect(0, 0, 2, 2));
}

TEST(Canvas, WithoutADeviceDrawingFails) {
    TCanvas canvas;
    EXPECT_THROW(canvas.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
    TBitmap b;
    solid(b, 1, 1, clWhite);
    canvas.SetHandle(b.Canvas()->Handle());
    canvas.Brush()->SetColor(clNavy);
    canvas.FillRect(Rect(0, 0, 1, 1));
    // The canvas only borrows the bitmap's DC, so it lets go of it before the bitmap is read and
    // goes away.
    canvas.SetHandle(nullptr);
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clNavy);
}

TEST(Canvas, FontStoresSizeAndHeightConsistently) {
    TFont font;
    font.SetSize(12);
    // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels. The minus sign means character height,
    // without the internal leading.
    EXPECT_EQ(font.Height(), -16);
    EXPECT_EQ(font.Size(), 12);
    font.SetStyle({fsBold, fsItalic});
    EXPECT_TRUE(font.Style().Contains(fsBold));
    EXPECT_FALSE(font.Style().Contains(fsUnderline));
}

} // namespace
