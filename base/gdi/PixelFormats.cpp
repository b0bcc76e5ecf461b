// Pixel formats: row unpacking and packing per bit depth, colour matching, and
// the value converters that every transfer picks once before its rows.
#include <bit>
#include <cstring>

#include "base/gdi/GdiPrivate.h"
#include "base/rtl/AllocationLimit.h"

namespace gdidetail {
namespace {

const RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};

void unpack1(const std::uint8_t* row, int x0, int n, std::uint32_t* out) {
    for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        out[i] = (row[x >> 3] >> (7 - (x & 7))) & 1u;
    }
}
void unpack4(const std::uint8_t* row, int x0, int n, std::uint32_t* out) {
    for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        out[i] = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    }
}
void unpack8(const std::uint8_t* row, int x0, int n, std::uint32_t* out) {
    row += x0;
    for (int i = 0; i < n; ++i)
        out[i] = row[i];
}
void unpack16(const std::uint8_t* row, int x0, int n, std::uint32_t* out) {
    row += std::size_t(x0) * 2;
    for (int i = 0; i < n; ++i)
        out[i] = std::uint32_t(row[2 * i]) | (std::uint32_t(row[2 * i + 1]) << 8);
}
void unpack24(const std::uint8_t* row, int x0, int n, std::uint32_t* out) {
    row += std::size_t(x0) * 3;
    for (int i = 0; i < n; ++i, row += 3)
        out[i] =
            std::uint32_t(row[0]) | (std::uint32_t(row[1]) << 8) | (std::uint32_t(row[2]) << 16);
}
void unpack32(const std::uint8_t* row, int x0, int n, std::uint32_t* out) {
    std::memcpy(out, row + std::size_t(x0) * 4, std::size_t(n) * 4);
}

void pack1(std::uint8_t* row, int x0, int n, const std::uint32_t* in) {
    for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        std::uint8_t bit = std::uint8_t(0x80u >> (x & 7));
        if (in[i] & 1u)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= std::uint8_t(~bit);
    }
}
void pack4(std::uint8_t* row, int x0, int n, const std::uint32_t* in) {
    for (int i = 0; i < n; ++i) {
        int x = x0 + i;
        std::uint8_t& b = row[x >> 1];
        if (x & 1)
            b = std::uint8_t((b & 0xF0u) | (in[i] & 0xFu));
        else
            b = std::uint8_t((b & 0x0Fu) | ((in[i] & 0xFu) << 4));
    }
}
void pack8(std::uint8_t* row, int x0, int n, const std::uint32_t* in) {
    row += x0;
    for (int i = 0; i < n; ++i)
        row[i] = std::uint8_t(in[i]);
}
void pack16(std::uint8_t* row, int x0, int n, const std::uint32_t* in) {
    row += std::size_t(x0) * 2;
    for (int i = 0; i < n; ++i) {
        row[2 * i] = std::uint8_t(in[i]);
        row[2 * i + 1] = std::uint8_t(in[i] >> 8);
    }
}
void pack24(std::uint8_t* row, int x0, int n, const std::uint32_t* in) {
    row += std::size_t(x0) * 3;
    for (int i = 0; i < n; ++i, row += 3) {
        row[0] = std::uint8_t(in[i]);
        row[1] = std::uint8_t(in[i] >> 8);
        row[2] = std::uint8_t(in[i] >> 16);
    }
}
void pack32(std::uint8_t* row, int x0, int n, const std::uint32_t* in) {
    std::memcpy(row + std::size_t(x0) * 4, in, std::size_t(n) * 4);
}

inline int SquaredDistance(int r, int g, int b, std::uint32_t xrgb) {
    int dr = r - int((xrgb >> 16) & 0xFF);
    int dg = g - int((xrgb >> 8) & 0xFF);
    int db = b - int(xrgb & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// The table a view's values index, under `rule`; null for bit-field formats.
const RGBQUAD* TableOf(const SurfaceView& v, MonoRule rule, int* count) {
    if (v.kind == PixelKind::Indexed) {
        *count = v.tableSize;
        return v.table;
    }
    if (v.kind == PixelKind::MonoDdb && rule == MonoRule::BlackWhite) {
        *count = 2;
        return kBlackWhite;
    }
    *count = 0;
    return nullptr;
}

std::uint32_t PackXrgb(const int shift[3], const int bits[3], std::uint32_t xrgb) {
    std::uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
        if (bits[c] == 0)
            continue; // an empty mask holds nothing
        std::uint32_t ch = (xrgb >> (16 - 8 * c)) & 0xFF;
        v |= bits[c] <= 8 ? (ch >> (8 - bits[c])) << shift[c] : (ch << (bits[c] - 8)) << shift[c];
    }
    return v;
}

std::uint32_t UnpackXrgb(const int shift[3], const int bits[3], std::uint32_t v) {
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        if (bits[c] == 0)
            continue;
        std::uint32_t ch = (v >> shift[c]) & ((bits[c] >= 32 ? 0 : (1u << bits[c])) - 1u);
        out |= ExpandChannel(ch, bits[c]) << (16 - 8 * c);
    }
    return out;
}

} // namespace

UnpackRow UnpackerFor(int bpp) {
    switch (bpp) {
    case 1:
        return unpack1;
    case 4:
        return unpack4;
    case 8:
        return unpack8;
    case 16:
        return unpack16;
    case 24:
        return unpack24;
    default:
        return unpack32;
    }
}

PackRow PackerFor(int bpp) {
    switch (bpp) {
    case 1:
        return pack1;
    case 4:
        return pack4;
    case 8:
        return pack8;
    case 16:
        return pack16;
    case 24:
        return pack24;
    default:
        return pack32;
    }
}

void ChannelsOf(const DWORD masks[3], int shift[3], int bits[3]) {
    for (int c = 0; c < 3; ++c) {
        DWORD m = masks[c];
        shift[c] = m ? std::countr_zero(m) : 0;
        bits[c] = m ? std::popcount(m) : 0;
    }
}

std::uint32_t ExpandChannel(std::uint32_t v, int bits) {
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return (v >> (bits - 8)) & 0xFF;
    // Repeat the value's bits to fill 8: 5 bits abcde -> abcdeabc.
    std::uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return (out >> (filled - 8)) & 0xFF;
}

namespace {

std::uint8_t RedOf(const RGBQUAD& e) {
    return e.rgbRed;
}
std::uint8_t GreenOf(const RGBQUAD& e) {
    return e.rgbGreen;
}
std::uint8_t BlueOf(const RGBQUAD& e) {
    return e.rgbBlue;
}
std::uint8_t RedOf(const PALETTEENTRY& e) {
    return e.peRed;
}
std::uint8_t GreenOf(const PALETTEENTRY& e) {
    return e.peGreen;
}
std::uint8_t BlueOf(const PALETTEENTRY& e) {
    return e.peBlue;
}

// The first entry closest to the colour; colour tables and palettes alike.
template <class Entry> int NearestEntry(const Entry* table, int count, std::uint32_t xrgb) {
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        int d = SquaredDistance(RedOf(table[i]), GreenOf(table[i]), BlueOf(table[i]), xrgb);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}

} // namespace

int NearestIndex(const RGBQUAD* table, int count, std::uint32_t xrgb) {
    return NearestEntry(table, count, xrgb);
}

int NearestIndex(const PALETTEENTRY* table, int count, std::uint32_t xrgb) {
    return NearestEntry(table, count, xrgb);
}

SurfaceView BitmapObject::View() const {
    SurfaceView v;
    v.width = width;
    v.height = height;
    v.bpp = bpp;
    v.topDown = topDown;
    v.stride = stride;
    v.bits = storage.get();
    if (IsMonoDdb()) {
        v.kind = PixelKind::MonoDdb;
        v.table = kBlackWhite;
        v.tableSize = 2;
    } else if (bpp <= 8) {
        v.kind = PixelKind::Indexed;
        if (isDib) {
            v.table = colors.data();
            v.tableSize = 1 << bpp;
        } else if (bpp == 4) {
            v.table = VgaQuadTable();
            v.tableSize = 16;
        } else {
            v.table = SystemPaletteTable(&v.tableSize);
        }
    } else {
        v.kind = bpp == 16 ? PixelKind::Rgb16 : bpp == 24 ? PixelKind::Rgb24 : PixelKind::Rgb32;
        std::memcpy(v.masks, masks, sizeof(v.masks));
    }
    return v;
}

SurfaceView XrgbLayout() {
    SurfaceView v;
    v.bpp = 32;
    v.kind = PixelKind::Rgb32;
    return v;
}

std::uint32_t XrgbOfNative(const SurfaceView& view, std::uint32_t v) {
    int count = 0;
    const RGBQUAD* table = TableOf(view, MonoRule::BlackWhite, &count);
    if (table)
        return v < std::uint32_t(count) ? XrgbOf(table[v]) : 0;
    int shift[3], bits[3];
    ChannelsOf(view.masks, shift, bits);
    return UnpackXrgb(shift, bits, v);
}

std::uint32_t NativeOfColor(const DeviceContext* dc, const SurfaceView& view, COLORREF c) {
    int count = 0;
    const RGBQUAD* table = TableOf(view, MonoRule::BlackWhite, &count);
    if ((c & 0xFFFF0000u) == 0x10FF0000u && table) // DIBINDEX
        return (c & 0xFFFFu) & ((1u << view.bpp) - 1u);
    std::uint32_t xrgb = ResolveColor(dc, c);
    if (table)
        return std::uint32_t(NearestIndex(table, count, xrgb));
    int shift[3], bits[3];
    ChannelsOf(view.masks, shift, bits);
    return PackXrgb(shift, bits, xrgb);
}

void ColorConverter::Convert(const std::uint32_t* in, std::uint32_t* out, int n) const {
    switch (mode) {
    case Mode::Identity:
        if (in != out)
            std::memcpy(out, in, std::size_t(n) * 4);
        break;
    case Mode::Lookup: {
        std::uint32_t size = std::uint32_t(lut.size());
        for (int i = 0; i < n; ++i)
            out[i] = in[i] < size ? lut[in[i]] : lut[0];
        break;
    }
    case Mode::ToMonoByKey:
        for (int i = 0; i < n; ++i)
            out[i] = (in[i] & keyMask) == key ? 1u : 0u;
        break;
    case Mode::RgbToRgb:
        for (int i = 0; i < n; ++i)
            out[i] = PackXrgb(dstShift, dstBits, UnpackXrgb(srcShift, srcBits, in[i]));
        break;
    case Mode::RgbToIndexed:
        for (int i = 0; i < n; ++i) {
            std::uint32_t xrgb = UnpackXrgb(srcShift, srcBits, in[i]);
            std::uint64_t& slot = cache[(xrgb * 2654435761u) >> 20 & 0xFFF];
            if ((slot >> 8) != std::uint64_t(xrgb) + 1) {
                slot = ((std::uint64_t(xrgb) + 1) << 8) |
                       std::uint64_t(NearestIndex(dstTable, dstTableSize, xrgb));
            }
            out[i] = std::uint32_t(slot & 0xFF);
        }
        break;
    }
}

ColorConverter MakeConverter(const SurfaceView& src, const SurfaceView& dst, MonoRule rule,
                             COLORREF srcBk, COLORREF dstText, COLORREF dstBk) {
    ColorConverter conv;
    bool srcMono = src.kind == PixelKind::MonoDdb && rule == MonoRule::DcColors;
    bool dstMono = dst.kind == PixelKind::MonoDdb && rule == MonoRule::DcColors;
    int dstCount = 0;
    const RGBQUAD* dstTable = TableOf(dst, rule, &dstCount);
    int dstShift[3], dstBits[3];
    ChannelsOf(dst.masks, dstShift, dstBits);
    auto toDst = [&](std::uint32_t xrgb) -> std::uint32_t {
        if (dstTable)
            return std::uint32_t(NearestIndex(dstTable, dstCount, xrgb));
        return PackXrgb(dstShift, dstBits, xrgb);
    };

    if (srcMono && dstMono)
        return conv;
    if (srcMono) {
        // 0 takes the destination's text colour, 1 its background colour.
        conv.mode = ColorConverter::Mode::Lookup;
        conv.lut = {toDst(XrgbOf(dstText)), toDst(XrgbOf(dstBk))};
        return conv;
    }
    int srcCount = 0;
    const RGBQUAD* srcTable = TableOf(src, rule, &srcCount);
    int srcShift[3], srcBits[3];
    ChannelsOf(src.masks, srcShift, srcBits);
    if (dstMono) {
        // Pixels equal to the source's background colour (in the source's format) become 1.
        conv.mode = ColorConverter::Mode::ToMonoByKey;
        std::uint32_t bk = XrgbOf(srcBk);
        if (srcTable) {
            conv.key = std::uint32_t(NearestIndex(srcTable, srcCount, bk));
        } else {
            conv.key = PackXrgb(srcShift, srcBits, bk);
            conv.keyMask = src.masks[0] | src.masks[1] | src.masks[2];
        }
        return conv;
    }
    if (srcTable) {
        if (dstTable && dst.bpp == src.bpp && dstCount == srcCount &&
            std::memcmp(dstTable, srcTable, sizeof(RGBQUAD) * std::size_t(srcCount)) == 0)
            return conv;
        conv.mode = ColorConverter::Mode::Lookup;
        int entries = 1 << src.bpp;
        conv.lut.resize(std::size_t(entries));
        for (int i = 0; i < entries; ++i)
            conv.lut[std::size_t(i)] = toDst(i < srcCount ? XrgbOf(srcTable[i]) : 0);
        return conv;
    }
    // 24 and 32-bit values share one layout, so equal masks need no conversion.
    if (!dstTable && std::memcmp(src.masks, dst.masks, sizeof(src.masks)) == 0 &&
        (src.bpp == dst.bpp || (src.bpp >= 24 && dst.bpp >= 24)))
        return conv;
    std::memcpy(conv.srcShift, srcShift, sizeof(srcShift));
    std::memcpy(conv.srcBits, srcBits, sizeof(srcBits));
    if (dstTable) {
        conv.mode = ColorConverter::Mode::RgbToIndexed;
        conv.dstTable = dstTable;
        conv.dstTableSize = dstCount;
        conv.cache.assign(4096, 0);
    } else {
        conv.mode = ColorConverter::Mode::RgbToRgb;
        std::memcpy(conv.dstShift, dstShift, sizeof(dstShift));
        std::memcpy(conv.dstBits, dstBits, sizeof(dstBits));
    }
    return conv;
}

bool ViewOfDib(const BITMAPINFO* bmi, UINT usage, const PaletteObject* palette, const void* bits,
               SurfaceView& view, std::array<RGBQUAD, 256>& tableOut) {
    if (!bmi)
        return false;
    const auto* base = reinterpret_cast<const std::uint8_t*>(bmi);
    DWORD size = bmi->bmiHeader.biSize;
    LONG width;
    LONG height;
    int bpp;
    DWORD compression = BI_RGB;
    DWORD clrUsed = 0;
    const std::uint8_t* colors;
    int colorBytes = 4;
    DWORD masks[3] = {0, 0, 0};
    if (size == sizeof(BITMAPCOREHEADER)) {
        const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(bmi);
        width = core->bcWidth;
        height = core->bcHeight;
        bpp = core->bcBitCount;
        colors = base + size;
        colorBytes = 3;
    } else if (size >= sizeof(BITMAPINFOHEADER) && size <= sizeof(BITMAPV5HEADER)) {
        // (Headers beyond the V5 size are not Windows headers; their colours would lie anywhere.)
        const BITMAPINFOHEADER& h = bmi->bmiHeader;
        width = h.biWidth;
        height = h.biHeight;
        bpp = h.biBitCount;
        compression = h.biCompression;
        clrUsed = h.biClrUsed;
        colors = base + size;
        if (compression == BI_BITFIELDS) {
            if (size >= 52) // V2 and later headers carry the masks inside
                std::memcpy(masks, base + 40, sizeof(masks));
            else {
                std::memcpy(masks, colors, sizeof(masks));
                colors += sizeof(masks);
            }
        }
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if (compression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32)
            return false;
    } else if (compression != BI_RGB) {
        return false;
    }
    auto stride = AlignedRowBytes(std::uint64_t(width), unsigned(bpp));
    if (!stride)
        return false;
    view.width = width;
    view.height = height < 0 ? -height : height;
    view.topDown = height < 0;
    view.bpp = bpp;
    view.stride = std::size_t(*stride);
    view.bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
    if (bpp <= 8) {
        int entries = 1 << bpp;
        int count = clrUsed == 0 || clrUsed > DWORD(entries) ? entries : int(clrUsed);
        tableOut.fill(RGBQUAD{0, 0, 0, 0});
        for (int i = 0; i < count; ++i) {
            if (usage == DIB_PAL_COLORS) {
                WORD index;
                std::memcpy(&index, colors + 2 * i, 2);
                if (palette && index < palette->entries.size()) {
                    const PALETTEENTRY& pe = palette->entries[index];
                    tableOut[std::size_t(i)] = RGBQUAD{pe.peBlue, pe.peGreen, pe.peRed, 0};
                }
            } else {
                const std::uint8_t* q = colors + std::size_t(i) * std::size_t(colorBytes);
                tableOut[std::size_t(i)] = RGBQUAD{q[0], q[1], q[2], 0};
            }
        }
        view.kind = PixelKind::Indexed;
        view.table = tableOut.data();
        view.tableSize = entries;
    } else {
        if (compression != BI_BITFIELDS) {
            if (bpp == 16) {
                masks[0] = 0x7C00;
                masks[1] = 0x03E0;
                masks[2] = 0x001F;
            } else {
                masks[0] = 0xFF0000;
                masks[1] = 0x00FF00;
                masks[2] = 0x0000FF;
            }
        }
        std::memcpy(view.masks, masks, sizeof(masks));
        view.kind = bpp == 16 ? PixelKind::Rgb16 : bpp == 24 ? PixelKind::Rgb24 : PixelKind::Rgb32;
    }
    return true;
}

} // namespace gdidetail
