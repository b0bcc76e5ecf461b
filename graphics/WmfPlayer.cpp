// WMF playback: walks the 16-bit records and replays them as GDI calls, the
// picture's window mapped onto the destination by the anisotropic mapping.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/MetafilePlayer.h"
#include "graphics/WmfRecords.h"

namespace metafiledetail {

namespace {

constexpr std::size_t headerBytes = 18;

// One record's parameter words, reads past the end giving 0.
struct Params {
    const std::uint8_t* p;
    std::size_t n; // bytes
    std::int16_t S(std::size_t word) const { return 2 * word + 2 <= n ? Les16(p + 2 * word) : 0; }
    std::uint16_t U(std::size_t word) const { return 2 * word + 2 <= n ? Le16(p + 2 * word) : 0; }
    std::uint32_t U32(std::size_t word) const {
        return U(word) | (std::uint32_t(U(word + 1)) << 16);
    }
    std::size_t Words() const { return n / 2; }
};

// Whether a blit record carries its bitmap: without one, its size is the
// function's high byte plus the three words of the record's head.
bool HasBitmap(std::uint16_t function, const Params& a) {
    return a.Words() != std::size_t(function >> 8);
}

// The first byte of a two-byte character in the double-byte character sets.
bool IsLeadByte(int charset, std::uint8_t b) {
    switch (charset) {
    case SHIFTJIS_CHARSET:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129: // Korean
    case 134: // simplified Chinese
    case 136: // traditional Chinese
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

class WmfPlayer {
public:
    // Clip regions come in device pixels of the picture at its natural
    // size; `natural` and `target` say where those land on this device.
    WmfPlayer(HDC hdc, std::size_t objects, POINT natural, const RECT& target)
        : FDC(hdc), FObjects(hdc, objects), FNatural(natural), FTarget(target) {}

    void Play(std::uint16_t function, const Params& a);

private:
    HDC FDC;
    PlaybackObjects FObjects;
    POINT FNatural;
    RECT FTarget;
    int FCharset = ANSI_CHARSET;
    std::vector<int> FCharsets = std::vector<int>(FObjects.Size(), ANSI_CHARSET);

    void Store(HGDIOBJ object, int charset = ANSI_CHARSET) {
        std::size_t slot = FObjects.FirstFree();
        FObjects.Store(slot, object); // a full table frees the object again
        if (slot < FCharsets.size())
            FCharsets[slot] = charset;
    }
    std::vector<POINT> Points(const Params& a, std::size_t firstWord, std::size_t count) const {
        std::vector<POINT> pts;
        if (firstWord + 2 * count > a.Words())
            return pts;
        pts.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            pts[i] = POINT{a.S(firstWord + 2 * i), a.S(firstWord + 2 * i + 1)};
        return pts;
    }
    HGDIOBJ ObjectAt(std::size_t i, DWORD type) const {
        HGDIOBJ o = FObjects.At(i);
        return o && GetObjectType(o) == type ? o : nullptr;
    }
    void CreateRegion(const Params& a);
    void Delete(std::size_t slot);
    // A palette record's entries: start and count words, then 4 bytes each.
    static std::vector<PALETTEENTRY> PaletteEntriesOf(const Params& a, std::size_t firstWord);
    static HPALETTE PaletteOf(const Params& a, std::size_t firstWord);
    void SelectClip(HRGN region);
    void Text(int x, int y, UINT options, const RECT* rect, const std::uint8_t* bytes,
              std::size_t count, const Params& a, std::size_t dxWord);
    // `fromTop`: the source y counts from the bitmap's top row (the blit
    // records), not from its bottom (StretchDIBits' own rule).
    void Dib(const Params& a, DWORD rop, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
             std::size_t dibWord, UINT usage, bool fromTop);
    // The same from an old device-dependent bitmap at `bitmapWord`.
    void Bitmap16(const Params& a, DWORD rop, int x, int y, int w, int h, int xs, int ys, int ws,
                  int hs, std::size_t bitmapWord);
    void DibToDevice(const Params& a);
};

void WmfPlayer::Text(int x, int y, UINT options, const RECT* rect, const std::uint8_t* bytes,
                     std::size_t count, const Params& a, std::size_t dxWord) {
    std::u16string text = DecodeCharset(bytes, count, FCharset);
    // Advances are given per byte; a double-byte character takes the sum of its two.
    std::vector<INT> dx;
    if (dxWord + count <= a.Words()) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < text.size() && at < count; ++i) {
            int width = a.S(dxWord + at);
            bool lead = IsLeadByte(FCharset, bytes[at]) && at + 1 < count;
            if (lead) {
                width += a.S(dxWord + at + 1);
                ++at;
            }
            ++at;
            dx.push_back(width);
        }
        if (dx.size() != text.size())
            dx.clear();
    }
    ExtTextOutW(FDC, x, y, options, rect, reinterpret_cast<const WCHAR*>(text.data()),
                UINT(text.size()), dx.empty() ? nullptr : dx.data());
}

void WmfPlayer::Dib(const Params& a, DWORD rop, int x, int y, int w, int h, int xs, int ys, int ws,
                    int hs, std::size_t dibWord, UINT usage, bool fromTop) {
    if (2 * dibWord >= a.n)
        return;
    PackedDib dib;
    if (!UnpackPackedDib(a.p + 2 * dibWord, a.n - 2 * dibWord, usage, dib))
        return;
    // The blit records' source was a DC, its rows top first: a bottom-up
    // DIB counts them from its bottom.
    if (fromTop && !dib.TopDown())
        ys = int(std::int64_t(dib.Height()) - ys - hs); // within +-2^31: 16-bit inputs
    StretchDIBits(FDC, x, y, w, h, xs, ys, ws, hs, dib.Bits(), dib.Info(), usage, rop);
}

// Type, width, height, bytes per row, planes and bits per pixel, then the
// rows top first; the bitmap blitted from a memory DC, so that a monochrome
// one takes the text and background colours as the platform's does.
void WmfPlayer::Bitmap16(const Params& a, DWORD rop, int x, int y, int w, int h, int xs, int ys,
                         int ws, int hs, std::size_t bitmapWord) {
    constexpr std::size_t headBytes = 10;
    std::size_t at = 2 * bitmapWord;
    if (at + headBytes > a.n)
        return;
    const std::uint8_t* p = a.p + at;
    int width = Les16(p + 2), height = Les16(p + 4);
    std::size_t rowBytes = Le16(p + 6);
    int planes = p[8], bpp = p[9];
    if (width <= 0 || height <= 0 || planes != 1 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return;
    std::size_t used = (std::size_t(width) * std::size_t(bpp) + 7) / 8;
    if (rowBytes < used || rowBytes * std::size_t(height) > a.n - at - headBytes)
        return; // the rows are not all there
    // Rows word-aligned, as CreateBitmap takes them.
    std::size_t stride = (std::size_t(width) * std::size_t(bpp) + 15) / 16 * 2;
    std::vector<std::uint8_t> bits(stride * std::size_t(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(bits.data() + stride * std::size_t(row),
                    p + headBytes + rowBytes * std::size_t(row), used);
    HBITMAP bitmap = CreateBitmap(width, height, 1, UINT(bpp), bits.data());
    HDC source = bitmap ? CreateCompatibleDC(FDC) : nullptr;
    if (source) {
        HGDIOBJ old = SelectObject(source, bitmap);
        StretchBlt(FDC, x, y, w, h, source, xs, ys, ws, hs, rop);
        SelectObject(source, old);
        DeleteDC(source);
    }
    if (bitmap)
        DeleteObject(bitmap);
}

// SetDIBitsToDevice: the usage, scans, first scan, the source point, the
// size, the destination point, then the DIB; drawn one to one.
void WmfPlayer::DibToDevice(const Params& a) {
    constexpr std::size_t dibWord = 9;
    PackedDib dib;
    UINT usage = a.U(0) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    if (2 * dibWord >= a.n || !UnpackPackedDib(a.p + 2 * dibWord, a.n - 2 * dibWord, usage, dib))
        return;
    UINT lines = std::min<UINT>(a.U(1), UINT(dib.Height()));
    SetDIBitsToDevice(FDC, a.S(8), a.S(7), DWORD(std::max<int>(a.S(6), 0)),
                      DWORD(std::max<int>(a.S(5), 0)), a.S(4), a.S(3), a.U(2), lines, dib.Bits(),
                      dib.Info(), usage);
}

// A region object: a header, its bounds, then scans of (left, right) pairs
// between a top and a bottom, in the picture's logical units. Scans cut short
// end it; what came before them stays.
void WmfPlayer::CreateRegion(const Params& a) {
    constexpr std::size_t scansWord = 11;
    std::size_t scanCount = a.U(5);
    std::vector<RECT> rects;
    std::size_t w = scansWord;
    for (std::size_t k = 0; k < scanCount && w + 3 <= a.Words(); ++k) {
        std::size_t values = a.U(w);
        int top = a.S(w + 1), bottom = a.S(w + 2);
        if (values % 2 != 0 || w + 3 + values + 1 > a.Words())
            break;
        for (std::size_t i = 0; i < values; i += 2)
            rects.push_back(RECT{a.S(w + 3 + i), top, a.S(w + 4 + i), bottom});
        w += 3 + values + 1;
    }
    std::uint64_t bytes = std::uint64_t(rects.size()) * sizeof(RECT);
    HRGN rgn = FObjects.Affords(bytes) ? RegionOfRects(rects) : nullptr;
    std::size_t slot = FObjects.FirstFree();
    // A region that cannot be made still takes its slot, empty.
    FObjects.Store(slot, rgn ? rgn : CreateRectRgn(0, 0, 0, 0), rgn ? bytes : 0);
    if (slot < FCharsets.size())
        FCharsets[slot] = ANSI_CHARSET;
}

// An object deleted while selected leaves the DC as if none of its kind
// were selected, as the platform's playback does: no pen, no brush, the
// default palette (a font falls back to the default one when it is freed).
void WmfPlayer::Delete(std::size_t slot) {
    if (HGDIOBJ o = FObjects.At(slot)) {
        if (GetCurrentObject(FDC, OBJ_PEN) == o)
            SelectObject(FDC, GetStockObject(NULL_PEN));
        else if (GetCurrentObject(FDC, OBJ_BRUSH) == o)
            SelectObject(FDC, GetStockObject(NULL_BRUSH));
        else if (GetCurrentObject(FDC, OBJ_PAL) == o)
            SelectPalette(FDC, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    }
    FObjects.Delete(slot);
}

std::vector<PALETTEENTRY> WmfPlayer::PaletteEntriesOf(const Params& a, std::size_t firstWord) {
    std::size_t count = std::min<std::size_t>(a.U(firstWord + 1), 1024);
    std::size_t first = 2 * (firstWord + 2);
    if (first > a.n)
        return {};
    count = std::min(count, (a.n - first) / 4);
    std::vector<PALETTEENTRY> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = a.p + first + 4 * i;
        entries[i] = PALETTEENTRY{e[0], e[1], e[2], e[3]};
    }
    return entries;
}

// A palette that cannot be made still takes its slot, as an empty-handed
// brush would not: a one-entry black palette.
HPALETTE WmfPlayer::PaletteOf(const Params& a, std::size_t firstWord) {
    std::vector<PALETTEENTRY> entries = PaletteEntriesOf(a, firstWord);
    if (entries.empty())
        entries.push_back(PALETTEENTRY{0, 0, 0, 0});
    std::vector<std::uint8_t> block(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(entries.size());
    std::memcpy(lp->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
    return CreatePalette(lp);
}

// A region selected as the clip is in device pixels, as SelectClipRgn takes
// it, not in the picture's logical units: the platform's playback does not
// map it. Those are the pixels of the picture at its natural size, counted
// from its top left, and follow it when it is drawn elsewhere or scaled.
void WmfPlayer::SelectClip(HRGN region) {
    std::vector<RECT> rects = RectsOfRegion(region);
    auto x = [&](int v) {
        return int(FTarget.Left + std::int64_t(v) * (FTarget.Right - FTarget.Left) / FNatural.X);
    };
    auto y = [&](int v) {
        return int(FTarget.Top + std::int64_t(v) * (FTarget.Bottom - FTarget.Top) / FNatural.Y);
    };
    for (RECT& r : rects) {
        int l = x(r.Left), t = y(r.Top), rr = x(r.Right), b = y(r.Bottom);
        r = RECT{std::min(l, rr), std::min(t, b), std::max(l, rr), std::max(t, b)};
    }
    if (HRGN device = RegionOfRects(rects)) {
        SelectClipRgn(FDC, device);
        DeleteObject(device);
    }
}

void WmfPlayer::Play(std::uint16_t function, const Params& a) {
    switch (function) {
    case META_SAVEDC:
        FObjects.Save();
        break;
    case META_RESTOREDC:
        FObjects.Restore(a.S(0));
        break;
    case META_SETBKMODE:
        SetBkMode(FDC, a.U(0));
        break;
    case META_SETMAPMODE:
        // The picture is placed by the anisotropic mapping; other modes would
        // move it off its destination, so only the two scalable ones apply.
        if (a.U(0) == MM_ISOTROPIC || a.U(0) == MM_ANISOTROPIC)
            SetMapMode(FDC, a.U(0));
        break;
    case META_SETROP2:
        SetROP2(FDC, a.U(0));
        break;
    case META_SETPOLYFILLMODE:
        SetPolyFillMode(FDC, a.U(0));
        break;
    case META_SETSTRETCHBLTMODE:
        SetStretchBltMode(FDC, a.U(0));
        break;
    case META_SETTEXTCHAREXTRA:
        SetTextCharacterExtra(FDC, a.S(0));
        break;
    case META_SETTEXTJUSTIFICATION:
        SetTextJustification(FDC, a.S(1), a.S(0));
        break;
    case META_SETTEXTALIGN:
        SetTextAlign(FDC, a.U(0));
        break;
    case META_SETBKCOLOR:
        SetBkColor(FDC, a.U32(0) & 0x00FFFFFFu);
        break;
    case META_SETTEXTCOLOR:
        SetTextColor(FDC, a.U32(0) & 0x00FFFFFFu);
        break;
    case META_SETWINDOWORG:
        SetWindowOrgEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_SETWINDOWEXT:
        SetWindowExtEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_OFFSETWINDOWORG:
        OffsetWindowOrgEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_SCALEWINDOWEXT:
        ScaleWindowExtEx(FDC, a.S(3), a.S(2), a.S(1), a.S(0), nullptr);
        break;
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
    case META_SCALEVIEWPORTEXT:
        // The viewport is the destination rectangle; the file does not move it.
        break;
    case META_MOVETO:
        MoveToEx(FDC, a.S(1), a.S(0), nullptr);
        break;
    case META_LINETO:
        LineTo(FDC, a.S(1), a.S(0));
        break;
    case META_EXCLUDECLIPRECT:
        ExcludeClipRect(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_INTERSECTCLIPRECT:
        IntersectClipRect(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_OFFSETCLIPRGN:
        OffsetClipRgn(FDC, a.S(1), a.S(0));
        break;
    case META_SELECTCLIPREGION:
        if (auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION)))
            SelectClip(rgn);
        break;
    case META_FILLREGION: {
        auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION));
        auto brush = static_cast<HBRUSH>(ObjectAt(a.U(1), OBJ_BRUSH));
        if (rgn && brush)
            FillRgn(FDC, rgn, brush);
        break;
    }
    case META_FRAMEREGION: {
        auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION));
        auto brush = static_cast<HBRUSH>(ObjectAt(a.U(1), OBJ_BRUSH));
        if (rgn && brush)
            FrameRgn(FDC, rgn, brush, a.S(3), a.S(2));
        break;
    }
    case META_PAINTREGION:
    case META_INVERTREGION:
        if (auto rgn = static_cast<HRGN>(ObjectAt(a.U(0), OBJ_REGION))) {
            if (function == META_PAINTREGION)
                PaintRgn(FDC, rgn);
            else
                InvertRgn(FDC, rgn);
        }
        break;
    case META_RECTANGLE:
        Rectangle(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_ELLIPSE:
        Ellipse(FDC, a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_ROUNDRECT:
        RoundRect(FDC, a.S(5), a.S(4), a.S(3), a.S(2), a.S(1), a.S(0));
        break;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        int l = a.S(7), t = a.S(6), r = a.S(5), b = a.S(4);
        int xs = a.S(3), ys = a.S(2), xe = a.S(1), ye = a.S(0);
        auto shape = function == META_ARC ? Arc : function == META_PIE ? Pie : Chord;
        // The record stores its points last to first, y before x.
        shape(FDC, l, t, r, b, xs, ys, xe, ye);
        break;
    }
    case META_SETPIXEL:
        SetPixel(FDC, a.S(3), a.S(2), a.U32(0) & 0x00FFFFFFu);
        break;
    case META_POLYGON:
    case META_POLYLINE: {
        std::vector<POINT> pts = Points(a, 1, a.U(0));
        if (pts.size() >= 2) {
            if (function == META_POLYGON)
                Polygon(FDC, pts.data(), int(pts.size()));
            else
                Polyline(FDC, pts.data(), int(pts.size()));
        }
        break;
    }
    case META_POLYPOLYGON: {
        std::size_t polys = a.U(0);
        if (1 + polys > a.Words())
            break;
        std::vector<INT> counts(polys);
        std::size_t total = 0;
        for (std::size_t i = 0; i < polys; ++i)
            total += counts[i] = a.U(1 + i);
        std::vector<POINT> pts = Points(a, 1 + polys, total);
        if (polys > 0 && pts.size() == total && total > 0)
            PolyPolygon(FDC, pts.data(), counts.data(), int(polys));
        break;
    }
    case META_TEXTOUT: {
        std::size_t count = a.U(0);
        std::size_t words = (count + 1) / 2;
        if (1 + words + 2 > a.Words())
            break;
        Text(a.S(1 + words + 1), a.S(1 + words), 0, nullptr, a.p + 2, count, a, a.Words());
        break;
    }
    case META_EXTTEXTOUT: {
        int y = a.S(0), x = a.S(1);
        std::size_t count = a.U(2);
        UINT options = a.U(3);
        std::size_t at = 4;
        RECT rect{};
        bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        if (hasRect) {
            rect = RECT{a.S(4), a.S(5), a.S(6), a.S(7)};
            at = 8;
        }
        if (2 * at + count > a.n)
            break;
        Text(x, y, options & (ETO_OPAQUE | ETO_CLIPPED), hasRect ? &rect : nullptr, a.p + 2 * at,
             count, a, at + (count + 1) / 2);
        break;
    }
    case META_PATBLT:
        PatBlt(FDC, a.S(5), a.S(4), a.S(3), a.S(2), a.U32(0));
        break;
    case META_BITBLT:
    case META_DIBBITBLT: {
        // rop, source y and x, height, width, destination y and x, bitmap
        DWORD rop = a.U32(0);
        if (!HasBitmap(function, a)) { // a pattern fill; a reserved word before the size
            PatBlt(FDC, a.S(8), a.S(7), a.S(6), a.S(5), rop);
            break;
        }
        int h = a.S(4), w = a.S(5);
        if (function == META_BITBLT)
            Bitmap16(a, rop, a.S(7), a.S(6), w, h, a.S(3), a.S(2), w, h, 8);
        else
            Dib(a, rop, a.S(7), a.S(6), w, h, a.S(3), a.S(2), w, h, 8, DIB_RGB_COLORS, true);
        break;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT: {
        // rop, source height, width, y and x, destination height, width, y and x, bitmap
        DWORD rop = a.U32(0);
        if (!HasBitmap(function, a)) {
            PatBlt(FDC, a.S(10), a.S(9), a.S(8), a.S(7), rop);
            break;
        }
        if (function == META_STRETCHBLT)
            Bitmap16(a, rop, a.S(9), a.S(8), a.S(7), a.S(6), a.S(5), a.S(4), a.S(3), a.S(2), 10);
        else
            Dib(a, rop, a.S(9), a.S(8), a.S(7), a.S(6), a.S(5), a.S(4), a.S(3), a.S(2), 10,
                DIB_RGB_COLORS, true);
        break;
    }
    case META_SETDIBTODEV:
        DibToDevice(a);
        break;
    case META_STRETCHDIB: {
        UINT usage = a.U(2) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        Dib(a, a.U32(0), a.S(10), a.S(9), a.S(8), a.S(7), a.S(6), a.S(5), a.S(4), a.S(3), 11, usage,
            false);
        break;
    }
    case META_SELECTOBJECT: {
        std::size_t i = a.U(0);
        if (HGDIOBJ o = FObjects.At(i)) {
            if (GetObjectType(o) == OBJ_REGION) {
                SelectClip(static_cast<HRGN>(o));
                break;
            }
            if (GetObjectType(o) == OBJ_PAL)
                break; // palettes are selected by their own record only
            SelectObject(FDC, o);
            if (GetObjectType(o) == OBJ_FONT && i < FCharsets.size())
                FCharset = FCharsets[i];
        }
        break;
    }
    case META_DELETEOBJECT:
        Delete(a.U(0));
        break;
    case META_CREATEPENINDIRECT: {
        UINT style = a.U(0);
        HPEN pen = CreatePen(
            int(style & PS_STYLE_MASK) <= int(PS_INSIDEFRAME) ? int(style & PS_STYLE_MASK) : 0,
            a.S(1) < 0 ? -a.S(1) : a.S(1), a.U32(3) & 0x00FFFFFFu);
        Store(pen);
        break;
    }
    case META_CREATEBRUSHINDIRECT: {
        LOGBRUSH lb{a.U(0), a.U32(1) & 0x00FFFFFFu, a.U(3)};
        HBRUSH brush = nullptr;
        if (lb.lbStyle == BS_SOLID || lb.lbStyle == BS_NULL || lb.lbStyle == BS_HATCHED)
            brush = CreateBrushIndirect(&lb);
        else
            brush = CreateSolidBrush(lb.lbColor);
        Store(brush);
        break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        PackedDib dib;
        UINT usage = a.U(1) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        bool unpacked = a.n > 4 && UnpackPackedDib(a.p + 4, a.n - 4, usage, dib);
        std::size_t slot = FObjects.FirstFree();
        StorePatternBrush(FObjects, slot, unpacked ? &dib : nullptr, usage);
        if (slot < FCharsets.size())
            FCharsets[slot] = ANSI_CHARSET;
        break;
    }
    case META_CREATEFONTINDIRECT: {
        LOGFONT lf{};
        lf.lfHeight = a.S(0);
        lf.lfWidth = a.S(1);
        lf.lfEscapement = a.S(2);
        lf.lfOrientation = a.S(3);
        lf.lfWeight = a.S(4);
        std::size_t b = 10; // byte offset of the flags
        auto byteAt = [&](std::size_t i) -> BYTE { return i < a.n ? a.p[i] : 0; };
        lf.lfItalic = byteAt(b);
        lf.lfUnderline = byteAt(b + 1);
        lf.lfStrikeOut = byteAt(b + 2);
        lf.lfCharSet = byteAt(b + 3);
        std::size_t nameAt = b + 8;
        std::size_t len = 0;
        while (nameAt + len < a.n && len < 32 && a.p[nameAt + len] != 0)
            ++len;
        std::u16string name =
            nameAt < a.n ? DecodeCharset(a.p + nameAt, len, lf.lfCharSet) : std::u16string();
        StoreFaceName(lf, Utf8OfUtf16(name));
        Store(CreateFontIndirect(&lf), lf.lfCharSet);
        break;
    }
    case META_CREATEREGION:
        CreateRegion(a);
        break;
    case META_CREATEPALETTE:
        Store(PaletteOf(a, 0));
        break;
    case META_SELECTPALETTE:
        if (auto pal = static_cast<HPALETTE>(ObjectAt(a.U(0), OBJ_PAL)))
            SelectPalette(FDC, pal, FALSE);
        break;
    case META_SETPALENTRIES:
    case META_ANIMATEPALETTE: {
        // The DC's palette takes the entries from `start` on.
        auto pal = static_cast<HPALETTE>(GetCurrentObject(FDC, OBJ_PAL));
        std::vector<PALETTEENTRY> entries = PaletteEntriesOf(a, 0);
        if (pal && !entries.empty()) {
            if (function == META_SETPALENTRIES)
                SetPaletteEntries(pal, a.U(0), UINT(entries.size()), entries.data());
            else
                AnimatePalette(pal, a.U(0), UINT(entries.size()), entries.data());
        }
        break;
    }
    case META_RESIZEPALETTE:
        if (auto pal = static_cast<HPALETTE>(GetCurrentObject(FDC, OBJ_PAL)))
            if (pal != GetStockObject(DEFAULT_PALETTE))
                ResizePalette(pal, std::min<UINT>(a.U(0), 1024));
        break;
    case META_CREATEPATTERNBRUSH:
        // Objects we do not model still take their slot, so later indexes stay right.
        Store(CreateSolidBrush(RGB(0, 0, 0)));
        break;
    default:
        break; // not supported: skipped
    }
}

} // namespace

namespace {

// The box of the points the drawing records touch, in logical units.
class DrawnExtent {
public:
    void Add(int x, int y) {
        FBox = FAny ? RECT{std::min(FBox.Left, x), std::min(FBox.Top, y), std::max(FBox.Right, x),
                           std::max(FBox.Bottom, y)}
                    : RECT{x, y, x, y};
        FAny = true;
    }
    // Text reaches past its reference point by about its characters' size:
    // half the font height per character across, the height down.
    void AddText(int x, int y, std::size_t count, int fontHeight) {
        int h = std::min(std::abs(fontHeight), 0x4000);
        Add(x, y);
        Add(int(std::min<std::int64_t>(x + std::int64_t(count) * h / 2, 0x7FFF)), y + h);
    }
    bool Any() const { return FAny && FBox.Right > FBox.Left && FBox.Bottom > FBox.Top; }
    const RECT& Box() const { return FBox; }

private:
    RECT FBox{};
    bool FAny = false;
};

// Adds what one record draws; false when the record draws nothing.
bool AddDrawnExtent(std::uint16_t function, const Params& a, int fontHeight, DrawnExtent& e) {
    auto box = [&](std::size_t first) { // bottom, right, top, left from word `first`
        e.Add(a.S(first + 3), a.S(first + 2));
        e.Add(a.S(first + 1), a.S(first));
    };
    switch (function) {
    case META_LINETO:
    case META_MOVETO:
        e.Add(a.S(1), a.S(0));
        return function == META_LINETO;
    case META_RECTANGLE:
    case META_ELLIPSE:
        box(0);
        return true;
    case META_ROUNDRECT:
        box(2);
        return true;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        box(4);
        return true;
    case META_SETPIXEL:
        e.Add(a.S(3), a.S(2));
        return true;
    case META_POLYGON:
    case META_POLYLINE: {
        std::size_t n = std::min<std::size_t>(a.U(0), (a.Words() - 1) / 2);
        for (std::size_t i = 0; i < n; ++i)
            e.Add(a.S(1 + 2 * i), a.S(2 + 2 * i));
        return n > 0;
    }
    case META_POLYPOLYGON: {
        std::size_t polys = a.U(0), total = 0;
        for (std::size_t i = 0; i < polys && 1 + i < a.Words(); ++i)
            total += a.U(1 + i);
        std::size_t first = 1 + polys;
        std::size_t n = first < a.Words() ? std::min(total, (a.Words() - first) / 2) : 0;
        for (std::size_t i = 0; i < n; ++i)
            e.Add(a.S(first + 2 * i), a.S(first + 2 * i + 1));
        return n > 0;
    }
    case META_TEXTOUT: {
        std::size_t count = a.U(0), words = (count + 1) / 2;
        e.AddText(a.S(1 + words + 1), a.S(1 + words), count, fontHeight);
        return true;
    }
    case META_EXTTEXTOUT:
        e.AddText(a.S(1), a.S(0), a.U(2), fontHeight);
        return true;
    case META_PATBLT:
        e.Add(a.S(5), a.S(4));
        e.Add(a.S(5) + a.S(3), a.S(4) + a.S(2));
        return true;
    case META_BITBLT:
    case META_DIBBITBLT: {
        std::size_t at = HasBitmap(function, a) ? 4 : 5; // without a bitmap the words move up one
        e.Add(a.S(at + 3), a.S(at + 2));
        e.Add(a.S(at + 3) + a.S(at + 1), a.S(at + 2) + a.S(at));
        return true;
    }
    case META_STRETCHBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB:
    case META_SETDIBTODEV: {
        std::size_t at = function == META_SETDIBTODEV  ? 5
                         : function == META_STRETCHDIB ? 7
                         : !HasBitmap(function, a)     ? 7
                                                       : 6;
        e.Add(a.S(at + 3), a.S(at + 2));
        e.Add(a.S(at + 3) + a.S(at + 1), a.S(at + 2) + a.S(at));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool FindBoundsOfWmf(const std::uint8_t* data, std::size_t size, RECT& bounds) {
    if (size < headerBytes)
        return false;
    bool haveOrg = false, drawn = false;
    POINT org{};
    int fontHeight = 12;
    DrawnExtent extent;
    std::size_t at = headerBytes;
    while (at + 6 <= size) {
        std::uint64_t bytes = std::uint64_t(Le32(data + at)) * 2;
        std::uint16_t function = Le16(data + at + 4);
        if (bytes < 6 || bytes > size - at || function == META_EOF)
            break;
        const Params a{data + at + 6, std::size_t(bytes) - 6};
        if (!drawn && function == META_SETWINDOWORG && a.Words() >= 2 && !haveOrg) {
            org = POINT{a.S(1), a.S(0)};
            haveOrg = true;
        } else if (!drawn && function == META_SETWINDOWEXT && a.Words() >= 2) {
            int cx = a.S(1), cy = a.S(0);
            if (cx == 0 || cy == 0)
                return false;
            bounds = RECT{org.X, org.Y, org.X + cx, org.Y + cy};
            return true;
        } else if (function == META_CREATEFONTINDIRECT && a.Words() >= 1 && a.S(0) != 0) {
            fontHeight = std::max(fontHeight, std::abs(int(a.S(0))));
        } else if (AddDrawnExtent(function, a, fontHeight, extent)) {
            drawn = true;
        }
        at += std::size_t(bytes);
    }
    if (!extent.Any())
        return false;
    bounds = extent.Box();
    return true;
}

void PlayWindowsMetafile(HDC hdc, const std::uint8_t* data, std::size_t size, const RECT& bounds,
                         const RECT& dest, POINT natural) {
    if (size < headerBytes || bounds.Right == bounds.Left || bounds.Bottom == bounds.Top ||
        dest.Right == dest.Left || dest.Bottom == dest.Top)
        return;
    std::size_t objects = Le16(data + 10);
    RECT target = DeviceRectOf(hdc, dest);
    if (natural.X <= 0 || natural.Y <= 0)
        natural = POINT{std::abs(bounds.Right - bounds.Left), std::abs(bounds.Bottom - bounds.Top)};
    WmfPlayer player(hdc, objects, natural, target);
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowOrgEx(hdc, bounds.Left, bounds.Top, nullptr);
    SetWindowExtEx(hdc, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top, nullptr);
    SetViewportOrgEx(hdc, target.Left, target.Top, nullptr);
    SetViewportExtEx(hdc, target.Right - target.Left, target.Bottom - target.Top, nullptr);
    std::size_t at = headerBytes;
    while (at + 6 <= size) {
        std::uint64_t bytes = std::uint64_t(Le32(data + at)) * 2;
        std::uint16_t function = Le16(data + at + 4);
        // A record whose size lies ends the picture here.
        if (bytes < 6 || bytes > size - at || function == META_EOF)
            break;
        player.Play(function, Params{data + at + 6, std::size_t(bytes) - 6});
        at += std::size_t(bytes);
    }
}

} // namespace metafiledetail
