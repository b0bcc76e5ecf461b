// The full command EMF: each panel saves the DC, moves the viewport origin
// to its corner, draws one record family in its own 120 x 120 units and
// restores the DC.
#include "FullCommandEmf.h"

#include <array>
#include <cstring>
#include <functional>
#include <iterator>

#include "base/gdi/gdi.h"
#include "graphics/EmfRecords.h"

namespace {

using namespace metafiledetail;

constexpr std::int64_t kStock = 0x80000000;
constexpr std::int64_t kOne = 0x3F800000; // 1.0f

constexpr std::int64_t Ref(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}

std::int64_t FloatBits(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

using Pixel = std::function<std::uint32_t(int, int)>; // 0xRRGGBB (0xAARRGGBB for 32 bits)

// A bottom-up DIB of 24 or 32 bits: header, then rows padded to four bytes.
Bytes Dib(int w, int h, int bpp, const Pixel& at) {
    Bytes d;
    for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(h)})
        Put32(d, v);
    Put16(d, 1);
    Put16(d, std::uint32_t(bpp));
    for (int i = 0; i < 6; ++i)
        Put32(d, 0);
    for (int y = h - 1; y >= 0; --y) {
        std::size_t start = d.size();
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = at(x, y);
            d.push_back(std::uint8_t(c));
            d.push_back(std::uint8_t(c >> 8));
            d.push_back(std::uint8_t(c >> 16));
            if (bpp == 32)
                d.push_back(std::uint8_t(c >> 24));
        }
        while ((d.size() - start) % 4)
            d.push_back(0);
    }
    return d;
}

std::size_t HeaderBytes(const Bytes& dib) {
    std::uint32_t bpp = dib[14];
    return 40 + (bpp <= 8 ? 4u << bpp : 0);
}

// A 16 x 16 picture: red, green, blue and yellow quarters with a white diagonal.
Bytes Quarters(int bpp = 24) {
    return Dib(16, 16, bpp, [](int x, int y) -> std::uint32_t {
        if (x == y)
            return 0xFFFFFFFF;
        std::uint32_t c = y < 8 ? (x < 8 ? 0xFF0000 : 0x00C000) : (x < 8 ? 0x0000FF : 0xFFD000);
        return 0xFF000000 | c;
    });
}

Bytes Circle16() {
    return MonoDib(16, 16,
                   [](int x, int y) { return (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) < 49; });
}

Bytes Rgn(std::initializer_list<std::array<int, 4>> rects) {
    return RegionData(rects);
}
std::int64_t RgnSize(std::size_t rects) {
    return 32 + 16 * std::int64_t(rects);
}

// The records of one panel.
class Panel {
public:
    Panel(EmfBuilder& e, int x, int y) : fE(e), fX(x), fY(y) {
        fE.Record(EMR_SAVEDC, {}).Record(EMR_SETVIEWPORTORGEX, {x, y});
    }
    ~Panel() { fE.Record(EMR_RESTOREDC, {-1}); }
    EmfBuilder& e() { return fE; }
    int X() const { return fX; }
    int Y() const { return fY; }
    void Pen(int slot, std::int64_t style, std::int64_t width, std::int64_t color) {
        Replace(slot).Record(EMR_CREATEPEN, {slot, style, width, 0, color});
        fE.Record(EMR_SELECTOBJECT, {slot});
    }
    void ExtPen(int slot, std::int64_t style, std::int64_t width, std::int64_t brushStyle,
                std::int64_t color, std::int64_t hatch, std::vector<std::int64_t> lengths = {},
                const Bytes& dib = {}) {
        std::int64_t at = 52 + 4 * std::int64_t(lengths.size());
        std::int64_t head = dib.empty() ? 0 : std::int64_t(HeaderBytes(dib));
        Bytes tail;
        for (std::int64_t v : lengths)
            Put32(tail, std::uint32_t(v));
        tail.insert(tail.end(), dib.begin(), dib.end());
        Replace(slot).Record(EMR_EXTCREATEPEN,
                             {slot, dib.empty() ? 0 : at, head, dib.empty() ? 0 : at + head,
                              dib.empty() ? 0 : std::int64_t(dib.size()) - head, style, width,
                              brushStyle, color, hatch, std::int64_t(lengths.size())},
                             tail);
        fE.Record(EMR_SELECTOBJECT, {slot});
    }
    void Brush(int slot, std::int64_t style, std::int64_t color, std::int64_t hatch = 0) {
        Replace(slot).Record(EMR_CREATEBRUSHINDIRECT, {slot, style, color, hatch});
        fE.Record(EMR_SELECTOBJECT, {slot});
    }
    void PatternBrush(int slot, std::uint32_t type, const Bytes& dib) {
        std::int64_t head = std::int64_t(HeaderBytes(dib));
        Replace(slot).Record(
            type, {slot, DIB_RGB_COLORS, 32, head, 32 + head, std::int64_t(dib.size()) - head},
            dib);
        fE.Record(EMR_SELECTOBJECT, {slot});
    }
    void Stock(int index) { fE.Record(EMR_SELECTOBJECT, {kStock | index}); }
    void Rect(int l, int t, int r, int b) { fE.Record(EMR_RECTANGLE, {l, t, r, b}); }
    void Line(int x0, int y0, int x1, int y1) {
        fE.Record(EMR_MOVETOEX, {x0, y0}).Record(EMR_LINETO, {x1, y1});
    }
    void Poly16(std::uint32_t type, std::initializer_list<int> xy) {
        Bytes pts;
        for (int v : xy)
            Put16(pts, std::uint32_t(v));
        fE.Record(type, {0, 0, 0, 0, std::int64_t(xy.size() / 2)}, pts);
    }
    // A region record at the panel's place (region records are in the picture's pixels).
    std::array<int, 4> At(int l, int t, int r, int b) const {
        return {fX + l, fY + t, fX + r, fY + b};
    }

private:
    EmfBuilder& Replace(int slot) {
        if (fUsed & (1u << slot))
            fE.Record(EMR_SELECTOBJECT, {kStock | WHITE_BRUSH})
                .Record(EMR_SELECTOBJECT, {kStock | BLACK_PEN})
                .Record(EMR_DELETEOBJECT, {slot});
        fUsed |= 1u << slot;
        return fE;
    }
    EmfBuilder& fE;
    int fX, fY;
    std::uint32_t fUsed = 0;
};

// A light checker behind the blits and raster operations, so that what they
// combine with shows.
void Backdrop(Panel& p) {
    p.Stock(NULL_PEN);
    p.Brush(9, BS_SOLID, Ref(255, 255, 160));
    p.Rect(0, 0, 121, 121);
    p.Brush(9, BS_HATCHED, Ref(0, 128, 128), HS_DIAGCROSS);
    p.e().Record(EMR_SETBKMODE, {TRANSPARENT});
    p.Rect(0, 0, 121, 121);
    p.e().Record(EMR_SETBKMODE, {OPAQUE});
}

// Transfer records with a source bitmap: bounds, destination, the code, the
// source corner, its transform, background colour, usage, then the bitmap.
std::vector<std::int64_t> SourcePart(std::int64_t xs, std::int64_t ys, std::int64_t at,
                                     const Bytes& dib) {
    std::int64_t head = std::int64_t(HeaderBytes(dib));
    return {xs, ys,       kOne,           0,  0,    kOne,      0,
            0,  0xFFFFFF, DIB_RGB_COLORS, at, head, at + head, std::int64_t(dib.size()) - head};
}

void Blit(Panel& p, int x, int y, int w, int h, std::int64_t rop, const Bytes& dib) {
    std::vector<std::int64_t> v{0, 0, 0, 0, x, y, w, h, rop};
    if (dib.empty()) {
        const std::int64_t none[] = {0, 0, kOne, 0, 0, kOne, 0, 0, 0, 0, 0, 0, 0, 0};
        v.insert(v.end(), std::begin(none), std::end(none));
    } else {
        for (std::int64_t q : SourcePart(0, 0, 100, dib))
            v.push_back(q);
    }
    Bytes payload;
    for (std::int64_t q : v)
        Put32(payload, std::uint32_t(q));
    payload.insert(payload.end(), dib.begin(), dib.end());
    p.e().RawRecord(EMR_BITBLT, std::uint32_t(8 + payload.size()), payload);
}

// STRETCHBLT, ALPHABLEND and TRANSPARENTBLT share a layout: `code` is the
// ROP, the blend function or the transparent colour.
void Stretch(Panel& p, std::uint32_t type, int x, int y, int w, int h, std::int64_t code,
             const Bytes& dib, int ws, int hs) {
    std::vector<std::int64_t> v{0, 0, 0, 0, x, y, w, h, code};
    for (std::int64_t q : SourcePart(0, 0, 108, dib))
        v.push_back(q);
    v.push_back(ws);
    v.push_back(hs);
    Bytes payload;
    for (std::int64_t q : v)
        Put32(payload, std::uint32_t(q));
    payload.insert(payload.end(), dib.begin(), dib.end());
    p.e().RawRecord(type, std::uint32_t(8 + payload.size()), payload);
}

void Raw(Panel& p, std::uint32_t type, const std::vector<std::int64_t>& v, const Bytes& tail) {
    Bytes payload;
    for (std::int64_t q : v)
        Put32(payload, std::uint32_t(q));
    payload.insert(payload.end(), tail.begin(), tail.end());
    while (payload.size() % 4)
        payload.push_back(0);
    p.e().RawRecord(type, std::uint32_t(8 + payload.size()), payload);
}

using Draw = void (*)(Panel&);

void Pens(Panel& p) {
    for (int s = 0; s <= int(PS_INSIDEFRAME); ++s) {
        p.Pen(1, s, 1, Ref(0, 0, 160));
        p.Line(10, 10 + 12 * s, 110, 10 + 12 * s);
    }
    p.Pen(1, PS_SOLID, 6, Ref(200, 0, 0));
    p.Line(10, 94, 110, 94);
    p.Pen(1, PS_DASH, 6, Ref(0, 140, 0));
    p.Line(10, 108, 110, 108);
}

void ExtPenCapsJoins(Panel& p) {
    const std::int64_t kinds[] = {PS_ENDCAP_ROUND | PS_JOIN_ROUND, PS_ENDCAP_SQUARE | PS_JOIN_BEVEL,
                                  PS_ENDCAP_FLAT | PS_JOIN_MITER};
    for (int i = 0; i < 3; ++i) {
        p.ExtPen(1, PS_GEOMETRIC | PS_SOLID | kinds[i], 10, BS_SOLID, Ref(0, 0, 200), 0);
        int x = 15 + 36 * i;
        p.Poly16(EMR_POLYLINE16, {x, 100, x + 12, 20, x + 24, 100});
    }
    p.Pen(2, PS_SOLID, 1, Ref(255, 255, 0));
    p.Poly16(EMR_POLYLINE16, {15, 100, 27, 20, 39, 100});
}

void ExtPenBrushes(Panel& p) {
    constexpr std::int64_t wide = PS_GEOMETRIC | PS_ENDCAP_FLAT;
    p.ExtPen(1, wide | PS_SOLID, 16, BS_HATCHED, Ref(200, 0, 0), HS_CROSS);
    p.Line(10, 15, 110, 15);
    p.ExtPen(1, wide | PS_SOLID, 16, BS_DIBPATTERNPT, DIB_RGB_COLORS, 0, {}, Quarters());
    p.Line(10, 40, 110, 40);
    p.ExtPen(1, wide | PS_USERSTYLE, 8, BS_SOLID, Ref(0, 0, 200), 0, {12, 6, 4, 6});
    p.Line(10, 62, 110, 62);
    p.ExtPen(1, PS_COSMETIC | PS_USERSTYLE, 1, BS_SOLID, Ref(0, 120, 0), 0, {6, 3});
    p.Line(10, 78, 110, 78);
    p.ExtPen(1, wide | PS_DASHDOT | PS_JOIN_MITER, 6, BS_SOLID, Ref(120, 0, 120), 0);
    p.Poly16(EMR_POLYLINE16, {10, 110, 60, 90, 110, 110});
}

void Brushes(Panel& p) {
    p.Stock(NULL_PEN);
    for (int i = 0; i < 9; ++i) {
        int x = 6 + 38 * (i % 3), y = 6 + 38 * (i / 3);
        if (i < 6)
            p.Brush(1, BS_HATCHED, Ref(0, 0, 160), i);
        else if (i == 6)
            p.Brush(1, BS_SOLID, Ref(0, 160, 0));
        else if (i == 7)
            p.PatternBrush(1, EMR_CREATEDIBPATTERNBRUSHPT, Quarters());
        else
            p.PatternBrush(1, EMR_CREATEMONOBRUSH, Circle16());
        if (i == 8)
            p.e()
                .Record(EMR_SETTEXTCOLOR, {Ref(200, 0, 0)})
                .Record(EMR_SETBKCOLOR, {Ref(255, 255, 0)});
        p.Rect(x, y, x + 34, y + 34);
    }
}

void Polygons(Panel& p) {
    p.Pen(1, PS_SOLID, 1, Ref(0, 0, 0));
    p.Brush(2, BS_SOLID, Ref(0, 160, 200));
    // A star with a hole in ALTERNATE, solid in WINDING.
    p.e().Record(EMR_SETPOLYFILLMODE, {ALTERNATE});
    p.Poly16(EMR_POLYGON16, {30, 5, 45, 55, 5, 22, 55, 22, 15, 55});
    p.e().Record(EMR_SETPOLYFILLMODE, {WINDING});
    p.Poly16(EMR_POLYGON16, {90, 5, 105, 55, 65, 22, 115, 22, 75, 55});
    Bytes tail;
    for (int v : {4, 4})
        Put32(tail, std::uint32_t(v));
    for (int v : {10, 65, 110, 65, 110, 115, 10, 115, 30, 75, 90, 75, 90, 105, 30, 105})
        Put16(tail, std::uint32_t(v));
    p.e().Record(EMR_SETPOLYFILLMODE, {ALTERNATE});
    p.Brush(2, BS_SOLID, Ref(200, 120, 0));
    p.e().Record(EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 8}, tail);
}

void Curves(Panel& p) {
    p.Pen(1, PS_SOLID, 2, Ref(0, 0, 0));
    p.Brush(2, BS_SOLID, Ref(120, 200, 120));
    p.e().Record(EMR_ELLIPSE, {5, 5, 55, 40});
    p.e().Record(EMR_ROUNDRECT, {65, 5, 115, 40, 20, 14});
    p.e().Record(EMR_ARC, {5, 45, 55, 80, 55, 62, 30, 45});
    p.e().Record(EMR_CHORD, {65, 45, 115, 80, 115, 62, 65, 62});
    p.e().Record(EMR_PIE, {5, 82, 55, 117, 55, 100, 30, 82});
    p.e().Record(EMR_MOVETOEX, {65, 100});
    p.e().Record(EMR_ANGLEARC, {90, 100, 15, FloatBits(0), FloatBits(270)});
}

void RegionPaints(Panel& p) {
    p.Brush(1, BS_SOLID, Ref(0, 90, 200));
    auto l = [&](int dx, int dy) {
        return Rgn(
            {p.At(dx + 5, dy + 5, dx + 30, dy + 30), p.At(dx + 5, dy + 30, dx + 50, dy + 50)});
    };
    p.e().Record(EMR_FILLRGN, {0, 0, 0, 0, RgnSize(2), 1}, l(0, 0));
    p.e().Record(EMR_FRAMERGN, {0, 0, 0, 0, RgnSize(2), 1, 3, 2}, l(60, 0));
    p.Brush(2, BS_HATCHED, Ref(200, 0, 0), HS_BDIAGONAL);
    p.e().Record(EMR_PAINTRGN, {0, 0, 0, 0, RgnSize(2)}, l(0, 60));
    p.Brush(3, BS_SOLID, Ref(255, 200, 0));
    p.Stock(NULL_PEN);
    p.Rect(60, 60, 115, 115);
    p.e().Record(EMR_INVERTRGN, {0, 0, 0, 0, RgnSize(2)}, l(60, 60));
}

// The five combining modes, each in a cell of its own: the cell's clip
// combined with a region across its corner, then the cell filled.
void ClipRegions(Panel& p) {
    p.Stock(NULL_PEN);
    p.Brush(1, BS_SOLID, Ref(0, 120, 200));
    const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    for (int i = 0; i < 5; ++i) {
        int x = 4 + 58 * (i % 2), y = 4 + 40 * (i / 2);
        p.e().Record(EMR_SAVEDC, {}).Record(EMR_INTERSECTCLIPRECT, {x, y, x + 36, y + 30});
        p.e().Record(EMR_EXTSELECTCLIPRGN, {RgnSize(1), modes[i]},
                     Rgn({p.At(x + 18, y + 12, x + 54, y + 36)}));
        p.Rect(0, 0, 121, 121);
        p.e().Record(EMR_RESTOREDC, {-1});
    }
}

void ClipPaths(Panel& p) {
    p.Stock(NULL_PEN);
    p.Brush(1, BS_SOLID, Ref(200, 60, 0));
    const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    for (int i = 0; i < 5; ++i) {
        int x = 4 + 58 * (i % 2), y = 4 + 40 * (i / 2);
        p.e().Record(EMR_SAVEDC, {}).Record(EMR_INTERSECTCLIPRECT, {x, y, x + 36, y + 30});
        p.e().Record(EMR_BEGINPATH, {}).Record(EMR_ELLIPSE, {x + 16, y + 8, x + 54, y + 38});
        p.e().Record(EMR_ENDPATH, {}).Record(EMR_SELECTCLIPPATH, {modes[i]});
        p.Rect(0, 0, 121, 121);
        p.e().Record(EMR_RESTOREDC, {-1});
    }
}

void Paths(Panel& p) {
    p.Pen(1, PS_SOLID, 3, Ref(0, 0, 120));
    p.Brush(2, BS_SOLID, Ref(240, 180, 0));
    auto figure = [&](int dy) {
        p.e().Record(EMR_BEGINPATH, {}).Record(EMR_MOVETOEX, {10, dy + 30});
        p.Poly16(EMR_POLYBEZIERTO16, {30, dy - 10, 60, dy + 60, 80, dy + 10});
        p.e().Record(EMR_LINETO, {110, dy + 30});
        p.e().Record(EMR_CLOSEFIGURE, {});
        p.e().Record(EMR_RECTANGLE, {20, dy + 5, 40, dy + 20});
        p.e().Record(EMR_ENDPATH, {});
    };
    figure(5);
    p.e().Record(EMR_STROKEANDFILLPATH, {0, 0, 0, 0});
    figure(45);
    p.e().Record(EMR_FILLPATH, {0, 0, 0, 0});
    figure(80);
    p.e().Record(EMR_STROKEPATH, {0, 0, 0, 0});
}

void WidenFlatten(Panel& p) {
    p.Pen(1, PS_SOLID, 14, Ref(0, 0, 0));
    p.Brush(2, BS_SOLID, Ref(0, 150, 80));
    p.e().Record(EMR_BEGINPATH, {});
    p.Poly16(EMR_POLYLINE16, {15, 50, 45, 10, 75, 50, 105, 10});
    p.e().Record(EMR_ENDPATH, {}).Record(EMR_WIDENPATH, {});
    p.Pen(3, PS_SOLID, 1, Ref(200, 0, 0));
    p.e().Record(EMR_STROKEANDFILLPATH, {0, 0, 0, 0});
    p.e().Record(EMR_BEGINPATH, {}).Record(EMR_MOVETOEX, {10, 110});
    p.Poly16(EMR_POLYBEZIERTO16, {30, 50, 90, 130, 110, 70});
    p.e().Record(EMR_ENDPATH, {}).Record(EMR_FLATTENPATH, {});
    p.Pen(3, PS_SOLID, 2, Ref(0, 0, 200));
    p.e().Record(EMR_STROKEPATH, {0, 0, 0, 0});
}

void BitBlts(Panel& p) {
    Backdrop(p);
    p.Brush(1, BS_HATCHED, Ref(200, 0, 200), HS_CROSS);
    const std::int64_t rops[] = {SRCCOPY,   SRCINVERT, SRCAND,    SRCPAINT, NOTSRCCOPY,
                                 MERGECOPY, PATCOPY,   PATINVERT, DSTINVERT};
    for (int i = 0; i < 9; ++i) {
        int x = 8 + 38 * (i % 3), y = 8 + 38 * (i / 3);
        bool source = Rop3UsesSource(DWORD(rops[i]));
        Blit(p, x, y, 16, 16, rops[i], source ? Quarters() : Bytes{});
        // The same stretched: twice the size below it would leave the cell; a second copy beside.
        Stretch(p, EMR_STRETCHBLT, x + 16, y + 8, 16, 24, rops[i], Quarters(), 16, 16);
    }
}

void StretchModes(Panel& p) {
    Backdrop(p);
    // Stripes one pixel apart, shrunk to a third, in each mode; enlarged below.
    Bytes stripes = Dib(48, 48, 24, [](int x, int y) -> std::uint32_t {
        return (x % 3 == 0 || y % 3 == 0) ? 0x000000 : 0xFFFFFF;
    });
    const int modes[] = {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR, HALFTONE};
    for (int i = 0; i < 4; ++i) {
        p.e().Record(EMR_SETSTRETCHBLTMODE, {modes[i]});
        Stretch(p, EMR_STRETCHBLT, 6 + 28 * i, 6, 16, 16, SRCCOPY, stripes, 48, 48);
        Stretch(p, EMR_STRETCHBLT, 6 + 28 * i, 40, 24, 70, SRCCOPY, Quarters(), 16, 16);
    }
}

void MaskBlts(Panel& p) {
    Backdrop(p);
    Bytes src = Quarters(), mask = Circle16();
    auto record = [&](int x, int y, std::int64_t rop4) {
        std::vector<std::int64_t> v{0, 0, 0, 0, x, y, 16, 16, rop4};
        for (std::int64_t q : SourcePart(0, 0, 128, src))
            v.push_back(q);
        std::int64_t at = 128 + std::int64_t(src.size());
        const std::int64_t maskPart[] = {0,  0,       std::int64_t(DIB_RGB_COLORS),  at,
                                         48, at + 48, std::int64_t(mask.size()) - 48};
        v.insert(v.end(), std::begin(maskPart), std::end(maskPart));
        Bytes tail = src;
        tail.insert(tail.end(), mask.begin(), mask.end());
        Raw(p, EMR_MASKBLT, v, tail);
    };
    record(10, 10, MAKEROP4(SRCCOPY, 0x00AA0029)); // the source where the mask is set
    record(50, 10, MAKEROP4(0x00AA0029, SRCCOPY)); // and where it is not
    p.Brush(1, BS_SOLID, Ref(0, 0, 0));
    record(90, 10, MAKEROP4(SRCINVERT, PATCOPY));
    record(10, 60, MAKEROP4(SRCCOPY, 0x00AA0029));
}

void PlgBlts(Panel& p) {
    Backdrop(p);
    Bytes src = Quarters(), mask = Circle16();
    auto record = [&](std::array<int, 6> pts, bool masked) {
        std::vector<std::int64_t> v{0, 0, 0, 0};
        for (int q : pts)
            v.push_back(q);
        v.insert(v.end(),
                 {0, 0, 16, 16, kOne, 0, 0, kOne, 0, 0, 0xFFFFFF, std::int64_t(DIB_RGB_COLORS), 140,
                  40, 180, std::int64_t(src.size()) - 40});
        std::int64_t at = 140 + std::int64_t(src.size());
        if (masked)
            v.insert(v.end(), {0, 0, std::int64_t(DIB_RGB_COLORS), at, 48, at + 48,
                               std::int64_t(mask.size()) - 48});
        else
            v.insert(v.end(), {0, 0, 0, 0, 0, 0, 0});
        Bytes tail = src;
        if (masked)
            tail.insert(tail.end(), mask.begin(), mask.end());
        Raw(p, EMR_PLGBLT, v, tail);
    };
    // In the picture's own coordinates, as the flood fills.
    const int x = p.X(), y = p.Y();
    p.e().Record(EMR_SETVIEWPORTORGEX, {0, 0});
    record({x + 30, y + 5, x + 60, y + 25, x + 10, y + 35}, false);
    record({x + 100, y + 60, x + 110, y + 100, x + 60, y + 70}, false);
    record({x + 10, y + 70, x + 50, y + 70, x + 20, y + 110}, true);
}

void AlphaBlends(Panel& p) {
    Backdrop(p);
    // Constant alpha a half, then per-pixel alpha (premultiplied), then both.
    Stretch(p, EMR_ALPHABLEND, 10, 10, 48, 48, 0x00800000, Quarters(), 16, 16);
    Bytes alpha = Dib(16, 16, 32, [](int x, int y) -> std::uint32_t {
        std::uint32_t a = std::uint32_t(x * 255 / 15);
        std::uint32_t r = (y < 8 ? 255 : 0) * a / 255, b = (y < 8 ? 0 : 255) * a / 255;
        return a << 24 | r << 16 | b;
    });
    Stretch(p, EMR_ALPHABLEND, 62, 10, 48, 48, 0x01FF0000, alpha, 16, 16);
    Stretch(p, EMR_ALPHABLEND, 36, 64, 48, 48, 0x01800000, alpha, 16, 16);
}

void TransparentBlts(Panel& p) {
    Backdrop(p);
    // Green is transparent, then blue. In the picture's own coordinates.
    const int x = p.X(), y = p.Y();
    p.e().Record(EMR_SETVIEWPORTORGEX, {0, 0});
    Stretch(p, EMR_TRANSPARENTBLT, x + 10, y + 10, 16, 16, 0x00C000, Quarters(), 16, 16);
    Stretch(p, EMR_TRANSPARENTBLT, x + 40, y + 10, 70, 50, 0x00C000, Quarters(), 16, 16);
    Stretch(p, EMR_TRANSPARENTBLT, x + 10, y + 66, 100, 48, 0x0000FF, Quarters(), 16, 16);
}

void Gradients(Panel& p) {
    auto vertex = [](Bytes& b, int x, int y, int r, int g, int bl) {
        Put32(b, std::uint32_t(x));
        Put32(b, std::uint32_t(y));
        for (int c : {r, g, bl, 0})
            Put16(b, std::uint32_t(c << 8));
    };
    Bytes h;
    vertex(h, 5, 5, 255, 0, 0);
    vertex(h, 115, 35, 0, 0, 255);
    Put32(h, 0);
    Put32(h, 1);
    Raw(p, EMR_GRADIENTFILL, {0, 0, 0, 0, 2, 1, GRADIENT_FILL_RECT_H}, h);
    Bytes v;
    vertex(v, 5, 40, 255, 255, 0);
    vertex(v, 55, 115, 0, 128, 0);
    Put32(v, 0);
    Put32(v, 1);
    Raw(p, EMR_GRADIENTFILL, {0, 0, 0, 0, 2, 1, GRADIENT_FILL_RECT_V}, v);
    Bytes t;
    vertex(t, 60, 115, 255, 0, 0);
    vertex(t, 115, 115, 0, 255, 0);
    vertex(t, 88, 40, 0, 0, 255);
    for (int i : {0, 1, 2})
        Put32(t, std::uint32_t(i));
    Raw(p, EMR_GRADIENTFILL, {0, 0, 0, 0, 3, 1, GRADIENT_FILL_TRIANGLE}, t);
}

void Pixels(Panel& p) {
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if ((x + y) % 3 == 0)
                p.e().Record(EMR_SETPIXELV, {10 + 3 * x, 10 + 3 * y, Ref(x * 8, y * 8, 128)});
}

// In the picture's own coordinates: a reference renderer that takes the
// start point as a device point would otherwise flood other panels.
void FloodFills(Panel& p) {
    const int x = p.X(), y = p.Y();
    p.e().Record(EMR_SETVIEWPORTORGEX, {0, 0});
    p.Pen(1, PS_SOLID, 1, Ref(0, 0, 0));
    p.Stock(NULL_BRUSH);
    p.e().Record(EMR_ELLIPSE, {x + 10, y + 10, x + 70, y + 70});
    p.Rect(x + 50, y + 50, x + 110, y + 110);
    p.Brush(2, BS_SOLID, Ref(0, 160, 220));
    p.e().Record(EMR_EXTFLOODFILL, {x + 40, y + 40, Ref(0, 0, 0), FLOODFILLBORDER});
    p.Brush(2, BS_HATCHED, Ref(200, 0, 0), HS_FDIAGONAL);
    p.e().Record(EMR_EXTFLOODFILL, {x + 100, y + 100, Ref(240, 240, 240), FLOODFILLSURFACE});
}

void WorldTransforms(Panel& p) {
    p.Pen(1, PS_SOLID, 2, Ref(0, 0, 0));
    p.Brush(2, BS_SOLID, Ref(250, 150, 150));
    float c = 0.8660254f, s = 0.5f;
    p.e().Record(EMR_SETWORLDTRANSFORM, {FloatBits(c), FloatBits(s), FloatBits(-s), FloatBits(c),
                                         FloatBits(40), FloatBits(10)});
    p.Rect(0, 0, 50, 30);
    p.e().Record(EMR_MODIFYWORLDTRANSFORM, {kOne, 0, 0, kOne, 0, 0, 1}); // identity
    p.e().Record(EMR_MODIFYWORLDTRANSFORM, {FloatBits(1.5f), 0, FloatBits(0.5f), FloatBits(0.75f),
                                            FloatBits(10), FloatBits(60), 3});
    p.Brush(2, BS_HATCHED, Ref(0, 0, 200), HS_CROSS);
    p.e().Record(EMR_ELLIPSE, {0, 0, 50, 60});
}

void Rop2Modes(Panel& p) {
    p.Stock(NULL_PEN);
    p.Brush(1, BS_SOLID, Ref(255, 255, 0));
    p.Rect(0, 0, 121, 60);
    p.Brush(1, BS_SOLID, Ref(0, 0, 160));
    p.Rect(0, 60, 121, 121);
    for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
        p.e().Record(EMR_SETROP2, {mode});
        p.Pen(2, PS_SOLID, 5, Ref(255, 0, 0));
        int x = 6 + 7 * (mode - 1);
        p.Line(x, 5, x, 115);
    }
}

void DibRecords(Panel& p) {
    Bytes q = Quarters();
    // StretchDIBits enlarged and mirrored, SetDIBitsToDevice one to one.
    Raw(p, EMR_STRETCHDIBITS,
        {0, 0, 0, 0, 5, 5, 0, 0, 16, 16, 80, 40, 120, std::int64_t(q.size()) - 40, DIB_RGB_COLORS,
         SRCCOPY, 50, 50},
        q);
    Raw(p, EMR_STRETCHDIBITS,
        {0, 0, 0, 0, 115, 5, 0, 0, 16, 16, 80, 40, 120, std::int64_t(q.size()) - 40, DIB_RGB_COLORS,
         SRCCOPY, -50, 50},
        q);
    Raw(p, EMR_SETDIBITSTODEVICE,
        {0, 0, 0, 0, 20, 80, 0, 0, 16, 16, 76, 40, 116, std::int64_t(q.size()) - 40, DIB_RGB_COLORS,
         0, 16},
        q);
}

// Drawn at the left of its row: a right-to-left layout shows it at the right.
void Layout(Panel& p) {
    p.e().Record(EMR_SETLAYOUT, {LAYOUT_RTL});
    p.Pen(1, PS_SOLID, 3, Ref(0, 0, 0));
    p.Brush(2, BS_SOLID, Ref(0, 200, 100));
    p.Rect(10, 10, 60, 50);
    p.Poly16(EMR_POLYLINE16, {10, 100, 60, 70, 110, 100});
    p.e().Record(EMR_SETLAYOUT, {0});
}

} // namespace

Bytes FullCommandEmf(std::vector<FullCommandPanel>& panels) {
    const struct {
        const char* name;
        Draw draw;
    } all[] = {
        {"pens", Pens},
        {"ext-pen-caps-joins", ExtPenCapsJoins},
        {"ext-pen-brushes-styles", ExtPenBrushes},
        {"brushes", Brushes},
        {"polygons", Polygons},
        {"curves", Curves},
        {"region-paint", RegionPaints},
        {"clip-regions", ClipRegions},
        {"clip-paths", ClipPaths},
        {"paths", Paths},
        {"widen-flatten", WidenFlatten},
        {"bitblt-rops", BitBlts},
        {"stretch-modes", StretchModes},
        {"maskblt", MaskBlts},
        {"plgblt", PlgBlts},
        {"alphablend", AlphaBlends},
        {"transparentblt", TransparentBlts},
        {"gradients", Gradients},
        {"setpixel", Pixels},
        {"floodfill", FloodFills},
        {"world-transform", WorldTransforms},
        {"rop2", Rop2Modes},
        {"dib-records", DibRecords},
    };
    EmfBuilder e;
    panels.clear();
    int slot = 0;
    for (const auto& item : all) {
        int x = kFullCommandPanelSize * (slot % kFullCommandColumns),
            y = kFullCommandPanelSize * (slot / kFullCommandColumns);
        {
            Panel p(e, x, y);
            item.draw(p);
        }
        panels.push_back({item.name, x, y});
        ++slot;
    }
    // The layout panel draws in the last row's first place and shows in its last.
    int row = kFullCommandPanelSize * (kFullCommandRows - 1);
    {
        Panel p(e, 0, row);
        Layout(p);
    }
    panels.push_back({"layout", kFullCommandPanelSize * (kFullCommandColumns - 1), row});
    return e.File(kFullCommandPanelSize * kFullCommandColumns,
                  kFullCommandPanelSize * kFullCommandRows, 16);
}
