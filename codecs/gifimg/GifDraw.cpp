// Frame drawing: the cached frame bitmap with its transparency mask (plain
// or dithered onto the web palette), frame palettes, scaling into the
// logical screen, tiling, and the masked stretch onto a device context.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifDitherLines.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/GdiObjects.h"

using namespace gifconsts;

namespace {

// A frame bitmap; very large frames start at one bit per pixel, so that no
// full-size bitmap of screen depth is made on the way to the frame's format.
std::unique_ptr<TBitmap> newFrameBitmap(int w, int h) {
    auto bitmap = std::make_unique<TBitmap>();
    // The product is taken in 64 bits, since two large int dimensions could overflow before the
    // comparison.
    if (std::int64_t(w) * h > LargeBitmapPixels) {
        bitmap->SetPixelFormat(pf1bit);
    }
    return bitmap;
}

// Word-aligned mask rows, all bits clear, when a mask is wanted; returns the row length.
std::size_t prepareMaskBits(int w, int h, bool wanted, std::vector<std::uint8_t>& bits) {
    // CreateBitmap expects rows padded to 16 bits: a width of 17 needs 4 bytes.
    const std::size_t row = static_cast<std::size_t>((w + 15) / 16) * 2;
    if (wanted) {
        CheckPixelAllocation(std::uint64_t(row) * std::uint64_t(h));
        bits.assign(row * static_cast<std::size_t>(h), 0);
    }
    return row;
}

// The web-palette index written under transparent pixels of a dithered
// bitmap: the one the lookup itself gives for the transparent colour, so the
// pixel shows that colour's nearest web colour when drawn without the mask.
std::uint8_t ditheredTransparentIndex(TColor color) {
    TNetscapeColorLookup lookup(nullptr);
    int r, g, b;
    return lookup.Lookup(ColorRed(color), ColorGreen(color), ColorBlue(color), r, g, b);
}

// Rounds to the nearest pixel, halves away from zero. Base 10, value 3, extent 50 and total 20
// give 7.5, so the result is 18.
int roundedScale(int base, int value, int extent, int total) {
    return base + static_cast<int>(std::lround(double(value) * double(extent) / double(total)));
}

} // namespace

TRect TGIFFrame::ScaleRect(const TRect& destRect) const {
    const int w = FImage ? FImage->Width() : 0;
    const int h = FImage ? FImage->Height() : 0;
    if (w <= 0 || h <= 0) {
        return destRect;
    }
    const int dw = destRect.Width();
    const int dh = destRect.Height();
    // Each edge is scaled from its position on the logical screen rather than from a scaled size,
    // so frames that touch there still touch after scaling. With a screen 100 wide drawn 250 wide
    // at 0, a frame at 10 with width 33 spans 25 to 108.
    return Rect(roundedScale(destRect.Left, Left(), dw, w),
                roundedScale(destRect.Top, Top(), dh, h),
                roundedScale(destRect.Left, Left() + Width(), dw, w),
                roundedScale(destRect.Top, Top() + Height(), dh, h));
}

void TGIFFrame::Draw(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile) {
    // Tiles are drawn at native size, so a tiled rectangle is only the area to cover and must not
    // be scaled.
    StretchDraw(canvas, doTile ? rect : ScaleRect(rect), doTransparent, doTile);
}

void TGIFFrame::StretchDraw(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile) {
    // Null for an empty frame or an aborted rendering; nothing is drawn then.
    TBitmap* bitmap = Bitmap();
    if (!bitmap) {
        return;
    }
    // Tiles repeat at the logical screen's size, not the frame's, so a small frame keeps its place
    // in each repeat. The minimum of 1 keeps the loops below from standing still.
    const int stepX = std::max(1, FImage ? FImage->Width() : Width());
    const int stepY = std::max(1, FImage ? FImage->Height() : Height());
    auto forEachTile = [&](auto&& drawAt) {
        // With rect 0 to 250, step 100 and a frame offset of 10, tiles start at 10, 110 and 210.
        // The last may extend past the rectangle.
        for (int x = rect.Left + Left(); x < rect.Right; x += stepX) {
            for (int y = rect.Top + Top(); y < rect.Bottom; y += stepY) {
                drawAt(x, y);
            }
        }
    };
    if (doTransparent && Transparent() && MaskReady()) {
        MemoryDC maskDC(nullptr, FMask);
        HDC dest = canvas->Handle();
        HDC source = bitmap->Canvas()->Handle();
        if (!doTile) {
            MaskedStretchBlt(dest, rect.Left, rect.Top, rect.Width(), rect.Height(), source, 0, 0,
                             Width(), Height(), maskDC.dc(), 0, 0);
        } else {
            forEachTile([&](int x, int y) {
                MaskedStretchBlt(dest, x, y, Width(), Height(), source, 0, 0, Width(), Height(),
                                 maskDC.dc(), 0, 0);
            });
        }
        // The blits above went straight to the device context, so the canvas has to be told
        // separately.
        canvas->Changed();
        return;
    }
    if (doTile) {
        forEachTile(
            [&](int x, int y) { canvas->StretchDraw(Bounds(x, y, Width(), Height()), bitmap); });
        return;
    }
    canvas->StretchDraw(rect, bitmap);
}

// Renders on first use and then returns the cached bitmap, which the frame owns. EAbort during the
// build gives null; other exceptions pass through to the caller.
TBitmap* TGIFFrame::Bitmap() {
    if (FBitmap || Empty()) {
        return FBitmap.get();
    }
    auto report = [this](TProgressStage stage, std::uint8_t percent, bool redraw) {
        if (FImage) {
            FImage->Progress(this, stage, percent, redraw, TRect{}, sProgressRendering);
        }
    };
    report(psStarting, 0, false);
    try {
        if (FImage && FImage->ShouldDither()) {
            BuildDitheredBitmap();
        } else {
            BuildBitmap();
        }
    } catch (const EAbort&) {
        FBitmap.reset();
        return nullptr;
    }
    // Read after the build. A modified palette also turns the closing progress report into a
    // redraw request and notifies the image.
    const bool paletteModified = FImage && FImage->PaletteModified();
    report(psEnding, 100, paletteModified);
    if (paletteModified) {
        FImage->Changed(FImage);
    }
    return FBitmap.get();
}

void TGIFFrame::buildMask(const std::vector<std::uint8_t>& maskBits, bool sawTransparent) {
    // If no pixel used the transparent index, no mask is made and StretchDraw takes the opaque
    // path.
    if (sawTransparent) {
        FMask = CheckGDIHandle(CreateBitmap(Width(), Height(), 1, 1, maskBits.data()));
    }
}

// Copies palette indices unchanged, one byte per pixel, and collects mask bits in the same pass.
// FBitmap is assigned only at the end, so a build that throws leaves no half-drawn bitmap cached.
void TGIFFrame::BuildBitmap() {
    const int w = Width();
    const int h = Height();
    auto bitmap = newFrameBitmap(w, h);
    // Must be read before the next line clears the flag.
    const bool wantMask = FNeedMask && Transparent();
    FNeedMask = false;
    std::vector<std::uint8_t> maskBits;
    const std::size_t maskRow = prepareMaskBits(w, h, wantMask, maskBits);
    const std::uint8_t transparentIndex = wantMask ? FGCE->TransparentColorIndex() : 0;
    bool sawTransparent = false;
    {
        // The block ends the writer's life, and its destructor is what fills the bitmap; moving
        // the bitmap out earlier would cache one without pixels.
        TDIBWriter writer(bitmap.get(), pf8bit, w, h, Palette());
        for (int y = 0; y < h; ++y) {
            // Reports every 32 rows, staying below 100 percent: row 64 of 200 gives 32.
            if (y % 32 == 0 && FImage) {
                FImage->Progress(this, psRunning, static_cast<std::uint8_t>(y * 100 / h), false,
                                 TRect{}, sProgressRendering);
            }
            const std::uint8_t* src = FData.get() + static_cast<std::size_t>(y) * w;
            std::memcpy(writer.ScanLine(y), src, static_cast<std::size_t>(w));
            if (wantMask) {
                std::uint8_t* m = maskBits.data() + static_cast<std::size_t>(y) * maskRow;
                for (int x = 0; x < w; ++x) {
                    if (src[x] == transparentIndex) {
                        // A set bit means transparent, leftmost pixel in the highest bit: x = 10
                        // sets 0x20 in byte 1.
                        m[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                        sawTransparent = true;
                    }
                }
            }
        }
    }
    if (wantMask) {
        buildMask(maskBits, sawTransparent);
    }
    FBitmap = std::move(bitmap);
}

void TGIFFrame::BuildDitheredBitmap() {
    const int w = Width();
    const int h = Height();
    auto bitmap = newFrameBitmap(w, h);
    const bool wantMask = FNeedMask && Transparent();
    FNeedMask = false;
    std::vector<std::uint8_t> maskBits;
    const std::size_t maskRow = prepareMaskBits(w, h, wantMask, maskBits);
    const std::uint8_t transparentIndex = wantMask ? FGCE->TransparentColorIndex() : 0;
    bool sawTransparent = false;
    // Ready colours of every index before the first row.
    TGIFColorMap* map = ActiveColorMap();
    std::array<TGIFColor, 256> colors{};
    for (int i = 0; i < 256; ++i) {
        colors[i] = i < map->Count() ? map->Data()[i] : TGIFColor{0, 0, 0};
    }
    const std::uint8_t underTransparent =
        wantMask && map->Count() > 0
            ? ditheredTransparentIndex(TGIFColorMap::RGB2Color(colors[transparentIndex]))
            : 0;
    {
        TDIBWriter writer(bitmap.get(), pf8bit, w, h, Palette());
        TNetscapeColorLookup lookup(nullptr);
        TFloydSteinbergDitherer ditherer(w, &lookup);
        ditherer.Reset();
        for (int y = 0; y < h; ++y) {
            if (y % 32 == 0 && FImage) {
                FImage->Progress(this, psRunning, static_cast<std::uint8_t>(y * 100 / h), false,
                                 TRect{}, sProgressRendering);
            }
            const std::uint8_t* src = FData.get() + static_cast<std::size_t>(y) * w;
            auto* dst = static_cast<std::uint8_t*>(writer.ScanLine(y));
            std::uint8_t* m =
                wantMask ? maskBits.data() + static_cast<std::size_t>(y) * maskRow : nullptr;
            if (wantMask) {
                std::memset(dst, underTransparent, static_cast<std::size_t>(w));
            }
            gifdetail::ditherIndexedLine(ditherer, lookup, src, colors.data(),
                                         wantMask ? int(transparentIndex) : -1, dst, [&](int x) {
                                             m[x >> 3] |=
                                                 static_cast<std::uint8_t>(0x80 >> (x & 7));
                                             sawTransparent = true;
                                         });
            ditherer.NextLine();
        }
    }
    if (wantMask) {
        buildMask(maskBits, sawTransparent);
    }
    FBitmap = std::move(bitmap);
}

void TGIFFrame::SetBitmap(TBitmap* value) {
    // Null just drops the cached bitmap; the next Bitmap call renders it again from the frame's
    // data.
    ReleaseBitmap();
    if (value) {
        // Assign raises for a source it does not import.
        Assign(value);
    }
}

void TGIFFrame::SetHasBitmap(bool value) {
    if (value) {
        Bitmap();
    } else {
        ReleaseBitmap();
    }
}

bool TGIFFrame::MaskReady() {
    // A mask is produced only while a bitmap is being built, so a wanted mask forces a rebuild.
    // The build clears FNeedMask, so a frame without any transparent pixel is not rendered again
    // on each draw.
    if (FNeedMask && Transparent()) {
        ReleaseBitmap();
        ReleaseMask();
        Bitmap();
    }
    return FMask != nullptr;
}

void TGIFFrame::ReleaseBitmap() {
    FBitmap.reset();
}

void TGIFFrame::ReleaseMask() {
    if (FMask) {
        DeleteObject(FMask);
        FMask = nullptr;
    }
    // Set even when there was no mask, so that the next build looks for transparent pixels again.
    FNeedMask = true;
}

void TGIFFrame::ReleasePalette() {
    if (FLocalPalette) {
        DeleteObject(FLocalPalette);
        FLocalPalette = nullptr;
    }
}

// Prefers the cached bitmap's palette, then the frame's local one, then creates the web palette
// when dithering or exports the frame's own colours. Created handles are kept in FLocalPalette and
// stay owned by the frame.
HPALETTE TGIFFrame::Palette() {
    if (FBitmap) {
        if (HPALETTE p = FBitmap->Palette()) {
            return p;
        }
    }
    if (FLocalPalette) {
        return FLocalPalette;
    }
    if (FImage && FImage->ShouldDither()) {
        FLocalPalette = CreateWebPalette();
        return FLocalPalette;
    }
    if (FColorMap->Count() > 0) {
        FLocalPalette = FColorMap->ExportPalette();
        return FLocalPalette;
    }
    // The image's palette is returned without being stored, so ReleasePalette never deletes a
    // handle that belongs to the image.
    return FImage ? FImage->Palette() : nullptr;
}

void TGIFFrame::SetPalette(HPALETTE value) {
    // Setting the same handle again must stop here, because ReleasePalette would delete it just
    // before it is stored.
    if (value == FLocalPalette) {
        return;
    }
    ReleasePalette();
    // The frame takes ownership: a later ReleasePalette deletes this handle.
    FLocalPalette = value;
    if (FBitmap && FBitmap->Palette() != value) {
        ReleaseBitmap();
        if (FImage) {
            FImage->SetPaletteModified(true);
            FImage->Changed(FImage);
        }
    }
}

// ---------------------------------------------------------------- masked stretch

void MaskedStretchBlt(HDC destination, int dstX, int dstY, int dstW, int dstH, HDC source, int srcX,
                      int srcY, int srcW, int srcH, HDC mask, int maskX, int maskY) {
    if (srcW == dstW && srcH == dstH) {
        // GDI needs the mask bitmap out of its device context before MaskBlt can use it, so a 1 by
        // 1 bitmap takes its place. The mask is selected back before the placeholder is deleted.
        HBITMAP placeholder = CheckGDIHandle(CreateCompatibleBitmap(mask, 1, 1));
        auto maskBitmap = static_cast<HBITMAP>(SelectObject(mask, placeholder));
        MaskBlt(destination, dstX, dstY, dstW, dstH, source, srcX, srcY, maskBitmap, maskX, maskY,
                0xCCAA0029);
        SelectObject(mask, maskBitmap);
        DeleteObject(placeholder);
        return;
    }
    GdiObject<HBITMAP> colorBitmap(CheckGDIHandle(CreateCompatibleBitmap(destination, srcW, srcH)));
    // Declared after its bitmap and therefore destroyed before it.
    MemoryDC colorDC(destination, colorBitmap.get());
    {
        GdiObject<HBITMAP> monoBitmap(CheckGDIHandle(CreateBitmap(srcW, srcH, 1, 1, nullptr)));
        MemoryDC monoDC(nullptr, monoBitmap.get());
        // Inverts the mask, giving 1 for opaque pixels and 0 for transparent ones.
        BitBlt(monoDC.dc(), 0, 0, srcW, srcH, mask, maskX, maskY, NOTSRCCOPY);
        // SelectPalette returns the previous palette, so selecting the stock one and putting the
        // old one back is a way to read which palette the source uses.
        auto stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        HPALETTE sourcePalette = SelectPalette(source, stock, TRUE);
        SelectPalette(source, sourcePalette, TRUE);
        HPALETTE oldPalette =
            SelectPalette(colorDC.dc(), sourcePalette ? sourcePalette : stock, TRUE);
        RealizePalette(colorDC.dc());
        // The inverted mask becomes white on opaque pixels and black on transparent ones; the AND
        // that follows keeps the source colour on the former and leaves the latter black.
        BitBlt(colorDC.dc(), 0, 0, srcW, srcH, monoDC.dc(), 0, 0, SRCCOPY);
        BitBlt(colorDC.dc(), 0, 0, srcW, srcH, source, srcX, srcY, SRCAND);
        // These colours decide how the monochrome mask expands on the destination: 0 to black, 1
        // to white. They belong to the caller's device context, so they are put back afterwards.
        const COLORREF oldText = SetTextColor(destination, RGB(0, 0, 0));
        const COLORREF oldBack = SetBkColor(destination, RGB(255, 255, 255));
        // The AND blacks out the opaque area and the OR then fills it. For a destination of 0x99
        // and a source of 0x40, an opaque pixel goes to 0 and then 0x40; a transparent one stays
        // 0x99 because the colour bitmap holds 0 there.
        StretchBlt(destination, dstX, dstY, dstW, dstH, mask, maskX, maskY, srcW, srcH, SRCAND);
        StretchBlt(destination, dstX, dstY, dstW, dstH, colorDC.dc(), 0, 0, srcW, srcH, SRCPAINT);
        SetTextColor(destination, oldText);
        SetBkColor(destination, oldBack);
        SelectPalette(colorDC.dc(), oldPalette, TRUE);
    }
}
