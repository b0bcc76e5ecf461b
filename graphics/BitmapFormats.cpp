// The bitmap's pixel formats, their colour tables and the DIB sections made for them.
#include "graphics/BitmapPrivate.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/Colors.h"
#include "graphics/GdiObjects.h"

namespace {

// A BITMAPINFO with room for a full colour table or three masks.
struct DibInfo {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

} // namespace

namespace bitmapdetail {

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

// A screen of 16 bits is 5-5-5, as plain 16-bit DIBs are; depths the
// formats do not name take 32 bits.
TPixelFormat deviceFormat() {
    const TPixelFormat format = formatOf(unsigned(ScreenBitsPerPixel()), BI_RGB, 0);
    return format == pfCustom ? pf32bit : format;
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

DibHolder::~DibHolder() {
    if (handle)
        DeleteObject(handle);
}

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

std::vector<RGBQUAD> dibColors(HDC dc, unsigned bits) {
    if (bits > 8)
        return {};
    std::vector<RGBQUAD> colors(std::size_t{1} << bits);
    const UINT n = GetDIBColorTable(dc, 0, static_cast<UINT>(colors.size()), colors.data());
    colors.resize(n);
    return colors;
}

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
DibAllocator DecodedDib::allocator() {
    return [this](const DibTarget& t) {
        createDib(holder, t.width, t.height, t.bitCount, t.compression, t.masks, t.colors);
        target = t;
        return holder.bits;
    };
}

void DecodedDib::finish() {
    if (!target.alpha)
        return;
    GdiFlush();
    const std::size_t stride =
        static_cast<std::size_t>(*AlignedRowBytes(static_cast<std::uint64_t>(target.width), 32));
    for (int y = 0; y < target.height; ++y)
        premultiplyBgraRow(holder.bits + static_cast<std::size_t>(y) * stride, target.width);
}

} // namespace bitmapdetail
