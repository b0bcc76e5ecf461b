// Pen strokes: one-pixel lines with the dash styles, and the choice
// between them and the wide outline.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/gdi/BrushSpans.h"

namespace gdidetail {

COLORREF PenColorOf(const DeviceContext* dc) {
    const PenObject* pen = dc->state.pen;
    return pen->dcPen ? dc->state.dcPenColor : pen->color;
}

namespace {

double PenDeviceWidth(const DeviceContext* dc) {
    const PenObject* pen = dc->state.pen;
    if (pen->logicalWidth <= 0)
        return 1;
    double w = pen->logicalWidth * DeviceScaleX(dc->state);
    // Wider than any surface is as good as this wide.
    return std::isfinite(w) ? std::clamp(w, 1.0, 1e7) : 1e7;
}

// A rectangle in device pixels, not rounded.
struct DeviceBox {
    double left, top, right, bottom;
};

// Narrows [t0, t1] to the part of the segment from (ax, ay) along (dx, dy)
// that lies in the box (Liang-Barsky); false when none does.
bool ClipToBox(double ax, double ay, double dx, double dy, const DeviceBox& box, double& t0,
               double& t1) {
    auto clip = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        double r = q / p;
        if (p < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    return clip(-dx, ax - box.left) && clip(dx, box.right - ax) && clip(-dy, ay - box.top) &&
           clip(dy, box.bottom - ay);
}

// Dash patterns of one-pixel pens, in pixels: on, off, on, off...
const std::vector<int>& StockDashPattern(UINT style) {
    static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
        dashDotDot{9, 3, 3, 3, 3, 3}, alternate{1, 1};
    switch (style) {
    case PS_DASH:
        return dash;
    case PS_DOT:
        return dot;
    case PS_DASHDOT:
        return dashDot;
    case PS_DASHDOTDOT:
        return dashDotDot;
    case PS_ALTERNATE:
        return alternate;
    default:
        return solid;
    }
}

// A user style's lengths in device pixels: logical units for a geometric
// pen, pixels for a cosmetic one. An odd count repeats once more so that
// dashes and gaps alternate.
std::vector<double> UserDashes(const DeviceContext* dc) {
    const PenObject* pen = dc->state.pen;
    double scale = pen->geometric ? DeviceScaleX(dc->state) : 1;
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    std::vector<double> out;
    for (DWORD d : pen->userStyle)
        out.push_back(std::min(double(d) * scale, 1e7));
    if (out.size() % 2 == 1)
        out.insert(out.end(), out.begin(), out.end());
    return out;
}

// The dashes of a one-pixel pen, whole pixels of at least one.
std::vector<int> ThinDashes(const DeviceContext* dc) {
    UINT style = dc->state.pen->style & PS_STYLE_MASK;
    if (style != PS_USERSTYLE)
        return StockDashPattern(style);
    std::vector<int> out;
    for (double d : UserDashes(dc))
        out.push_back(std::max(1, int(std::lround(d))));
    return out;
}

// The pixels of a one-pixel stroke: Bresenham per segment, each segment's
// last point left out; dashes run on across segments, gaps painted (with
// the background colour) only in OPAQUE mode. plot(x, y, dash) for each
// visible pixel painted, `dash` false in a gap.
template <class Plot>
void WalkThin(const DeviceContext* dc, const VisibleArea& area,
              const std::vector<DevicePointF>& pts, bool closed, Plot&& plot) {
    RECT vis = area.Bounds();
    if (vis.IsEmpty())
        return;
    bool paintGaps = dc->state.bkMode == OPAQUE;
    const std::vector<int> dashes = ThinDashes(dc);
    std::size_t dashIndex = 0;
    int dashLeft = dashes.empty() ? 0 : dashes[0];
    std::size_t n = pts.size();
    std::size_t segments = closed ? n : n - 1;
    std::int64_t period = 0;
    for (int d : dashes)
        period += d;
    // Advances the dash pattern by `k` pixels without drawing them.
    auto skip = [&](std::int64_t k) {
        if (dashes.empty() || k <= 0)
            return;
        k %= period;
        while (k > 0) {
            std::int64_t step = std::min<std::int64_t>(k, dashLeft);
            k -= step;
            dashLeft -= int(step);
            if (dashLeft <= 0) {
                dashIndex = (dashIndex + 1) % dashes.size();
                dashLeft = dashes[dashIndex];
            }
        }
    };
    const DeviceBox box{vis.Left - 2.0, vis.Top - 2.0, vis.Right + 2.0, vis.Bottom + 2.0};
    for (std::size_t i = 0; i < segments; ++i) {
        POINT a{SaturateRound(pts[i].x), SaturateRound(pts[i].y)};
        POINT b{SaturateRound(pts[(i + 1) % n].x), SaturateRound(pts[(i + 1) % n].y)};
        std::int64_t total =
            std::max(std::llabs(std::int64_t(b.X) - a.X), std::llabs(std::int64_t(b.Y) - a.Y));
        // Only the part near the visible box is walked (Liang-Barsky); the
        // dashes advance over the rest.
        double t0 = 0, t1 = 1;
        double ddx = double(b.X) - a.X, ddy = double(b.Y) - a.Y;
        if (!ClipToBox(a.X, a.Y, ddx, ddy, box, t0, t1)) {
            skip(total);
            continue;
        }
        POINT from = a, to = b;
        std::int64_t before = 0;
        if (t0 > 0) {
            from = POINT{int(std::lround(a.X + t0 * ddx)), int(std::lround(a.Y + t0 * ddy))};
            before = std::max(std::llabs(std::int64_t(from.X) - a.X),
                              std::llabs(std::int64_t(from.Y) - a.Y));
            skip(before);
        }
        if (t1 < 1)
            to = POINT{int(std::lround(a.X + t1 * ddx)), int(std::lround(a.Y + t1 * ddy))};
        std::int64_t dx = std::llabs(std::int64_t(to.X) - from.X),
                     dy = -std::llabs(std::int64_t(to.Y) - from.Y);
        int sx = from.X < to.X ? 1 : -1, sy = from.Y < to.Y ? 1 : -1;
        std::int64_t err = dx + dy;
        std::int64_t px = from.X, py = from.Y;
        std::int64_t steps = std::max(dx, -dy);
        for (std::int64_t k = 0; k < steps; ++k) {
            bool draw = true;
            if (!dashes.empty()) {
                draw = dashIndex % 2 == 0;
                if (--dashLeft <= 0) {
                    dashIndex = (dashIndex + 1) % dashes.size();
                    dashLeft = dashes[dashIndex];
                }
            }
            if ((draw || paintGaps) && px >= vis.Left && px < vis.Right && py >= vis.Top &&
                py < vis.Bottom && area.Contains(int(px), int(py)))
                plot(int(px), int(py), draw);
            std::int64_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                px += sx;
            }
            if (e2 <= dx) {
                err += dx;
                py += sy;
            }
        }
        skip(total - before - steps);
    }
}

// A brush that paints a pen's pixels: its pattern, or the pen's colour.
struct PenBrush {
    BrushObject solid;
    BrushObject* brush;
    explicit PenBrush(const DeviceContext* dc) {
        solid.style = BS_SOLID;
        solid.color = PenColorOf(dc);
        const PenObject* pen = dc->state.pen;
        brush = pen->brush ? const_cast<BrushObject*>(pen->brush.get()) : &solid;
    }
};

void StrokeThin(DeviceContext* dc, const std::vector<DevicePointF>& pts, bool closed) {
    VisibleArea area(dc);
    PenBrush pen(dc);
    if (pen.brush != &pen.solid) {
        // Hatched and pattern pens paint their pixels with the brush, row
        // by row in runs, from a mask over the stroke's box; the gaps of a
        // dashed one take the background colour.
        RECT vis = area.Bounds();
        double l = pts[0].x, t = pts[0].y, r = l, b = t;
        for (const DevicePointF& p : pts) {
            l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
        }
        RECT box{std::max<int>(vis.Left, SaturateRound(l) - 1),
                 std::max<int>(vis.Top, SaturateRound(t) - 1),
                 std::min<int>(vis.Right, SaturateRound(r) + 2),
                 std::min<int>(vis.Bottom, SaturateRound(b) + 2)};
        if (box.IsEmpty())
            return;
        const std::size_t w = std::size_t(box.Right - box.Left);
        std::vector<std::uint8_t> mask(w * std::size_t(box.Bottom - box.Top));
        BrushFiller filler(dc, pen.brush, dc->state.rop2);
        std::uint32_t off = NativeOfColor(dc, filler.writer.view, dc->state.bkColor);
        WalkThin(dc, area, pts, closed, [&](int x, int y, bool dash) {
            if (!dash)
                filler.writer.Run(y, x, x + 1, off);
            else if (x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom)
                mask[std::size_t(y - box.Top) * w + std::size_t(x - box.Left)] = 1;
        });
        for (int y = box.Top; y < box.Bottom; ++y) {
            const std::uint8_t* row = mask.data() + std::size_t(y - box.Top) * w;
            for (std::size_t i = 0; i < w;) {
                if (!row[i]) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < w && row[j])
                    ++j;
                filler.VisibleSpan(y, box.Left + int(i), box.Left + int(j));
                i = j;
            }
        }
        return;
    }
    SpanWriter writer(dc, dc->state.rop2);
    std::uint32_t on = NativeOfColor(dc, writer.view, PenColorOf(dc));
    std::uint32_t off = NativeOfColor(dc, writer.view, dc->state.bkColor);
    WalkThin(dc, area, pts, closed,
             [&](int x, int y, bool dash) { writer.Run(y, x, x + 1, dash ? on : off); });
}

// The pieces of a path that a dash pattern (device pixels, on and off in
// turn, an even count) leaves drawn within `box`, each an open polyline;
// the pattern runs on across the path's corners and over the parts outside
// the box, which are cut away. A pattern too fine to cut (more pieces than
// any surface shows apart) gives the path whole.
std::vector<std::vector<DevicePointF>> DashPieces(const std::vector<DevicePointF>& pts, bool closed,
                                                  const std::vector<double>& dashes,
                                                  const DeviceBox& box) {
    constexpr std::size_t kMaxPieces = 200000;
    double period = 0;
    for (double d : dashes)
        period += d;
    if (!(period > 0) || !std::isfinite(period))
        return {pts};
    std::vector<std::vector<DevicePointF>> pieces;
    std::size_t index = 0;
    double left = dashes[0];
    bool on = true;
    auto next = [&] {
        index = (index + 1) % dashes.size();
        left = dashes[index];
        on = !on;
    };
    // Moves the pattern on by `d` without drawing; whole periods change nothing.
    auto advance = [&](double d) {
        d = std::fmod(d, period);
        while (d > left) {
            d -= left;
            next();
        }
        left -= d;
    };
    std::vector<DevicePointF> piece{pts[0]};
    auto cut = [&] {
        if (on && piece.size() > 1)
            pieces.push_back(std::move(piece));
        piece.clear();
    };
    std::size_t n = pts.size(), segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        DevicePointF a = pts[i], b = pts[(i + 1) % n];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0) || !std::isfinite(len))
            continue;
        auto at = [&](double d) {
            return DevicePointF{a.x + (b.x - a.x) * d / len, a.y + (b.y - a.y) * d / len};
        };
        // The part of the segment inside the box, as distances along it.
        double t0 = 0, t1 = 1;
        bool inside = ClipToBox(a.x, a.y, b.x - a.x, b.y - a.y, box, t0, t1) && t0 < t1;
        if (!inside) {
            cut();
            advance(len);
            piece = {b};
            continue;
        }
        double from = t0 * len, to = t1 * len;
        if (from > 0) {
            cut();
            advance(from);
            piece = {at(from)};
        }
        double pos = from;
        while (to - pos > left) {
            pos += left;
            DevicePointF p = at(pos);
            if (on) {
                piece.push_back(p);
                pieces.push_back(std::move(piece));
                if (pieces.size() > kMaxPieces)
                    return {pts};
            }
            piece = {p};
            next();
        }
        left -= to - pos;
        if (on)
            piece.push_back(at(to));
        if (to < len) {
            cut();
            advance(len - to);
            piece = {b};
        }
    }
    cut();
    return pieces;
}

// The dashes of a wide pen in device pixels: a user style's, or for a
// geometric pen of a dashed style the one-pixel pattern's proportions with a
// dot as long as the pen is wide; none for a solid pen (CreatePen's wide
// pens draw solid whatever their style).
std::vector<double> WideDashes(const DeviceContext* dc, double width) {
    const PenObject* pen = dc->state.pen;
    UINT style = pen->style & PS_STYLE_MASK;
    if (style == PS_USERSTYLE)
        return UserDashes(dc);
    std::vector<double> out;
    if (pen->geometric && style >= PS_DASH && style <= PS_DASHDOTDOT)
        for (int d : StockDashPattern(style))
            out.push_back(d * width / 3);
    return out;
}

// The polygons a wide pen fills for a path: its outline, or the outlines of
// the dashes that reach the visible area.
std::vector<std::vector<DevicePointF>> WidePenParts(const DeviceContext* dc,
                                                    const std::vector<DevicePointF>& pts,
                                                    bool closed, double width) {
    std::vector<double> dashes = WideDashes(dc, width);
    if (dashes.empty())
        return WideOutlineOf(dc, pts, closed, width);
    // Cuts lie a pen's width and more outside what is visible, so their ends never show.
    const RECT vis = VisibleArea(dc).Bounds();
    const double margin = width + 2;
    const DeviceBox box{vis.Left - margin, vis.Top - margin, vis.Right + margin,
                        vis.Bottom + margin};
    std::vector<std::vector<DevicePointF>> parts;
    // Dashes whose outlines would pass this many points draw as one stroke.
    constexpr std::size_t kMaxOutlinePoints = std::size_t(1) << 21;
    std::size_t points = 0;
    for (const auto& piece : DashPieces(pts, closed, dashes, box)) {
        auto outline = WideOutlineOf(dc, piece, false, width);
        for (const auto& part : outline)
            points += part.size();
        if (points > kMaxOutlinePoints)
            return WideOutlineOf(dc, pts, closed, width);
        parts.insert(parts.end(), std::make_move_iterator(outline.begin()),
                     std::make_move_iterator(outline.end()));
    }
    return parts;
}

bool PenDraws(const DeviceContext* dc, std::size_t points) {
    return dc->state.bitmap && (dc->state.pen->style & PS_STYLE_MASK) != PS_NULL && points >= 2;
}

// Whether a pixel the pen paints depends on what was there.
bool ReadsDestination(int rop2) {
    unsigned t = unsigned(rop2 - 1) & 0xF;
    return ((t >> 3) & 1) != ((t >> 2) & 1) || ((t >> 1) & 1) != (t & 1);
}

} // namespace

void StrokeDevice(DeviceContext* dc, const std::vector<DevicePointF>& pts, bool closed) {
    if (!PenDraws(dc, pts.size()))
        return;
    double width = PenDeviceWidth(dc);
    if (width > 1.5)
        FillPolygonsDevice(dc, WidePenParts(dc, pts, closed, width), WINDING, PenBrush(dc).brush);
    else
        StrokeThin(dc, pts, closed);
}

std::unique_ptr<PenPixels> PenPixelsOf(DeviceContext* dc,
                                       const std::vector<std::vector<DevicePointF>>& outlines) {
    if (!ReadsDestination(dc->state.rop2) || !PenDraws(dc, 2))
        return nullptr;
    VisibleArea area(dc);
    auto pixels = std::make_unique<PenPixels>(area.Bounds());
    double width = PenDeviceWidth(dc);
    for (const auto& pts : outlines) {
        if (pts.size() < 2)
            continue;
        if (width > 1.5)
            ScanPolygonSpans(WidePenParts(dc, pts, true, width), WINDING, area.Bounds(),
                             [&](int y, int x0, int x1) { pixels->Add(y, x0, x1); });
        else
            WalkThin(dc, area, pts, true, [&](int x, int y, bool) { pixels->Add(y, x, x + 1); });
    }
    pixels->Finish();
    return pixels;
}

} // namespace gdidetail

using namespace gdidetail;

BOOL WidenFigures(HDC hdc, const std::vector<std::vector<POINT>>& figures,
                  const std::vector<bool>& closed, std::vector<std::vector<POINT>>& outline) {
    outline.clear();
    DeviceContext* dc = FindDC(hdc);
    if (!dc || figures.size() != closed.size())
        return FALSE;
    const PenObject* pen = dc->state.pen;
    double width = PenDeviceWidth(dc);
    if ((pen->style & PS_STYLE_MASK) == PS_NULL || (!pen->geometric && width <= 1))
        return FALSE;
    for (std::size_t f = 0; f < figures.size(); ++f) {
        if (figures[f].empty())
            continue;
        std::vector<DevicePointF> pts;
        for (POINT p : figures[f])
            pts.push_back(DeviceOfLogicalF(dc->state, p.X, p.Y));
        for (const auto& part : WidePenParts(dc, pts, closed[f], std::max(width, 1.0))) {
            std::vector<POINT> logical;
            for (const DevicePointF& q : part) {
                DevicePointF l = LogicalOfDevice(dc->state, q.x, q.y);
                logical.push_back(POINT{SaturateRound(l.x), SaturateRound(l.y)});
            }
            outline.push_back(std::move(logical));
        }
    }
    return TRUE;
}
