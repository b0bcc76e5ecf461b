// What the WMF and EMF players share: little-endian reads, character sets,
// DIBs checked against the bytes present, Bezier flattening, and the object
// table that frees everything a playback made.
#include "graphics/MetafilePlayer.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/BitmapFile.h"

namespace metafiledetail {

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int16_t Les16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(Le16(p));
}
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::int32_t Les32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(Le32(p));
}
// The bits are copied instead of the pointer being cast, which avoids alignment and aliasing
// trouble in the records.
float LeFloat(const std::uint8_t* p) {
    std::uint32_t v = Le32(p);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

namespace {

// Names the iconv encoding for a font's character set. Sets not listed are read as CP1252; symbol
// fonts use ISO-8859-1, which keeps each byte's value as the character code.
const char* EncodingOf(int charset) {
    switch (charset) {
    case SHIFTJIS_CHARSET:
        return "CP932";
    case 129:
        return "CP949";
    case 134:
        return "GBK";
    case 136:
        return "BIG5";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 204:
        return "CP1251";
    case 222:
        return "CP874";
    case 238:
        return "CP1250";
    case SYMBOL_CHARSET:
        return "ISO-8859-1";
    default:
        return "CP1252";
    }
}

struct IconvHolder {
    iconv_t cd;
    explicit IconvHolder(const char* from) : cd(iconv_open("UTF-16LE", from)) {}
    ~IconvHolder() {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
};

} // namespace

// Converts to UTF-16 without ever failing: if iconv lacks the encoding, each byte becomes the
// character of the same value. UTF-16LE is requested explicitly, so no byte order mark appears in
// the output and byte pairs can be joined by hand.
std::u16string DecodeCharset(const std::uint8_t* bytes, std::size_t count, int charset) {
    std::u16string out;
    IconvHolder conv(EncodingOf(charset));
    if (conv.cd == iconv_t(-1)) {
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(char16_t(bytes[i]));
        return out;
    }
    std::vector<char> in(bytes, bytes + count);
    std::vector<char> buf(count * 4 + 8);
    char* src = in.data();
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buf.data();
        std::size_t room = buf.size();
        std::size_t r = iconv(conv.cd, &src, &left, &dst, &room);
        for (char* q = buf.data(); q + 1 < dst; q += 2)
            out.push_back(char16_t(std::uint8_t(q[0]) | (std::uint8_t(q[1]) << 8)));
        if (r == std::size_t(-1) && left > 0) {
            // An invalid or cut sequence: one replacement character per byte.
            out.push_back(u'\uFFFD');
            // Skipping exactly one byte guarantees progress, so the loop ends on any input. The
            // reset that follows drops any shift state left by the bad sequence.
            ++src;
            --left;
            iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string Utf8OfUtf16(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // written below as F0 9F 98 80. A surrogate without its partner becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[++i]) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void StoreFaceName(LOGFONT& lf, const std::string& utf8) {
    std::size_t n = std::min(utf8.size(), std::size_t(LF_FACESIZE - 1));
    // When the name is cut, n moves back until it no longer points at a continuation byte, so no
    // partial character stays. If the cut falls on the third byte of a character, n steps back two
    // and the whole character goes.
    while (n > 0 && n < utf8.size() && (std::uint8_t(utf8[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(lf.lfFaceName, utf8.data(), n);
    lf.lfFaceName[n] = '\0';
}

// The size field at the start tells the two header layouts apart, so it is read before any other
// field. The storage is made of 32-bit words, which keeps the casts aligned.
int PackedDib::Width() const {
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(info.data());
    if (h->biSize == sizeof(BITMAPCOREHEADER))
        return reinterpret_cast<const BITMAPCOREHEADER*>(info.data())->bcWidth;
    return h->biWidth;
}
int PackedDib::Height() const {
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(info.data());
    if (h->biSize == sizeof(BITMAPCOREHEADER))
        return reinterpret_cast<const BITMAPCOREHEADER*>(info.data())->bcHeight;
    // A negative height marks a top-down image; callers get the magnitude. ShapeOfDib refuses
    // INT32_MIN, which has no positive counterpart.
    return h->biHeight < 0 ? -h->biHeight : h->biHeight;
}

bool PackedDib::TopDown() const {
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(info.data());
    return h->biSize != sizeof(BITMAPCOREHEADER) && h->biHeight < 0;
}

namespace {

struct DibShape {
    std::size_t headerBytes = 0;  // header and masks
    std::size_t infoBytes = 0;    // header, masks, colour table
    std::uint64_t pixelBytes = 0; // once decoded
    bool runLength = false;       // BI_RLE8 or BI_RLE4 pixels
};

bool ShapeOfDib(const std::uint8_t* p, std::size_t n, UINT usage, DibShape& shape) {
    if (n < 12)
        return false;
    std::uint32_t size = Le32(p);
    std::int64_t width, height;
    unsigned bpp;
    std::uint32_t compression = BI_RGB, clrUsed = 0;
    std::size_t colorBytes = usage == DIB_PAL_COLORS ? 2 : 4;
    std::size_t extra = 0;
    if (size == 12) {
        width = Le16(p + 4);
        height = Les16(p + 6);
        bpp = Le16(p + 10);
        if (usage != DIB_PAL_COLORS)
            colorBytes = 3;
    } else if (size >= 40 && size <= 124 && n >= 40) {
        width = Les32(p + 4);
        height = Les32(p + 8);
        bpp = Le16(p + 14);
        compression = Le32(p + 16);
        clrUsed = Le32(p + 32);
        if (compression == BI_BITFIELDS && size < 52)
            extra = 12;
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || height == INT32_MIN || width > 0x7FFFFFFF)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    // Run-length pixels are bottom-up rows of 8 or 4 bits.
    shape.runLength = (compression == BI_RLE8 && bpp == 8) || (compression == BI_RLE4 && bpp == 4);
    if (shape.runLength && height < 0)
        return false;
    if (compression != BI_RGB && !shape.runLength &&
        !(compression == BI_BITFIELDS && (bpp == 16 || bpp == 32)))
        return false;
    std::uint64_t colors = bpp <= 8
                               ? (clrUsed == 0 || clrUsed > (1u << bpp) ? (1u << bpp) : clrUsed)
                               : std::min<std::uint64_t>(clrUsed, 256);
    shape.headerBytes = size + extra;
    shape.infoBytes = shape.headerBytes + std::size_t(colors) * colorBytes;
    auto bytes = AlignedImageBytes(std::uint64_t(width), std::uint64_t(std::llabs(height)), bpp);
    if (!bytes)
        return false;
    shape.pixelBytes = *bytes;
    return true;
}

std::vector<std::uint32_t> AlignedCopy(const std::uint8_t* p, std::size_t n, std::size_t room) {
    std::vector<std::uint32_t> v((room + 3) / 4, 0);
    std::memcpy(v.data(), p, n);
    return v;
}

// Run-length pixels decoded by the bitmap reader into plain rows; the header
// copy then says BI_RGB. False for runs that leave their rows or end early.
bool UnpackRunLengthDib(const DibShape& shape, const std::uint8_t* header, std::size_t headerBytes,
                        const std::uint8_t* bits, std::size_t bitsBytes, PackedDib& out) {
    const std::size_t infoBytes = std::min(shape.infoBytes, headerBytes);
    std::vector<std::uint8_t> packed(infoBytes + bitsBytes);
    std::memcpy(packed.data(), header, infoBytes);
    std::memcpy(packed.data() + infoBytes, bits, bitsBytes);
    std::vector<std::uint8_t> rows;
    try {
        const DibHeader h = parseDibHeader(packed.data(), packed.size(), infoBytes);
        decodeDibPixels(h, packed.data(), packed.size(), [&](const DibTarget&) {
            rows.assign(std::size_t(shape.pixelBytes), 0);
            return rows.data();
        });
    } catch (const Exception&) {
        return false;
    }
    if (rows.size() != shape.pixelBytes)
        return false;
    out.info = AlignedCopy(header, infoBytes, std::max<std::size_t>(shape.infoBytes, 124 + 1024));
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(out.info.data());
    h->biCompression = BI_RGB;
    h->biSizeImage = 0;
    out.bits = AlignedCopy(rows.data(), rows.size(), rows.size());
    return true;
}

} // namespace

bool UnpackDib(const std::uint8_t* header, std::size_t headerBytes, const std::uint8_t* bits,
               std::size_t bitsBytes, UINT usage, PackedDib& out) {
    DibShape shape;
    if (!ShapeOfDib(header, headerBytes, usage, shape) || shape.headerBytes > headerBytes ||
        !FitsPixelAllocationLimit(shape.pixelBytes))
        return false;
    if (shape.runLength)
        return UnpackRunLengthDib(shape, header, headerBytes, bits, bitsBytes, out);
    if (shape.pixelBytes > bitsBytes)
        return false;
    // The header copy has room for a whole colour table, whatever the file
    // holds: a table cut short (writers give fewer colours than the header
    // implies) leaves the rest black.
    out.info = AlignedCopy(header, std::min(shape.infoBytes, headerBytes),
                           std::max<std::size_t>(shape.infoBytes, 124 + 1024));
    out.bits = AlignedCopy(bits, std::size_t(shape.pixelBytes), std::size_t(shape.pixelBytes));
    return true;
}

bool UnpackPackedDib(const std::uint8_t* p, std::size_t n, UINT usage, PackedDib& out) {
    DibShape shape;
    if (!ShapeOfDib(p, n, usage, shape) || shape.infoBytes > n)
        return false;
    // infoBytes is known to be at most n here, so the subtraction cannot wrap.
    return UnpackDib(p, shape.infoBytes, p + shape.infoBytes, n - shape.infoBytes, usage, out);
}

HBITMAP DibSectionOf(const PackedDib& dib, UINT usage, HDC paletteDC) {
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(paletteDC, dib.Info(), usage, &bits, nullptr, 0);
    if (bm && !bits) {
        DeleteObject(bm);
        return nullptr;
    }
    if (bm) {
        BITMAP info{};
        GetObject(bm, sizeof info, &info);
        std::memcpy(bits, dib.Bits(),
                    std::min(std::size_t(info.bmWidthBytes) * std::size_t(info.bmHeight),
                             dib.bits.size() * 4));
    }
    return bm;
}

void FlattenBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                   double y3, std::vector<POINT>& out) {
    double length =
        std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
    // Segments grow with the square root of the control polygon's length, between 4 and 64: length
    // 100 gives 20, and from 1024 on it stays at 64.
    int n =
        int(std::clamp(std::ceil(std::sqrt(std::isfinite(length) ? length : 0) * 2), 4.0, 64.0));
    // Starts at 1, so the curve's first point is not added; the caller supplies it, and joined
    // curves do not repeat their shared point.
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, u = 1 - t;
        double x = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        double y = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
        out.push_back(POINT{int(std::lround(std::clamp(x, -1e9, 1e9))),
                            int(std::lround(std::clamp(y, -1e9, 1e9)))});
    }
}

HRGN RegionOfRects(const std::vector<RECT>& rects) {
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()),
                         DWORD(rects.size() * sizeof(RECT)), RECT{}};
    std::memcpy(data.data(), &header, sizeof header);
    if (!rects.empty())
        std::memcpy(data.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    std::vector<std::uint32_t> aligned((data.size() + 3) / 4);
    std::memcpy(aligned.data(), data.data(), data.size());
    return ExtCreateRegion(nullptr, DWORD(data.size()),
                           reinterpret_cast<const RGNDATA*>(aligned.data()));
}

std::vector<RECT> RectsOfRegion(HRGN rgn) {
    DWORD bytes = GetRegionData(rgn, 0, nullptr);
    if (bytes < sizeof(RGNDATAHEADER))
        return {};
    std::vector<std::uint32_t> data((bytes + 3) / 4);
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    GetRegionData(rgn, bytes, rd);
    std::vector<RECT> rects(rd->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), rd->Buffer, rects.size() * sizeof(RECT));
    return rects;
}

HRGN DeviceRegionOf(HDC hdc, HRGN logical) {
    std::vector<RECT> rects = RectsOfRegion(logical);
    for (RECT& r : rects) {
        POINT p[2] = {{r.Left, r.Top}, {r.Right, r.Bottom}};
        LPtoDP(hdc, p, 2);
        // A mapping with an upward y axis swaps top and bottom, so the corners are sorted again
        // before the region is built.
        r = RECT{std::min(p[0].X, p[1].X), std::min(p[0].Y, p[1].Y), std::max(p[0].X, p[1].X),
                 std::max(p[0].Y, p[1].Y)};
    }
    return RegionOfRects(rects);
}

// Unlike in DeviceRegionOf the corners are not sorted: under a mirrored mapping Left may exceed
// Right, which tells the caller about the flip.
RECT DeviceRectOf(HDC hdc, const RECT& logical) {
    POINT p[2] = {{logical.Left, logical.Top}, {logical.Right, logical.Bottom}};
    LPtoDP(hdc, p, 2);
    return RECT{p[0].X, p[0].Y, p[1].X, p[1].Y};
}

// The order matters: the world transform can be changed only in advanced mode, and compatible mode
// can be set again only once the transform is the identity.
void MapToDevicePixels(HDC hdc) {
    SetGraphicsMode(hdc, GM_ADVANCED);
    ModifyWorldTransform(hdc, nullptr, MWT_IDENTITY);
    SetGraphicsMode(hdc, GM_COMPATIBLE);
    SetMapMode(hdc, MM_TEXT);
    SetWindowOrgEx(hdc, 0, 0, nullptr);
    SetViewportOrgEx(hdc, 0, 0, nullptr);
    SetPlaybackTransform(hdc, nullptr);
}

PlaybackObjects::PlaybackObjects(HDC hdc, std::size_t slots, Selected selected)
    : FDC(hdc), FSelected(selected), FSlots(slots, nullptr), FSlotBytes(slots, 0), FFree(slots) {
    // Ascending indexes are already a heap with the lowest first.
    for (std::size_t i = 0; i < slots; ++i)
        FFree[i] = i;
    FBaseDepth = SaveDC(hdc);
    SetMetaRgn(hdc);
    MapToDevicePixels(hdc);
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    SetBkColor(hdc, RGB(255, 255, 255));
    SetTextColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, OPAQUE);
    SetROP2(hdc, R2_COPYPEN);
    SetPolyFillMode(hdc, ALTERNATE);
    SetTextAlign(hdc, TA_LEFT | TA_TOP);
    SetStretchBltMode(hdc, COLORONCOLOR);
    SetArcDirection(hdc, AD_COUNTERCLOCKWISE);
    SetTextCharacterExtra(hdc, 0);
    SetBrushOrgEx(hdc, 0, 0, nullptr);
    MoveToEx(hdc, 0, 0, nullptr);
}

PlaybackObjects::~PlaybackObjects() {
    RestoreDC(FDC, FBaseDepth);
    for (HGDIOBJ o : FSlots)
        if (o)
            DeleteObject(o);
    for (const Pending& p : FPending)
        DeleteObject(p.object);
}

void PlaybackObjects::Free(HGDIOBJ object, std::uint64_t pixelBytes) {
    if (!object)
        return;
    // A selected object is swapped for the stock one of its kind first, or
    // stays in use until Sweep finds it deselected.
    if (FSelected == Selected::SwapForStock) {
        if (GetCurrentObject(FDC, OBJ_PEN) == object)
            SelectObject(FDC, GetStockObject(BLACK_PEN));
        else if (GetCurrentObject(FDC, OBJ_BRUSH) == object)
            SelectObject(FDC, GetStockObject(WHITE_BRUSH));
        else if (GetCurrentObject(FDC, OBJ_FONT) == object)
            SelectObject(FDC, GetStockObject(SYSTEM_FONT));
    }
    // What it holds counts against the budget until it is really gone.
    if (DeleteObject(object))
        FHeldBytes -= pixelBytes;
    else
        FPending.push_back(Pending{object, pixelBytes});
}

void PlaybackObjects::Sweep() {
    std::erase_if(FPending, [this](const Pending& p) {
        if (!DeleteObject(p.object))
            return false;
        FHeldBytes -= p.pixelBytes;
        return true;
    });
}

void PlaybackObjects::Store(std::size_t i, HGDIOBJ object, std::uint64_t pixelBytes) {
    if (i >= FSlots.size()) {
        Free(object, 0);
        return;
    }
    Delete(i);
    FSlots[i] = object;
    FSlotBytes[i] = object ? pixelBytes : 0;
    FHeldBytes += FSlotBytes[i];
}

bool PlaybackObjects::Affords(std::uint64_t pixelBytes) const {
    return pixelBytes <= PixelAllocationLimit() &&
           FHeldBytes <= PixelAllocationLimit() - pixelBytes;
}

void StorePatternBrush(PlaybackObjects& objects, std::size_t i, const PackedDib* dib, UINT usage,
                       HDC paletteDC) {
    HBRUSH brush = nullptr;
    std::uint64_t bytes = 0;
    if (dib && dib->Width() <= 256 && dib->Height() <= 256) {
        bytes = std::uint64_t(dib->Width()) * std::uint64_t(dib->Height()) * 4;
        if (objects.Affords(bytes))
            if (HBITMAP bm = DibSectionOf(*dib, usage, paletteDC)) {
                brush = CreatePatternBrush(bm);
                DeleteObject(bm);
            }
    }
    if (brush)
        objects.Store(i, brush, bytes);
    else
        objects.Store(i, CreateSolidBrush(RGB(0, 0, 0)));
}

std::size_t PlaybackObjects::FirstFree() const {
    // Entries whose slot has been filled since are dropped as they come up.
    while (!FFree.empty() && FSlots[FFree.front()]) {
        std::pop_heap(FFree.begin(), FFree.end(), std::greater<>());
        FFree.pop_back();
    }
    return FFree.empty() ? FSlots.size() : FFree.front();
}

void PlaybackObjects::Delete(std::size_t i) {
    if (i < FSlots.size()) {
        if (FSlots[i]) {
            FFree.push_back(i);
            std::push_heap(FFree.begin(), FFree.end(), std::greater<>());
        }
        HGDIOBJ object = FSlots[i];
        std::uint64_t bytes = FSlotBytes[i];
        FSlots[i] = nullptr;
        FSlotBytes[i] = 0;
        Free(object, bytes);
    }
}

void PlaybackObjects::Save() {
    if (FDepth >= 4096)
        return;
    std::uint64_t clipBytes = 0;
    if (HRGN clip = CreateRectRgn(0, 0, 0, 0)) {
        if (GetClipRgn(FDC, clip) == 1)
            clipBytes = GetRegionData(clip, 0, nullptr);
        DeleteObject(clip);
    }
    if (!Affords(clipBytes))
        return;
    if (SaveDC(FDC)) {
        ++FDepth;
        FSavedClipBytes.push_back(clipBytes);
        FHeldBytes += clipBytes;
    }
}

void PlaybackObjects::Restore(int which) {
    int levels = which < 0 ? -which : FDepth - which + 1;
    if (levels <= 0 || levels > FDepth)
        return;
    if (RestoreDC(FDC, -levels)) {
        FDepth -= levels;
        for (int i = 0; i < levels; ++i) {
            FHeldBytes -= FSavedClipBytes.back();
            FSavedClipBytes.pop_back();
        }
    }
}

} // namespace metafiledetail
