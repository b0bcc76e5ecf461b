// Drawing into a canvas: opaque stretching, a transparent colour through
// monochrome masks, and per-pixel alpha blending into a 32-bit work area.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "base/rtl/Exceptions.h"
#include "codecs/pngimage/AlphaRows.h"
#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

namespace {

// A memory device context compatible with `compatible`; a context the
// platform cannot make is the drawing's out-of-memory error.
std::unique_ptr<MemoryDC> drawingDC(HDC compatible) {
    try {
        return std::make_unique<MemoryDC>(compatible);
    } catch (const EOutOfResources&) {
        // RaiseError has to leave by an exception, because the function has no context to return
        // after this handler.
        TPngImage::RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

// A bitmap made for one drawing, selected into its own memory device context;
// both are freed on every path (the context first, so the bitmap is free).
struct DrawingSurface {
    // The bitmap member owns `made` from the first moment, so a context that cannot be made
    // afterwards still releases it. A null `made` is accepted here and turned into the
    // out-of-memory error, which lets callers pass a Create call's result straight in.
    DrawingSurface(HDC compatible, HBITMAP made) : bitmap(made) {
        if (!bitmap)
            TPngImage::RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
        context = drawingDC(compatible);
        context->Select(bitmap.get());
    }
    HDC dc() const { return context->dc(); }
    // The order of these two members matters: they are destroyed in reverse, so the context goes
    // before the bitmap selected into it. GDI does not delete a bitmap that is still selected into
    // a context.
    GdiObject<HBITMAP> bitmap;
    std::unique_ptr<MemoryDC> context;
};

// Everything a row blender needs for one drawing, filled in by DrawWithAlpha. The pointers are
// borrowed from the header and from that method's vectors, so an object of this type must not
// outlive the call.
struct BlendSource {
    const std::uint8_t* bits;
    // One byte per pixel with no padding between rows, top row first. The colour bits run the
    // other way, bottom row first, so the two planes need different row arithmetic.
    const std::uint8_t* alpha;
    std::size_t bytesPerRow;
    std::uint32_t width, height;
    unsigned bitsPerPixel;
    // Source columns in drawing order; `unstretched` when column i is i.
    const std::uint32_t* columns;
    bool unstretched;
    AlphaRowSet rows;
    // One row's samples in drawing order, when they are not in the image as they are.
    std::vector<std::uint8_t> gathered, gatheredAlpha;
    // Palette images: colour and alpha per index, and how many indices have a PLTE entry.
    PaletteBlend palette;
    // Set and read only for images of at most 8 bits per pixel that carry no alpha channel.
    int paletteCount;
};

using BlendRow = void (*)(std::uint8_t* dst, std::uint32_t w, BlendSource& s,
                          std::uint32_t sourceRow);

// The `bytes`-byte samples of source row `sj` in drawing order: the row itself
// when drawing does not stretch, else gathered into `into`.
const std::uint8_t* samplesInOrder(const BlendSource& s, const std::uint8_t* row, unsigned bytes,
                                   std::uint32_t w, std::vector<std::uint8_t>& into) {
    if (s.unstretched)
        return row;
    // The buffer belongs to the BlendSource and is reused for each row, so after the first row the
    // resize has nothing to allocate.
    into.resize(std::size_t(w) * bytes);
    // Copies whole samples by source column. With 3-byte samples and columns 0, 0, 1, 1, drawn
    // pixel 2 takes bytes 3 to 5 of the row.
    for (std::uint32_t i = 0; i < w; ++i)
        for (unsigned b = 0; b < bytes; ++b)
            into[std::size_t(i) * bytes + b] = row[std::size_t(s.columns[i]) * bytes + b];
    return into.data();
}

void blendGrayAlphaRow(std::uint8_t* dst, std::uint32_t w, BlendSource& s, std::uint32_t sj) {
    // The DIB holds its bottom row first, so source row 0 of a 4-row image is the fourth row in
    // memory.
    const std::uint8_t* row = s.bits + s.bytesPerRow * (s.height - 1 - sj);
    const std::uint8_t* alpha = s.alpha + std::size_t(s.width) * sj;
    // Grey and alpha are gathered into separate buffers because both results must stay valid
    // during the one call.
    s.rows.gray(dst, samplesInOrder(s, row, 1, w, s.gathered),
                samplesInOrder(s, alpha, 1, w, s.gatheredAlpha), w);
}

void blendRgbAlphaRow(std::uint8_t* dst, std::uint32_t w, BlendSource& s, std::uint32_t sj) {
    const std::uint8_t* row = s.bits + s.bytesPerRow * (s.height - 1 - sj);
    const std::uint8_t* alpha = s.alpha + std::size_t(s.width) * sj;
    // Colour samples are three bytes wide and alpha samples one, but both are picked through the
    // same column list, which keeps each alpha with its own pixel.
    s.rows.color(dst, samplesInOrder(s, row, 3, w, s.gathered),
                 samplesInOrder(s, alpha, 1, w, s.gatheredAlpha), w);
}

// Reads one index from a packed row, where the leftmost pixel sits in the highest bits. In a 1-bit
// row, pixel 10 is byte 1 shifted right by 5; in a 4-bit row, pixel 3 is the low half of byte 1.
template <unsigned Bits> inline unsigned paletteIndexAt(const std::uint8_t* row, std::uint32_t si) {
    if constexpr (Bits == 1)
        return (row[si >> 3] >> (7 - (si & 7))) & 1;
    else if constexpr (Bits == 4)
        return (si & 1) ? row[si >> 1] & 0x0F : row[si >> 1] >> 4;
    else
        return row[si];
}

template <unsigned Bits>
void blendPaletteRow(std::uint8_t* dst, std::uint32_t w, BlendSource& s, std::uint32_t sj) {
    const std::uint8_t* row = s.bits + s.bytesPerRow * (s.height - 1 - sj);
    // Only an unstretched 8-bit row already has one index per byte in drawing order. Other rows
    // are unpacked below first, so the palette blender sees a single format.
    if (Bits == 8 && s.unstretched) {
        s.rows.palette(dst, row, w, s.palette);
        return;
    }
    s.gathered.resize(w);
    for (std::uint32_t i = 0; i < w; ++i)
        s.gathered[i] = std::uint8_t(paletteIndexAt<Bits>(row, s.columns[i]));
    s.rows.palette(dst, s.gathered.data(), w, s.palette);
}

// Whether a pixel that drawing reads has an index without a PLTE entry (no
// colour to blend). Checked before anything is drawn, so a refused drawing
// leaves the destination as it was.
template <unsigned Bits>
bool readsIndexBeyondPalette(const BlendSource& s, const std::vector<std::uint32_t>& columns,
                             const std::vector<std::uint32_t>& sourceRows) {
    // With an entry for each value the bits can express there is nothing to scan: 16 entries cover
    // a 4-bit image, while 10 entries leave indices 10 to 15 to look for.
    if (s.paletteCount >= (1 << Bits))
        return false;
    // Enlarging lists the same source row several times, and this makes the scan visit it once.
    std::vector<bool> rowSeen(s.height, false);
    for (std::uint32_t sj : sourceRows) {
        if (rowSeen[sj])
            continue;
        rowSeen[sj] = true;
        const std::uint8_t* row = s.bits + s.bytesPerRow * (s.height - 1 - sj);
        // Only columns that will be drawn are examined, so a bad index that shrinking skips over
        // does not refuse the drawing.
        for (std::uint32_t si : columns)
            if (int(paletteIndexAt<Bits>(row, si)) >= s.paletteCount)
                return true;
    }
    return false;
}

// The transparent pixels as monochrome bitmap bits (rows top-down, each a
// whole number of 16-bit words, 1 = transparent): palette images by index
// (alpha 0), 16-bit grey and RGB images by all 16 bits of the key, other
// grey and RGB images by the colour the key's pixels are shown in.
class TransparencyMask {
public:
    // `trns` must not be null. The stride rounds up to 16-bit words as CreateBitmap expects: a
    // width of 17 gives (17 + 15) / 16 * 2 = 4 bytes per row.
    TransparencyMask(const TChunkIHDR& header, const TChunktRNS* trns, COLORREF color)
        : fWidth(header.IHDRData.Width), fHeight(header.IHDRData.Height),
          fStride((std::size_t(fWidth) + 15) / 16 * 2), fBits(fStride * fHeight, 0) {
        const auto* bits = static_cast<const std::uint8_t*>(header.ImageData);
        const std::uint8_t* low = header.ExtraImageData.get();
        const std::size_t bpr = std::size_t(header.BytesPerRow);
        const unsigned bpp = header.BitmapInfo.bmiHeader.biBitCount;
        const auto& key = trns->PaletteValues;
        const std::array<bool, 256> byIndex = indexTable(header, trns, color);
        for (std::uint32_t r = 0; r < fHeight; ++r) {
            // One offset serves both planes, since the low-byte plane has the same row size and
            // bottom-up order as the bitmap. The mask itself is written top-down.
            std::size_t at = bpr * (fHeight - 1 - r);
            const std::uint8_t* row = bits + at;
            const std::uint8_t* lowRow = low ? low + at : nullptr;
            // The 24-bit test has to come first: a 16-bit RGB image has a low-byte plane too and
            // would otherwise be taken for 16-bit grey.
            if (bpp == 24)
                markRgb(r, row, lowRow, color, trns->Owner()->GammaTable.data(), key.data());
            else if (lowRow)
                markGrey16(r, row, lowRow, key[0], key[1]);
            else if (bpp == 1)
                markIndexed<1>(r, row, byIndex);
            else if (bpp == 4)
                markIndexed<4>(r, row, byIndex);
            else
                markIndexed<8>(r, row, byIndex);
        }
    }
    const std::uint8_t* Bits() const { return fBits.data(); }

private:
    static std::array<bool, 256> indexTable(const TChunkIHDR& header, const TChunktRNS* trns,
                                            COLORREF color) {
        std::array<bool, 256> transparent{};
        for (unsigned k = 0; k < 256; ++k) {
            const RGBQUAD& q = header.BitmapInfo.bmiColors[k];
            transparent[k] = header.IHDRData.ColorType == COLOR_PALETTE
                                 ? trns->PaletteValues[k] == 0
                                 : RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) == color;
        }
        return transparent;
    }
    void mark(std::uint32_t r, std::uint32_t c) {
        fBits[fStride * r + c / 8] |= std::uint8_t(0x80u >> (c % 8));
    }
    template <unsigned Bpp>
    void markIndexed(std::uint32_t r, const std::uint8_t* row,
                     const std::array<bool, 256>& transparent) {
        for (std::uint32_t c = 0; c < fWidth; ++c) {
            unsigned k;
            if constexpr (Bpp == 1)
                k = (row[c >> 3] >> (7 - (c & 7))) & 1;
            else if constexpr (Bpp == 4)
                k = (c & 1) ? row[c >> 1] & 0x0F : row[c >> 1] >> 4;
            else
                k = row[c];
            if (transparent[k])
                mark(r, c);
        }
    }
    void markGrey16(std::uint32_t r, const std::uint8_t* row, const std::uint8_t* low,
                    std::uint8_t high, std::uint8_t lowKey) {
        for (std::uint32_t c = 0; c < fWidth; ++c)
            if (row[c] == high && low[c] == lowKey)
                mark(r, c);
    }
    // Samples are held through the gamma table, so the key is compared through it too.
    void markRgb(std::uint32_t r, const std::uint8_t* row, const std::uint8_t* low, COLORREF color,
                 const std::uint8_t* g, const std::uint8_t* key) {
        const std::uint8_t want[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
        const std::uint8_t wantLow[3] = {g[key[5]], g[key[3]], g[key[1]]};
        for (std::uint32_t c = 0; c < fWidth; ++c) {
            const std::uint8_t* p = row + 3 * std::size_t(c);
            bool same = p[0] == want[0] && p[1] == want[1] && p[2] == want[2];
            if (same && low) {
                const std::uint8_t* q = low + 3 * std::size_t(c);
                same = q[0] == wantLow[0] && q[1] == wantLow[1] && q[2] == wantLow[2];
            }
            if (same)
                mark(r, c);
        }
    }

    std::uint32_t fWidth, fHeight;
    std::size_t fStride;
    std::vector<std::uint8_t> fBits;
};

} // namespace

// Decides which of the three drawing paths Draw takes. An alpha channel settles it by colour type
// alone; the other types depend on the tRNS chunk. Raises when the image has no header.
TPNGTransparencyMode TPngImage::TransparencyMode() const {
    TChunkIHDR* header = Header();
    auto* trns = fChunkList->Find<TChunktRNS>();
    switch (header->ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
        return trns ? ptmBit : ptmNone;
    case COLOR_PALETTE:
        // A palette image can be either kind: the chunk's own flag tells one fully transparent
        // entry from a set of alphas that need blending.
        return !trns ? ptmNone : trns->BitTransparency() ? ptmBit : ptmPartial;
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA:
        return ptmPartial;
    }
    return ptmNone;
}

bool TPngImage::Transparent() const {
    return TransparencyMode() != ptmNone;
}
bool TPngImage::SupportsPartialTransparency() const {
    return TransparencyMode() == ptmPartial;
}

// Returns 0 when there is no tRNS chunk, which is also the value of black, so Transparent() is
// what tells the two cases apart.
TColor TPngImage::TransparentColor() const {
    auto* trns = fChunkList->Find<TChunktRNS>();
    return trns ? trns->TransparentColor() : 0;
}

// Does nothing without a header and raises for images with an alpha channel. For the other types
// the tRNS chunk is added on first use.
void TPngImage::SetTransparentColor(TColor value) {
    if (!HasHeader())
        return;
    switch (Header()->ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
    case COLOR_PALETTE: {
        auto* trns = fChunkList->Find<TChunktRNS>();
        if (!trns)
            trns = static_cast<TChunktRNS*>(fChunkList->Add(TChunktRNS::ClassInfo()));
        trns->SetTransparentColor(ColorToRGB(value));
        break;
    }
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA:
        RaiseError<EPNGCannotChangeTransparent>(pnglang::EPNGCannotChangeTransparentText);
    }
}

void TPngImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (Empty())
        return;
    // Called for its check alone: an image whose first chunk is not an IHDR raises here, before
    // the canvas is asked for its handle.
    Header();
    HDC dc = canvas->Handle();
    switch (TransparencyMode()) {
    case ptmBit:
        DrawWithTransparentColor(dc, rect, COLORREF(ColorToRGB(TransparentColor())));
        break;
    case ptmPartial:
        DrawWithAlpha(dc, rect);
        break;
    case ptmNone:
        DrawOpaque(dc, rect);
        break;
    }
}

void TPngImage::DrawOpaque(HDC dc, const TRect& rect) {
    TChunkIHDR* header = Header();
    // COLORONCOLOR drops surplus rows and columns instead of merging their bits, which would
    // distort colours when shrinking. The mode stays set on the caller's context.
    SetStretchBltMode(dc, COLORONCOLOR);
    // The extents keep their sign, so a reversed rectangle is drawn mirrored here, unlike in the
    // two transparent paths.
    StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0,
                  Width(), Height(), header->ImageData,
                  reinterpret_cast<const BITMAPINFO*>(&header->BitmapInfo), DIB_RGB_COLORS,
                  SRCCOPY);
}

// Combines image and background through a monochrome mask. Draw comes here only for ptmBit, which
// needs a tRNS chunk, so the lookup for the mask finds one.
void TPngImage::DrawWithTransparentColor(HDC dc, const TRect& rect, COLORREF color) {
    TChunkIHDR* header = Header();
    // Masks have no mirrored form; a reversed rectangle draws unmirrored.
    int left = std::min(rect.Left, rect.Right), top = std::min(rect.Top, rect.Bottom);
    int w = std::abs(rect.Right - rect.Left), h = std::abs(rect.Bottom - rect.Top);
    if (w == 0 || h == 0)
        return;
    int sw = Width(), sh = Height();
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&header->BitmapInfo);
    // A device copy of the pixels, because masking below blackens part of it and the image's own
    // bits must stay unchanged.
    DrawingSurface source(dc, CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, header->ImageData,
                                             info, DIB_RGB_COLORS));
    DrawingSurface mask(dc, CreateBitmap(w, h, 1, 1, nullptr));
    DrawingSurface inverted(dc, CreateBitmap(w, h, 1, 1, nullptr));
    // Made from the target context: a new memory context holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours.
    DrawingSurface work(dc, CreateCompatibleBitmap(dc, w, h));

    // The mask comes from the pixels' values rather than from their colours,
    // so an opaque entry of the same colour as the transparent one stays.
    TransparencyMask transparent(*header, fChunkList->Find<TChunktRNS>(), color);
    DrawingSurface maskSource(dc, CreateBitmap(sw, sh, 1, 1, transparent.Bits()));
    StretchBlt(mask.dc(), 0, 0, w, h, maskSource.dc(), 0, 0, sw, sh, SRCCOPY);
    BitBlt(inverted.dc(), 0, 0, w, h, mask.dc(), 0, 0, NOTSRCCOPY);
    BitBlt(work.dc(), 0, 0, w, h, dc, left, top, SRCCOPY);
    // White mask pixels keep the background and black ones clear it. A transparent pixel thus
    // holds the background here and an opaque one holds 0.
    BitBlt(work.dc(), 0, 0, w, h, mask.dc(), 0, 0, SRCAND);
    // The inverse step on the image: its transparent pixels become 0, so the OR that follows adds
    // nothing to the background there and puts the image's colour into the cleared places.
    StretchBlt(source.dc(), 0, 0, sw, sh, inverted.dc(), 0, 0, w, h, SRCAND);
    StretchBlt(work.dc(), 0, 0, w, h, source.dc(), 0, 0, sw, sh, SRCPAINT);
    // The target is written by this one copy, after the picture is complete, so no half-masked
    // state appears on it.
    BitBlt(dc, left, top, w, h, work.dc(), 0, 0, SRCCOPY);
}

void TPngImage::DrawWithAlpha(HDC dc, const TRect& rect) {
    TChunkIHDR* header = Header();
    if (rect.Right == rect.Left || rect.Bottom == rect.Top)
        return;
    int left = std::min(rect.Left, rect.Right), top = std::min(rect.Top, rect.Bottom);
    std::uint32_t w = std::uint32_t(std::abs(rect.Right - rect.Left));
    std::uint32_t h = std::uint32_t(std::abs(rect.Bottom - rect.Top));
    std::uint32_t W = header->Width(), H = header->Height();
    bool stretching = W != w || H != h;
    double fx = stretching ? double(w) / W : 1, fy = stretching ? double(h) / H : 1;

    BlendRow blend = nullptr;
    unsigned bpp = header->BitmapInfo.bmiHeader.biBitCount;
    auto source = std::make_unique<BlendSource>();
    source->bits = static_cast<const std::uint8_t*>(header->ImageData);
    source->alpha = header->ImageAlpha.get();
    source->bytesPerRow = std::size_t(header->BytesPerRow);
    source->width = W;
    source->height = H;
    source->bitsPerPixel = bpp;
    if (bpp <= 8 && header->ColorType() == COLOR_GRAYSCALEALPHA) {
        blend = blendGrayAlphaRow;
    } else if (bpp <= 8) {
        auto* plte = fChunkList->Find<TChunkPLTE>();
        auto* trns = fChunkList->Find<TChunktRNS>();
        source->paletteCount = plte ? std::min(plte->Count(), 256) : 0;
        for (int k = 0; k < 256; ++k) {
            const RGBQUAD& q = header->BitmapInfo.bmiColors[k];
            source->palette.rgb[k][0] = q.rgbRed;
            source->palette.rgb[k][1] = q.rgbGreen;
            source->palette.rgb[k][2] = q.rgbBlue;
            source->palette.alpha[k] = trns ? trns->PaletteValues[k] : 255;
        }
        fillPaletteTerms(source->palette);
        blend = bpp == 1 ? blendPaletteRow<1> : bpp == 4 ? blendPaletteRow<4> : blendPaletteRow<8>;
    } else if (bpp == 24 && source->alpha) {
        blend = blendRgbAlphaRow;
    }

    std::vector<std::uint32_t> columns(w), sourceRows(h);
    for (std::uint32_t i = 0; i < w; ++i)
        columns[i] = stretching ? std::min<std::uint32_t>(std::uint32_t(i / fx), W - 1) : i;
    for (std::uint32_t j = 0; j < h; ++j)
        sourceRows[j] = stretching ? std::min<std::uint32_t>(std::uint32_t(j / fy), H - 1) : j;
    source->columns = columns.data();
    source->unstretched = !stretching;
    source->rows = alphaRowsFor(BestSimdLevel());
    if (bpp <= 8 && header->ColorType() != COLOR_GRAYSCALEALPHA &&
        (bpp == 1   ? readsIndexBeyondPalette<1>(*source, columns, sourceRows)
         : bpp == 4 ? readsIndexBeyondPalette<4>(*source, columns, sourceRows)
                    : readsIndexBeyondPalette<8>(*source, columns, sourceRows)))
        RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);

    // The work area is a band of rows, about 1 MiB, rather than the whole
    // rectangle: every pixel is blended on its own, so the pixels are the same
    // and drawing a large image takes no second image-sized buffer.
    constexpr std::uint64_t kBandBytes = 1u << 20;
    const std::uint32_t bandRows =
        std::uint32_t(std::clamp<std::uint64_t>(kBandBytes / (std::uint64_t(w) * 4), 1, h));
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = LONG(w);
    info.bmiHeader.biHeight = -LONG(bandRows);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GdiObject<HBITMAP> section; // outlives the context it is selected into
    std::unique_ptr<MemoryDC> screenCompatible = drawingDC(nullptr);
    void* bits = nullptr;
    section.reset(
        CreateDIBSection(screenCompatible->dc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits)
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    screenCompatible->Select(section.get());

    auto* area = static_cast<std::uint8_t*>(bits);
    for (std::uint32_t first = 0; first < h; first += bandRows) {
        const std::uint32_t rows = std::min(bandRows, h - first);
        const int y = top + int(first);
        BitBlt(screenCompatible->dc(), 0, 0, int(w), int(rows), dc, left, y, SRCCOPY);
        if (blend)
            for (std::uint32_t j = 0; j < rows; ++j)
                blend(area + std::size_t(j) * w * 4, w, *source, sourceRows[first + j]);
        BitBlt(dc, left, y, int(w), int(rows), screenCompatible->dc(), 0, 0, SRCCOPY);
    }
}
