// EMF playback: the 32-bit records replayed as GDI calls, paths collected and
// flattened here, and the picture's reference device placed onto the
// destination by the DC's playback transform.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/rtl/AllocationLimit.h"
#include "graphics/EmfRecords.h"
#include "graphics/GdiObjects.h"

namespace metafiledetail {

namespace {

class EmfPlayer {
public:
    EmfPlayer(HDC hdc, std::size_t handles) : fDC(hdc), fObjects(hdc, handles) {}
    void Play(std::uint32_t type, const EmfRecord& r);
    // The placement of the reference device onto the destination.
    XFORM fPlacement{1, 0, 0, 1, 0, 0};

private:
    HDC fDC;
    PlaybackObjects fObjects;
    // The path being recorded: figures in logical units, each with its closing flag.
    bool fInPath = false;
    std::vector<std::vector<POINT>> fFigures;
    std::vector<bool> fClosed;
    std::vector<std::vector<POINT>> fPathFigures;
    std::vector<bool> fPathClosed;

    POINT Position() const {
        POINT p{};
        GetCurrentPositionEx(fDC, &p);
        return p;
    }
    std::vector<POINT>& Figure() {
        if (fFigures.empty()) {
            fFigures.push_back({Position()});
            fClosed.push_back(false);
        }
        return fFigures.back();
    }
    void PathMoveTo(POINT p) {
        if (!fFigures.empty() && fFigures.back().size() <= 1) {
            fFigures.back() = {p};
            return;
        }
        fFigures.push_back({p});
        fClosed.push_back(false);
    }
    void PathLineTo(const std::vector<POINT>& pts) {
        auto& f = Figure();
        f.insert(f.end(), pts.begin(), pts.end());
    }
    void PathPolygon(const std::vector<POINT>& pts, bool closed) {
        fFigures.push_back(pts);
        fClosed.push_back(closed);
    }
    void Lines(const std::vector<POINT>& pts, bool continueFromPosition) {
        if (pts.empty())
            return;
        if (fInPath) {
            if (!continueFromPosition && !pts.empty())
                PathMoveTo(pts[0]);
            PathLineTo(continueFromPosition ? pts : std::vector<POINT>(pts.begin() + 1, pts.end()));
        } else if (continueFromPosition) {
            PolylineTo(fDC, pts.data(), DWORD(pts.size()));
        } else if (pts.size() >= 2) {
            Polyline(fDC, pts.data(), int(pts.size()));
        }
        if (continueFromPosition && !pts.empty())
            MoveToEx(fDC, pts.back().X, pts.back().Y, nullptr);
    }
    void Beziers(const std::vector<POINT>& pts, bool continueFromPosition) {
        std::vector<POINT> flat;
        std::size_t i = 0;
        POINT from;
        if (continueFromPosition) {
            from = fInPath && !fFigures.empty() ? fFigures.back().back() : Position();
        } else {
            if (pts.empty())
                return;
            from = pts[0];
            i = 1;
        }
        flat.push_back(from);
        for (; i + 3 <= pts.size(); i += 3) {
            FlattenBezier(from.X, from.Y, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y,
                          pts[i + 2].X, pts[i + 2].Y, flat);
            from = pts[i + 2];
        }
        if (fInPath) {
            if (!continueFromPosition)
                PathMoveTo(flat[0]);
            PathLineTo(std::vector<POINT>(flat.begin() + 1, flat.end()));
        } else if (flat.size() >= 2) {
            Polyline(fDC, flat.data(), int(flat.size()));
        }
        if (continueFromPosition)
            MoveToEx(fDC, from.X, from.Y, nullptr);
    }
    void DrawPath(bool fill, bool stroke) {
        std::vector<POINT> all;
        std::vector<INT> counts;
        for (std::size_t i = 0; i < fPathFigures.size(); ++i) {
            if (fPathFigures[i].size() < 2)
                continue;
            all.insert(all.end(), fPathFigures[i].begin(), fPathFigures[i].end());
            counts.push_back(INT(fPathFigures[i].size()));
        }
        if (counts.empty())
            return;
        if (fill) {
            HGDIOBJ pen = SelectObject(fDC, GetStockObject(NULL_PEN));
            PolyPolygon(fDC, all.data(), counts.data(), int(counts.size()));
            SelectObject(fDC, pen);
        }
        if (stroke) {
            std::size_t at = 0;
            for (std::size_t i = 0, c = 0; i < fPathFigures.size(); ++i) {
                if (fPathFigures[i].size() < 2)
                    continue;
                std::vector<POINT> f(all.begin() + std::ptrdiff_t(at),
                                     all.begin() + std::ptrdiff_t(at + std::size_t(counts[c])));
                if (fPathClosed[i])
                    f.push_back(f.front());
                Polyline(fDC, f.data(), int(f.size()));
                at += std::size_t(counts[c++]);
            }
        }
        fPathFigures.clear();
        fPathClosed.clear();
    }
    void Text(const EmfRecord& r, bool wide);
    void AngleArc(const EmfRecord& r);
    void PolyDraw(const std::vector<POINT>& pts, const std::uint8_t* types);
    void SmallText(const EmfRecord& r);
    void Gradient(const EmfRecord& r);
    void Bitmap(const EmfRecord& r, std::uint32_t type);
    void Select(std::uint32_t index);
    void ClipRegion(const EmfRecord& r);
    void ClipPath(int mode);
    bool RegionRects(const EmfRecord& r, std::size_t at, std::uint32_t cb,
                     std::vector<RECT>& rects) const;
    enum class RegionPaint { Fill, Paint, Invert, Frame };
    void PaintRegion(const EmfRecord& r, std::size_t at, RegionPaint how, HBRUSH brush = nullptr,
                     SIZE stroke = {});
    HBRUSH BrushAt(std::uint32_t index) const {
        if (index & 0x80000000u) {
            int stock = int(index & 0x7FFFFFFFu);
            return stock <= NULL_BRUSH ? static_cast<HBRUSH>(GetStockObject(stock)) : nullptr;
        }
        HGDIOBJ o = fObjects.At(index);
        return o && GetObjectType(o) == OBJ_BRUSH ? static_cast<HBRUSH>(o) : nullptr;
    }
};

void EmfPlayer::Select(std::uint32_t index) {
    if (index & 0x80000000u) {
        int stock = int(index & 0x7FFFFFFFu);
        if (stock >= WHITE_BRUSH && stock <= DC_PEN && stock != 9)
            if (HGDIOBJ o = GetStockObject(stock))
                SelectObject(fDC, o);
        return;
    }
    if (HGDIOBJ o = fObjects.At(index))
        SelectObject(fDC, o);
}

void EmfPlayer::Text(const EmfRecord& r, bool wide) {
    // Bounds, graphics mode and scales, then the text block.
    const std::size_t t = 36;
    POINT ref{r.I(t), r.I(t + 4)};
    std::uint32_t count = r.U(t + 8), offString = r.U(t + 12), options = r.U(t + 16);
    RECT rect{r.I(t + 20), r.I(t + 24), r.I(t + 28), r.I(t + 32)};
    std::uint32_t offDx = r.U(t + 36);
    std::uint64_t charBytes = wide ? 2 : 1;
    if (count == 0 || !r.Has(offString, std::uint64_t(count) * charBytes))
        return;
    std::u16string text;
    if (wide) {
        for (std::uint32_t i = 0; i < count; ++i)
            text.push_back(char16_t(Le16(r.p + offString + 2 * i)));
    } else {
        text = DecodeCharset(r.p + offString, count, ANSI_CHARSET);
    }
    std::vector<INT> dx;
    std::uint64_t dxCount = (options & ETO_PDY) ? 2ull * count : count;
    if (offDx != 0 && r.Has(offDx, dxCount * 4) && (wide || text.size() == count)) {
        dx.resize(std::size_t(dxCount));
        for (std::size_t i = 0; i < dx.size(); ++i)
            dx[i] = Les32(r.p + offDx + 4 * i);
    }
    bool hasRect = rect.Right > rect.Left && rect.Bottom > rect.Top;
    ExtTextOutW(fDC, ref.X, ref.Y, options & (ETO_OPAQUE | ETO_CLIPPED | ETO_PDY | ETO_GLYPH_INDEX),
                hasRect ? &rect : nullptr, reinterpret_cast<const WCHAR*>(text.data()),
                UINT(text.size()), dx.empty() ? nullptr : dx.data());
}

// A line from the current position to the arc's start, then the arc,
// counterclockwise for a positive sweep whatever the arc direction.
void EmfPlayer::AngleArc(const EmfRecord& r) {
    double cx = r.I(8), cy = r.I(12), radius = r.U(16);
    double start = r.F(20), sweep = r.F(24);
    if (!std::isfinite(start) || !std::isfinite(sweep) || radius > 1e9)
        return;
    sweep = std::clamp(sweep, -3600.0, 3600.0);
    int steps = int(std::clamp(std::ceil(std::fabs(sweep) / 5), 1.0, 720.0));
    std::vector<POINT> pts;
    for (int i = 0; i <= steps; ++i) {
        double a = (start + sweep * i / steps) * 3.14159265358979323846 / 180;
        pts.push_back(POINT{SaturateToInt(cx + radius * std::cos(a)),
                            SaturateToInt(cy - radius * std::sin(a))});
    }
    Lines(pts, true);
}

// Points with a kind each: move, line, Bezier (three at a time), the close
// flag on a line or Bezier ending the figure.
void EmfPlayer::PolyDraw(const std::vector<POINT>& pts, const std::uint8_t* types) {
    constexpr std::uint8_t closeFigure = 1, lineTo = 2, bezierTo = 4, moveTo = 6;
    POINT figureStart = Position();
    for (std::size_t i = 0; i < pts.size(); ++i) {
        std::uint8_t kind = types[i] & ~closeFigure;
        bool close = (types[i] & closeFigure) != 0;
        if (kind == moveTo) {
            if (fInPath)
                PathMoveTo(pts[i]);
            MoveToEx(fDC, pts[i].X, pts[i].Y, nullptr);
            figureStart = pts[i];
            continue;
        }
        if (kind == lineTo) {
            Lines({pts[i]}, true);
        } else if (kind == bezierTo && i + 2 < pts.size() &&
                   (types[i + 1] & ~closeFigure) == bezierTo &&
                   (types[i + 2] & ~closeFigure) == bezierTo) {
            Beziers({pts[i], pts[i + 1], pts[i + 2]}, true);
            i += 2;
            close = (types[i] & closeFigure) != 0;
        } else {
            return; // a kind that is not one of these ends the record
        }
        if (close) {
            Lines({figureStart}, true);
            if (fInPath && !fClosed.empty())
                fClosed.back() = true;
        }
    }
}

// The short text record: no advances, the clip rectangle optional, the
// characters in one byte each or in UTF-16.
void EmfPlayer::SmallText(const EmfRecord& r) {
    constexpr std::uint32_t noRect = 0x100, smallChars = 0x200;
    POINT ref{r.I(8), r.I(12)};
    std::uint32_t count = r.U(16), options = r.U(20);
    std::size_t at = 36;
    RECT rect{};
    if (!(options & noRect)) {
        rect = RECT{r.I(36), r.I(40), r.I(44), r.I(48)};
        at += 16;
    }
    bool small = (options & smallChars) != 0;
    if (count == 0 || !r.Has(at, std::uint64_t(count) * (small ? 1 : 2)))
        return;
    std::u16string text;
    for (std::uint32_t i = 0; i < count; ++i)
        text.push_back(small ? char16_t(r.p[at + i]) : char16_t(Le16(r.p + at + 2 * i)));
    bool hasRect = !(options & noRect) && rect.Right > rect.Left && rect.Bottom > rect.Top;
    ExtTextOutW(fDC, ref.X, ref.Y, options & (ETO_OPAQUE | ETO_CLIPPED), hasRect ? &rect : nullptr,
                reinterpret_cast<const WCHAR*>(text.data()), UINT(text.size()), nullptr);
}

// Vertices, then the rectangles or triangles that index them.
void EmfPlayer::Gradient(const EmfRecord& r) {
    std::uint32_t vertexCount = r.U(24), meshCount = r.U(28), mode = r.U(32);
    std::uint64_t itemBytes = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
    std::uint64_t vertexBytes = std::uint64_t(vertexCount) * 16;
    if (mode > GRADIENT_FILL_TRIANGLE || !r.Has(36, vertexBytes) ||
        !r.Has(36 + std::size_t(vertexBytes), std::uint64_t(meshCount) * itemBytes))
        return;
    std::vector<TRIVERTEX> vertices(vertexCount);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const std::uint8_t* q = r.p + 36 + 16 * i;
        vertices[i] = TRIVERTEX{Les32(q),     Les32(q + 4), Le16(q + 8),
                                Le16(q + 10), Le16(q + 12), Le16(q + 14)};
    }
    const std::uint8_t* m = r.p + 36 + vertexBytes;
    if (mode == GRADIENT_FILL_TRIANGLE) {
        std::vector<GRADIENT_TRIANGLE> triangles(meshCount);
        for (std::size_t i = 0; i < triangles.size(); ++i)
            triangles[i] =
                GRADIENT_TRIANGLE{Le32(m + 12 * i), Le32(m + 12 * i + 4), Le32(m + 12 * i + 8)};
        GradientFill(fDC, vertices.data(), vertexCount, triangles.data(), meshCount, mode);
    } else {
        std::vector<GRADIENT_RECT> rects(meshCount);
        for (std::size_t i = 0; i < rects.size(); ++i)
            rects[i] = GRADIENT_RECT{Le32(m + 8 * i), Le32(m + 8 * i + 4)};
        GradientFill(fDC, vertices.data(), vertexCount, rects.data(), meshCount, mode);
    }
}

// The source rectangle of a transfer in the bitmap's pixels, top row first:
// the record's source position and extent through the source transform
// stored at `xformAt`.
RECT SourcePixels(const EmfRecord& r, std::size_t xformAt, int xs, int ys, double w, double h) {
    XFORM t{r.F(xformAt),      r.F(xformAt + 4),  r.F(xformAt + 8),
            r.F(xformAt + 12), r.F(xformAt + 16), r.F(xformAt + 20)};
    int x = SaturateToInt(t.eM11 * xs + t.eM21 * ys + t.eDx);
    int y = SaturateToInt(t.eM12 * xs + t.eM22 * ys + t.eDy);
    return RECT{x, y, SaturateToInt(x + w * t.eM11), SaturateToInt(y + h * t.eM22)};
}

// A record's bitmap in a memory DC, for the transfers that take a source DC.
struct SourceDC {
    GdiObject<HBITMAP> bitmap;
    std::unique_ptr<MemoryDC> dc;
    bool Make(const PackedDib& dib, UINT usage) {
        bitmap = GdiObject<HBITMAP>(DibSectionOf(dib, usage));
        if (!bitmap.get())
            return false;
        dc = std::make_unique<MemoryDC>(nullptr, bitmap.get());
        return true;
    }
};

// A mask bitmap of a record as a monochrome bitmap; null without one.
HBITMAP MaskOf(const EmfRecord& r, std::size_t at) {
    PackedDib mask;
    std::uint32_t offBmi = r.U(at + 4), cbBmi = r.U(at + 8), offBits = r.U(at + 12),
                  cbBits = r.U(at + 16);
    if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits) ||
        !UnpackDib(r.p + offBmi, cbBmi, r.p + offBits, cbBits, DIB_RGB_COLORS, mask))
        return nullptr;
    HBITMAP bm = CreateBitmap(mask.Width(), mask.Height(), 1, 1, nullptr);
    if (bm && SetDIBits(nullptr, bm, 0, UINT(mask.Height()), mask.Bits(), mask.Info(),
                        DIB_RGB_COLORS) == 0) {
        DeleteObject(bm);
        bm = nullptr;
    }
    return bm;
}

// Source bitmaps of the transfer records: header and bits at offsets of the record.
bool DibOf(const EmfRecord& r, std::size_t at, UINT usage, PackedDib& dib) {
    std::uint32_t offBmi = r.U(at), cbBmi = r.U(at + 4), offBits = r.U(at + 8),
                  cbBits = r.U(at + 12);
    if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits))
        return false;
    return UnpackDib(r.p + offBmi, cbBmi, r.p + offBits, cbBits, usage, dib);
}

void EmfPlayer::Bitmap(const EmfRecord& r, std::uint32_t type) {
    PackedDib dib;
    switch (type) {
    case EMR_STRETCHDIBITS: {
        int x = r.I(24), y = r.I(28), xs = r.I(32), ys = r.I(36), ws = r.I(40), hs = r.I(44);
        UINT usage = r.U(64) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        DWORD rop = r.U(68);
        int w = r.I(72), h = r.I(76);
        if (DibOf(r, 48, usage, dib))
            StretchDIBits(fDC, x, y, w, h, xs, ys, ws, hs, dib.Bits(), dib.Info(), usage, rop);
        else if (r.U(52) == 0)
            PatBlt(fDC, x, y, w, h, rop);
        break;
    }
    case EMR_SETDIBITSTODEVICE: {
        int x = r.I(24), y = r.I(28), xs = r.I(32), ys = r.I(36), ws = r.I(40), hs = r.I(44);
        UINT usage = r.U(64) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        // One to one in the reference device's pixels, whatever the mapping;
        // a band of scans shorter than the header's height fails the size
        // check and is skipped.
        if (DibOf(r, 48, usage, dib) && ws > 0 && hs > 0) {
            POINT corner[2] = {{x, y}, {}};
            LPtoDP(fDC, corner, 1);
            corner[1] = POINT{SaturateToInt(corner[0].X + double(ws) * fPlacement.eM11),
                              SaturateToInt(corner[0].Y + double(hs) * fPlacement.eM22)};
            DPtoLP(fDC, corner + 1, 1);
            StretchDIBits(fDC, x, y, corner[1].X - x, corner[1].Y - y, xs, ys, ws, hs, dib.Bits(),
                          dib.Info(), usage, SRCCOPY);
        }
        break;
    }
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
        int x = r.I(24), y = r.I(28), w = r.I(32), h = r.I(36);
        UINT usage = r.U(80) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        SourceDC src;
        if (!DibOf(r, 84, usage, dib) || !src.Make(dib, usage))
            break;
        bool stretched = type != EMR_MASKBLT;
        RECT s = SourcePixels(r, 52, r.I(44), r.I(48), stretched ? r.I(100) : w,
                              stretched ? r.I(104) : h);
        if (type == EMR_MASKBLT) {
            GdiObject<HBITMAP> mask(MaskOf(r, 96));
            MaskBlt(fDC, x, y, w, h, src.dc->dc(), s.Left, s.Top, mask.get(), r.I(100), r.I(104),
                    r.U(40));
        } else if (type == EMR_ALPHABLEND) {
            std::uint32_t f = r.U(40);
            BLENDFUNCTION blend{BYTE(f), BYTE(f >> 8), BYTE(f >> 16), BYTE(f >> 24)};
            AlphaBlend(fDC, x, y, w, h, src.dc->dc(), s.Left, s.Top, s.Right - s.Left,
                       s.Bottom - s.Top, blend);
        } else {
            TransparentBlt(fDC, x, y, w, h, src.dc->dc(), s.Left, s.Top, s.Right - s.Left,
                           s.Bottom - s.Top, r.U(40));
        }
        break;
    }
    case EMR_PLGBLT: {
        POINT corners[3] = {{r.I(24), r.I(28)}, {r.I(32), r.I(36)}, {r.I(40), r.I(44)}};
        UINT usage = r.U(92) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        SourceDC src;
        if (!DibOf(r, 96, usage, dib) || !src.Make(dib, usage))
            break;
        RECT s = SourcePixels(r, 64, r.I(48), r.I(52), r.I(56), r.I(60));
        GdiObject<HBITMAP> mask(MaskOf(r, 108));
        PlgBlt(fDC, corners, src.dc->dc(), s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top,
               mask.get(), r.I(112), r.I(116));
        break;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT: {
        int x = r.I(24), y = r.I(28), w = r.I(32), h = r.I(36);
        DWORD rop = r.U(40);
        UINT usage = r.U(80) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        if (r.U(88) == 0) { // no source: a pattern operation
            PatBlt(fDC, x, y, w, h, rop);
            break;
        }
        if (!DibOf(r, 84, usage, dib))
            break;
        // The source rectangle is in the source's logical units: its
        // transform gives the bitmap's pixels (a scale when the source was
        // drawn at another resolution).
        XFORM src{r.F(52), r.F(56), r.F(60), r.F(64), r.F(68), r.F(72)};
        double sw = type == EMR_STRETCHBLT ? r.I(100) : w,
               sh = type == EMR_STRETCHBLT ? r.I(104) : h;
        double xs = r.I(44), ys = r.I(48);
        double px = src.eM11 * xs + src.eM21 * ys + src.eDx;
        double py = src.eM12 * xs + src.eM22 * ys + src.eDy;
        int xsPx = SaturateToInt(px), ysPx = SaturateToInt(py);
        int wsPx = SaturateToInt(sw * src.eM11), hsPx = SaturateToInt(sh * src.eM22);
        // Source coordinates are the DIB's, top row first.
        std::int64_t fromBottom =
            std::clamp<std::int64_t>(std::int64_t(dib.Height()) - ysPx - hsPx,
                                     -(std::int64_t(1) << 30), std::int64_t(1) << 30);
        StretchDIBits(fDC, x, y, w, h, xsPx, int(fromBottom), wsPx, hsPx, dib.Bits(), dib.Info(),
                      usage, rop);
        break;
    }
    default:
        break;
    }
}

// A region's rectangles (RGNDATA at `at`, `cb` bytes), given in the reference
// device's pixels, placed like the picture; false when the data does not fit.
bool EmfPlayer::RegionRects(const EmfRecord& r, std::size_t at, std::uint32_t cb,
                            std::vector<RECT>& rects) const {
    rects.clear();
    if (cb < 32 || !r.Has(at, cb))
        return false;
    std::uint32_t nCount = Le32(r.p + at + 8);
    if (std::uint64_t(nCount) * 16 > cb - 32)
        return false;
    auto place = [&](double x, double y) {
        return POINT{SaturateToInt(fPlacement.eM11 * x + fPlacement.eDx),
                     SaturateToInt(fPlacement.eM22 * y + fPlacement.eDy)};
    };
    rects.reserve(nCount);
    for (std::uint32_t i = 0; i < nCount; ++i) {
        const std::uint8_t* q = r.p + at + 32 + 16 * std::size_t(i);
        POINT a = place(Les32(q), Les32(q + 4)), c = place(Les32(q + 8), Les32(q + 12));
        rects.push_back(
            RECT{std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y)});
    }
    return true;
}

// Fills, paints, inverts or frames a region in destination pixels, whatever
// the mapping, then puts the mapping back. A frame's stroke is in pixels.
void EmfPlayer::PaintRegion(const EmfRecord& r, std::size_t at, RegionPaint how, HBRUSH brush,
                            SIZE stroke) {
    std::vector<RECT> rects;
    if (!RegionRects(r, at, r.U(24), rects) || rects.empty())
        return;
    GdiObject<HRGN> rgn(RegionOfRects(rects));
    if (!rgn.get() || (how != RegionPaint::Paint && how != RegionPaint::Invert && !brush))
        return;
    SaveDC(fDC);
    MapToDevicePixels(fDC);
    switch (how) {
    case RegionPaint::Fill:
        FillRgn(fDC, rgn.get(), brush);
        break;
    case RegionPaint::Paint:
        PaintRgn(fDC, rgn.get());
        break;
    case RegionPaint::Invert:
        InvertRgn(fDC, rgn.get());
        break;
    case RegionPaint::Frame:
        FrameRgn(fDC, rgn.get(), brush, stroke.cx, stroke.cy);
        break;
    }
    RestoreDC(fDC, -1);
}

// Regions arrive in the reference device's pixels and are placed like the
// picture; no region with RGN_COPY goes back to no clip region (the
// destination's own clip, the meta region, still holds).
void EmfPlayer::ClipRegion(const EmfRecord& r) {
    std::uint32_t cb = r.U(8), mode = r.U(12);
    if (mode == RGN_COPY && cb == 0) {
        SelectClipRgn(fDC, nullptr);
        return;
    }
    std::vector<RECT> rects;
    if (!RegionRects(r, 16, cb, rects))
        return;
    GdiObject<HRGN> rgn(RegionOfRects(rects));
    if (rgn.get())
        ExtSelectClipRgn(fDC, rgn.get(), int(mode));
}

// The path's figures, filled in the DC's fill mode, combined with the clip.
void EmfPlayer::ClipPath(int mode) {
    std::vector<POINT> all;
    std::vector<INT> counts;
    for (const auto& f : fPathFigures) {
        if (f.size() < 2)
            continue;
        all.insert(all.end(), f.begin(), f.end());
        counts.push_back(INT(f.size()));
    }
    if (counts.empty()) {
        // An empty path clips everything away in the combining modes that keep only it.
        if (mode == RGN_AND || mode == RGN_COPY)
            IntersectClipRect(fDC, 0, 0, 0, 0);
        return;
    }
    SelectClipPolygons(fDC, all.data(), counts.data(), int(counts.size()), mode);
}

void EmfPlayer::Play(std::uint32_t type, const EmfRecord& r) {
    switch (type) {
    case EMR_SETWINDOWEXTEX:
        SetWindowExtEx(fDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETWINDOWORGEX:
        SetWindowOrgEx(fDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETVIEWPORTEXTEX:
        SetViewportExtEx(fDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETVIEWPORTORGEX:
        SetViewportOrgEx(fDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SCALEVIEWPORTEXTEX:
        ScaleViewportExtEx(fDC, r.I(8), r.I(12), r.I(16), r.I(20), nullptr);
        break;
    case EMR_SCALEWINDOWEXTEX:
        ScaleWindowExtEx(fDC, r.I(8), r.I(12), r.I(16), r.I(20), nullptr);
        break;
    case EMR_SETBRUSHORGEX:
        SetBrushOrgEx(fDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETPIXELV:
        SetPixelV(fDC, r.I(8), r.I(12), r.U(16) & 0x00FFFFFFu);
        break;
    case EMR_SETMAPMODE:
        SetMapMode(fDC, r.I(8));
        break;
    case EMR_SETBKMODE:
        SetBkMode(fDC, r.I(8));
        break;
    case EMR_SETPOLYFILLMODE:
        SetPolyFillMode(fDC, r.I(8));
        break;
    case EMR_SETROP2:
        SetROP2(fDC, r.I(8));
        break;
    case EMR_SETSTRETCHBLTMODE:
        SetStretchBltMode(fDC, r.I(8));
        break;
    case EMR_SETTEXTALIGN:
        SetTextAlign(fDC, r.U(8));
        break;
    case EMR_SETTEXTCOLOR:
        SetTextColor(fDC, r.U(8) & 0x00FFFFFFu);
        break;
    case EMR_SETBKCOLOR:
        SetBkColor(fDC, r.U(8) & 0x00FFFFFFu);
        break;
    case EMR_SETARCDIRECTION:
        SetArcDirection(fDC, r.I(8));
        break;
    case EMR_SETMITERLIMIT:
        // A whole number; a limit below 1 leaves the one in force.
        SetMiterLimit(fDC, float(r.U(8)), nullptr);
        break;
    case EMR_OFFSETCLIPRGN:
        OffsetClipRgn(fDC, r.I(8), r.I(12));
        break;
    case EMR_EXCLUDECLIPRECT:
        ExcludeClipRect(fDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_INTERSECTCLIPRECT:
        IntersectClipRect(fDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_EXTSELECTCLIPRGN:
        ClipRegion(r);
        break;
    case EMR_SETMETARGN:
        // The clip so far joins the region the picture cannot draw outside.
        SetMetaRgn(fDC);
        break;
    case EMR_FILLRGN:
        PaintRegion(r, 32, RegionPaint::Fill, BrushAt(r.U(28)));
        break;
    case EMR_PAINTRGN:
        PaintRegion(r, 28, RegionPaint::Paint);
        break;
    case EMR_INVERTRGN:
        PaintRegion(r, 28, RegionPaint::Invert);
        break;
    case EMR_FRAMERGN: {
        // The stroke is in logical units.
        POINT d[2] = {{0, 0}, {r.I(32), r.I(36)}};
        LPtoDP(fDC, d, 2);
        SIZE stroke{std::max(1, std::abs(d[1].X - d[0].X)), std::max(1, std::abs(d[1].Y - d[0].Y))};
        PaintRegion(r, 40, RegionPaint::Frame, BrushAt(r.U(28)), stroke);
        break;
    }
    case EMR_SAVEDC:
        fObjects.Save();
        break;
    case EMR_RESTOREDC:
        fObjects.Restore(r.I(8));
        break;
    case EMR_SETWORLDTRANSFORM: {
        XFORM x{r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28)};
        SetGraphicsMode(fDC, GM_ADVANCED);
        SetWorldTransform(fDC, &x);
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        XFORM x{r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28)};
        SetGraphicsMode(fDC, GM_ADVANCED);
        ModifyWorldTransform(fDC, &x, r.U(32));
        break;
    }
    case EMR_SELECTOBJECT:
        Select(r.U(8));
        break;
    case EMR_DELETEOBJECT:
        fObjects.Delete(r.U(8));
        break;
    case EMR_CREATEPEN: {
        std::uint32_t style = r.U(12);
        int width = r.I(16);
        HPEN pen = CreatePen(
            int(style & PS_STYLE_MASK) <= int(PS_INSIDEFRAME) ? int(style & PS_STYLE_MASK) : 0,
            width < 0 ? 0 : width, r.U(24) & 0x00FFFFFFu);
        fObjects.Store(r.U(8), pen);
        break;
    }
    case EMR_EXTCREATEPEN: {
        // After the handle, the offsets and sizes of a pattern bitmap, then the pen.
        LOGBRUSH lb{r.U(36), r.U(40) & 0x00FFFFFFu, r.U(44)};
        HPEN pen = ExtCreatePen(r.U(28), r.U(32), &lb, 0, nullptr);
        fObjects.Store(r.U(8), pen ? pen : CreatePen(PS_SOLID, 0, lb.lbColor));
        break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        LOGBRUSH lb{r.U(12), r.U(16) & 0x00FFFFFFu, r.U(20)};
        HBRUSH brush = lb.lbStyle == BS_SOLID || lb.lbStyle == BS_NULL || lb.lbStyle == BS_HATCHED
                           ? CreateBrushIndirect(&lb)
                           : nullptr;
        fObjects.Store(r.U(8), brush ? brush : CreateSolidBrush(lb.lbColor));
        break;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
        UINT usage = r.U(12) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        PackedDib dib;
        StorePatternBrush(fObjects, r.U(8), DibOf(r, 16, usage, dib) ? &dib : nullptr, usage);
        break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        LOGFONT lf{};
        lf.lfHeight = r.I(12);
        lf.lfWidth = r.I(16);
        lf.lfEscapement = r.I(20);
        lf.lfOrientation = r.I(24);
        lf.lfWeight = r.I(28);
        if (r.Has(32, 8)) {
            lf.lfItalic = r.p[32];
            lf.lfUnderline = r.p[33];
            lf.lfStrikeOut = r.p[34];
            lf.lfCharSet = r.p[35];
        }
        std::u16string name;
        for (std::size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2); ++i) {
            char16_t c = char16_t(Le16(r.p + 40 + 2 * i));
            if (c == 0)
                break;
            name.push_back(c);
        }
        StoreFaceName(lf, Utf8OfUtf16(name));
        fObjects.Store(r.U(8), CreateFontIndirect(&lf));
        break;
    }
    case EMR_CREATEPALETTE:
        fObjects.Store(r.U(8), CreateSolidBrush(RGB(0, 0, 0))); // keeps the slot taken
        break;
    case EMR_MOVETOEX:
        if (fInPath)
            PathMoveTo(POINT{r.I(8), r.I(12)});
        MoveToEx(fDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_LINETO:
        Lines({POINT{r.I(8), r.I(12)}}, true);
        break;
    case EMR_POLYLINE:
    case EMR_POLYLINE16:
        Lines(PointsAt(r, 28, r.U(24), type == EMR_POLYLINE16), false);
        break;
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16:
        Lines(PointsAt(r, 28, r.U(24), type == EMR_POLYLINETO16), true);
        break;
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
        Beziers(PointsAt(r, 28, r.U(24), type == EMR_POLYBEZIER16), false);
        break;
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16:
        Beziers(PointsAt(r, 28, r.U(24), type == EMR_POLYBEZIERTO16), true);
        break;
    case EMR_POLYGON:
    case EMR_POLYGON16: {
        std::vector<POINT> pts = PointsAt(r, 28, r.U(24), type == EMR_POLYGON16);
        if (pts.size() < 2)
            break;
        if (fInPath)
            PathPolygon(pts, true);
        else
            Polygon(fDC, pts.data(), int(pts.size()));
        break;
    }
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16:
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16: {
        bool small = type == EMR_POLYPOLYGON16 || type == EMR_POLYPOLYLINE16;
        std::uint32_t polys = r.U(24), total = r.U(28);
        if (polys == 0 || !r.Has(32, std::uint64_t(polys) * 4))
            break;
        std::vector<INT> counts(polys);
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < polys; ++i) {
            std::uint32_t c = r.U(32 + 4 * std::size_t(i));
            if (c < 2 || c > 0x7FFFFFFF)
                return;
            counts[i] = INT(c);
            sum += c;
        }
        if (sum != total)
            break;
        std::vector<POINT> pts = PointsAt(r, 32 + 4 * std::size_t(polys), total, small);
        if (pts.size() != total)
            break;
        bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
        if (fInPath) {
            std::size_t at = 0;
            for (INT c : counts) {
                PathPolygon(std::vector<POINT>(pts.begin() + std::ptrdiff_t(at),
                                               pts.begin() + std::ptrdiff_t(at + std::size_t(c))),
                            polygon);
                at += std::size_t(c);
            }
        } else if (polygon) {
            PolyPolygon(fDC, pts.data(), counts.data(), int(polys));
        } else {
            std::vector<DWORD> dw(counts.begin(), counts.end());
            PolyPolyline(fDC, pts.data(), dw.data(), polys);
        }
        break;
    }
    case EMR_RECTANGLE:
        if (fInPath)
            PathPolygon(
                {{r.I(8), r.I(12)}, {r.I(16), r.I(12)}, {r.I(16), r.I(20)}, {r.I(8), r.I(20)}},
                true);
        else
            Rectangle(fDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_ANGLEARC:
        AngleArc(r);
        break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        std::uint32_t count = r.U(24);
        bool small = type == EMR_POLYDRAW16;
        std::vector<POINT> pts = PointsAt(r, 28, count, small);
        std::size_t typesAt = 28 + pts.size() * (small ? 4 : 8);
        if (pts.size() == count && count > 0 && r.Has(typesAt, count))
            PolyDraw(pts, r.p + typesAt);
        break;
    }
    case EMR_ELLIPSE:
        Ellipse(fDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_ROUNDRECT:
        RoundRect(fDC, r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28));
        break;
    case EMR_ARC:
        Arc(fDC, r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28), r.I(32), r.I(36));
        break;
    case EMR_ARCTO:
        ArcTo(fDC, r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28), r.I(32), r.I(36));
        break;
    case EMR_CHORD:
        Chord(fDC, r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28), r.I(32), r.I(36));
        break;
    case EMR_PIE:
        Pie(fDC, r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28), r.I(32), r.I(36));
        break;
    case EMR_BEGINPATH:
        fInPath = true;
        fFigures.clear();
        fClosed.clear();
        break;
    case EMR_CLOSEFIGURE:
        if (fInPath && !fClosed.empty()) {
            fClosed.back() = true;
            POINT start = fFigures.back().front();
            MoveToEx(fDC, start.X, start.Y, nullptr);
            PathMoveTo(start);
        }
        break;
    case EMR_ENDPATH:
        if (fInPath) {
            fInPath = false;
            fPathFigures = std::move(fFigures);
            fPathClosed = std::move(fClosed);
            fFigures.clear();
            fClosed.clear();
        }
        break;
    case EMR_ABORTPATH:
        fInPath = false;
        fFigures.clear();
        fClosed.clear();
        fPathFigures.clear();
        fPathClosed.clear();
        break;
    case EMR_FILLPATH:
        DrawPath(true, false);
        break;
    case EMR_STROKEANDFILLPATH:
        DrawPath(true, true);
        break;
    case EMR_STROKEPATH:
        DrawPath(false, true);
        break;
    case EMR_SELECTCLIPPATH: {
        ClipPath(r.I(8));
        fPathFigures.clear();
        fPathClosed.clear();
        break;
    }
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA:
        Text(r, type == EMR_EXTTEXTOUTW);
        break;
    case EMR_SMALLTEXTOUT:
        SmallText(r);
        break;
    case EMR_GRADIENTFILL:
        Gradient(r);
        break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_PLGBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE:
        Bitmap(r, type);
        break;
    default:
        break; // not supported: skipped
    }
}

} // namespace

void PlayEnhancedMetafile(HDC hdc, const std::uint8_t* data, std::size_t size, const RECT& dest) {
    if (size < 88 || Le32(data) != EMR_HEADER)
        return;
    EmfRecord header{data, std::min<std::size_t>(Le32(data + 4), size)};
    // The frame in 0.01 mm, inclusive, and the reference device's pixels per millimetre.
    double fl = header.I(24), ft = header.I(28), fr = header.I(32), fb = header.I(36);
    double devX = header.I(72), devY = header.I(76), mmX = header.I(80), mmY = header.I(84);
    double pxPerMmX = devX > 0 && mmX > 0 ? devX / mmX : 96 / 25.4;
    double pxPerMmY = devY > 0 && mmY > 0 ? devY / mmY : 96 / 25.4;
    double left = fl * pxPerMmX / 100, top = ft * pxPerMmY / 100;
    double width = (fr - fl) * pxPerMmX / 100, height = (fb - ft) * pxPerMmY / 100;
    if (!(width > 0) || !(height > 0)) {
        // No frame: the bounds in reference pixels, inclusive.
        left = header.I(8);
        top = header.I(12);
        width = double(header.I(16)) - left + 1;
        height = double(header.I(20)) - top + 1;
    }
    if (!(width > 0) || !(height > 0))
        return;
    RECT target = DeviceRectOf(hdc, dest);
    if (target.Right == target.Left || target.Bottom == target.Top)
        return;
    EmfPlayer player(hdc, Le16(data + 56));
    double sx = (target.Right - target.Left) / width, sy = (target.Bottom - target.Top) / height;
    player.fPlacement = XFORM{
        float(sx), 0, 0, float(sy), float(target.Left - left * sx), float(target.Top - top * sy)};
    if (!SetPlaybackTransform(hdc, &player.fPlacement))
        return;
    // The metric modes measure the reference device, whose pixels the placement maps.
    SetMetricDevice(hdc, SIZE{int(devX), int(devY)}, SIZE{int(mmX), int(mmY)});
    std::size_t at = 0;
    bool first = true;
    while (at + 8 <= size) {
        std::uint32_t type = Le32(data + at), bytes = Le32(data + at + 4);
        // A record whose size lies ends the picture here.
        if (bytes < 8 || bytes % 4 != 0 || bytes > size - at)
            break;
        if (type == EMR_EOF)
            break;
        if (!first)
            player.Play(type, EmfRecord{data + at, bytes});
        first = false;
        at += bytes;
    }
}

} // namespace metafiledetail
