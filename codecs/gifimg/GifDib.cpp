// Row access to bitmaps for colour reduction: a reader over the source
// converted in place, and a writer that builds an 8- or 24-bit DIB row by row.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

// Gives colour reduction row pointers into bitmaps. The reader converts its bitmap when it is
// constructed. The writer works on a private memory image of a complete bitmap file: the first
// ScanLine call allocates it, callers fill rows through the returned pointers, and the destructor
// loads the finished image into the target. Until then the target holds none of the written rows,
// so the writer's scope must end before the bitmap is used.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TDIB, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TDIBReader, TDIB)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TDIBWriter, TDIB)

TDIBReader::TDIBReader(TBitmap* bitmap, TPixelFormat format) : TDIB(bitmap, format) {
    FBitmap->SetPixelFormat(format);
}

TDIBWriter::TDIBWriter(TBitmap* bitmap, TPixelFormat format, int width, int height,
                       HPALETTE palette)
    : TDIB(bitmap, format), FPalette(palette), FHeight(height), FWidth(width) {
    if (format != pf8bit && format != pf24bit) {
        RaiseGIFError(sInvalidPixelFormat);
    }
    if (width <= 0 || height <= 0) {
        RaiseGIFError(sBadDimension);
    }
}

TDIBWriter::~TDIBWriter() {
    try {
        UpdateBitmap();
    } catch (...) {
        // A destructor must not throw; the bitmap then stays as it was.
    }
}

// Lays out one zeroed block as file header, info header, 256-entry colour table (8 bits only) and
// pixels, so that UpdateBitmap can stream it without assembling anything.
void TDIBWriter::CreateDIB() {
    const unsigned bits = FPixelFormat == pf8bit ? 8 : 24;
    const auto rowBytes = AlignedRowBytes(static_cast<std::uint64_t>(FWidth), bits);
    const auto total = AlignedImageBytes(static_cast<std::uint64_t>(FWidth),
                                         static_cast<std::uint64_t>(FHeight), bits);
    // Both sizes are checked before they are narrowed to size_t and before anything is allocated.
    if (!rowBytes || !total || !FitsPixelAllocationLimit(*total)) {
        RaisePixelAllocationRefused(total);
    }
    FRowSize = static_cast<std::size_t>(*rowBytes);
    FDIBBitsSize = static_cast<std::size_t>(*total);
    FDIBInfoSize = sizeof(BITMAPINFOHEADER) + (bits == 8 ? 256 * sizeof(RGBQUAD) : 0);
    FFile.reset(static_cast<std::uint8_t*>(
        std::calloc(1, sizeof(BITMAPFILEHEADER) + FDIBInfoSize + FDIBBitsSize)));
    if (!FFile) {
        throw EOutOfMemory(sOutOfMemDIB);
    }
    std::uint8_t* info = FFile.get() + sizeof(BITMAPFILEHEADER);
    // The info header sits 14 bytes into the block, which is not aligned for its fields, so it is
    // built on the stack and copied in.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = FWidth;
    header.biHeight = FHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    if (bits == 8) {
        UINT n = 0;
        // Palette entries run red, green, blue but the table needs blue first. Entries from n
        // upward, or the whole table without a palette, stay black from calloc.
        if (FPalette) {
            PALETTEENTRY entries[256];
            n = GetPaletteEntries(FPalette, 0, 256, entries);
            RGBQUAD table[256];
            for (UINT i = 0; i < n; ++i) {
                table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
            }
            std::memcpy(info + sizeof(BITMAPINFOHEADER), table, n * sizeof(RGBQUAD));
        }
        header.biClrUsed = 256;
        header.biClrImportant = n;
    }
    std::memcpy(info, &header, sizeof header);
    FBits = info + FDIBInfoSize;
}

void* TDIBWriter::ScanLine(int row) {
    if (!FFile) {
        CreateDIB();
    }
    if (row < 0 || row >= FHeight) {
        throw EInvalidGraphicOperation(rtlmsg::ScanLine);
    }
    GdiFlush();
    // Positive biHeight means bottom-up storage: with 10 rows, row 0 lies 9 row sizes into the
    // pixels and row 9 at their start.
    return FBits + static_cast<std::size_t>(FHeight - 1 - row) * FRowSize;
}

void TDIBWriter::UpdateBitmap() {
    // A writer whose rows were never requested leaves the target untouched.
    if (!FFile) {
        return;
    }
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + FDIBInfoSize + FDIBBitsSize);
    file.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + FDIBInfoSize);
    std::memcpy(FFile.get(), &file, sizeof file);
    TReadOnlyMemoryStream stream(FFile.get(),
                                 sizeof(BITMAPFILEHEADER) + FDIBInfoSize + FDIBBitsSize);
    FBitmap->LoadFromStream(stream);
}
