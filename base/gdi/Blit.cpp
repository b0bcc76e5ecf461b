// The transfer engine (clipping, stretching with the stretch modes, mirroring,
// format conversion, ternary and quaternary raster operations) and the blit
// calls built on it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {
namespace {

// Gives the rectangle non-negative extents: edges 10 and 6 become 6 and 10. The sign of an extent
// is lost here, so mirroring has to be worked out from the original edges first.
RECT Ordered(const RECT& r) {
    return RECT{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                std::max(r.Top, r.Bottom)};
}

// Raster operations over pattern, source and destination values. The truth
// table byte `t` has bit (p << 2 | s << 1 | d) set where the result is 1.
using RopRow = void (*)(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t* d, int n,
                        unsigned t);

// Rebuilds any truth table one entry at a time: for each set bit k it ORs in the positions where
// P, S and D match the three bits of k. Table 0xCA has bits 1, 3, 6 and 7 set, which yields D
// where P is 0 and S where P is 1.
void ropGeneral(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t* d, int n,
                unsigned t) {
    for (int i = 0; i < n; ++i) {
        std::uint32_t P = p[i], S = s[i], D = d[i], out = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if (t & (1u << k))
                out |= ((k & 4) ? P : ~P) & ((k & 2) ? S : ~S) & ((k & 1) ? D : ~D);
        }
        d[i] = out;
    }
}

// Each generated function reads p, s and d for all n entries even when the expression ignores
// them, so every buffer passed in must hold n values. The unnamed last parameter keeps the
// signature equal to RopRow.
#define GDI_ROP(name, expr)                                                                        \
    void name(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t* d, int n, unsigned) { \
        for (int i = 0; i < n; ++i) {                                                              \
            std::uint32_t P = p[i], S = s[i], D = d[i];                                            \
            (void)P;                                                                               \
            (void)S;                                                                               \
            (void)D;                                                                               \
            d[i] = (expr);                                                                         \
        }                                                                                          \
    }
GDI_ROP(ropBlackness, 0u)
GDI_ROP(ropWhiteness, 0xFFFFFFFFu)
GDI_ROP(ropSrcCopy, S)
GDI_ROP(ropSrcPaint, S | D)
GDI_ROP(ropSrcAnd, S& D)
GDI_ROP(ropSrcInvert, S ^ D)
GDI_ROP(ropSrcErase, S & ~D)
GDI_ROP(ropNotSrcCopy, ~S)
GDI_ROP(ropNotSrcErase, ~(S | D))
GDI_ROP(ropMergeCopy, P& S)
GDI_ROP(ropMergePaint, ~S | D)
GDI_ROP(ropPatCopy, P)
GDI_ROP(ropPatPaint, P | ~S | D)
GDI_ROP(ropPatInvert, P ^ D)
GDI_ROP(ropDstInvert, ~D)
GDI_ROP(ropDest, D)
#undef GDI_ROP

RopRow RopFor(unsigned t) {
    // A case byte is its expression evaluated with P = 0xF0, S = 0xCC and D = 0xAA: S & D gives
    // 0x88, and P | ~S | D gives 0xFB. Unlisted bytes go to ropGeneral, which handles any table
    // with a slower loop.
    switch (t) {
    case 0x00:
        return ropBlackness;
    case 0xFF:
        return ropWhiteness;
    case 0xCC:
        return ropSrcCopy;
    case 0xEE:
        return ropSrcPaint;
    case 0x88:
        return ropSrcAnd;
    case 0x66:
        return ropSrcInvert;
    case 0x44:
        return ropSrcErase;
    case 0x33:
        return ropNotSrcCopy;
    case 0x11:
        return ropNotSrcErase;
    case 0xC0:
        return ropMergeCopy;
    case 0xBB:
        return ropMergePaint;
    case 0xF0:
        return ropPatCopy;
    case 0xFB:
        return ropPatPaint;
    case 0x5A:
        return ropPatInvert;
    case 0x55:
        return ropDstInvert;
    case 0xAA:
        return ropDest;
    default:
        return ropGeneral;
    }
}

// Compares the table entries with S = 1 against those with S = 0 at equal P and D; any difference
// means the source matters. 0xCC gives 0x33 against 0, so it reads the source; 0xF0 gives 0x30 on
// both sides, so it does not.
bool UsesSource(unsigned t) {
    return ((t >> 2) & 0x33u) != (t & 0x33u);
}
// The pattern is the top index bit, so the two nibbles are compared: 0x5A has 5 against A and
// needs a pattern, 0x66 has equal nibbles and does not.
bool UsesPattern(unsigned t) {
    return ((t >> 4) & 0x0Fu) != (t & 0x0Fu);
}
// Neighbouring bits differ only in D. 0xCC gives 0x44 on both sides, so the destination need not
// be read; 0x55 gives 0 against 0x55, so it must be.
bool UsesDest(unsigned t) {
    return ((t >> 1) & 0x55u) != (t & 0x55u);
}

// For each destination column (or row) of [from, to): the source span it
// takes, clipped to [0, limit). A span with first >= end means "no source".
struct AxisMap {
    // Inclusive start of each span, with `end` exclusive. Both vectors have the same length, and
    // entry 0 belongs to the first mapped destination position.
    std::vector<int> first;
    std::vector<int> end;
};

// Scales each destination position to a source span with integer division. Shrinking 8 source
// pixels to 3 gives spans 0-2, 2-5 and 5-8; enlarging 2 to 4 gives 0-1, 0-1, 1-2 and 1-2. Extents
// must be positive and [from, to) must lie inside the destination extent, so that the divisions
// round down.
AxisMap MapAxis(int from, int to, int dstStart, int dstExtent, int srcStart, int srcExtent,
                bool mirror, int limit) {
    AxisMap m;
    int n = to - from;
    m.first.resize(std::size_t(n));
    m.end.resize(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        // Counted from the unclipped start, so clipping does not shift the scaling. The 64-bit
        // type keeps the products below from overflowing.
        std::int64_t i = from + k - dstStart;
        if (mirror)
            i = dstExtent - 1 - i;
        std::int64_t f = i * srcExtent / dstExtent;
        // When enlarging, both divisions can give the same value; the maximum with f + 1 keeps at
        // least one source pixel in the span.
        std::int64_t e = std::max((i + 1) * srcExtent / dstExtent, f + 1);
        f += srcStart;
        e += srcStart;
        // Clamping both ends makes a span that is wholly outside collapse to an empty one: -3 to
        // -2 becomes 0 to 0. A span partly outside keeps the pixels that exist.
        m.first[std::size_t(k)] = int(std::clamp<std::int64_t>(f, 0, limit));
        m.end[std::size_t(k)] = int(std::clamp<std::int64_t>(e, 0, limit));
    }
    return m;
}

// The destination range whose source spans are not empty (contiguous, as the map is monotonic).
bool ValidRange(const AxisMap& m, int& lo, int& hi) {
    // Trims empty spans from both ends and leaves the half-open index range [lo, hi). If every
    // span is empty, lo reaches n, hi equals lo and the result is false.
    int n = int(m.first.size());
    lo = 0;
    while (lo < n && m.first[std::size_t(lo)] >= m.end[std::size_t(lo)])
        ++lo;
    hi = n;
    while (hi > lo && m.first[std::size_t(hi - 1)] >= m.end[std::size_t(hi - 1)])
        --hi;
    return lo < hi;
}

// Supplies the brush as rows of destination pixel values. MakePattern converts the colours once
// per transfer, so Row only fills or copies.
struct PatternSource {
    bool solid = true;
    std::uint32_t value = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> tile; // destination values
    POINT org{};

    void Row(int y, int x0, int n, std::uint32_t* out) const {
        if (solid) {
            std::fill(out, out + n, value);
            return;
        }
        // The remainder of a negative number is negative in C++, so the height is added and the
        // remainder taken again: with height 8, an offset of -3 selects row 5. The columns below
        // work the same way, which keeps the tile anchored to the brush origin on both sides of
        // it.
        int py = ((y - org.Y) % height + height) % height;
        const std::uint32_t* row = tile.data() + std::size_t(py) * std::size_t(width);
        int px = ((x0 - org.X) % width + width) % width;
        for (int i = 0; i < n; ++i) {
            out[i] = row[px];
            if (++px == width)
                px = 0;
        }
    }
};

// False when the DC's brush draws nothing (BS_NULL).
bool MakePattern(const DeviceContext* dc, const SurfaceView& dst, PatternSource& pat) {
    // Without a DC the black stock brush stands in, and further down the background defaults to
    // white and the text colour to black.
    const BrushObject* brush = dc ? dc->state.brush : StockBrush(BLACK_BRUSH);
    if (brush->style == BS_NULL)
        return false;
    pat.org = dc ? dc->state.brushOrg : POINT{};
    if (brush->style == BS_HATCHED) {
        // Transfers paint the hatch opaque: lines in the brush colour, gaps in the background.
        pat.solid = false;
        pat.width = pat.height = 8;
        pat.tile.resize(64);
        std::uint32_t line = NativeOfColor(dc, dst, brush->color);
        std::uint32_t gap = NativeOfColor(dc, dst, dc ? dc->state.bkColor : RGB(255, 255, 255));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                pat.tile[std::size_t(y * 8 + x)] = HatchBit(brush->hatch, x, y) ? line : gap;
        return true;
    }
    if (brush->style != BS_PATTERN || brush->pattern.empty()) {
        // A brush flagged dcBrush takes its colour from the DC at the time of the transfer. A
        // pattern brush with no pixels also ends up here and paints as a solid colour.
        COLORREF c = brush->dcBrush && dc ? dc->state.dcBrushColor : brush->color;
        pat.value = NativeOfColor(dc, dst, c);
        return true;
    }
    pat.solid = false;
    pat.width = brush->patternWidth;
    pat.height = brush->patternHeight;
    // Row indexes the tile by width and height, so the brush's pattern must hold patternWidth *
    // patternHeight entries.
    pat.tile.resize(brush->pattern.size());
    if (brush->patternMono) {
        // A monochrome pattern draws 0 in the text colour and 1 in the background colour;
        // on a monochrome destination its bits go straight through.
        std::uint32_t zero, one;
        if (dst.kind == PixelKind::MonoDdb) {
            zero = 0;
            one = 1;
        } else {
            zero = NativeOfColor(dc, dst, dc ? dc->state.textColor : 0);
            one = NativeOfColor(dc, dst, dc ? dc->state.bkColor : RGB(255, 255, 255));
        }
        for (std::size_t i = 0; i < pat.tile.size(); ++i)
            pat.tile[i] = brush->pattern[i] ? one : zero;
    } else {
        for (std::size_t i = 0; i < pat.tile.size(); ++i)
            pat.tile[i] = NativeOfColor(dc, dst, ColorRefOf(brush->pattern[i]));
    }
    return true;
}

// How several source pixels falling on one destination pixel are merged when shrinking: take the
// first, or AND or OR them all. The merge works on raw source values, before conversion to the
// destination format. Monochrome 1, 0, 1 gives 0 with And and 1 with Or.
enum class Combine { First, And, Or };

} // namespace

// Clips the destination, maps it back to source pixels, then either copies whole runs directly or
// builds each row in value buffers, applies the raster operation and packs it. Having nothing to
// draw counts as success; false means coordinates out of range or a needed source that was not
// supplied.
bool RunBlit(const BlitRequest& r) {
    const SurfaceView& dst = r.dst;
    if (!dst.bits)
        return true; // the screen has no pixels
    unsigned foreIndex = Rop3Index(r.rop);
    // With a mask, the top byte of the operation is the truth table used where the mask is 0.
    // Without one both indices are equal, so the tests on the pair below need no special case.
    unsigned backIndex = r.mask ? (r.rop >> 24) & 0xFFu : foreIndex;
    const SurfaceView* src = UsesSource(foreIndex) || UsesSource(backIndex) ? r.src : nullptr;
    auto inRange = [](const RECT& rc) {
        // Widened to 64 bits before abs, because the most negative LONG has no positive
        // counterpart in 32 bits.
        return std::abs(std::int64_t(rc.Left)) <= kCoordLimit &&
               std::abs(std::int64_t(rc.Right)) <= kCoordLimit &&
               std::abs(std::int64_t(rc.Top)) <= kCoordLimit &&
               std::abs(std::int64_t(rc.Bottom)) <= kCoordLimit;
    };
    RECT dstRect = r.dstRect;
    // A fill has no scale to preserve, so its edges can be clamped. With a source, moving an edge
    // would change the stretch ratio, so out-of-range rectangles are refused instead.
    if (!src) {
        auto clampCoord = [](LONG& v) {
            v = LONG(std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit));
        };
        clampCoord(dstRect.Left);
        clampCoord(dstRect.Right);
        clampCoord(dstRect.Top);
        clampCoord(dstRect.Bottom);
    } else if (!inRange(dstRect) || !inRange(r.srcRect)) {
        return false;
    }
    int dw = dstRect.Right - dstRect.Left;
    int dh = dstRect.Bottom - dstRect.Top;
    if (dw == 0 || dh == 0)
        return true;
    // Without a source the source extents copy the destination's, so both mirror flags come out
    // false.
    int sw = dw, sh = dh;
    if (src) {
        sw = r.srcRect.Right - r.srcRect.Left;
        sh = r.srcRect.Bottom - r.srcRect.Top;
        if (sw == 0 || sh == 0)
            return true;
    }
    // Only differing signs mirror: extents of -10 and -10 cancel out, while -10 and 10 flip the
    // axis. This must precede Ordered, which discards the signs.
    bool mirrorX = (dw < 0) != (sw < 0);
    bool mirrorY = (dh < 0) != (sh < 0);
    RECT d = Ordered(dstRect);
    RECT s = src ? Ordered(r.srcRect) : d;
    int adw = d.Right - d.Left, adh = d.Bottom - d.Top;
    int asw = s.Right - s.Left, ash = s.Bottom - s.Top;

    // Rows are written in the visible runs of the clip; one clip rectangle
    // makes one run per row, the path every transfer took before regions.
    const VisibleArea area(RECT{0, 0, dst.width, dst.height},
                           r.useClip && r.dstDc ? r.dstDc->state.visible.get() : nullptr);
    // The bounds are only a first cut. Gaps inside a clip region are left out later, when
    // area.Spans breaks each row into visible runs.
    RECT clip = area.Bounds();
    if (!IntersectRect(clip, clip, d))
        return true;

    unsigned fore = foreIndex;
    unsigned back = backIndex;
    bool needSource = UsesSource(fore) || UsesSource(back);
    bool needPattern = UsesPattern(fore) || UsesPattern(back);
    // With a mask the destination row is loaded too, since the background operation works on its
    // own copy of it.
    bool needDest = UsesDest(fore) || UsesDest(back) || r.mask != nullptr;
    if (needSource && !src)
        return false;

    PatternSource pattern;
    if (needPattern && !MakePattern(r.dstDc, dst, pattern))
        return true; // a hollow brush paints nothing

    // Which columns and rows of the clipped destination have source pixels.
    int x0 = clip.Left, x1 = clip.Right, y0 = clip.Top, y1 = clip.Bottom;
    // After the trimming below, entry i of cols belongs to destination column x0 + i and entry k
    // of rows to row y0 + k, and no span is empty. The later loops rely on both.
    AxisMap cols, rows;
    if (src) {
        cols = MapAxis(x0, x1, d.Left, adw, s.Left, asw, mirrorX, src->width);
        rows = MapAxis(y0, y1, d.Top, adh, s.Top, ash, mirrorY, src->height);
        int lo, hi;
        if (!ValidRange(cols, lo, hi))
            return true;
        // The tail is erased before the head because hi counts from the untrimmed start.
        cols.first.erase(cols.first.begin() + hi, cols.first.end());
        cols.end.erase(cols.end.begin() + hi, cols.end.end());
        cols.first.erase(cols.first.begin(), cols.first.begin() + lo);
        cols.end.erase(cols.end.begin(), cols.end.begin() + lo);
        // x1 is computed first, as hi is relative to the old x0. With x0 = 5, lo = 2 and hi = 6
        // the range becomes 7 to 11.
        x1 = x0 + hi;
        x0 += lo;
        if (!ValidRange(rows, lo, hi))
            return true;
        rows.first.erase(rows.first.begin() + hi, rows.first.end());
        rows.end.erase(rows.end.begin() + hi, rows.end.end());
        rows.first.erase(rows.first.begin(), rows.first.begin() + lo);
        rows.end.erase(rows.end.begin(), rows.end.begin() + lo);
        y1 = y0 + hi;
        y0 += lo;
    }
    int n = x1 - x0;

    const DeviceContext* dc = r.dstDc;
    COLORREF text = dc ? dc->state.textColor : RGB(0, 0, 0);
    COLORREF bk = dc ? dc->state.bkColor : RGB(255, 255, 255);
    UnpackRow unpackDst = UnpackerFor(dst.bpp);
    PackRow packDst = PackerFor(dst.bpp);

    // A transfer within one bitmap whose source and destination overlap reads
    // from a snapshot of the source rows it needs, so overlaps come out right;
    // disjoint ones read the rows in place.
    std::vector<std::uint8_t> snapshot;
    SurfaceView srcView;
    if (src) {
        srcView = *src;
        // Equal pixel pointers mean both views share one bitmap. Copying down by one row in place
        // would otherwise read rows that the loop had just overwritten.
        if (src->bits == dst.bits) {
            // A mirrored map runs backwards, so the extremes are searched for rather than taken
            // from the ends.
            const int rowLo = *std::min_element(rows.first.begin(), rows.first.end());
            const int rowHi = *std::max_element(rows.end.begin(), rows.end.end());
            const int colLo = *std::min_element(cols.first.begin(), cols.first.end());
            const int colHi = *std::max_element(cols.end.begin(), cols.end.end());
            // Both ranges are half-open, so areas that merely touch do not count: copying rows
            // 0-10 onto rows 10-20 reads in place.
            const bool overlap = rowLo < y1 && y0 < rowHi && colLo < x1 && x0 < colHi;
            if (overlap) {
                // Rows rowLo .. rowHi - 1, top row first; the row map follows.
                const std::size_t count = std::size_t(rowHi - rowLo);
                // Whole rows are saved, so the column map stays valid and only the row map needs
                // rebasing.
                snapshot.resize(count * src->stride);
                for (std::size_t i = 0; i < count; ++i)
                    std::memcpy(snapshot.data() + i * src->stride, src->Row(rowLo + int(i)),
                                src->stride);
                // From here on pixels must be read through srcView, because the row map no longer
                // fits *src once it has been rebased.
                srcView.bits = snapshot.data();
                srcView.height = int(count);
                srcView.topDown = true;
                for (int& f : rows.first)
                    f -= rowLo;
                for (int& e : rows.end)
                    e -= rowLo;
            }
        }
    }

    bool oneToOne = src && asw == adw && ash == adh && !mirrorX && !mirrorY;
    // Averaging is pointless when every span is a single pixel, so a 1:1 halftone transfer takes
    // the ordinary path.
    bool halftone = src && r.stretchMode == HALFTONE && !oneToOne;
    Combine combine = r.stretchMode == BLACKONWHITE   ? Combine::And
                      : r.stretchMode == WHITEONBLACK ? Combine::Or
                                                      : Combine::First;
    ColorConverter toDst, toXrgb, xrgbToDst;
    if (src) {
        // Averages make sense only on separate colour channels, not on palette indices or packed
        // values, so halftone converts to XRGB first and to the destination format afterwards.
        if (halftone) {
            SurfaceView xrgb = XrgbLayout();
            toXrgb = MakeConverter(srcView, xrgb, r.monoRule, r.srcBk, text, bk);
            xrgbToDst = MakeConverter(xrgb, dst, r.monoRule, r.srcBk, text, bk);
        } else {
            toDst = MakeConverter(srcView, dst, r.monoRule, r.srcBk, text, bk);
        }
    }

    RopRow ropFore = RopFor(fore);
    RopRow ropBack = RopFor(back);
    bool plainCopy = !r.mask && fore == 0xCC;

    // Whole rows of identical formats copy as bytes.
    if (plainCopy && oneToOne && toDst.mode == ColorConverter::Mode::Identity &&
        srcView.bpp == dst.bpp && dst.bpp >= 8) {
        // Pixels below 8 bits do not start on byte boundaries, which is why this path requires at
        // least 8.
        std::size_t bytes = std::size_t(dst.bpp / 8);
        for (int k = 0; k < y1 - y0; ++k) {
            const std::uint8_t* from =
                srcView.Row(rows.first[std::size_t(k)]) + std::size_t(cols.first[0]) * bytes;
            std::uint8_t* to = dst.Row(y0 + k);
            // a and b are destination columns, while `from` already points at the source pixel for
            // x0. With x0 = 10 and a first source column of 3, a run starting at 14 reads from
            // source column 7. memcpy is allowed because overlapping transfers within one bitmap
            // already read from the snapshot.
            area.Spans(y0 + k, x0, x1, [&](int a, int b) {
                std::memcpy(to + std::size_t(a) * bytes, from + std::size_t(a - x0) * bytes,
                            std::size_t(b - a) * bytes);
            });
        }
        return true;
    }
    // 1:1 copies into 32-bit pixels convert each source row straight into its
    // destination row with the processor's widest routine, at about memcpy's
    // speed, where the value rows would take several times as long.
    if (plainCopy && oneToOne && dst.bpp == 32) {
        if (srcView.bpp == 24 && toDst.mode == ColorConverter::Mode::Identity) {
            // Identity means the 24-bit value is already the destination value, so only the
            // storage widens, from 3 to 4 bytes per pixel.
            Expand24Row expand = Expand24RowFor(BestSimdLevel());
            for (int k = 0; k < y1 - y0; ++k) {
                const std::uint8_t* from =
                    srcView.Row(rows.first[std::size_t(k)]) + std::size_t(cols.first[0]) * 3;
                std::uint8_t* to = dst.Row(y0 + k);
                area.Spans(y0 + k, x0, x1, [&](int a, int b) {
                    expand(from + std::size_t(a - x0) * 3, to + std::size_t(a) * 4, b - a);
                });
            }
            return true;
        }
        if (srcView.bpp == 8 && toDst.mode == ColorConverter::Mode::Lookup &&
            toDst.lut.size() == 256) {
            // The size test above guarantees an entry for every possible byte, so the lookup can
            // index the table without a range check.
            Lookup8Row lookup = Lookup8RowFor(BestSimdLevel());
            for (int k = 0; k < y1 - y0; ++k) {
                const std::uint8_t* from = srcView.Row(rows.first[std::size_t(k)]) + cols.first[0];
                std::uint8_t* to = dst.Row(y0 + k);
                area.Spans(y0 + k, x0, x1, [&](int a, int b) {
                    lookup(from + (a - x0), to + std::size_t(a) * 4, b - a, toDst.lut.data());
                });
            }
            return true;
        }
    }

    int spanX0 = 0, spanX1 = 0;
    if (src) {
        // The source columns touched by any span, found by extremes because mirroring reverses the
        // map. Only this stretch is unpacked from each source row.
        spanX0 = *std::min_element(cols.first.begin(), cols.first.end());
        spanX1 = *std::max_element(cols.end.begin(), cols.end.end());
    }
    UnpackRow unpackSrc = src ? UnpackerFor(srcView.bpp) : nullptr;
    std::vector<std::uint32_t> span(std::size_t(std::max(spanX1 - spanX0, 0)));
    const std::size_t un = static_cast<std::size_t>(n);
    // Every buffer is indexed by column minus x0. All are allocated even when unused, since the
    // raster operation loops read each input regardless.
    std::vector<std::uint32_t> mapped(un), sRow(un), pRow(un), dRow(un), dBack(un), maskRow(un);
    std::vector<std::uint32_t> sums; // halftone: r, g, b, count per column
    // Spans start at 0 or above, so -1 forces the first row to be built. Afterwards, rows with the
    // same source span reuse sRow: at double height each source row is converted once.
    int cachedFirst = -1, cachedEnd = -1;

    // Merges one source row into `mapped`. The first row of a span overwrites the previous
    // contents and later rows combine with them, so calls must run from the span's first row
    // onwards.
    auto mapRow = [&](int sy, bool firstRow) {
        // Columns map one to one: unpack straight into place, without a pass
        // through the value rows.
        if (oneToOne) {
            // Overwriting regardless of firstRow is correct, because a 1:1 span holds exactly one
            // row.
            unpackSrc(srcView.Row(sy), cols.first[0], n, mapped.data());
            return;
        }
        unpackSrc(srcView.Row(sy), spanX0, spanX1 - spanX0, span.data());
        for (int i = 0; i < n; ++i) {
            int f = cols.first[std::size_t(i)] - spanX0;
            int e = cols.end[std::size_t(i)] - spanX0;
            std::uint32_t v = span[std::size_t(f)];
            if (combine == Combine::And)
                for (int j = f + 1; j < e; ++j)
                    v &= span[std::size_t(j)];
            else if (combine == Combine::Or)
                for (int j = f + 1; j < e; ++j)
                    v |= span[std::size_t(j)];
            std::uint32_t& out = mapped[std::size_t(i)];
            // Combine::First does not reach the merging branches, as the caller limits it to one
            // row.
            out = firstRow ? v : combine == Combine::And ? (out & v) : (out | v);
        }
    };

    // Averages every source pixel in the block behind each destination pixel, one channel at a
    // time, and leaves the converted result in sRow.
    auto averageRows = [&](int rf, int re) {
        sums.assign(std::size_t(n) * 4, 0);
        for (int sy = rf; sy < re; ++sy) {
            unpackSrc(srcView.Row(sy), spanX0, spanX1 - spanX0, span.data());
            // Converted in place; the indices below are therefore still relative to spanX0.
            toXrgb.Convert(span.data(), span.data(), spanX1 - spanX0);
            for (int i = 0; i < n; ++i) {
                std::uint32_t* acc = &sums[std::size_t(i) * 4];
                for (int j = cols.first[std::size_t(i)]; j < cols.end[std::size_t(i)]; ++j) {
                    std::uint32_t v = span[std::size_t(j - spanX0)];
                    acc[0] += (v >> 16) & 0xFF;
                    acc[1] += (v >> 8) & 0xFF;
                    acc[2] += v & 0xFF;
                    acc[3] += 1;
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            const std::uint32_t* acc = &sums[std::size_t(i) * 4];
            // Adding half the count rounds to nearest: values 10 and 13 give (23 + 1) / 2 = 12.
            // The count cannot be 0 because empty spans were trimmed beforehand.
            std::uint32_t c = acc[3], half = c / 2;
            mapped[std::size_t(i)] = (((acc[0] + half) / c) << 16) | (((acc[1] + half) / c) << 8) |
                                     ((acc[2] + half) / c);
        }
        xrgbToDst.Convert(mapped.data(), sRow.data(), n);
    };

    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = dst.Row(y);
        if (src) {
            int k = y - y0;
            int rf = rows.first[std::size_t(k)];
            // Taking the first pixel needs only the top row of the span; AND, OR and averaging
            // need them all.
            int re = combine == Combine::First && !halftone ? rf + 1 : rows.end[std::size_t(k)];
            if (rf != cachedFirst || re != cachedEnd) {
                if (halftone) {
                    averageRows(rf, re);
                } else {
                    for (int sy = rf; sy < re; ++sy)
                        mapRow(sy, sy == rf);
                    toDst.Convert(mapped.data(), sRow.data(), n);
                }
                cachedFirst = rf;
                cachedEnd = re;
            }
        }
        // Each visible run of the row: its columns from `off` in the row buffers.
        area.Spans(y, x0, x1, [&](int sx0, int sx1) {
            const std::size_t off = std::size_t(sx0 - x0);
            const int len = sx1 - sx0;
            // Copies that the direct paths did not take, such as stretched ones, end here: sRow
            // already holds destination values, so no raster operation is needed.
            if (plainCopy) {
                packDst(row, sx0, len, sRow.data() + off);
                return;
            }
            std::uint32_t *p = pRow.data() + off, *sv = sRow.data() + off, *dv = dRow.data() + off;
            if (needPattern)
                pattern.Row(y, sx0, len, p);
            if (needDest)
                unpackDst(row, sx0, len, dv);
            if (r.mask) {
                std::uint32_t* db = dBack.data() + off;
                std::uint32_t* mv = maskRow.data() + off;
                // The copy must be made before ropFore runs, because that overwrites dv with the
                // foreground result.
                std::copy(dv, dv + len, db);
                ropFore(p, sv, dv, len, fore);
                ropBack(p, sv, db, len, back);
                // Mask positions follow the unclipped destination rectangle, one mask pixel per
                // destination pixel, even when the source is stretched. With d.Left = 20, a run at
                // 25 and a mask origin of 3, mx is 8.
                int my = r.maskOrg.Y + (y - d.Top);
                int mx = r.maskOrg.X + (sx0 - d.Left);
                // Positions beyond the mask's edges stay 0 and so take the background operation.
                std::fill(mv, mv + len, 0u);
                if (my >= 0 && my < r.mask->height) {
                    // Limits the run to columns the mask has: for len 10, mx = -2 and a mask 6
                    // wide, a = 2 and b = 8, so mask columns 0-5 land in mv[2] to mv[7].
                    int a = std::max(0, -mx), b = std::min(len, r.mask->width - mx);
                    if (a < b)
                        UnpackerFor(1)(r.mask->Row(my), mx + a, b - a, mv + a);
                }
                // Where the mask is 1 the foreground result in dv stays; where it is 0 the
                // background result replaces it.
                for (int i = 0; i < len; ++i)
                    if (!mv[i])
                        dv[i] = db[i];
            } else {
                ropFore(p, sv, dv, len, fore);
            }
            packDst(row, sx0, len, dv);
        });
    }
    return true;
}

} // namespace gdidetail

using namespace gdidetail;

namespace {

POINT DeviceOf(const DeviceContext* dc, std::int64_t x, std::int64_t y) {
    return DeviceOfLogical(dc->state, x, y);
}

// A device rectangle from a logical origin and signed extents.
RECT DeviceRect(const DeviceContext* dc, int x, int y, int width, int height) {
    // Maps both corners instead of scaling the extents, so rectangles sharing a logical corner
    // share the device point too. An axis that the mapping flips gives Right < Left or Bottom <
    // Top, which RunBlit takes as a reversed extent. The 64-bit sums keep x + width from
    // overflowing.
    POINT a = DeviceOf(dc, x, y);
    POINT b = DeviceOf(dc, std::int64_t(x) + width, std::int64_t(y) + height);
    return RECT{a.X, a.Y, b.X, b.Y};
}

// A DC without a bitmap yields an empty view, which RunBlit accepts and draws nothing on.
SurfaceView ViewOfDC(const DeviceContext* dc) {
    return dc->state.bitmap ? dc->state.bitmap->View() : SurfaceView{};
}

// Common body of the DC-to-DC calls: resolves the handles, turns logical rectangles into device
// ones and fills in the request. Each DC's own mapping applies to its own rectangle.
BOOL Transfer(HDC hdst, int x, int y, int width, int height, HDC hsrc, int xSrc, int ySrc, int wSrc,
              int hSrc, DWORD rop, HBITMAP hmask, int xMask, int yMask, bool masked) {
    DeviceContext* dstDc = FindDC(hdst);
    if (!dstDc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    unsigned fore = Rop3Index(rop);
    unsigned back = masked ? (rop >> 24) & 0xFFu : fore;
    bool needSource = UsesSource(fore) || UsesSource(back);
    // The source handle is looked up only if an operation reads the source, so a pattern fill
    // through BitBlt may pass a null source DC.
    DeviceContext* srcDc = needSource ? FindDC(hsrc) : nullptr;
    if (needSource && !srcDc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BlitRequest r;
    r.dstDc = dstDc;
    r.dst = ViewOfDC(dstDc);
    r.dstRect = DeviceRect(dstDc, x, y, width, height);
    r.stretchMode = dstDc->state.stretchMode;
    r.rop = rop;
    SurfaceView srcView, maskView;
    if (srcDc) {
        if (!srcDc->state.bitmap)
            return TRUE; // nothing to read on the screen
        srcView = srcDc->state.bitmap->View();
        r.src = &srcView;
        r.srcRect = DeviceRect(srcDc, xSrc, ySrc, wSrc, hSrc);
        r.srcBk = srcDc->state.bkColor;
    }
    if (masked && hmask) {
        BitmapObject* m = FindBitmap(hmask);
        // Only a monochrome bitmap can serve as a mask; any other depth or an unknown handle fails
        // with ERROR_INVALID_PARAMETER.
        if (!m || m->bpp != 1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        maskView = m->View();
        r.mask = &maskView;
        // Given in mask pixels and not passed through either DC's mapping.
        r.maskOrg = POINT{xMask, yMask};
    } else if (masked) {
        r.rop = rop & 0x00FFFFFFu; // no mask: the foreground operation alone
    }
    return RunBlit(r) ? TRUE : FALSE;
}

} // namespace

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    // The same logical size goes to both sides. If the two DCs map units differently, the device
    // sizes differ and the copy stretches.
    return Transfer(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop, nullptr, 0, 0,
                    false);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
    // Extents of opposite sign in source and destination mirror the image along that axis.
    return Transfer(dst, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc, rop, nullptr, 0, 0,
                    false);
}

BOOL PatBlt(HDC dst, int x, int y, int width, int height, DWORD rop) {
    // Transfer gets a null source DC below, so operations that read a source, such as SRCCOPY, are
    // turned away here.
    if (UsesSource(Rop3Index(rop))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Transfer(dst, x, y, width, height, nullptr, 0, 0, width, height, rop, nullptr, 0, 0,
                    false);
}

BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
             HBITMAP mask, int xMask, int yMask, DWORD rop4) {
    // The operation carries two truth tables: bits 16-23 apply where the mask is 1 and bits 24-31
    // where it is 0. 0xAACC0020 copies the source under the mask and keeps the destination
    // elsewhere.
    return Transfer(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop4, mask, xMask,
                    yMask, true);
}

int StretchDIBits(HDC hdst, int x, int y, int width, int height, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    DeviceContext* dc = FindDC(hdst);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    SurfaceView view;
    std::array<RGBQUAD, 256> table{};
    bool needSource = UsesSource(Rop3Index(rop));
    // `bits` and `bmi` are examined only when the operation reads the source, so both may be null
    // for a pattern fill.
    if (needSource && (!bits || !ViewOfDib(bmi, usage, dc->state.palette, bits, view, table))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BlitRequest r;
    r.dstDc = dc;
    r.dst = ViewOfDC(dc);
    r.dstRect = DeviceRect(dc, x, y, width, height);
    r.stretchMode = dc->state.stretchMode;
    r.rop = rop;
    // There is no source DC, so the destination's background colour takes its place.
    r.srcBk = dc->state.bkColor;
    if (needSource) {
        r.src = &view;
        // Source rows count from the bottom of a bottom-up DIB.
        std::int64_t top = view.topDown ? ySrc : std::int64_t(view.height) - ySrc - hSrc;
        // For a bottom-up DIB of 100 rows, ySrc 10 and hSrc 20 give top = 100 - 10 - 20 = 70, that
        // is rows 70-89 counted from the top. The edges are computed in 64 bits and saturated so
        // that extreme arguments do not wrap.
        r.srcRect = RECT{SaturateCoord(xSrc), SaturateCoord(top),
                         SaturateCoord(std::int64_t(xSrc) + wSrc), SaturateCoord(top + hSrc)};
    }
    if (!RunBlit(r))
        return 0;
    // The size of the requested height, regardless of how much of it was clipped away.
    return height < 0 ? -height : height;
}

int SetDIBitsToDevice(HDC hdst, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi,
                      UINT usage) {
    DeviceContext* dc = FindDC(hdst);
    SurfaceView view;
    std::array<RGBQUAD, 256> table{};
    // A bad DC, missing bits, an unusable header and counts beyond the int range all report
    // ERROR_INVALID_PARAMETER. The range tests are what make the int conversions below exact.
    if (!dc || !bits ||
        !ViewOfDib(bmi, usage, dc ? dc->state.palette : nullptr, bits, view, table) ||
        width > 0x7FFFFFFF || height > 0x7FFFFFFF || lines > 0x7FFFFFFF || startScan > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int w = int(width), h = int(height), band = int(lines), first = int(startScan);
    if (band == 0)
        return 0;
    // The caller's memory holds scans first .. first + band - 1.
    view.height = band;
    BlitRequest r;
    r.dstDc = dc;
    r.dst = ViewOfDC(dc);
    r.dstRect = DeviceRect(dc, x, y, w, h);
    // RunBlit limits source rows to view.height, now the band's, so destination rows whose scans
    // are outside the band stay untouched.
    r.src = &view;
    r.srcBk = dc->state.bkColor;
    // Places the full picture relative to the band. For a bottom-up DIB with h = 100, ySrc = 0,
    // first = 40 and band = 20, top is 40 + 20 - 0 - 100 = -40, so band rows 0-19 land on picture
    // rows 40-59 from the top.
    std::int64_t top =
        view.topDown ? std::int64_t(ySrc) - first : std::int64_t(first) + band - ySrc - h;
    r.srcRect = RECT{SaturateCoord(xSrc), SaturateCoord(top), SaturateCoord(std::int64_t(xSrc) + w),
                     SaturateCoord(top + h)};
    if (!RunBlit(r))
        return 0;
    // Reports the scans supplied, not the rows that were visible.
    return band;
}
