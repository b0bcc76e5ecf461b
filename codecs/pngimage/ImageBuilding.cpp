// Building and converting images: blank images, copies to and from PNG images
// and platform bitmaps, resizing, transparency kinds, pixels and rows, clipboard.
#include <algorithm>

#include "base/rtl/AllocationLimit.h"
#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

// Builds an image with no pixel content yet but with its IHDR, IDAT and IEND chunks in place, plus
// a PLTE chunk for palette images. The bitmap is allocated only after type, depth and size are set
// on the header.
std::unique_ptr<TPngImage> TPngImage::CreateBlank(unsigned colorType, unsigned bitDepth, int cx,
                                                  int cy) {
    auto image = std::make_unique<TPngImage>();
    bool depthOk =
        bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    bool typeOk =
        colorType == 0 || colorType == 2 || colorType == 3 || colorType == 4 || colorType == 6;
    // Combinations the PNG format does not allow are turned away before anything is built: a
    // palette with 16-bit samples, and RGB or alpha types with fewer than 8 bits.
    if (!depthOk || !typeOk || (colorType == 3 && bitDepth == 16) ||
        ((colorType == 2 || colorType == 4 || colorType == 6) && bitDepth < 8))
        RaiseError<EPNGInvalidSpec>(pnglang::EInvalidSpec);
    // A Windows DIB has no 2-bit pixel format, so 2-bit images are held as 4-bit ones. A palette
    // request at depth 2 therefore ends up with 16 entries, not 4.
    if (bitDepth == 2)
        bitDepth = 4;
    image->BeingCreated = true;
    image->fChunkList->Add(TChunkIEND::ClassInfo());
    auto* header = static_cast<TChunkIHDR*>(image->fChunkList->Add(TChunkIHDR::ClassInfo()));
    header->SetColorType(std::uint8_t(colorType));
    header->SetBitDepth(std::uint8_t(bitDepth));
    header->SetWidth(std::uint32_t(cx));
    header->SetHeight(std::uint32_t(cy));
    header->AllocateImage();
    // Grey images hold a palette too, but a PLTE chunk is not allowed in them.
    if (header->HasPalette && colorType == COLOR_PALETTE) {
        auto* plte = static_cast<TChunkPLTE*>(image->fChunkList->Add(TChunkPLTE::ClassInfo()));
        // The shift binds tighter than the comparison, so this is (1 << bitDepth) capped at 256:
        // depth 4 gives 16 entries, depth 8 gives 256.
        plte->fCount = 1 << bitDepth > 256 ? 256 : 1 << bitDepth;
    }
    image->fChunkList->Add(TChunkIDAT::ClassInfo());
    image->BeingCreated = false;
    return image;
}

// Dispatches on the runtime type of the source. A null source empties the image, PNG images and
// bitmaps are converted here, and other types go to the base class.
void TPngImage::Assign(TPersistent* source) {
    if (!source) {
        ResetChunks();
        return;
    }
    if (auto* png = dynamic_cast<TPngImage*>(source)) {
        CopyFromPng(png);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        AssignHandle(bitmap->Handle(), bitmap->Transparent(),
                     ColorToRGB(bitmap->TransparentColor()));
        return;
    }
    TGraphic::Assign(source);
}

void TPngImage::CopyFromPng(TPngImage* source) {
    // Without this test a self-assignment would clear the chunks below before they could be
    // copied.
    if (source == this)
        return;
    fInterlaceMethod = source->fInterlaceMethod;
    SetMaxIdatSize(source->fMaxIdatSize);
    fCompressionLevel = source->fCompressionLevel;
    fFilters = source->fFilters;
    ResetChunks();
    // Each chunk is recreated with the class of its source chunk and appended in the same order,
    // then filled through its own Assign. The new chunks belong to this image, not to the source.
    for (std::uint32_t i = 0; i < source->fChunkList->Count(); ++i) {
        TChunk* from = source->fChunkList->Item(i);
        TChunk* chunk = createChunkOfClass(from->ClassType(), this);
        fChunkList->AppendItem(chunk);
        chunk->Assign(from);
    }
    InverseGamma = source->InverseGamma;
}

// Rebuilds the image from a bitmap handle. The pixels are copied, so the caller keeps its handle
// and may release it afterwards.
void TPngImage::AssignHandle(HBITMAP handle, bool transparent, TColor transparentColor) {
    DIBSECTION ds{};
    // GetObject fills at least the BITMAP part for device-dependent bitmaps and the whole
    // structure for DIB sections, so dsBm is usable in both cases. A bad handle raises here,
    // before the existing chunks are dropped.
    if (!handle || GetObject(handle, sizeof(ds), &ds) == 0)
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    const BITMAP& bm = ds.dsBm;
    ResetChunks();
    auto* header = static_cast<TChunkIHDR*>(createChunkOfClass(TChunkIHDR::ClassInfo(), this));
    fChunkList->AppendItem(header);
    unsigned bpp = bm.bmBitsPixel;
    header->SetWidth(std::uint32_t(bm.bmWidth));
    header->SetHeight(std::uint32_t(std::abs(bm.bmHeight)));
    // Bitmaps below 16 bits per pixel keep their depth and become palette images; deeper ones
    // become RGB with 8 bits per channel. So 4 bpp gives a 4-bit palette image, while 16, 24 and
    // 32 bpp all give 24-bit pixels, and the fourth byte of a 32 bpp source is not kept as alpha.
    header->SetBitDepth(std::uint8_t(bpp < 16 ? bpp : 8));
    header->SetColorType(bpp < 16 ? COLOR_PALETTE : COLOR_RGB);
    header->SetCompressionMethod(0);
    header->SetInterlaceMethod(0);
    header->AllocateImage();
    HDC temp = CreateCompatibleDC(nullptr);
    // GDI converts the source to the layout described by BitmapInfo. For palette formats it also
    // writes the colour table into bmiColors, which the palette code further down reads.
    GetDIBits(temp, handle, 0, header->Height(), header->ImageData,
              reinterpret_cast<BITMAPINFO*>(&header->BitmapInfo), DIB_RGB_COLORS);
    DeleteDC(temp);

    TChunkPLTE* plte = nullptr;
    if (header->HasPalette) {
        plte = static_cast<TChunkPLTE*>(createChunkOfClass(TChunkPLTE::ClassInfo(), this));
        fChunkList->AppendItem(plte);
    }
    TChunktRNS* trns = nullptr;
    if (transparent) {
        trns = static_cast<TChunktRNS*>(createChunkOfClass(TChunktRNS::ClassInfo(), this));
        fChunkList->AppendItem(trns);
    }
    // Chunks are appended in the order the PNG format demands: IHDR, PLTE, tRNS, IDAT, IEND.
    fChunkList->AppendItem(createChunkOfClass(TChunkIDAT::ClassInfo(), this));
    fChunkList->AppendItem(createChunkOfClass(TChunkIEND::ClassInfo(), this));
    if (plte) {
        // Palette images come from depths below 16, so a depth of 8 gives 256 entries and just
        // fills the local array.
        plte->fCount = 1 << bpp;
        PALETTEENTRY entries[256];
        for (int i = 0; i < plte->fCount; ++i) {
            const RGBQUAD& q = header->BitmapInfo.bmiColors[i];
            entries[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
        }
        header->BitmapInfo.bmiHeader.biClrUsed = DWORD(plte->fCount);
        // The DIB section was allocated before its colours were known, so the table read by
        // GetDIBits has to be put into the device context as well.
        if (header->ImageDC)
            SetDIBColorTable(header->ImageDC, 0, UINT(plte->fCount), header->BitmapInfo.bmiColors);
        InstallPalette(CreatePaletteFromEntries(entries, std::size_t(plte->fCount)), false);
    }
    // Left until last so that the palette is already in place when the transparent colour is set.
    if (trns)
        trns->SetTransparentColor(transparentColor);
}

// Counterpart of Assign: copies to another PNG image or converts to a bitmap. Without a header, or
// for another target type, the base class decides.
void TPngImage::AssignTo(TPersistent* dest) {
    if (auto* png = dynamic_cast<TPngImage*>(dest)) {
        png->CopyFromPng(this);
        return;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(dest);
    if (!bitmap || !HasHeader()) {
        TGraphic::AssignTo(dest);
        return;
    }
    TChunkIHDR* header = Header();
    bitmap->SetSize(Width(), Height());
    TPNGTransparencyMode mode = TransparencyMode();
    // Partial transparency needs a 32-bit target with alpha. The rows are zeroed first so that the
    // drawing below starts from fully transparent pixels rather than leftover content.
    if (mode == ptmPartial) {
        bitmap->SetPixelFormat(pf32bit);
        bitmap->SetAlphaFormat(afDefined);
        for (int y = 0; y < Height(); ++y)
            std::memset(bitmap->ScanLine(y), 0, std::size_t(Width()) * 4);
    } else {
        TPixelFormat format;
        switch (header->BitDepth()) {
        case 1:
            format = pf1bit;
            break;
        case 2:
        case 4:
            format = pf4bit;
            break;
        case 8:
        case 16:
            if (header->ColorType() == COLOR_PALETTE) {
                format = pf8bit;
                break;
            }
            // Grey images of 8 or 16 bits go to a 24-bit bitmap, like RGB. An alpha colour type
            // that gets this far falls through and throws, at which point the target has already
            // been resized.
            if (header->ColorType() == COLOR_GRAYSCALE || header->ColorType() == COLOR_RGB) {
                format = pf24bit;
                break;
            }
            [[fallthrough]];
        default:
            throw EInvalidGraphicOperation("");
        }
        bitmap->SetPixelFormat(format);
        bitmap->SetAlphaFormat(afIgnored);
    }
    // The bitmap receives a copy, since the header goes on using its own palette handle.
    if (header->HasPalette && header->ImagePalette)
        bitmap->SetPalette(CopyPaletteHandle(header->ImagePalette));
    if (mode != ptmBit) {
        Draw(bitmap->Canvas(), TRect{0, 0, Width(), Height()});
    } else {
        // With single-colour transparency the stored pixels are copied one to one, including those
        // in the transparent colour, and the bitmap is told which colour to treat as transparent.
        bitmap->SetTransparentColor(TransparentColor());
        bitmap->SetTransparent(true);
        HDC dc = bitmap->Canvas()->Handle();
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, 0, 0, Width(), Height(), 0, 0, Width(), Height(), header->ImageData,
                      reinterpret_cast<const BITMAPINFO*>(&header->BitmapInfo), DIB_RGB_COLORS,
                      SRCCOPY);
    }
}

// Changes the canvas size without scaling: the top left part is kept and the rest is cropped or
// added. A complete new set of buffers is built first, and the header is switched over only at the
// end.
void TPngImage::Resize(int cx, int cy) {
    if (cx < 1 || cy < 1)
        RaiseError<EPNGInvalidNewSize>(pnglang::EInvalidNewSize);
    TChunkIHDR* header = Header();
    unsigned bits = header->BitmapInfo.bmiHeader.biBitCount;
    // The stride must match that of the new DIB section, whose rows are padded to four bytes: 5
    // pixels at 24 bits need 15 bytes and occupy 16.
    std::uint64_t newRow = *AlignedRowBytes(std::uint64_t(cx), bits);
    std::uint32_t oldW = header->Width(), oldH = header->Height();
    std::size_t oldRow = std::size_t(header->BytesPerRow);
    bool hasAlpha = header->ImageAlpha != nullptr, hasLow = header->ExtraImageData != nullptr;
    // Counts the pixel rows, a second plane of equal size if there is one, and one alpha byte per
    // pixel. For 5 x 2 at 24 bits with both extras that is 16 * 2 * 2 + 10 = 74 bytes. The check
    // comes before any GDI object is created.
    std::uint64_t total =
        newRow * std::uint64_t(cy) * (hasLow ? 2 : 1) + (hasAlpha ? std::uint64_t(cx) * cy : 0);
    CheckPixelAllocation(total);

    HDC newDC = CreateCompatibleDC(header->ImageDC);
    if (!newDC)
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    // Copying the whole structure carries the colour table over. The positive height set below
    // makes the new bitmap bottom-up, as the row arithmetic expects.
    TMAXBITMAPINFO info = header->BitmapInfo;
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = cy;
    void* newBits = nullptr;
    HBITMAP newBitmap = CreateDIBSection(newDC, reinterpret_cast<BITMAPINFO*>(&info),
                                         DIB_RGB_COLORS, &newBits, nullptr, 0);
    if (!newBitmap || !newBits) {
        if (newBitmap)
            DeleteObject(newBitmap);
        DeleteDC(newDC);
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    // The bitmap that came with the context is remembered, because it must be selected back before
    // the image bitmap can be deleted.
    HGDIOBJ oldBitmapOfNew = SelectObject(newDC, newBitmap);
    std::uint32_t rows = std::min<std::uint32_t>(std::uint32_t(cy), oldH);
    std::size_t rowCopy = std::min<std::size_t>(std::size_t(newRow), oldRow);
    auto* oldBits = static_cast<std::uint8_t*>(header->ImageData);
    auto* nb = static_cast<std::uint8_t*>(newBits);
    // Rows are stored bottom-up, so row r from the top lies at height - 1 - r in each buffer.
    // Growing from 3 to 5 rows moves the top row from slot 2 to slot 4, which keeps the picture
    // anchored at the top.
    for (std::uint32_t r = 0; r < rows; ++r)
        std::memcpy(nb + newRow * (std::uint64_t(cy) - 1 - r), oldBits + oldRow * (oldH - 1 - r),
                    rowCopy);
    std::unique_ptr<std::uint8_t[]> alpha, low;
    if (hasAlpha) {
        alpha = std::make_unique<std::uint8_t[]>(std::size_t(cx) * cy);
        // Added pixels start out opaque. Unlike the bitmap, the alpha plane runs top-down with no
        // padding, so its rows are simply width bytes apart.
        std::memset(alpha.get(), 255, std::size_t(cx) * cy);
        std::size_t n = std::min<std::size_t>(std::size_t(cx), oldW);
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(alpha.get() + std::size_t(cx) * r,
                        header->ImageAlpha.get() + std::size_t(oldW) * r, n);
    }
    // This plane shares the stride and bottom-up order of the bitmap, so it is copied with the
    // same offsets. Added bytes are zero.
    if (hasLow) {
        low = std::make_unique<std::uint8_t[]>(std::size_t(newRow) * cy);
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(low.get() + newRow * (std::uint64_t(cy) - 1 - r),
                        header->ExtraImageData.get() + oldRow * (oldH - 1 - r), rowCopy);
    }
    // Move the palette over to the new context, then drop the old one.
    HPALETTE palette = header->ImagePalette;
    if (header->fOldPalette)
        SelectPalette(header->ImageDC, header->fOldPalette, FALSE);
    // GDI will not delete a bitmap that is still selected into a context, so the original one goes
    // back in before the context and the image bitmap are deleted.
    SelectObject(header->ImageDC, header->fOldBitmap);
    // The canvas must let go of the old context before that context is deleted.
    if (fCanvas->HandleAllocated() && fCanvas->Handle() == header->ImageDC)
        fCanvas->SetHandle(nullptr);
    DeleteDC(header->ImageDC);
    DeleteObject(header->ImageHandle);
    // The palette handle survives the switch. What is saved here is the new context's previous
    // palette, needed for the next time the image is taken out of it.
    header->fOldPalette = palette ? SelectPalette(newDC, palette, FALSE) : nullptr;
    if (palette)
        RealizePalette(newDC);
    header->fOldBitmap = oldBitmapOfNew;
    header->ImageDC = newDC;
    header->ImageHandle = newBitmap;
    header->ImageData = newBits;
    header->BitmapInfo = info;
    header->BytesPerRow = std::int32_t(newRow);
    header->SetWidth(std::uint32_t(cx));
    header->SetHeight(std::uint32_t(cy));
    header->ImageAlpha = std::move(alpha);
    header->ExtraImageData = std::move(low);
    fCanvas->SetHandle(newDC);
}

void TPngImage::SetWidth(int value) {
    Resize(value, Height());
}
void TPngImage::SetHeight(int value) {
    Resize(Width(), value);
}

// Gives the image an alpha channel, or a tRNS table for palette images, with every value opaque so
// the look does not change. Types that already carry alpha are left alone.
void TPngImage::CreateAlpha() {
    TChunkIHDR* header = Header();
    switch (header->ColorType()) {
    case COLOR_GRAYSCALE:
        if (header->BitDepth() < 8) {
            // Grey with alpha exists only at 8 and 16 bits: the packed samples are
            // widened to 8 bits first, so the image stays writable and looks the same.
            unsigned bits = header->BitmapInfo.bmiHeader.biBitCount;
            unsigned levels = (1u << bits) - 1;
            std::uint32_t w = header->Width(), h = header->Height();
            // The samples are set aside because AllocateImage sets up new pixel storage for the
            // changed depth and type.
            std::vector<std::uint8_t> grey(std::size_t(w) * h);
            for (std::uint32_t y = 0; y < h; ++y) {
                const std::uint8_t* row = BitmapRow(int(y));
                for (std::uint32_t x = 0; x < w; ++x) {
                    // The leftmost pixel sits in the highest bits. At 4 bits an even x is the high
                    // nibble; at 1 bit, x = 9 is bit 6 of byte 1.
                    unsigned index = bits == 4 ? ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                               : (row[x / 8] >> (7 - x % 8)) & 1;
                    // Stretches the sample to the full 0 to 255 range: at 4 bits, 10 becomes 10 *
                    // 255 / 15 = 170; at 1 bit, 1 becomes 255.
                    grey[std::size_t(y) * w + x] = std::uint8_t(index * 255 / levels);
                }
            }
            header->SetBitDepth(8);
            header->SetColorType(COLOR_GRAYSCALEALPHA);
            header->AllocateImage();
            for (std::uint32_t y = 0; y < h; ++y)
                std::memcpy(BitmapRow(int(y)), grey.data() + std::size_t(y) * w, w);
            std::memset(header->ImageAlpha.get(), 255, std::size_t(w) * h);
            break;
        }
        [[fallthrough]];
    case COLOR_RGB: {
        // The pixel layout is the same with and without alpha, because alpha lives in its own
        // plane. Only the type changes and the plane is added.
        header->SetColorType(header->ColorType() == COLOR_GRAYSCALE ? COLOR_GRAYSCALEALPHA
                                                                    : COLOR_RGBALPHA);
        std::size_t n = std::size_t(header->Width()) * header->Height();
        header->ImageAlpha = std::make_unique<std::uint8_t[]>(n);
        std::memset(header->ImageAlpha.get(), 255, n);
        break;
    }
    case COLOR_PALETTE: {
        auto* trns = fChunkList->Find<TChunktRNS>();
        if (!trns)
            trns = static_cast<TChunktRNS*>(fChunkList->Add(TChunktRNS::ClassInfo()));
        // All 256 values are made opaque at full size, then the data is cut to one entry per
        // possible index, such as 16 at depth 4.
        trns->ResizeData(256);
        trns->PaletteValues.fill(255);
        trns->ResizeData(1u << header->BitDepth());
        trns->fBitTransparency = false;
        break;
    }
    default:
        break;
    }
}

// Drops the tRNS chunk of palette images, or the alpha plane of the alpha types, leaving colour
// samples untouched. Grey images that CreateAlpha widened to 8 bits stay at 8 bits.
void TPngImage::RemoveTransparency() {
    TChunkIHDR* header = Header();
    switch (header->ColorType()) {
    case COLOR_PALETTE:
        if (auto* trns = fChunkList->Find<TChunktRNS>())
            fChunkList->RemoveChunk(trns);
        break;
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA:
        header->SetColorType(header->ColorType() == COLOR_GRAYSCALEALPHA ? COLOR_GRAYSCALE
                                                                         : COLOR_RGB);
        header->ImageAlpha.reset();
        break;
    default:
        break;
    }
}

// Returns the row counted from the top of a bottom-up bitmap: with height 10, y = 0 is stored row
// 9. The index is not checked, so callers must keep y within the height.
std::uint8_t* TPngImage::BitmapRow(int y) {
    TChunkIHDR* header = Header();
    return static_cast<std::uint8_t*>(header->ImageData) +
           std::size_t(header->BytesPerRow) * (header->Height() - 1 - std::uint32_t(y));
}

// Alpha is stored top-down, one byte per pixel, so y is used directly here. The result is null
// when there is no alpha plane.
std::uint8_t* TPngImage::AlphaRow(int y) {
    TChunkIHDR* header = Header();
    return header->ImageAlpha
               ? header->ImageAlpha.get() + std::size_t(header->Width()) * std::uint32_t(y)
               : nullptr;
}

// Uses the same stride and flipped order as BitmapRow, so one byte offset addresses both planes.
// The result is null when the plane is absent.
std::uint8_t* TPngImage::LowByteRow(int y) {
    TChunkIHDR* header = Header();
    return header->ExtraImageData
               ? header->ExtraImageData.get() +
                     std::size_t(header->BytesPerRow) * (header->Height() - 1 - std::uint32_t(y))
               : nullptr;
}

// Positions outside the image read as 0. Palette and low-level grey values pass through GammaTable
// here, while the other types are returned as stored.
TColor TPngImage::ReadPixel(int x, int y) {
    TChunkIHDR* header = Header();
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return 0;
    const std::uint8_t* row = BitmapRow(y);
    const auto& g = GammaTable;
    switch (header->ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: {
        unsigned d = header->BitmapInfo.bmiHeader.biBitCount;
        unsigned perByte = 8 / d;
        // Picks a packed sample from the high bits down. With d = 4 and x = 3 that is byte 1,
        // shift 0; with d = 1 and x = 10 it is byte 1, shift 5.
        unsigned v =
            (row[unsigned(x) / perByte] >> (8 - d - d * (unsigned(x) % perByte))) & ((1u << d) - 1);
        if (header->ColorType() == COLOR_PALETTE) {
            auto* plte = fChunkList->Find<TChunkPLTE>();
            if (!plte)
                RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
            std::uint32_t e = plte->PaletteEntry(int(v));
            return TColor(RGB(g[(e >> 16) & 0xFF], g[(e >> 8) & 0xFF], g[e & 0xFF]));
        }
        // Multiplying by 2^d + 1 repeats the bits: at 4 bits, 10 * 17 = 170; at 8 bits, v * 257
        // masked to a byte is v again. One bit would only reach 3 that way, so it is scaled by 255
        // instead.
        std::uint8_t level = d == 1 ? g[255 * v] : g[(v * ((1u << d) + 1)) & 255];
        return TColor(RGB(level, level, level));
    }
    case COLOR_GRAYSCALEALPHA:
        return TColor(RGB(row[x], row[x], row[x]));
    case COLOR_RGB:
    case COLOR_RGBALPHA: {
        const std::uint8_t* p = row + 3 * std::size_t(x);
        // DIB pixels are stored blue, green, red, hence the reversed indices.
        return TColor(RGB(p[2], p[1], p[0]));
    }
    }
    return 0;
}

// Writes outside the image are ignored. Alpha values are not changed.
void TPngImage::WritePixel(int x, int y, TColor color) {
    TChunkIHDR* header = Header();
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    std::uint8_t* row = BitmapRow(y);
    switch (header->ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: {
        // Grey images hold a palette as well, so both types store the index of the nearest
        // available colour rather than the exact one.
        unsigned k = GetNearestPaletteIndex(header->ImagePalette, COLORREF(ColorToRGB(color)));
        unsigned d = header->BitmapInfo.bmiHeader.biBitCount;
        unsigned perByte = 8 / d;
        unsigned shift = 8 - d - d * (unsigned(x) % perByte);
        unsigned mask = ((1u << d) - 1) << shift;
        std::uint8_t& b = row[unsigned(x) / perByte];
        // Only the bits of this pixel are replaced, as its neighbours share the byte. With d = 4
        // and x = 2 the shift is 4 and the mask 0xF0, so the low nibble survives.
        b = std::uint8_t((b & ~mask) | ((k << shift) & mask));
        break;
    }
    case COLOR_GRAYSCALEALPHA:
        // Only the red component is stored, so a colour that is not grey loses its green and blue
        // parts.
        row[x] = GetRValue(COLORREF(color));
        break;
    case COLOR_RGB:
    case COLOR_RGBALPHA: {
        std::uint8_t* p = row + 3 * std::size_t(x);
        p[0] = GetBValue(COLORREF(color));
        p[1] = GetGValue(COLORREF(color));
        p[2] = GetRValue(COLORREF(color));
        break;
    }
    }
}

// A temporary bitmap interprets the clipboard data, and its pixels are copied before it is
// destroyed. The result carries no transparency.
void TPngImage::LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) {
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, data, palette);
    AssignHandle(bitmap.Handle(), false, 0);
}

// The image is drawn onto a temporary bitmap, which then fills in the three output parameters.
void TPngImage::SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) {
    TBitmap bitmap;
    bitmap.SetSize(Width(), Height());
    Draw(bitmap.Canvas(), TRect{0, 0, Width(), Height()});
    bitmap.SaveToClipboardFormat(format, data, palette);
}
