// TBitmap over a DIB section: formats and their conversion, row access,
// palette, masks and transparency, drawing, BMP streams and the clipboard.
#include "graphics/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/AlphaBlendRows.h"
#include "graphics/BitmapFile.h"
#include "graphics/GdiObjects.h"

namespace {

constexpr const char* invalidPixelFormat = "無効なピクセル形式です";
constexpr const char* unknownClipboardFormat = "サポートされていないクリップボード形式です";

// A BITMAPINFO with room for a full colour table or three masks.
struct DibInfo {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

unsigned bitsOf(TPixelFormat format) {
    switch (format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    default:
        return 0;
    }
}

TPixelFormat deviceFormat() {
    switch (ScreenBitsPerPixel()) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    case 16:
        return pf15bit;
    case 24:
        return pf24bit;
    default:
        return pf32bit;
    }
}

TPixelFormat formatOf(unsigned bits, DWORD compression, DWORD redMask) {
    switch (bits) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    case 16:
        return compression == BI_BITFIELDS && redMask == 0xF800 ? pf16bit : pf15bit;
    case 24:
        return pf24bit;
    case 32:
        return pf32bit;
    default:
        return pfCustom;
    }
}

std::vector<RGBQUAD> colorsOf(const PALETTEENTRY* entries, std::size_t count) {
    std::vector<RGBQUAD> colors(count);
    for (std::size_t i = 0; i < count; ++i)
        colors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    return colors;
}

std::vector<RGBQUAD> paletteColors(HPALETTE palette) {
    const std::vector<PALETTEENTRY> entries = PaletteEntries(palette);
    return colorsOf(entries.data(), entries.size());
}

HPALETTE paletteFromColors(const std::vector<RGBQUAD>& colors) {
    std::vector<PALETTEENTRY> entries;
    entries.reserve(colors.size());
    for (const RGBQUAD& c : colors)
        entries.push_back(PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0});
    return CreatePaletteFromEntries(entries);
}

// The colour table a new DIB of `format` starts with.
std::vector<RGBQUAD> defaultColors(TPixelFormat format) {
    switch (format) {
    case pf1bit:
        return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    case pf4bit:
        return colorsOf(VgaColors16(), 16);
    case pf8bit:
        return colorsOf(HalftoneColors256(), 256);
    default:
        return {};
    }
}

// Owns a DIB section until it is handed over.
struct DibHolder {
    HBITMAP handle = nullptr;
    std::uint8_t* bits = nullptr;
    ~DibHolder() {
        if (handle)
            DeleteObject(handle);
    }
    HBITMAP release() {
        HBITMAP h = handle;
        handle = nullptr;
        return h;
    }
};

// A bottom-up DIB section; the allocation limit is asked before any memory.
void createDib(DibHolder& holder, int width, int height, unsigned bits, DWORD compression,
               const DWORD* masks, const std::vector<RGBQUAD>& colors) {
    const auto bytes = AlignedImageBytes(static_cast<std::uint64_t>(width),
                                         static_cast<std::uint64_t>(height), bits);
    CheckPixelAllocation(bytes);
    DibInfo di;
    di.header.biSize = sizeof(BITMAPINFOHEADER);
    di.header.biWidth = width;
    di.header.biHeight = height;
    di.header.biPlanes = 1;
    di.header.biBitCount = static_cast<WORD>(bits);
    di.header.biCompression = compression;
    if (compression == BI_BITFIELDS) {
        std::memcpy(di.colors, masks, 3 * sizeof(DWORD));
    } else if (bits <= 8) {
        const std::size_t n = std::min<std::size_t>(colors.size(), std::size_t{1} << bits);
        std::copy_n(colors.begin(), n, di.colors);
        di.header.biClrUsed = static_cast<DWORD>(std::size_t{1} << bits);
    }
    void* pixels = nullptr;
    holder.handle = CreateDIBSection(nullptr, di.info(), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (holder.handle == nullptr) {
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
            throw EOutOfMemory(rtlmsg::OutOfMemory);
        throw EOutOfResources(rtlmsg::OutOfResources);
    }
    holder.bits = static_cast<std::uint8_t*>(pixels);
}

void createDibOfFormat(DibHolder& holder, int width, int height, TPixelFormat format,
                       const std::vector<RGBQUAD>& colors) {
    static constexpr DWORD masks565[3] = {0xF800, 0x07E0, 0x001F};
    createDib(holder, width, height, bitsOf(format), format == pf16bit ? BI_BITFIELDS : BI_RGB,
              masks565, colors);
}

// The colour table of the DIB selected into `dc`.
std::vector<RGBQUAD> dibColors(HDC dc, unsigned bits) {
    if (bits > 8)
        return {};
    std::vector<RGBQUAD> colors(std::size_t{1} << bits);
    const UINT n = GetDIBColorTable(dc, 0, static_cast<UINT>(colors.size()), colors.data());
    colors.resize(n);
    return colors;
}

// Copies the top-left overlap of two DIBs of one format, row by row; the
// bits past the overlap stay zero.
void copyOverlap(const std::uint8_t* srcTop, std::ptrdiff_t srcStep, int srcWidth, int srcHeight,
                 std::uint8_t* dstTop, std::ptrdiff_t dstStep, int dstWidth, int dstHeight,
                 unsigned bits) {
    const int width = std::min(srcWidth, dstWidth), height = std::min(srcHeight, dstHeight);
    const std::size_t rowBits = static_cast<std::size_t>(width) * bits;
    const std::size_t whole = rowBits / 8;
    const unsigned restBits = static_cast<unsigned>(rowBits % 8);
    const auto restMask = static_cast<std::uint8_t>(0xFF00u >> restBits);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = srcTop + y * srcStep;
        std::uint8_t* d = dstTop + y * dstStep;
        std::memcpy(d, s, whole);
        if (restBits)
            d[whole] = static_cast<std::uint8_t>(s[whole] & restMask);
    }
}

} // namespace

// The canvas of a bitmap: its handle is the bitmap's memory DC.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : fBitmap(bitmap) {}

protected:
    void CreateHandle() override { FHandle = fBitmap->canvasDC(); }

private:
    TBitmap* fBitmap;
};

RTL_IMPLEMENT_CLASS(TBitmap, TGraphic)

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) {
    SetSize(width, height);
}

TBitmap::~TBitmap() {
    freeContext();
    freeMask();
    if (FHandle)
        DeleteObject(FHandle);
    if (FPalette)
        DeleteObject(FPalette);
}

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
    fMaskExplicit = false;
}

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
    if (!fMaskExplicit)
        freeMask();
    NotifyChange(this);
}

// Takes `bitmap` as the image (the caller has freed the context and the old handle).
void TBitmap::adoptHandle(HBITMAP bitmap) {
    FHandle = bitmap;
    FTopRow = nullptr;
    FRowStep = 0;
    FWidth = FHeight = 0;
    if (bitmap == nullptr)
        return;
    DIBSECTION ds{};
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
            FTopRow = bits + (FHeight - 1) * stride;
            FRowStep = -stride;
        }
    } else {
        FHandleType = bmDDB;
        FPixelFormat = ds.dsBm.bmBitsPixel * ds.dsBm.bmPlanes == 1 ? pf1bit : pfDevice;
    }
}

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
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight && (FHandle || width == 0 || height == 0))
        return;
    if (width == 0 || height == 0) {
        const TPixelFormat keep = FPixelFormat;
        releaseImage();
        FPixelFormat = keep;
        FWidth = width;
        FHeight = height;
        NotifyChange(this);
        return;
    }
    const bool deviceBitmap = FHandle && FHandleType == bmDDB;
    ensureDIB();
    TPixelFormat format =
        FPixelFormat == pfDevice || FPixelFormat == pfCustom ? deviceFormat() : FPixelFormat;
    std::vector<RGBQUAD> colors;
    if (bitsOf(format) <= 8) {
        colors = FHandle ? dibColors(canvasDC(), bitsOf(format)) : paletteColors(FPalette);
        if (colors.empty() || colors.size() > (std::size_t{1} << bitsOf(format)))
            colors = defaultColors(format);
    }
    DibHolder dib;
    createDibOfFormat(dib, width, height, format, colors);
    const std::ptrdiff_t newStride = static_cast<std::ptrdiff_t>(
        *AlignedRowBytes(static_cast<std::uint64_t>(width), bitsOf(format)));
    if (FHandle) {
        GdiFlush();
        copyOverlap(FTopRow, FRowStep, FWidth, FHeight, dib.bits + (height - 1) * newStride,
                    -newStride, width, height, bitsOf(format));
    }
    const bool madePalette = FPalette == nullptr && !colors.empty();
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
    SetPixelFormat(value ? pf1bit : pfDevice);
}

void* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= FHeight || FHandle == nullptr)
        throw EInvalidGraphicOperation(rtlmsg::ScanLine);
    ensureDIB();
    GdiFlush();
    // The caller may change the pixels: a computed mask is made again when needed.
    if (!fMaskExplicit)
        freeMask();
    return FTopRow + row * FRowStep;
}

void TBitmap::SetPalette(HPALETTE value) {
    if (value == FPalette)
        return;
    const unsigned bits = bitsOf(FPixelFormat);
    if (FHandle && FHandleType == bmDIB && bits >= 1 && bits <= 8 && value) {
        std::vector<RGBQUAD> colors = paletteColors(value);
        colors.resize(std::min<std::size_t>(colors.size(), std::size_t{1} << bits));
        SetDIBColorTable(canvasDC(), 0, static_cast<UINT>(colors.size()), colors.data());
    }
    freeContext();
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = value;
    FPaletteModified = true;
    NotifyChange(this);
}

HPALETTE TBitmap::ReleasePalette() {
    freeContext();
    HPALETTE result = FPalette;
    FPalette = nullptr;
    return result;
}

HBITMAP TBitmap::Handle() {
    return FHandle;
}

void TBitmap::SetHandle(HBITMAP value) {
    if (value == FHandle)
        return;
    releaseImage();
    adoptHandle(value);
    NotifyChange(this);
}

HBITMAP TBitmap::ReleaseHandle() {
    freeContext();
    freeMask();
    HBITMAP result = FHandle;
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
    FTransparentMode = value == clDefault ? tmAuto : tmFixed;
    freeMask();
    NotifyChange(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == FTransparentMode)
        return;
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
        const COLORREF oldBk =
            SetBkColor(src, static_cast<COLORREF>(ColorToRGB(transparentColor) & 0xFFFFFF));
        BitBlt(dst.dc(), 0, 0, FWidth, FHeight, src, 0, 0, SRCCOPY);
        SetBkColor(src, oldBk);
    }
    FMaskHandle = mask;
    FMaskValid = true;
}

HBITMAP TBitmap::MaskHandle() {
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
    fMaskExplicit = value != nullptr;
}

HBITMAP TBitmap::ReleaseMaskHandle() {
    HBITMAP result = MaskHandle();
    FMaskHandle = nullptr;
    FMaskValid = false;
    fMaskExplicit = false;
    return result;
}

void TBitmap::SetAlphaFormat(TAlphaFormat value) {
    if (value == FAlphaFormat)
        return;
    FAlphaFormat = value;
    NotifyChange(this);
}

void TBitmap::Dormant() {
    freeContext();
    ensureDIB();
}

void TBitmap::FreeImage() {}

void TBitmap::assignBitmap(TBitmap& source) {
    // The source is only read: a borrowed clipboard handle must stay as it is.
    DibHolder dib;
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
    HPALETTE palette = source.FPalette ? CopyPaletteHandle(source.FPalette) : nullptr;
    releaseImage();
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = palette;
    adoptHandle(dib.release());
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
    if (w == FWidth && h == FHeight) {
        // Mask bit 1 (transparent) keeps the destination, 0 copies the source.
        MaskBlt(dst, rect.Left, rect.Top, w, h, src, 0, 0, mask, 0, 0,
                MAKEROP4(0x00AA0029, SRCCOPY));
        return;
    }
    // Stretched: d ^ s, then AND the mask (white where transparent), then ^ s.
    MemoryDC maskDC(nullptr, mask);
    const COLORREF oldBk = SetBkColor(dst, RGB(255, 255, 255));
    const COLORREF oldText = SetTextColor(dst, RGB(0, 0, 0));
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
    GdiFlush();
    const std::ptrdiff_t backStride = static_cast<std::ptrdiff_t>(vw) * 4;
    const int firstColumn = visible.Left - rect.Left;
    // Unscaled rows are read in place; scaled ones are gathered first.
    const bool unscaled = w == FWidth;
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(unscaled ? 0 : vw));
    for (std::size_t x = 0; x < columns.size(); ++x)
        columns[x] = static_cast<std::uint32_t>(
            static_cast<std::int64_t>(firstColumn + static_cast<int>(x)) * FWidth / w);
    std::vector<std::uint32_t> gathered(columns.size());
    const bitmapdetail::BlendPremultipliedRow blend =
        bitmapdetail::blendPremultipliedRowFor(BestSimdLevel());
    for (int y = 0; y < vh; ++y) {
        const int sy =
            static_cast<int>(static_cast<std::int64_t>(visible.Top - rect.Top + y) * FHeight / h);
        const std::uint8_t* s = FTopRow + sy * FRowStep;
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
    const int oldMode = SetStretchBltMode(dst, Monochrome() ? BLACKONWHITE : COLORONCOLOR);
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
    DibHolder dib;
    std::vector<RGBQUAD> colors;
    const std::size_t used =
        decodeBmpFile(data, static_cast<std::size_t>(available), [&](const DibTarget& t) {
            createDib(dib, t.width, t.height, t.bitCount, t.compression, t.masks, t.colors);
            colors = t.colors;
            return dib.bits;
        });
    releaseImage();
    if (FPalette)
        DeleteObject(FPalette);
    FPalette = paletteFromColors(colors);
    adoptHandle(dib.release());
    FAlphaFormat = afIgnored;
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
        DibHolder dib;
        std::vector<RGBQUAD> colors;
        decodeDibPixels(header, bytes, size, [&](const DibTarget& t) {
            createDib(dib, t.width, t.height, t.bitCount, t.compression, t.masks, t.colors);
            colors = t.colors;
            return dib.bits;
        });
        releaseImage();
        if (FPalette)
            DeleteObject(FPalette);
        FPalette = palette ? CopyPaletteHandle(palette) : paletteFromColors(colors);
        adoptHandle(dib.release());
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
