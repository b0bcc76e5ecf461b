// The bitmap on the clipboard: CF_BITMAP handles and CF_DIB packed DIBs.
#include "graphics/Bitmap.h"

#include <vector>

#include "base/rtl/Exceptions.h"
#include "graphics/BitmapFile.h"
#include "graphics/BitmapPrivate.h"
#include "graphics/GdiObjects.h"

using namespace bitmapdetail;

namespace {

constexpr const char* unknownClipboardFormat = "サポートされていないクリップボード形式です";

} // namespace

void TBitmap::LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) {
    if (format == CF_DIB) {
        const std::size_t size = GlobalSize(data);
        const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(data));
        if (bytes == nullptr)
            throw EInvalidGraphic(invalidBitmapMessage);
        struct Unlock {
            HGLOBAL h;
            ~Unlock() { GlobalUnlock(h); }
        } unlock{data};
        const DibHeader header = parseDibHeader(bytes, size, 0);
        DecodedDib dib;
        decodeDibPixels(header, bytes, size, dib.allocator());
        dib.finish();
        releaseImage();
        if (FPalette)
            DeleteObject(FPalette);
        FPalette = palette ? CopyPaletteHandle(palette) : paletteFromColors(dib.target.colors);
        adoptHandle(dib.holder.release());
        FAlphaFormat = dib.target.alpha ? afDefined : afIgnored;
        NotifyChange(this);
        return;
    }
    if (format != CF_BITMAP)
        throw EInvalidGraphic(unknownClipboardFormat);
    BITMAP bm{};
    if (data == nullptr || GetObject(data, sizeof(bm), &bm) == 0)
        throw EInvalidGraphic(invalidBitmapMessage);
    TBitmap source;
    // Borrow the handle for the copy, then give it back untouched.
    source.adoptHandle(static_cast<HBITMAP>(data));
    try {
        if (palette)
            source.FPalette = palette;
        assignBitmap(source);
    } catch (...) {
        source.freeContext();
        source.FPalette = nullptr;
        source.adoptHandle(nullptr);
        throw;
    }
    source.freeContext();
    source.FPalette = nullptr;
    source.adoptHandle(nullptr);
    NotifyChange(this);
}

void TBitmap::SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) {
    TBitmap copy;
    copy.assignBitmap(*this);
    format = CF_BITMAP;
    palette = copy.ReleasePalette();
    data = copy.ReleaseHandle();
}
