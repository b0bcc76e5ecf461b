// TBitmap over a DIB section: conversion between formats, row access,
// palette, masks and transparency, drawing and BMP streams.
#include "graphics/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/AlphaBlendRows.h"
#include "graphics/BitmapFile.h"
#include "graphics/BitmapPrivate.h"
#include "graphics/GdiObjects.h"

using namespace bitmapdetail;

// The canvas of a bitmap: its handle is the bitmap's memory DC.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}

protected:
    void CreateHandle() override { FHandle = FBitmap->canvasDC(); }

private:
    TBitmap* FBitmap;
};

RTL_IMPLEMENT_CLASS(TBitmap, TGraphic)

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) {
    SetSize(width, height);
}

TBitmap::~TBitmap() {
    // The context goes first, because GDI does not delete a bitmap or palette properly while it is
    // still selected into a DC.
    freeContext();
    freeMask();
    if (FHandle)
        DeleteObject(FHandle);
    if (FPalette)
        DeleteObject(FPalette);
}

// Undoes canvasDC: the original objects are selected back so that FHandle and FPalette are free to
// be deleted, handed over or selected elsewhere. Methods that replace or give away either one call
// this first, directly or through releaseImage. The next canvasDC call builds a new context.
void TBitmap::freeContext() {
    if (FDC == nullptr)
        return;
    if (FCanvas)
        FCanvas->SetHandle(nullptr);
    SelectObject(FDC, FOldBitmap);
    if (FOldPalette)
        SelectPalette(FDC, FOldPalette, TRUE);
    DeleteDC(FDC);
    FDC = nullptr;
    FOldBitmap = nullptr;
    FOldPalette = nullptr;
}

void TBitmap::freeMask() {
    if (FMaskHandle)
        DeleteObject(FMaskHandle);
    FMaskHandle = nullptr;
    FMaskValid = false;
    FMaskExplicit = false;
}

// The DC is made on first use and kept. Handle and palette are selected only at that moment, so a
// later change to either is not seen until freeContext has dropped the DC.
HDC TBitmap::canvasDC() {
    if (FDC == nullptr) {
        FDC = CreateCompatibleDC(nullptr);
        if (FDC == nullptr)
            throw EOutOfResources(rtlmsg::OutOfResources);
        FOldBitmap = FHandle ? SelectObject(FDC, FHandle) : nullptr;
        if (FPalette && !FIgnorePalette) {
            FOldPalette = SelectPalette(FDC, FPalette, TRUE);
            RealizePalette(FDC);
        }
    }
    return FDC;
}

TCanvas* TBitmap::Canvas() {
    if (!FCanvas) {
        FCanvas = std::make_unique<TBitmapCanvas>(this);
        FCanvas->SetOnChange([this](TObject*) { canvasChanged(); });
    }
    return FCanvas.get();
}

void TBitmap::canvasChanged() {
    // Drawing changes the pixels a computed mask was made from.
    if (!FMaskExplicit)
        freeMask();
    NotifyChange(this);
}

// Takes `bitmap` as the image (the caller has freed the context and the old handle).
void TBitmap::adoptHandle(HBITMAP bitmap) {
    FHandle = bitmap;
    // With a null handle, size and row access are cleared but FPixelFormat and FHandleType keep
    // their values. The old handle is not deleted here, which lets ReleaseHandle and the clipboard
    // code detach a bitmap without destroying it.
    FTopRow = nullptr;
    FRowStep = 0;
    FWidth = FHeight = 0;
    if (bitmap == nullptr)
        return;
    DIBSECTION ds{};
    // GetObject reports how much it filled in: a full DIBSECTION for a DIB section, just the
    // leading BITMAP part for a device bitmap. That size, together with a non-null bits pointer,
    // decides the handle type below.
    const int got = GetObject(bitmap, sizeof(ds), &ds);
    FWidth = ds.dsBm.bmWidth;
    FHeight = std::abs(ds.dsBm.bmHeight);
    if (got >= static_cast<int>(sizeof(DIBSECTION)) && ds.dsBm.bmBits != nullptr) {
        FHandleType = bmDIB;
        FPixelFormat = formatOf(ds.dsBmih.biBitCount, ds.dsBmih.biCompression, ds.dsBitfields[0]);
        const std::ptrdiff_t stride = ds.dsBm.bmWidthBytes;
        auto* bits = static_cast<std::uint8_t*>(ds.dsBm.bmBits);
        if (ds.dsBmih.biHeight < 0) {
            FTopRow = bits;
            FRowStep = stride;
        } else {
            // In a bottom-up image the top row lies last in memory, so rows are walked backwards.
            // With height 3 and stride 8, FTopRow is bits + 16 and the step is -8, which puts row
            // 2 at bits. ScanLine, copyOverlap and drawAlpha rely on this pair and need not know
            // the orientation.
            FTopRow = bits + (FHeight - 1) * stride;
            FRowStep = -stride;
        }
    } else {
        FHandleType = bmDDB;
        FPixelFormat = ds.dsBm.bmBitsPixel * ds.dsBm.bmPlanes == 1 ? pf1bit : pfDevice;
    }
}

// Deletes the image, its DC and its mask but leaves FPalette alone; callers that replace the
// palette delete it themselves.
void TBitmap::releaseImage() {
    freeContext();
    freeMask();
    if (FHandle)
        DeleteObject(FHandle);
    adoptHandle(nullptr);
}

bool TBitmap::Empty() const {
    return FHandle == nullptr;
}

TPixelFormat TBitmap::PixelFormat() const {
    return FPixelFormat;
}

HPALETTE TBitmap::Palette() const {
    return FPalette;
}

bool TBitmap::SupportsPartialTransparency() const {
    return FPixelFormat == pf32bit && FAlphaFormat != afIgnored;
}

bool TBitmap::Monochrome() const {
    return FPixelFormat == pf1bit;
}

void TBitmap::SetWidth(int value) {
    SetSize(value, FHeight);
}
void TBitmap::SetHeight(int value) {
    SetSize(FWidth, value);
}

void TBitmap::SetSize(int width, int height) {
    // Negative sizes count as 0, and a size of 0 on either side means no handle at all.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight && (FHandle || width == 0 || height == 0))
        return;
    if (width == 0 || height == 0) {
        const TPixelFormat keep = FPixelFormat;
        releaseImage();
        FPixelFormat = keep;
        // The sides are remembered although there is no image. SetWidth(10) on a bitmap of 0 x 0
        // stores 10 x 0, and SetHeight(5) then creates 10 x 5.
        FWidth = width;
        FHeight = height;
        NotifyChange(this);
        return;
    }
    // Noted before ensureDIB, which turns the image into a DIB so that its rows can be copied. The
    // device form is restored at the end.
    const bool deviceBitmap = FHandle && FHandleType == bmDDB;
    ensureDIB();
    TPixelFormat format =
        FPixelFormat == pfDevice || FPixelFormat == pfCustom ? deviceFormat() : FPixelFormat;
    std::vector<RGBQUAD> colors;
    if (bitsOf(format) <= 8) {
        // An existing image passes on its own colour table, so the copied pixel indexes keep their
        // colours. Without an image the palette is used, and the default table steps in when there
        // are no colours or more than the depth can index.
        colors = FHandle ? dibColors(canvasDC(), bitsOf(format)) : paletteColors(FPalette);
        if (colors.empty() || colors.size() > (std::size_t{1} << bitsOf(format)))
            colors = defaultColors(format);
    }
    DibHolder dib;
    createDibOfFormat(dib, width, height, format, colors);
    // DIB rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes and take
    // 16. The stride has to match what CreateDIBSection laid out, or the copied rows would drift
    // sideways.
    const std::ptrdiff_t newStride = static_cast<std::ptrdiff_t>(
        *AlignedRowBytes(static_cast<std::uint64_t>(width), bitsOf(format)));
    if (FHandle) {
        // GDI may batch drawing calls. Without the flush the direct read of the pixels could miss
        // drawing that was already requested.
        GdiFlush();
        copyOverlap(FTopRow, FRowStep, FWidth, FHeight, dib.bits + (height - 1) * newStride,
                    -newStride, width, height, bitsOf(format));
    }
    const bool madePalette = FPalette == nullptr && !colors.empty();
    // The old image is given up only once the new one exists and holds the copied pixels, so a
    // failed allocation above does not lose the picture.
    releaseImage();
    adoptHandle(dib.release());
    if (madePalette)
        FPalette = paletteFromColors(colors);
    if (deviceBitmap)
        SetHandleType(bmDDB);
    NotifyChange(this);
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
    if (value == pfCustom)
        throw EInvalidGraphic(invalidPixelFormat);
    // Without an image there is nothing to convert: the format is recorded and used when SetSize
    // creates the pixels.
    if (FHandle == nullptr) {
        if (value == FPixelFormat)
            return;
        FPixelFormat = value;
        if (FPalette && bitsOf(value) > 8) {
            DeleteObject(FPalette);
            FPalette = nullptr;
        }
        NotifyChange(this);
        return;
    }
    const TPixelFormat target = value == pfDevice ? deviceFormat() : value;
    // A device bitmap goes on even when the format matches, so after this method an existing image
    // is a DIB.
    if (target == FPixelFormat && FHandleType == bmDIB)
        return;
    const unsigned bits = bitsOf(target);
    std::vector<RGBQUAD> colors;
    if (bits <= 8) {
        colors = paletteColors(FPalette);
        if (colors.empty() || colors.size() > (std::size_t{1} << bits))
            colors = defaultColors(target);
    }
    DibHolder dib;
    createDibOfFormat(dib, FWidth, FHeight, target, colors);
    {
        // GDI converts between the depths during the blit. The block ends the temporary DC before
        // the DIB is adopted, because a bitmap can be selected into only one DC at a time and
        // canvasDC will want it later.
        MemoryDC dst(nullptr, dib.handle);
        HDC src = canvasDC();
        BitBlt(dst.dc(), 0, 0, FWidth, FHeight, src, 0, 0, SRCCOPY);
    }
    releaseImage();
    adoptHandle(dib.release());
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = paletteFromColors(colors);
    FPaletteModified = true;
    NotifyChange(this);
}

// Replaces a device bitmap by a DIB of the same size, so that its pixels have an address.
// FPixelFormat changes from pfDevice to the screen's concrete format on the way. No change is
// notified here; callers do that where it is due. An empty bitmap just has its type set.
void TBitmap::ensureDIB() {
    if (FHandle == nullptr || FHandleType == bmDIB) {
        FHandleType = bmDIB;
        return;
    }
    const TPixelFormat target = FPixelFormat == pf1bit ? pf1bit : deviceFormat();
    const std::vector<RGBQUAD> colors = defaultColors(target);
    DibHolder dib;
    createDibOfFormat(dib, FWidth, FHeight, target, colors);
    {
        MemoryDC dst(nullptr, dib.handle);
        BitBlt(dst.dc(), 0, 0, FWidth, FHeight, canvasDC(), 0, 0, SRCCOPY);
    }
    releaseImage();
    adoptHandle(dib.release());
}

void TBitmap::SetHandleType(TBitmapHandleType value) {
    if (value == FHandleType)
        return;
    if (FHandle == nullptr) {
        FHandleType = value;
        return;
    }
    if (value == bmDIB) {
        ensureDIB();
    } else {
        // The screen's DC serves as the model, since a bitmap made compatible with a fresh memory
        // DC would be monochrome.
        HDC screen = GetDC(nullptr);
        HBITMAP ddb = FPixelFormat == pf1bit ? CreateBitmap(FWidth, FHeight, 1, 1, nullptr)
                                             : CreateCompatibleBitmap(screen, FWidth, FHeight);
        ReleaseDC(nullptr, screen);
        if (ddb == nullptr)
            throw EOutOfResources(rtlmsg::OutOfResources);
        {
            MemoryDC dst(nullptr, ddb);
            BitBlt(dst.dc(), 0, 0, FWidth, FHeight, canvasDC(), 0, 0, SRCCOPY);
        }
        releaseImage();
        adoptHandle(ddb);
    }
    NotifyChange(this);
}

void TBitmap::SetMonochrome(bool value) {
    if (value == Monochrome())
        return;
    // Switching back to colour takes the screen's depth; the format used before the bitmap became
    // monochrome is not remembered.
    SetPixelFormat(value ? pf1bit : pfDevice);
}

void* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= FHeight || FHandle == nullptr)
        throw EInvalidGraphicOperation(rtlmsg::ScanLine);
    ensureDIB();
    GdiFlush();
    // The caller may change the pixels: a computed mask is made again when needed.
    if (!FMaskExplicit)
        freeMask();
    return FTopRow + row * FRowStep;
}

// The bitmap takes ownership of `value` and deletes the palette it had.
void TBitmap::SetPalette(HPALETTE value) {
    if (value == FPalette)
        return;
    const unsigned bits = bitsOf(FPixelFormat);
    if (FHandle && FHandleType == bmDIB && bits >= 1 && bits <= 8 && value) {
        std::vector<RGBQUAD> colors = paletteColors(value);
        colors.resize(std::min<std::size_t>(colors.size(), std::size_t{1} << bits));
        // An indexed DIB is coloured by its own table and not by the palette, so the new colours
        // are written there too and the existing pixels change colour at once. Table entries
        // beyond the palette's length keep their colours.
        SetDIBColorTable(canvasDC(), 0, static_cast<UINT>(colors.size()), colors.data());
    }
    // The old palette may still be selected into the DC, so the context goes before the delete.
    // The next canvasDC call selects the new palette.
    freeContext();
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = value;
    FPaletteModified = true;
    NotifyChange(this);
}

// Ownership passes to the caller. The context is dropped first, so the returned palette is not
// selected into the bitmap's DC any more.
HPALETTE TBitmap::ReleasePalette() {
    freeContext();
    HPALETTE result = FPalette;
    FPalette = nullptr;
    return result;
}

HBITMAP TBitmap::Handle() {
    // The bitmap remains the owner. The handle may be selected into the drawing DC, and Dormant
    // releases it from there.
    return FHandle;
}

void TBitmap::SetHandle(HBITMAP value) {
    if (value == FHandle)
        return;
    // The previous image is deleted and `value` becomes the bitmap's own; size, format and row
    // access are read from it by adoptHandle. The palette stays as it was.
    releaseImage();
    adoptHandle(value);
    NotifyChange(this);
}

HBITMAP TBitmap::ReleaseHandle() {
    freeContext();
    freeMask();
    HBITMAP result = FHandle;
    // Detaches without deleting: the caller now owns `result`, and the bitmap is empty with a size
    // of 0 x 0.
    adoptHandle(nullptr);
    return result;
}

TColor TBitmap::TransparentColor() const {
    if (FTransparentMode == tmFixed)
        return FTransparentColor;
    if (FHandle == nullptr)
        return clDefault;
    // The bottom-left pixel; reading it needs the drawing DC, made on demand.
    HDC dc = const_cast<TBitmap*>(this)->canvasDC();
    return static_cast<TColor>(GetPixel(dc, 0, FHeight - 1) & 0x00FFFFFF);
}

void TBitmap::SetTransparentColor(TColor value) {
    if (value == FTransparentColor && FTransparentMode == tmFixed)
        return;
    FTransparentColor = value;
    // clDefault stands for no fixed colour, so setting it goes back to taking the bottom-left
    // pixel.
    FTransparentMode = value == clDefault ? tmAuto : tmFixed;
    freeMask();
    NotifyChange(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == FTransparentMode)
        return;
    // Switching to the fixed mode freezes the colour that the automatic mode yields now. An empty
    // bitmap yields clDefault, so there the mode remains tmAuto.
    if (value == tmAuto)
        SetTransparentColor(clDefault);
    else
        SetTransparentColor(TransparentColor());
}

void TBitmap::Mask(TColor transparentColor) {
    freeMask();
    if (FHandle == nullptr)
        return;
    HBITMAP mask = CreateBitmap(FWidth, FHeight, 1, 1, nullptr);
    if (mask == nullptr)
        throw EOutOfResources(rtlmsg::OutOfResources);
    {
        MemoryDC dst(nullptr, mask);
        HDC src = canvasDC();
        // When GDI copies colour to monochrome, source pixels equal to the source DC's background
        // colour become 1 and the others 0. With the transparent colour as background, the blit
        // itself computes the mask. The old background is put back because the DC is shared with
        // the canvas.
        const COLORREF oldBk =
            SetBkColor(src, static_cast<COLORREF>(ColorToRGB(transparentColor) & 0xFFFFFF));
        BitBlt(dst.dc(), 0, 0, FWidth, FHeight, src, 0, 0, SRCCOPY);
        SetBkColor(src, oldBk);
    }
    FMaskHandle = mask;
    FMaskValid = true;
}

HBITMAP TBitmap::MaskHandle() {
    // The mask is built on first demand and kept until the pixels or the transparent colour
    // change. It still belongs to the bitmap.
    if (!FMaskValid)
        Mask(TransparentColor());
    return FMaskHandle;
}

void TBitmap::SetMaskHandle(HBITMAP value) {
    if (value == FMaskHandle)
        return;
    freeMask();
    FMaskHandle = value;
    FMaskValid = value != nullptr;
    FMaskExplicit = value != nullptr;
}

HBITMAP TBitmap::ReleaseMaskHandle() {
    HBITMAP result = MaskHandle();
    FMaskHandle = nullptr;
    FMaskValid = false;
    FMaskExplicit = false;
    return result;
}

void TBitmap::SetAlphaFormat(TAlphaFormat value) {
    if (value == FAlphaFormat)
        return;
    // Just the interpretation changes; no pixel is touched. For a 32-bit DIB a value other than
    // afIgnored makes Draw use drawAlpha, which reads the colours as already multiplied by alpha.
    FAlphaFormat = value;
    NotifyChange(this);
}

void TBitmap::Dormant() {
    // Gives the DC back to the system. If ensureDIB needs one for its conversion, releaseImage
    // frees that one again.
    freeContext();
    ensureDIB();
}

void TBitmap::FreeImage() {}

void TBitmap::assignBitmap(TBitmap& source) {
    // The source is only read: a borrowed clipboard handle must stay as it is.
    DibHolder dib;
    // A DIB is copied byte by byte in its own format with its own colour table, so no colour is
    // converted. A device bitmap has no readable rows and goes through BitBlt instead. An empty
    // source leaves `dib` empty too.
    if (source.FHandle && source.FHandleType == bmDIB) {
        const unsigned bits = bitsOf(source.FPixelFormat);
        const std::vector<RGBQUAD> colors = dibColors(source.canvasDC(), bits);
        createDibOfFormat(dib, source.FWidth, source.FHeight, source.FPixelFormat, colors);
        const auto stride = static_cast<std::ptrdiff_t>(
            *AlignedRowBytes(static_cast<std::uint64_t>(source.FWidth), bits));
        GdiFlush();
        copyOverlap(source.FTopRow, source.FRowStep, source.FWidth, source.FHeight,
                    dib.bits + (source.FHeight - 1) * stride, -stride, source.FWidth,
                    source.FHeight, bits);
    } else if (source.FHandle) {
        const TPixelFormat format = source.FPixelFormat == pf1bit ? pf1bit : deviceFormat();
        createDibOfFormat(dib, source.FWidth, source.FHeight, format, defaultColors(format));
        MemoryDC dst(nullptr, dib.handle);
        BitBlt(dst.dc(), 0, 0, source.FWidth, source.FHeight, source.canvasDC(), 0, 0, SRCCOPY);
    }
    // The palette is duplicated, since both bitmaps will delete their own. This and the pixel copy
    // come before releaseImage, so this bitmap keeps its picture if creating either one throws.
    HPALETTE palette = source.FPalette ? CopyPaletteHandle(source.FPalette) : nullptr;
    releaseImage();
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = palette;
    adoptHandle(dib.release());
    // An empty source may still carry a format and a remembered size, which adoptHandle(nullptr)
    // has just cleared or left at the old values.
    if (FHandle == nullptr) {
        FPixelFormat = source.FPixelFormat;
        FWidth = source.FWidth;
        FHeight = source.FHeight;
    }
    FTransparent = source.FTransparent;
    FTransparentMode = source.FTransparentMode;
    FTransparentColor = source.FTransparentColor;
    FAlphaFormat = source.FAlphaFormat;
    FIgnorePalette = source.FIgnorePalette;
    if (source.FHandleType == bmDDB)
        SetHandleType(bmDDB);
}

void TBitmap::Assign(TPersistent* source) {
    if (source == nullptr) {
        releaseImage();
        if (FPalette)
            DeleteObject(FPalette);
        FPalette = nullptr;
        NotifyChange(this);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        // Assigning a bitmap to itself does nothing, not even a change notification.
        if (bitmap != this) {
            assignBitmap(*bitmap);
            NotifyChange(this);
        }
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::drawTransparent(HDC dst, const TRect& rect) {
    HDC src = canvasDC();
    HBITMAP mask = MaskHandle();
    const int w = rect.Width(), h = rect.Height();
    // A mirrored rectangle has a negative width or height, so it never matches here and takes the
    // stretching path.
    if (w == FWidth && h == FHeight) {
        // Mask bit 1 (transparent) keeps the destination, 0 copies the source.
        MaskBlt(dst, rect.Left, rect.Top, w, h, src, 0, 0, mask, 0, 0,
                MAKEROP4(0x00AA0029, SRCCOPY));
        return;
    }
    // Stretched: d ^ s, then AND the mask (white where transparent), then ^ s.
    MemoryDC maskDC(nullptr, mask);
    // When GDI expands monochrome to colour, 1 bits take the destination's background colour and 0
    // bits its text colour. The AND step needs exactly white and black, whatever the caller had
    // set.
    const COLORREF oldBk = SetBkColor(dst, RGB(255, 255, 255));
    const COLORREF oldText = SetTextColor(dst, RGB(0, 0, 0));
    // Per byte with d = 0x0F and s = 0x33: the first step gives 0x3C. Where the mask is white it
    // stays 0x3C, and the last XOR gives 0x0F, the old destination. Where the mask is black it
    // becomes 0, and the last XOR gives 0x33, the source.
    StretchBlt(dst, rect.Left, rect.Top, w, h, src, 0, 0, FWidth, FHeight, SRCINVERT);
    StretchBlt(dst, rect.Left, rect.Top, w, h, maskDC.dc(), 0, 0, FWidth, FHeight, SRCAND);
    StretchBlt(dst, rect.Left, rect.Top, w, h, src, 0, 0, FWidth, FHeight, SRCINVERT);
    SetBkColor(dst, oldBk);
    SetTextColor(dst, oldText);
}

void TBitmap::drawAlpha(HDC dst, const TRect& rect) {
    if (rect.IsEmpty())
        return;
    TRect target = rect;
    TRect clip;
    // Work and memory are limited to what the clip region lets through, so a huge rectangle that
    // is mostly off the surface costs no more than its visible part.
    GetClipBox(dst, &clip);
    TRect visible;
    if (!IntersectRect(visible, target, clip))
        return;
    const int w = rect.Width(), h = rect.Height();
    const int vw = visible.Width(), vh = visible.Height();
    // What the destination shows, as 32-bit pixels, blended with the
    // premultiplied source sampled at the nearest pixel.
    DibHolder back;
    createDib(back, vw, vh, 32, BI_RGB, nullptr, {});
    MemoryDC backDC(nullptr, back.handle);
    BitBlt(backDC.dc(), 0, 0, vw, vh, dst, visible.Left, visible.Top, SRCCOPY);
    // Completes the blit above, and any pending drawing into this bitmap, before the loop touches
    // both pixel blocks directly.
    GdiFlush();
    const std::ptrdiff_t backStride = static_cast<std::ptrdiff_t>(vw) * 4;
    // The blend starts inside the source when the left edge is clipped: with rect.Left = -10 and
    // visible.Left = 0 it starts at target column 10.
    const int firstColumn = visible.Left - rect.Left;
    // Unscaled rows are read in place; scaled ones are gathered first.
    const bool unscaled = w == FWidth;
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(unscaled ? 0 : vw));
    // Maps each visible column to a source column, rounding down. A source 4 wide drawn 8 wide
    // gives 0, 0, 1, 1, 2, 2, 3, 3. The product is formed in 64 bits so that large sizes do not
    // overflow, and as the target column is below w, the result is below FWidth.
    for (std::size_t x = 0; x < columns.size(); ++x)
        columns[x] = static_cast<std::uint32_t>(
            static_cast<std::int64_t>(firstColumn + static_cast<int>(x)) * FWidth / w);
    std::vector<std::uint32_t> gathered(columns.size());
    const bitmapdetail::BlendPremultipliedRow blend =
        bitmapdetail::blendPremultipliedRowFor(BestSimdLevel());
    for (int y = 0; y < vh; ++y) {
        // Rows are scaled by the same rule, also when the width is unscaled, because the two
        // directions may differ.
        const int sy =
            static_cast<int>(static_cast<std::int64_t>(visible.Top - rect.Top + y) * FHeight / h);
        const std::uint8_t* s = FTopRow + sy * FRowStep;
        // The buffer is bottom-up, so its visible top row, y = 0, is the last one in memory.
        std::uint8_t* d = back.bits + (vh - 1 - y) * backStride;
        if (unscaled) {
            blend(d, s + static_cast<std::ptrdiff_t>(firstColumn) * 4, vw);
            continue;
        }
        for (std::size_t x = 0; x < columns.size(); ++x)
            std::memcpy(&gathered[x], s + std::size_t(columns[x]) * 4, 4);
        blend(d, reinterpret_cast<const std::uint8_t*>(gathered.data()), vw);
    }
    BitBlt(dst, visible.Left, visible.Top, vw, vh, backDC.dc(), 0, 0, SRCCOPY);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
    // An inverted rectangle mirrors, as StretchBlt does; only alpha drawing needs it upright.
    if (Empty() || rect.Width() == 0 || rect.Height() == 0)
        return;
    HDC dst = canvas->Handle();
    HPALETTE oldPalette = nullptr;
    if (FPalette && !FIgnorePalette) {
        oldPalette = SelectPalette(dst, FPalette, TRUE);
        RealizePalette(dst);
    }
    // BLACKONWHITE combines dropped rows and columns with AND, which keeps thin black lines of a
    // monochrome picture when it shrinks. COLORONCOLOR simply drops them, so colours are not
    // mixed.
    const int oldMode = SetStretchBltMode(dst, Monochrome() ? BLACKONWHITE : COLORONCOLOR);
    // Transparency by colour wins over alpha: a bitmap with both is drawn through its mask. The
    // canvas's CopyMode takes effect only in the plain case.
    if (Transparent())
        drawTransparent(dst, rect);
    else if (SupportsPartialTransparency() && FHandleType == bmDIB)
        drawAlpha(dst, rect);
    else
        StretchBlt(dst, rect.Left, rect.Top, rect.Width(), rect.Height(), canvasDC(), 0, 0, FWidth,
                   FHeight, static_cast<DWORD>(canvas->CopyMode()));
    SetStretchBltMode(dst, oldMode);
    if (oldPalette)
        SelectPalette(dst, oldPalette, TRUE);
}

void TBitmap::LoadFromStream(TStream& stream) {
    const std::int64_t start = stream.Position();
    const std::int64_t available = stream.Size() - start;
    if (available <= 0)
        throw EInvalidGraphic(invalidBitmapMessage);
    std::vector<std::uint8_t> copy;
    const std::uint8_t* data = nullptr;
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
        data = static_cast<const std::uint8_t*>(memory->Memory()) + start;
    } else {
        CheckPixelAllocation(static_cast<std::uint64_t>(available));
        copy.resize(static_cast<std::size_t>(available));
        stream.ReadBuffer(copy.data(), copy.size());
        data = copy.data();
    }
    DecodedDib dib;
    const std::size_t used =
        decodeBmpFile(data, static_cast<std::size_t>(available), dib.allocator());
    dib.finish();
    releaseImage();
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = paletteFromColors(dib.target.colors);
    adoptHandle(dib.holder.release());
    FAlphaFormat = dib.target.alpha ? afDefined : afIgnored;
    stream.SetPosition(start + static_cast<std::int64_t>(used));
    NotifyChange(this);
}

void TBitmap::SaveToStream(TStream& stream) {
    if (Empty())
        return;
    ensureDIB();
    DIBSECTION ds{};
    GetObject(FHandle, sizeof(ds), &ds);
    DibTarget t;
    t.width = FWidth;
    t.height = FHeight;
    t.bitCount = ds.dsBmih.biBitCount;
    t.compression = ds.dsBmih.biCompression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB;
    std::copy_n(ds.dsBitfields, 3, t.masks);
    t.colors = dibColors(canvasDC(), t.bitCount);
    GdiFlush();
    const std::size_t stride = static_cast<std::size_t>(ds.dsBm.bmWidthBytes);
    if (t.bitCount == 32 && FAlphaFormat != afIgnored) {
        // The file holds straight alpha, as readers of an alpha mask take it.
        t.alpha = true;
        std::vector<std::uint8_t> straight(stride * static_cast<std::size_t>(FHeight));
        for (int y = 0; y < FHeight; ++y)
            unpremultiplyBgraRow(
                FTopRow + y * FRowStep,
                straight.data() + static_cast<std::size_t>(FHeight - 1 - y) * stride, FWidth);
        writeBmpFile(stream, t, straight.data());
        return;
    }
    if (FRowStep < 0) {
        writeBmpFile(stream, t, FTopRow + (FHeight - 1) * FRowStep);
        return;
    }
    std::vector<std::uint8_t> flipped(stride * static_cast<std::size_t>(FHeight));
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(flipped.data() + static_cast<std::size_t>(FHeight - 1 - y) * stride,
                    FTopRow + y * FRowStep, stride);
    writeBmpFile(stream, t, flipped.data());
}
