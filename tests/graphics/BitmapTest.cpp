// TBitmap behaviours the codecs and the viewer rely on: row addressing,
// sizing, format conversion with its palettes, transparency and masks,
// alpha drawing, copies, the clipboard and the allocation limit.
#include <gtest/gtest.h>

#include <cstring>

#include "TestGraphics.h"
#include "base/rtl/AllocationLimit.h"

namespace {

// A 24-bit bitmap whose pixel (x, y) is RGB(10 x, 20 y, 100).
void fillPattern(TBitmap& b, int w, int h) {
    // The loops below write every pixel of the w x h area, so whatever the bitmap held before does
    // not matter. Only the padding bytes at the end of a row are left as they are.
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < w; ++x) {
            // A 24-bit pixel is stored blue, green, red, so the constant 100 goes first. The casts
            // wrap at 256, so the formula holds only for x up to 25 and y up to 12.
            row[3 * x] = 100;
            row[3 * x + 1] = static_cast<std::uint8_t>(20 * y);
            row[3 * x + 2] = static_cast<std::uint8_t>(10 * x);
        }
    }
}

TEST(Bitmap, ScanLineRowZeroIsTheTopAndOutOfRangeFails) {
    TBitmap b;
    fillPattern(b, 4, 3);
    // The pattern tells the rows apart: with the rows upside down, pixel (3, 0) would read green
    // 40 from y = 2 instead of 0.
    EXPECT_EQ(b.Canvas()->Pixels(3, 0), RGBToColor(30, 0, 100));
    EXPECT_EQ(b.Canvas()->Pixels(1, 2), RGBToColor(10, 40, 100));
    // The indexes are the one just below the range, the height itself, and one far outside.
    for (int row : {-1, 3, 1000}) {
        try {
            b.ScanLine(row);
            ADD_FAILURE() << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "スキャンラインのインデックスが範囲を超えました");
        }
    }
    // Without any rows even index 0 is out of range.
    TBitmap empty;
    EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, ResizingKeepsWhatFitsAndZeroesTheRest) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(format);
        TBitmap b;
        b.SetPixelFormat(format);
        b.SetSize(9, 4);
        // Rows are padded to 32 bits, so 4 bytes fit in the narrowest row here, 9 pixels at 1 bit.
        // At that depth the fill also sets the padding bits behind pixel 8, which must not turn up
        // as pixels when the row grows.
        for (int y = 0; y < 4; ++y)
            std::memset(b.ScanLine(y), 0xFF, 4);
        // Growing in both directions gives new columns in the old rows as well as two new rows.
        b.SetSize(13, 6);
        EXPECT_EQ(b.PixelFormat(), format);
        const unsigned bits = format == pf1bit    ? 1
                              : format == pf4bit  ? 4
                              : format == pf8bit  ? 8
                              : format == pf24bit ? 24
                                                  : 32;
        // Bits of a row that belonged to pixels before the resize: 9 at 1 bit, 36 at 4 bits, 72 at
        // 8 bits.
        const std::size_t oldBits = 9 * bits;
        for (int y = 0; y < 6; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(b.ScanLine(y));
            for (std::size_t bit = 0; bit < 13 * bits; ++bit) {
                // Bits are read from the highest down, because the leftmost pixel of a 1-bit or
                // 4-bit row sits in the high bits of its byte.
                const bool set = (row[bit / 8] >> (7 - bit % 8)) & 1;
                // A bit survives only if it was both a pixel and filled. At 1 bit that is bits 0
                // to 8, since 9 is below 32; at 4 bits the limit is the 32 filled bits, so pixel 8
                // (bits 32 to 35) stays zero.
                const bool expected = y < 4 && bit < std::min<std::size_t>(oldBits, 32);
                ASSERT_EQ(set, expected) << "row " << y << " bit " << bit;
            }
        }
    }
}

TEST(Bitmap, NewFormatsGetThePlatformPalettes) {
    struct Case {
        TPixelFormat format;
        std::size_t count;
        const PALETTEENTRY* entries;
    };
    static const PALETTEENTRY blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const Case cases[] = {
        {pf1bit, 2, blackWhite}, {pf4bit, 16, VgaColors16()}, {pf8bit, 256, HalftoneColors256()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TBitmap b;
        // Starting from 24-bit pixels makes the format change a real conversion, not just a
        // setting on an empty bitmap.
        fillPattern(b, 2, 2);
        b.SetPixelFormat(c.format);
        ASSERT_NE(b.Palette(), nullptr);
        // With a null buffer GetPaletteEntries returns the number of entries. This is an ASSERT
        // because the loop below reads c.count entries from both tables.
        ASSERT_EQ(GetPaletteEntries(b.Palette(), 0, 0, nullptr), c.count);
        std::vector<PALETTEENTRY> got(c.count);
        GetPaletteEntries(b.Palette(), 0, static_cast<UINT>(c.count), got.data());
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(got[i].peRed, c.entries[i].peRed) << i;
            EXPECT_EQ(got[i].peGreen, c.entries[i].peGreen) << i;
            EXPECT_EQ(got[i].peBlue, c.entries[i].peBlue) << i;
        }
    }
}

// Red, white and blue use only channel values 0 and 255, which both standard palettes and the
// 15-bit and 16-bit formats are expected to reproduce exactly.
TEST(Bitmap, ConversionKeepsColoursTheTargetCanHold) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 1);
    b.Canvas()->SetPixels(0, 0, clRed);
    b.Canvas()->SetPixels(1, 0, clWhite);
    b.Canvas()->SetPixels(2, 0, clBlue);
    const std::vector<std::uint32_t> before = bitmapPixels(b);
    // The conversions are chained on one bitmap, so each starts from the result of the one before,
    // and a colour lost at any step also fails the later comparisons.
    for (TPixelFormat format : {pf32bit, pf8bit, pf4bit, pf15bit, pf16bit, pf24bit}) {
        SCOPED_TRACE(format);
        b.SetPixelFormat(format);
        EXPECT_EQ(b.PixelFormat(), format);
        EXPECT_EQ(bitmapPixels(b), before);
    }
    // Two colours cannot hold red and blue, so only the white pixel in the middle is checked.
    b.SetPixelFormat(pf1bit);
    EXPECT_EQ(bitmapPixels(b)[1], 0xFFFFFFu);
}

TEST(Bitmap, SetPaletteFillsTheColourTable) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 1);
    // Only the second pixel is written. The first relies on SetSize zeroing the row, which gives
    // it index 0.
    static_cast<std::uint8_t*>(b.ScanLine(0))[1] = 1;
    // LOGPALETTE already contains one entry, so this leaves room for one more than the two used.
    std::vector<std::uint8_t> buffer(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 2;
    lp->palPalEntry[0] = {1, 2, 3, 0};
    lp->palPalEntry[1] = {200, 100, 50, 0};
    HPALETTE pal = CreatePalette(lp);
    b.SetPalette(pal);
    // The same handle must come back, so the bitmap uses the palette it was given and not a copy.
    EXPECT_EQ(b.Palette(), pal);
    EXPECT_EQ(bitmapPixels(b), (std::vector<std::uint32_t>{rgb(1, 2, 3), rgb(200, 100, 50)}));
}

TEST(Bitmap, TransparentColourDefaultsToTheBottomLeftPixel) {
    TBitmap b;
    fillPattern(b, 3, 2);
    EXPECT_EQ(b.TransparentMode(), tmAuto);
    // The bottom-left pixel of the 3 x 2 pattern is (0, 1), hence green 20; the top-left one would
    // give green 0.
    EXPECT_EQ(b.TransparentColor(), RGBToColor(0, 20, 100));
    // Setting a colour also switches the mode to tmFixed. Going back to tmAuto drops clLime and
    // takes the colour from the pixel again.
    b.SetTransparentColor(clLime);
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_EQ(b.TransparentColor(), clLime);
    b.SetTransparentMode(tmAuto);
    EXPECT_EQ(b.TransparentColor(), RGBToColor(0, 20, 100));
}

TEST(Bitmap, TransparentDrawKeepsTheDestinationUnderMaskedPixels) {
    TBitmap sprite;
    sprite.SetPixelFormat(pf24bit);
    sprite.SetSize(2, 2);
    sprite.Canvas()->Brush()->SetColor(clFuchsia);
    sprite.Canvas()->FillRect(Rect(0, 0, 2, 2));
    // The only opaque pixel. It is not the bottom-left one, so the automatic colour stays fuchsia.
    sprite.Canvas()->SetPixels(1, 0, clBlue);
    sprite.SetTransparent(true); // automatic colour: fuchsia, from the bottom-left pixel

    // Scale 1 draws at the sprite's own size, scale 2 takes the stretching path.
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(2 * scale, 2 * scale);
        target.Canvas()->Brush()->SetColor(clYellow);
        target.Canvas()->FillRect(Rect(0, 0, 2 * scale, 2 * scale));
        target.Canvas()->StretchDraw(Rect(0, 0, 2 * scale, 2 * scale), &sprite);
        // Integer division maps each target pixel back to its sprite pixel: at scale 2 the blue
        // block is x 2 to 3, y 0 to 1.
        for (int y = 0; y < 2 * scale; ++y)
            for (int x = 0; x < 2 * scale; ++x)
                EXPECT_EQ(target.Canvas()->Pixels(x, y),
                          (x / scale == 1 && y / scale == 0) ? clBlue : clYellow)
                    << x << "," << y;
    }
    // Pixels changed through a scan line reach the next mask.
    auto* top = static_cast<std::uint8_t*>(sprite.ScanLine(0));
    top[3] = 255, top[4] = 0, top[5] = 255; // (1, 0) becomes fuchsia too
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(2, 2);
    target.Canvas()->Brush()->SetColor(clYellow);
    target.Canvas()->FillRect(Rect(0, 0, 2, 2));
    // The sprite was already drawn in the loop above. A mask kept from then would still count (1,
    // 0) as opaque and put fuchsia over the yellow.
    target.Canvas()->Draw(0, 0, &sprite);
    EXPECT_EQ(target.Canvas()->Pixels(1, 0), clYellow);

    HBITMAP mask = sprite.MaskHandle();
    ASSERT_NE(mask, nullptr);
    // Zeroed first, so a failed GetObject shows up as 0 bits per pixel.
    BITMAP bm{};
    GetObject(mask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
}

TEST(Bitmap, PremultipliedAlphaBlendsOverTheDestination) {
    TBitmap src;
    src.SetPixelFormat(pf32bit);
    src.SetSize(3, 1);
    auto* p = static_cast<std::uint8_t*>(src.ScanLine(0));
    // Bytes run blue, green, red, alpha. The colours are already multiplied by alpha, so half red
    // is stored as red 128 with alpha 128, not as red 255.
    const std::uint8_t pixels[12] = {0, 0, 255,    255, /**/ 0, 0,
                                     0, 0, /**/ 0, 0,   128,    128}; // red, clear, half red
    std::memcpy(p, pixels, sizeof pixels);
    // The bytes must be taken as they stand: multiplying them by alpha again would turn red 128
    // into about 64 and miss the result expected below.
    src.SetAlphaFormat(afDefined);
    EXPECT_TRUE(src.SupportsPartialTransparency());

    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(3, 1);
    target.Canvas()->Brush()->SetColor(clBlue);
    target.Canvas()->FillRect(Rect(0, 0, 3, 1));
    target.Canvas()->Draw(0, 0, &src);
    // Each channel is source + target * (255 - alpha) / 255. For half red over blue that gives red
    // 128 and blue 255 * 127 / 255 = 127; the clear pixel leaves the blue untouched.
    EXPECT_EQ(bitmapPixels(target),
              (std::vector<std::uint32_t>{rgb(255, 0, 0), rgb(0, 0, 255), rgb(128, 0, 127)}));
}

TEST(Bitmap, AssignMakesAnIndependentCopy) {
    TBitmap a;
    fillPattern(a, 3, 2);
    a.SetTransparent(true);
    TBitmap b;
    int changes = 0;
    b.SetOnChange([&](TObject*) { ++changes; });
    b.Assign(&a);
    // The whole assignment counts as one change, although size, pixels and transparency are all
    // replaced.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmapPixels(b), bitmapPixels(a));
    EXPECT_TRUE(b.Transparent());
    EXPECT_NE(b.Handle(), a.Handle());
    // Changes the blue byte of pixel (0, 0) from 100 to 1 in the source only; if the two shared
    // pixel memory, the comparison below would still find them equal.
    static_cast<std::uint8_t*>(a.ScanLine(0))[0] = 1;
    EXPECT_NE(bitmapPixels(b), bitmapPixels(a));
    // A bitmap accepts nil and becomes empty, whereas TTestGraphic in GraphicTest.cpp raises
    // EConvertError for it.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
    TTestGraphic foreign;
    EXPECT_THROW(b.Assign(&foreign), EConvertError);
}

TEST(Bitmap, ClipboardRoundTripsThroughBothFormats) {
    TBitmap a;
    fillPattern(a, 4, 3);
    std::uint16_t format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    a.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    TBitmap fromHandle;
    fromHandle.LoadFromClipboardFormat(format, data, palette);
    EXPECT_EQ(bitmapPixels(fromHandle), bitmapPixels(a));
    // GetObjectType returns 0 for an invalid handle, so a nonzero result shows that loading did
    // not take or delete it. The test therefore deletes it itself.
    EXPECT_NE(GetObjectType(data), 0u); // the clipboard's handle is left alone
    DeleteObject(data);

    // A packed DIB in global memory: the BMP file without its 14-byte header.
    TMemoryStream file;
    a.SaveToStream(file);
    const std::vector<std::uint8_t> bytes = streamBytes(file);
    // A movable block is only a handle; it has to be locked to get a pointer and is unlocked again
    // before it is handed over.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size() - 14);
    std::memcpy(GlobalLock(mem), bytes.data() + 14, bytes.size() - 14);
    GlobalUnlock(mem);
    TBitmap fromDib;
    fromDib.LoadFromClipboardFormat(CF_DIB, mem, nullptr);
    EXPECT_EQ(bitmapPixels(fromDib), bitmapPixels(a));
    // Loading leaves the block with the caller, so it is freed here.
    GlobalFree(mem);
    EXPECT_THROW(fromDib.LoadFromClipboardFormat(CF_TEXT, nullptr, nullptr), EInvalidGraphic);
}

TEST(Bitmap, SizesOverTheLimitFailAtOnce) {
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    // At 4 bytes a pixel this would need about 17 GB. The refused call must leave the bitmap
    // empty, as it was.
    EXPECT_THROW(b.SetSize(65535, 65535), EOutOfMemory);
    EXPECT_TRUE(b.Empty());
    // The limit is shared beyond this bitmap, so it is saved and put back before the last resize.
    // EXPECT_THROW does not end the test, so the restoring line runs even if the check fails.
    const std::uint64_t limit = PixelAllocationLimit();
    SetPixelAllocationLimit(1000);
    // 100 x 100 is 10,000 pixels or 40,000 bytes, over 1000 either way. The same size succeeds
    // once the old limit is back.
    EXPECT_THROW(b.SetSize(100, 100), EOutOfMemory);
    SetPixelAllocationLimit(limit);
    b.SetSize(100, 100);
    EXPECT_FALSE(b.Empty());
}

TEST(Bitmap, DrawingOnTheCanvasNotifiesAndStretches) {
    TBitmap src;
    fillPattern(src, 2, 1);
    TBitmap dst;
    dst.SetPixelFormat(pf24bit);
    dst.SetSize(4, 2);
    int changes = 0;
    // Attached after the setup, so only the drawing is counted. The number of notifications is
    // left open; at least one must arrive.
    dst.SetOnChange([&](TObject*) { ++changes; });
    dst.Canvas()->StretchDraw(Rect(0, 0, 4, 2), &src);
    EXPECT_GE(changes, 1);
    // Each source pixel covers a 2 x 2 block, with no blending between neighbours.
    EXPECT_EQ(bitmapPixels(dst),
              (std::vector<std::uint32_t>{rgb(0, 0, 100), rgb(0, 0, 100), rgb(10, 0, 100),
                                          rgb(10, 0, 100), rgb(0, 0, 100), rgb(0, 0, 100),
                                          rgb(10, 0, 100), rgb(10, 0, 100)}));
    // An inverted rectangle mirrors.
    dst.Canvas()->StretchDraw(Rect(4, 0, 0, 2), &src);
    // With left 4 and right 0 the columns swap: the left edge shows source pixel 1 (red 10), the
    // right edge source pixel 0.
    EXPECT_EQ(dst.Canvas()->Pixels(0, 0), RGBToColor(10, 0, 100));
    EXPECT_EQ(dst.Canvas()->Pixels(3, 1), RGBToColor(0, 0, 100));
}

TEST(Bitmap, DeviceBitmapsTurnBackIntoDIBsForRowAccess) {
    TBitmap b;
    fillPattern(b, 3, 2);
    const std::vector<std::uint32_t> before = bitmapPixels(b);
    b.SetHandleType(bmDDB);
    EXPECT_EQ(b.HandleType(), bmDDB);
    EXPECT_EQ(bitmapPixels(b), before);
    // Called only for its side effect: a device bitmap has no rows in memory to point at, so
    // asking for one turns it back into a DIB.
    b.ScanLine(0);
    EXPECT_EQ(b.HandleType(), bmDIB);
    EXPECT_EQ(bitmapPixels(b), before);
}

} // namespace
