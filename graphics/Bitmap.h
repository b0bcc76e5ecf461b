// TBitmap: the platform bitmap graphic over a DIB section (or a device
// bitmap), with pixel formats, row access, palette, transparency and masks,
// BMP reading and writing, and clipboard transfer (BitmapClipboard.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/Canvas.h"
#include "graphics/Colors.h"
#include "graphics/Graphic.h"

enum TPixelFormat {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};
enum TBitmapHandleType { bmDIB, bmDDB };
enum TTransparentMode { tmAuto, tmFixed };
// afDefined: the fourth byte of a pf32bit pixel is alpha and the colours are
// premultiplied by it; afPremultiplied is accepted as the same.
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

class TBitmap : public TGraphic {
    RTL_DECLARE_CLASS(TBitmap)
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap() override;

    void Assign(TPersistent* source) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Empty() const override;
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Content is kept where it fits; new areas are zero (black or entry 0).
    void SetSize(int width, int height) override;
    HPALETTE Palette() const override;
    // Takes ownership of `value` and copies its entries into the colour table.
    void SetPalette(HPALETTE value) override;
    bool SupportsPartialTransparency() const override;

    // A BMP whose bit fields declare an alpha mask gives a pf32bit bitmap
    // with afDefined (its colours premultiplied here).
    void LoadFromStream(TStream& stream) override;
    // A BMP with a 40-byte header at the bitmap's depth; a pf32bit bitmap with
    // alpha gets a 124-byte header with an alpha mask, and straight colours.
    void SaveToStream(TStream& stream) override;
    // CF_BITMAP (data: an HBITMAP, copied) or CF_DIB (data: global memory
    // holding a packed DIB). Other formats raise EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    // Saves as CF_BITMAP: `data` a new HBITMAP, `palette` a copy of the
    // palette (or null); both owned by the caller afterwards.
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;

    TPixelFormat PixelFormat() const;
    // Converts the pixels to the new format. Palettes: pf1bit black and white,
    // pf4bit the 16 VGA colours, pf8bit the halftone palette (an existing
    // palette of the right size is kept).
    void SetPixelFormat(TPixelFormat value);

    // Row `row` (0 = the top row of the picture) of the DIB; a device bitmap
    // is turned into a DIB first. Out of range: EInvalidGraphicOperation.
    void* ScanLine(int row);

    // The drawing surface: a memory DC with the bitmap selected.
    TCanvas* Canvas();

    HBITMAP Handle();
    // Adopts `value` (owned afterwards); the old bitmap is freed.
    void SetHandle(HBITMAP value);
    // Gives up the bitmap handle: the caller owns it and the bitmap becomes empty.
    HBITMAP ReleaseHandle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    HPALETTE ReleasePalette();

    TBitmapHandleType HandleType() const { return FHandleType; }
    void SetHandleType(TBitmapHandleType value);
    bool Monochrome() const;
    void SetMonochrome(bool value);
    bool IgnorePalette() const { return FIgnorePalette; }
    void SetIgnorePalette(bool value) { FIgnorePalette = value; }

    // With tmAuto: the colour of the bottom-left pixel (clDefault when empty).
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode value);

    // Builds the mask from `transparentColor`: monochrome, 1 where the pixel
    // has that colour.
    void Mask(TColor transparentColor);
    // The monochrome mask of TransparentColor, built on demand and owned.
    HBITMAP MaskHandle();
    void SetMaskHandle(HBITMAP value);
    HBITMAP ReleaseMaskHandle();

    TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
    void SetAlphaFormat(TAlphaFormat value);

    // Frees the drawing DC and turns the image into a DIB (keeps the pixels).
    void Dormant();
    // Drops the retained file bytes; pixels stay.
    void FreeImage();

private:
    friend class TBitmapCanvas;
    void freeContext();
    void freeMask();
    void adoptHandle(HBITMAP bitmap);
    void releaseImage();
    void assignBitmap(TBitmap& source);
    void ensureDIB();
    HDC canvasDC();
    void canvasChanged();
    void drawTransparent(HDC dst, const TRect& rect);
    void drawAlpha(HDC dst, const TRect& rect);

    HBITMAP FHandle = nullptr;
    // The pixels of the DIB section and the distance from one picture row to
    // the next below it (negative for bottom-up DIBs).
    std::uint8_t* FTopRow = nullptr;
    std::ptrdiff_t FRowStep = 0;
    HPALETTE FPalette = nullptr;
    HBITMAP FMaskHandle = nullptr;
    bool FMaskValid = false;
    bool FMaskExplicit = false; // given through SetMaskHandle: pixel changes keep it
    HDC FDC = nullptr;
    HGDIOBJ FOldBitmap = nullptr;
    HPALETTE FOldPalette = nullptr;
    std::unique_ptr<TCanvas> FCanvas;
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TBitmapHandleType FHandleType = bmDIB;
    TTransparentMode FTransparentMode = tmAuto;
    TColor FTransparentColor = clDefault;
    TAlphaFormat FAlphaFormat = afIgnored;
    bool FIgnorePalette = false;
};
