// The header, palette, transparency and gamma chunks, and the in-memory image
// (DIB section, palette, alpha and low-byte planes) that the header owns.
#include <cmath>

#include "base/rtl/AllocationLimit.h"
#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkIHDR, TChunk)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkPLTE, TChunk)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunktRNS, TChunk)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkgAMA, TChunk)

namespace pngdetail {

// Gives the bits per pixel of the bitmap that holds a PNG format, or 0 for a pair of colour type
// and depth that is not supported; callers turn 0 into an invalid-header error.
unsigned bitmapBitsFor(std::uint8_t colorType, std::uint8_t bitDepth) {
    switch (colorType) {
    case COLOR_GRAYSCALE:
        switch (bitDepth) {
        case 1:
            return 1;
        case 2:
        // Two-bit samples are widened to four bits in the bitmap, which is why saving later
        // changes the depth as well.
        case 4:
            return 4;
        case 8:
        // Only the high byte of a 16-bit sample goes into the bitmap; AllocateImage provides a
        // second plane for the low bytes.
        case 16:
            return 8;
        }
        return 0;
    case COLOR_PALETTE:
        switch (bitDepth) {
        case 1:
            return 1;
        case 2:
        case 4:
            return 4;
        case 8:
            return 8;
        }
        return 0;
    case COLOR_GRAYSCALEALPHA:
        return bitDepth == 8 || bitDepth == 16 ? 8 : 0;
    case COLOR_RGB:
    // Alpha is not part of the bitmap: RGB with alpha takes 24 bits here, and its alpha lives in a
    // plane of its own.
    case COLOR_RGBALPHA:
        return bitDepth == 8 || bitDepth == 16 ? 24 : 0;
    }
    return 0;
}

// `value` is the gAMA number, gamma times 100000, and must not be 0 because it is divided by. At
// 100000 the exponent is 1 / 2.2, so sample 128 becomes 186; at 45455 the exponent is almost 1 and
// samples stay as they are.
void buildGammaTables(std::uint32_t value, std::uint8_t* gamma, std::uint8_t* inverse) {
    long double exponent = 1.0L / ((static_cast<long double>(value) / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i) {
        long double base = static_cast<long double>(i) / 255.0L;
        // Zero is handled apart because its logarithm is not finite.
        long double power = exponent == 0 ? 1.0L
                            : base == 0   ? 0.0L
                                          : std::exp(exponent * std::log(base));
        long double g = std::nearbyintl(255.0L * power); // halves to even
        int v = g < 0 ? 0 : g > 255 ? 255 : static_cast<int>(g);
        gamma[i] = std::uint8_t(v);
        // When several samples round to the same output, the highest of them is what the inverse
        // table gives back.
        inverse[v] = std::uint8_t(i);
    }
}

// `levels` must be from 2 to 256: one level would divide by zero, and more would overrun the
// array. The caller owns the returned palette.
HPALETTE makeGreyPalette(unsigned levels, const std::uint8_t* gamma) {
    PALETTEENTRY entries[256];
    for (unsigned i = 0; i < levels; ++i) {
        // Spreads the levels evenly over 0 to 255 before the gamma table: with 16 levels, level 1
        // is 17 and level 15 is 255.
        std::uint8_t g = gamma[i * 255 / (levels - 1)];
        entries[i] = {g, g, g, 0};
    }
    return CreatePaletteFromEntries(entries, levels);
}

} // namespace pngdetail

// ---- image-level access

TChunkIHDR* TPngImage::Header() const {
    // The header counts only as the first chunk in the list; an IHDR anywhere else is treated as
    // missing. The pointer returned still belongs to the list.
    TChunk* first = fChunkList->Item(0);
    if (!first || !first->InheritsFrom(TChunkIHDR::ClassInfo()))
        RaiseError<EPNGHeaderNotPresent>(pnglang::EPNGHeaderNotPresentText);
    return static_cast<TChunkIHDR*>(first);
}

// The same test as Header() without the exception, for callers such as Width() that have an answer
// for an image without a header.
bool TPngImage::HasHeader() const {
    TChunk* first = fChunkList->Item(0);
    return first && first->InheritsFrom(TChunkIHDR::ClassInfo());
}

int TPngImage::Width() const {
    return HasHeader() ? static_cast<int>(Header()->Width()) : 0;
}
int TPngImage::Height() const {
    return HasHeader() ? static_cast<int>(Header()->Height()) : 0;
}

HPALETTE TPngImage::Palette() const {
    // The handle stays the header's property, so a caller that wants to keep it or pass it to
    // another image needs a copy.
    return Header()->ImagePalette;
}
void TPngImage::SetPalette(HPALETTE value) {
    InstallPalette(value, true);
}

// Makes `palette` the header's own, in an order GDI accepts: select the new one, then delete the
// old. Passing the palette already installed is allowed and deletes nothing.
void TPngImage::InstallPalette(HPALETTE palette, bool updateColors) {
    TChunkIHDR* header = Header();
    if (!header->HasPalette) {
        // The image takes ownership of what it is given; an RGB image has no use for it.
        if (palette && palette != header->ImagePalette)
            DeleteObject(palette);
        return;
    }
    // With `updateColors` false only the palette object changes, and pixels keep the colours of
    // the present table.
    if (updateColors)
        header->CopyPaletteToColorTable(palette);
    HPALETTE previous = SelectPalette(header->ImageDC, palette, FALSE);
    // Only the first selection returns the palette the context was created with. Later ones return
    // an earlier image palette, which is deleted below and could not be restored.
    if (!header->fOldPalette)
        header->fOldPalette = previous;
    RealizePalette(header->ImageDC);
    if (header->ImagePalette && header->ImagePalette != palette)
        DeleteObject(header->ImagePalette);
    header->ImagePalette = palette;
}

// ---- IHDR

TChunkIHDR::TChunkIHDR(TPngImage* owner) : TChunk(owner) {}

TChunkIHDR::~TChunkIHDR() {
    ReleaseImage();
}

// Takes the image apart in the order GDI needs: put the original objects back, delete the context,
// then delete the bitmap and palette. The chunk's IHDR values stay, so AllocateImage can build a
// new image from them.
void TChunkIHDR::ReleaseImage() {
    if (ImageDC) {
        if (fOldBitmap)
            SelectObject(ImageDC, fOldBitmap);
        if (fOldPalette)
            SelectPalette(ImageDC, fOldPalette, FALSE);
        // The canvas was given this context and must let go of it before it is deleted. A canvas
        // that has since been given another handle is left alone.
        if (fOwner->Canvas()->HandleAllocated() && fOwner->Canvas()->Handle() == ImageDC)
            fOwner->Canvas()->SetHandle(nullptr);
        DeleteDC(ImageDC);
    }
    if (ImageHandle)
        DeleteObject(ImageHandle);
    if (ImagePalette)
        DeleteObject(ImagePalette);
    // Clearing the fields makes a second call harmless, which the destructor relies on after a
    // failed AllocateImage has already released the image.
    ImageHandle = nullptr;
    ImageDC = nullptr;
    ImagePalette = nullptr;
    ImageData = nullptr;
    fOldBitmap = nullptr;
    fOldPalette = nullptr;
    ImageAlpha.reset();
    ExtraImageData.reset();
}

// Refills the colour table in the header, and in the live bitmap when there is one. A null palette
// counts as having no entries and turns the table black.
void TChunkIHDR::CopyPaletteToColorTable(HPALETTE palette) {
    PALETTEENTRY entries[256];
    UINT n = palette ? GetPaletteEntries(palette, 0, 256, entries) : 0;
    BitmapInfo.bmiHeader.biClrUsed = n;
    // Palette entries run red, green, blue while the colour table runs blue, green, red, so the
    // fields are swapped by name.
    for (UINT i = 0; i < n; ++i)
        BitmapInfo.bmiColors[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    // Indices beyond a short palette show black rather than a stale colour.
    for (UINT i = n; i < 256; ++i)
        BitmapInfo.bmiColors[i] = {0, 0, 0, 0};
    // Keep the DIB section's own table in step, so the canvas draws the same colours.
    UINT tableSize =
        BitmapInfo.bmiHeader.biBitCount <= 8 ? 1u << BitmapInfo.bmiHeader.biBitCount : 0;
    // During AllocateImage the bitmap does not exist yet and this is skipped; CreateDIBSection
    // then takes the colours from BitmapInfo.
    if (ImageDC && ImageHandle && tableSize)
        SetDIBColorTable(ImageDC, 0, tableSize, BitmapInfo.bmiColors);
}

// Builds a blank image from IHDRData, replacing any earlier one. The old image is released before
// the values are checked, so it is gone even when this raises.
void TChunkIHDR::AllocateImage() {
    BitmapInfo = TMAXBITMAPINFO{};
    ReleaseImage();
    unsigned bits = bitmapBitsFor(IHDRData.ColorType, IHDRData.BitDepth);
    HasPalette = IHDRData.ColorType == COLOR_GRAYSCALE || IHDRData.ColorType == COLOR_PALETTE ||
                 IHDRData.ColorType == COLOR_GRAYSCALEALPHA;
    if (bits == 0 || IHDRData.Width == 0 || IHDRData.Height == 0 || IHDRData.Width > 65535 ||
        IHDRData.Height > 65535)
        TPngImage::RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    auto& h = BitmapInfo.bmiHeader;
    h.biSize = 40;
    h.biWidth = static_cast<LONG>(IHDRData.Width);
    h.biHeight = static_cast<LONG>(IHDRData.Height);
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = BI_RGB;
    // DIB rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 30 bytes and take 32.
    // The width limit above keeps the result well inside 32 bits.
    BytesPerRow = static_cast<std::int32_t>(*AlignedRowBytes(IHDRData.Width, bits));

    // All planes together are weighed against the limit before any is taken,
    // so a header of a few bytes cannot claim gigabytes.
    std::uint64_t pixels = std::uint64_t(IHDRData.Width) * IHDRData.Height;
    // Calculated in 64 bits because the largest 24-bit image, 65535 by 65535, needs about 12.9
    // billion bytes.
    std::uint64_t bitmapBytes = std::uint64_t(BytesPerRow) * IHDRData.Height;
    bool hasAlpha =
        IHDRData.ColorType == COLOR_GRAYSCALEALPHA || IHDRData.ColorType == COLOR_RGBALPHA;
    // The low-byte plane is as large as the bitmap. A 100 by 100 image of 16-bit RGB with alpha
    // counts 30000 + 10000 + 30000 = 70000 bytes.
    std::uint64_t total =
        bitmapBytes + (hasAlpha ? pixels : 0) + (IHDRData.BitDepth == 16 ? bitmapBytes : 0);
    CheckPixelAllocation(total);

    // make_unique clears the array, so pixels start fully transparent until decoded data arrives.
    if (hasAlpha)
        ImageAlpha = std::make_unique<std::uint8_t[]>(pixels);
    if (IHDRData.BitDepth == 16)
        ExtraImageData = std::make_unique<std::uint8_t[]>(bitmapBytes);

    ImageDC = CreateCompatibleDC(nullptr);
    if (!ImageDC)
        TPngImage::RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    // From here on, drawing on the image's canvas goes to this context, and so into the image's
    // pixels once the bitmap is selected.
    fOwner->Canvas()->SetHandle(ImageDC);

    if (HasPalette) {
        unsigned entries = 1u << bits;
        HPALETTE palette;
        // A palette image starts with system halftone colours; TChunkPLTE::LoadFromStream installs
        // the real ones when it is read. Grey images get their final ramp now, through the gamma
        // table as it stands.
        if (IHDRData.ColorType == COLOR_PALETTE)
            palette = CreateHalftonePalette(ImageDC);
        else
            palette = makeGreyPalette(1u << (IHDRData.BitDepth == 16 ? 8 : IHDRData.BitDepth),
                                      fOwner->GammaTable.data());
        ResizePalette(palette, entries);
        fOldPalette = SelectPalette(ImageDC, palette, FALSE);
        RealizePalette(ImageDC);
        ImagePalette = palette;
        // Has to come before CreateDIBSection, which reads the colour table from BitmapInfo.
        CopyPaletteToColorTable(palette);
        // CopyPaletteToColorTable has just set this to the number of entries it read; the new
        // bitmap is declared with the full table for its depth.
        h.biClrUsed = entries;
    }

    void* bitsPtr = nullptr;
    ImageHandle = CreateDIBSection(ImageDC, reinterpret_cast<BITMAPINFO*>(&BitmapInfo),
                                   DIB_RGB_COLORS, &bitsPtr, nullptr, 0);
    // ReleaseImage runs before the exception, so no context, palette or plane of a half-built
    // image is left behind.
    if (!ImageHandle || !bitsPtr) {
        ReleaseImage();
        TPngImage::RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    ImageData = bitsPtr; // the platform hands DIB memory out zero-filled
    // The original bitmap is kept because ReleaseImage must select it back before the image's own
    // can be deleted.
    fOldBitmap = SelectObject(ImageDC, ImageHandle);
}

// Checks the fields in turn and allocates last, so a refused header costs no image memory. Each
// kind of bad value has its own exception.
bool TChunkIHDR::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (fDataSize < 13)
        TPngImage::RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    std::memcpy(&IHDRData, fData.data(), 13);
    // The copy above leaves width and height in the file's big-endian order, so both are read
    // again from the raw bytes.
    IHDRData.Width = readBE32(fData.data());
    IHDRData.Height = readBE32(fData.data() + 4);
    // AllocateImage has the same limit but reports it as an invalid header; testing here first
    // gives the more precise size error.
    if (IHDRData.Width > 65535 || IHDRData.Height > 65535)
        TPngImage::RaiseError<EPNGSizeExceeds>(pnglang::EPNGSizeExceedsText);
    if (IHDRData.CompressionMethod != 0)
        TPngImage::RaiseError<EPNGUnknownCompression>(pnglang::EPNGUnknownCompressionText);
    if (IHDRData.InterlaceMethod > 1)
        TPngImage::RaiseError<EPNGUnknownInterlace>(pnglang::EPNGUnknownInterlaceText);
    // Headers the decoder has no conversion for are refused as a damaged IHDR.
    if (IHDRData.Width == 0 || IHDRData.Height == 0 ||
        bitmapBitsFor(IHDRData.ColorType, IHDRData.BitDepth) == 0)
        TPngImage::RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    // The check above has limited the value to 0 or 1, so the cast gives a defined method.
    fOwner->fInterlaceMethod = static_cast<TInterlaceMethod>(IHDRData.InterlaceMethod);
    AllocateImage();
    return result;
}

bool TChunkIHDR::SaveToStream(TStream& stream) {
    // The pixels of a 2-bit image are held as 4-bit ones, so the header must say 4 to match them.
    // The change stays in IHDRData after saving.
    if (IHDRData.BitDepth == 2)
        IHDRData.BitDepth = 4;
    ResizeData(13);
    writeBE32(fData.data(), IHDRData.Width);
    writeBE32(fData.data() + 4, IHDRData.Height);
    fData[8] = IHDRData.BitDepth;
    fData[9] = IHDRData.ColorType;
    fData[10] = IHDRData.CompressionMethod;
    fData[11] = IHDRData.FilterMethod;
    // Taken from the image's property rather than from IHDRData, so a method chosen after loading
    // is the one written.
    fData[12] = fOwner->InterlaceMethod();
    return SaveData(stream);
}

void TChunkIHDR::Assign(TChunk* source) {
    auto* src = assignSourceAs<TChunkIHDR>(source);
    IHDRData = src->IHDRData;
    // Must come before the copies: it creates the target planes and derives BytesPerRow from the
    // header just copied, which makes both bitmaps the same size.
    AllocateImage();
    std::memcpy(ImageData, src->ImageData, std::size_t(BytesPerRow) * IHDRData.Height);
    if (ImageAlpha && src->ImageAlpha)
        std::memcpy(ImageAlpha.get(), src->ImageAlpha.get(),
                    std::size_t(IHDRData.Width) * IHDRData.Height);
    std::memcpy(BitmapInfo.bmiColors, src->BitmapInfo.bmiColors, sizeof(BitmapInfo.bmiColors));
    // The palette is duplicated because each header deletes its own. SetPalette also brings the
    // new bitmap's colour table into step with it.
    if (src->ImagePalette)
        fOwner->SetPalette(CopyPaletteHandle(src->ImagePalette));
}

// ---- PLTE

void TChunkPLTE::Assign(TChunk* source) {
    fCount = assignSourceAs<TChunkPLTE>(source)->fCount;
    // The bytes travel too: a suggested palette of an RGB image has no other home.
    TChunk::Assign(source);
}

bool TChunkPLTE::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (fDataSize % 3 != 0 || fDataSize / 3 > 256)
        TPngImage::RaiseError<EPNGInvalidPalette>(pnglang::EPNGInvalidPaletteText);
    fCount = static_cast<int>(fDataSize / 3);
    TChunkIHDR* header = fOwner->Header();
    // Only a palette image takes its colours from PLTE, and only before its
    // image data: for RGB images it is a suggestion, grey images may not carry
    // one, and a PLTE after IDAT would recolour pixels already decoded.
    bool afterImageData = fOwner->fIdatLoaded >= 0
                              ? fOwner->fIdatLoaded == 1
                              : fOwner->Chunks()->ItemFromClass(TChunkIDAT::ClassInfo()) != nullptr;
    if (header->ColorType() == COLOR_PALETTE && header->HasPalette && fCount > 0 &&
        !afterImageData) {
        const auto& g = fOwner->GammaTable;
        PALETTEENTRY entries[256];
        for (int i = 0; i < fCount; ++i)
            entries[i] = {g[fData[i * 3]], g[fData[i * 3 + 1]], g[fData[i * 3 + 2]], 0};
        fOwner->SetPalette(CreatePaletteFromEntries(entries, std::size_t(fCount)));
    }
    return result;
}

bool TChunkPLTE::SaveToStream(TStream& stream) {
    TChunkIHDR* header = fOwner->Header();
    // A suggested palette of an RGB image has no palette object: its bytes go
    // back as read rather than as zeros.
    if (!header->ImagePalette)
        return SaveData(stream);
    // A chunk that was never loaded has no count of its own and takes the number of colours the
    // bitmap uses.
    if (fCount == 0)
        fCount = static_cast<int>(header->BitmapInfo.bmiHeader.biClrUsed);
    PALETTEENTRY entries[256] = {};
    GetPaletteEntries(header->ImagePalette, 0, UINT(fCount > 256 ? 256 : fCount), entries);
    ResizeData(std::uint32_t(fCount) * 3);
    const auto& inv = fOwner->InverseGamma;
    for (int i = 0; i < fCount; ++i) {
        // The palette holds gamma-adjusted colours, so they go back through the inverse table to
        // become file values again.
        fData[i * 3] = inv[entries[i].peRed];
        fData[i * 3 + 1] = inv[entries[i].peGreen];
        fData[i * 3 + 2] = inv[entries[i].peBlue];
    }
    return SaveData(stream);
}

// Returns the colour as shown, with blue in the low byte: pure red is 0xFF0000, the opposite byte
// order to a COLORREF. An index outside the loaded entries raises.
std::uint32_t TChunkPLTE::PaletteEntry(int index) const {
    if (index < 0 || index >= fCount)
        TPngImage::RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
    const RGBQUAD& q = fOwner->Header()->BitmapInfo.bmiColors[index];
    return std::uint32_t(q.rgbBlue) | (std::uint32_t(q.rgbGreen) << 8) |
           (std::uint32_t(q.rgbRed) << 16);
}

// ---- tRNS

void TChunktRNS::Assign(TChunk* source) {
    auto* src = assignSourceAs<TChunktRNS>(source);
    PaletteValues = src->PaletteValues;
    fBitTransparency = src->fBitTransparency;
    TChunk::Assign(source);
}

bool TChunktRNS::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    // One alpha for each of 256 palette entries is the most a tRNS can hold, and this also bounds
    // the copy into PaletteValues.
    if (fDataSize > 256)
        TPngImage::RaiseError<EPNGInvalidPalette>(pnglang::EPNGInvalidPaletteText);
    // A tRNS may be shorter than the palette, and the entries it does not mention are opaque.
    PaletteValues.fill(255);
    std::memcpy(PaletteValues.data(), fData.data(), fDataSize);
    switch (fOwner->Header()->ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
        // For grey and RGB images the bytes are one key colour rather than alphas, so a pixel is
        // either transparent or not.
        fBitTransparency = true;
        break;
    case COLOR_PALETTE: {
        // All or nothing when exactly one entry is below opaque and that entry
        // is fully transparent; any alpha between 0 and 255 is drawn with its alphas.
        int below = 0;
        bool partial = false;
        for (std::uint32_t i = 0; i < fDataSize; ++i)
            if (PaletteValues[i] != 255) {
                ++below;
                partial = partial || PaletteValues[i] != 0;
            }
        // Alphas 255, 0, 255 give one entry below opaque and count as all or nothing. Two zeros,
        // or a single 128, send the image to alpha blending instead.
        fBitTransparency = below == 1 && !partial;
        break;
    }
    default:
        fBitTransparency = false;
    }
    return result;
}

bool TChunktRNS::SaveToStream(TStream& stream) {
    // Changes are made in PaletteValues, so they are copied into the chunk's data before it is
    // written.
    if (fDataSize <= 256)
        std::memcpy(fData.data(), PaletteValues.data(), fDataSize);
    return SaveData(stream);
}

// Gives the transparent colour as it appears on screen, gamma included, since drawing compares it
// with displayed pixels.
TColor TChunktRNS::TransparentColor() const {
    TChunkIHDR* header = fOwner->Header();
    const auto& g = fOwner->GammaTable;
    switch (header->ColorType()) {
    case COLOR_GRAYSCALE: {
        // The colour-table entry the pixels carrying the value are shown with:
        // 2-bit samples sit at 5 x s of the 16 levels, 16-bit ones at their high byte.
        unsigned index = header->BitDepth() == 16  ? PaletteValues[0]
                         : header->BitDepth() == 2 ? (PaletteValues[1] & 3u) * 5
                                                   : PaletteValues[1];
        std::uint8_t v = header->BitmapInfo.bmiColors[index & 0xFF].rgbRed;
        return TColor(RGB(v, v, v));
    }
    case COLOR_RGB: {
        int k = header->BitDepth() == 16 ? 0 : 1; // the byte the bitmap holds
        return TColor(RGB(g[PaletteValues[k]], g[PaletteValues[2 + k]], g[PaletteValues[4 + k]]));
    }
    case COLOR_PALETTE: {
        // The first fully transparent entry gives the colour; later ones are not looked at.
        for (std::uint32_t i = 0; i < fDataSize; ++i)
            if (PaletteValues[i] == 0) {
                const RGBQUAD& q = header->BitmapInfo.bmiColors[i];
                // Red in the low byte, as every colour value.
                return TColor(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
            }
        return 0;
    }
    }
    return 0;
}

void TChunktRNS::SetTransparentColor(TColor value) {
    TChunkIHDR* header = fOwner->Header();
    COLORREF c = COLORREF(value);
    PaletteValues.fill(0);
    // One chosen colour is all or nothing, so TransparencyMode reports ptmBit from now on, even if
    // the chunk held partial alphas before.
    fBitTransparency = true;
    switch (header->ColorType()) {
    case COLOR_GRAYSCALE:
        ResizeData(2);
        PaletteValues[1] = GetRValue(c);
        break;
    case COLOR_RGB:
        ResizeData(6);
        PaletteValues[1] = GetRValue(c);
        PaletteValues[3] = GetGValue(c);
        PaletteValues[5] = GetBValue(c);
        break;
    case COLOR_PALETTE: {
        unsigned used = header->BitmapInfo.bmiHeader.biClrUsed;
        // Starting at the count of used entries makes that value mean "not found" when the search
        // ends without a match.
        unsigned k = used;
        // The first entry of the colour wins when the table holds it more than once. The second
        // bound keeps the search inside the 256 table entries.
        for (unsigned i = 0; i < used && i < 256; ++i) {
            const RGBQUAD& q = header->BitmapInfo.bmiColors[i];
            if (q.rgbBlue == GetBValue(c) && q.rgbGreen == GetGValue(c) &&
                q.rgbRed == GetRValue(c)) {
                k = i;
                break;
            }
        }
        // A colour absent from a full palette would need a 257th entry.
        if (k >= 256)
            TPngImage::RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
        for (unsigned i = 0; i < k; ++i)
            PaletteValues[i] = 255;
        ResizeData(k + 1);
        break;
    }
    default:
        break;
    }
}

// ---- gAMA

TChunkgAMA::TChunkgAMA(TPngImage* owner) : TChunk(owner) {
    // Gives a new chunk its four bytes, so Gamma() finds a value to read from the start.
    SetGamma(1);
}

// Reading can change the chunk: data that is not exactly 4 bytes long is replaced by the value 1,
// the same as in a new chunk.
std::uint32_t TChunkgAMA::Gamma() {
    if (fDataSize == 4)
        return readBE32(fData.data());
    ResizeData(4);
    writeBE32(fData.data(), 1);
    return 1;
}

void TChunkgAMA::SetGamma(std::uint32_t value) {
    if (fDataSize != 4)
        ResizeData(4);
    writeBE32(fData.data(), value);
}

bool TChunkgAMA::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    bool result = TChunk::LoadFromStream(stream, chunkName, size);
    // A gAMA of another length than 4 carries no value: the tables stay as they are.
    if (fDataSize != 4)
        return result;
    std::uint32_t v = Gamma();
    // A gamma of 0 would divide by zero when the tables are built, so it is ignored and the
    // present tables stay. Tables built here affect the palette and grey colours made afterwards.
    if (v != 0)
        buildGammaTables(v, fOwner->GammaTable.data(), fOwner->InverseGamma.data());
    return result;
}

void TChunkgAMA::Assign(TChunk* source) {
    // Copies the stored number only; the gamma tables of the image that receives it are not
    // rebuilt here.
    SetGamma(assignSourceAs<TChunkgAMA>(source)->Gamma());
}
