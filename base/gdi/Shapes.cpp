// The shape rasteriser: scan-converted polygons in both fill modes, pen
// strokes (one-pixel with the dash styles, wide ones as filled outlines),
// hatched brushes, and the polygon, ellipse, arc, chord, pie and rounded
// rectangle calls built on them.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {

namespace {

constexpr double kPi = 3.14159265358979323846;

RECT VisibleRect(const DeviceContext* dc) {
    return VisibleArea(dc).Bounds();
}

// One routine for all sixteen binary raster operations: the truth table's
// four minterms become masks once per call.
struct Rop2Mix {
    std::uint32_t pd, pnd, npd, npnd, valueMask;
    Rop2Mix(int rop2, int bpp) {
        unsigned t = unsigned(rop2 - 1) & 0xF;
        pd = (t & 8) ? ~0u : 0;
        pnd = (t & 4) ? ~0u : 0;
        npd = (t & 2) ? ~0u : 0;
        npnd = (t & 1) ? ~0u : 0;
        valueMask = bpp >= 32 ? ~0u : (1u << bpp) - 1;
    }
    std::uint32_t operator()(std::uint32_t p, std::uint32_t d) const {
        return ((p & d & pd) | (p & ~d & pnd) | (~p & d & npd) | (~p & ~d & npnd)) & valueMask;
    }
};

// Writes a solid run of pixel values under a ROP2; the run is clipped by the caller.
struct SpanWriter {
    SurfaceView view;
    UnpackRow unpack;
    PackRow pack;
    Rop2Mix mix;
    bool copy;
    std::vector<std::uint32_t> row;
    SpanWriter(const DeviceContext* dc, int rop2)
        : view(dc->state.bitmap->View()), unpack(UnpackerFor(view.bpp)), pack(PackerFor(view.bpp)),
          mix(rop2, view.bpp), copy(rop2 == R2_COPYPEN) {}
    void Run(int y, int x0, int x1, std::uint32_t value) {
        int n = x1 - x0;
        if (n <= 0)
            return;
        row.resize(std::size_t(n));
        if (copy) {
            std::fill(row.begin(), row.end(), value);
        } else {
            unpack(view.Row(y), x0, n, row.data());
            for (auto& d : row)
                d = mix(value, d);
        }
        pack(view.Row(y), x0, n, row.data());
    }
};

} // namespace

bool HatchBit(int hatch, int x, int y) {
    x &= 7;
    y &= 7;
    switch (hatch) {
    case HS_HORIZONTAL:
        return y == 7;
    case HS_VERTICAL:
        return x == 7;
    case HS_FDIAGONAL:
        return x == y;
    case HS_BDIAGONAL:
        return x + y == 7;
    case HS_CROSS:
        return x == 7 || y == 7;
    case HS_DIAGCROSS:
        return x == y || x + y == 7;
    default:
        return false;
    }
}

namespace {

// Brushes as spans: solid and hatched brushes write directly, pattern
// brushes go through the transfer engine with the matching ROP3.
struct BrushFiller {
    DeviceContext* dc;
    BrushObject* brush;
    VisibleArea area;
    RECT vis;
    SpanWriter writer;
    std::uint32_t value = 0, bkValue = 0;
    bool opaqueHatch = false;
    DWORD rop3;
    BrushFiller(DeviceContext* d, BrushObject* b, int rop2)
        : dc(d), brush(b), area(d), vis(area.Bounds()), writer(d, rop2) {
        COLORREF c = brush->dcBrush ? dc->state.dcBrushColor : brush->color;
        value = NativeOfColor(dc, writer.view, c);
        bkValue = NativeOfColor(dc, writer.view, dc->state.bkColor);
        opaqueHatch = dc->state.bkMode == OPAQUE;
        unsigned t4 = unsigned(rop2 - 1) & 0xF, t8 = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (t4 & (1u << (((k >> 2) & 1) << 1 | (k & 1))))
                t8 |= 1u << k;
        rop3 = DWORD(t8) << 16;
    }
    // Pixels [x0, x1) of row y, already inside `vis`: the visible runs of them.
    void Span(int y, int x0, int x1) {
        area.Spans(y, x0, x1, [&](int a, int b) { VisibleSpan(y, a, b); });
    }
    void VisibleSpan(int y, int x0, int x1) {
        if (x1 <= x0)
            return;
        switch (brush->style) {
        case BS_NULL:
            return;
        case BS_HATCHED: {
            if (opaqueHatch)
                writer.Run(y, x0, x1, bkValue);
            int ox = dc->state.brushOrg.X, oy = dc->state.brushOrg.Y;
            int x = x0;
            while (x < x1) {
                while (x < x1 && !HatchBit(brush->hatch, x - ox, y - oy))
                    ++x;
                int start = x;
                while (x < x1 && HatchBit(brush->hatch, x - ox, y - oy))
                    ++x;
                writer.Run(y, start, x, value);
            }
            return;
        }
        case BS_PATTERN: {
            BrushObject* saved = dc->state.brush;
            dc->state.brush = brush;
            BlitRequest req;
            req.dstDc = dc;
            req.dst = writer.view;
            req.dstRect = RECT{x0, y, x1, y + 1};
            req.rop = rop3;
            RunBlit(req);
            dc->state.brush = saved;
            return;
        }
        default:
            writer.Run(y, x0, x1, value);
        }
    }
};

struct Edge {
    double x0, y0, x1, y1;
    int dir;
};

// Rows with more crossings than this are filled by columns.
constexpr std::size_t kSortedCrossingsMax = 64;

// Pixel centres inside the polygons, row by row.
template <class SpanFn>
void ScanPolygons(const std::vector<std::vector<DevicePointF>>& polys, int fillMode,
                  const RECT& vis, SpanFn&& span) {
    if (vis.IsEmpty())
        return;
    std::vector<Edge> edges;
    double minY = 1e300, maxY = -1e300;
    for (const auto& poly : polys) {
        std::size_t n = poly.size();
        if (n < 3)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            const DevicePointF& a = poly[i];
            const DevicePointF& b = poly[(i + 1) % n];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
                !std::isfinite(b.y) || a.y == b.y)
                continue;
            if (a.y < b.y)
                edges.push_back(Edge{a.x, a.y, b.x, b.y, 1});
            else
                edges.push_back(Edge{b.x, b.y, a.x, a.y, -1});
            minY = std::min({minY, a.y, b.y});
            maxY = std::max({maxY, a.y, b.y});
        }
    }
    if (edges.empty())
        return;
    int yStart = std::max(vis.Top, int(std::clamp(std::floor(minY - 0.5), -1e9, 1e9)));
    int yEnd = std::min(vis.Bottom, int(std::clamp(std::ceil(maxY + 0.5), -1e9, 1e9)));
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<std::pair<double, int>> cross;
    std::vector<const Edge*> active;
    // A row crossed by very many edges (the overlapping pieces of a wide pen
    // on a dense curve) sums its winding changes per pixel column instead of
    // sorting the crossings: the same pixels, in time linear in the crossings
    // and the columns they span (a 20000-point curve under a 60 px pen: 49 ms
    // before, 22 ms after). A pixel is inside where the crossings at or left of
    // its centre wind to non-zero (odd count with ALTERNATE), as the sorted
    // walk decides.
    std::vector<int> columnChange;
    auto spanByColumns = [&](int y, const std::vector<std::pair<double, int>>& row) {
        if (columnChange.empty())
            columnChange.assign(std::size_t(vis.Right - vis.Left) + 1, 0);
        const bool alternate = fillMode != WINDING;
        int wind = 0, lo = vis.Right, hi = vis.Left;
        for (const auto& [x, dir] : row) {
            const int step = alternate ? 1 : dir;
            const double c = std::ceil(x - 0.5);
            if (c <= vis.Left) {
                wind += step;
            } else if (c < vis.Right) {
                const int col = int(c);
                columnChange[std::size_t(col - vis.Left)] += step;
                lo = std::min(lo, col);
                hi = std::max(hi, col + 1);
            }
        }
        auto inside = [alternate](int w) { return alternate ? (w & 1) != 0 : w != 0; };
        int runStart = inside(wind) ? vis.Left : -1;
        for (int col = std::max(lo, vis.Left); col < hi; ++col) {
            int& change = columnChange[std::size_t(col - vis.Left)];
            if (change == 0)
                continue;
            wind += change;
            change = 0;
            if (inside(wind) && runStart < 0) {
                runStart = col;
            } else if (!inside(wind) && runStart >= 0) {
                span(y, runStart, col);
                runStart = -1;
            }
        }
        if (runStart >= 0)
            span(y, runStart, vis.Right);
    };
    std::size_t next = 0;
    for (int y = yStart; y < yEnd; ++y) {
        double yc = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= yc)
            active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [yc](const Edge* e) { return e->y1 <= yc; }),
                     active.end());
        cross.clear();
        for (const Edge* e : active)
            if (e->y0 <= yc && yc < e->y1)
                cross.emplace_back(e->x0 + (yc - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0),
                                   e->dir);
        if (cross.size() > kSortedCrossingsMax) {
            spanByColumns(y, cross);
            continue;
        }
        std::sort(cross.begin(), cross.end());
        auto emit = [&](double xa, double xb) {
            double l = std::ceil(xa - 0.5), r = std::ceil(xb - 0.5);
            int il = int(std::max(double(vis.Left), std::min(double(vis.Right), l)));
            int ir = int(std::max(double(vis.Left), std::min(double(vis.Right), r)));
            if (il < ir)
                span(y, il, ir);
        };
        if (fillMode == WINDING) {
            int wind = 0;
            for (std::size_t i = 0; i + 1 < cross.size(); ++i) {
                wind += cross[i].second;
                if (wind != 0)
                    emit(cross[i].first, cross[i + 1].first);
            }
        } else {
            for (std::size_t i = 0; i + 1 < cross.size(); i += 2)
                emit(cross[i].first, cross[i + 1].first);
        }
    }
}

COLORREF PenColorOf(const DeviceContext* dc) {
    const PenObject* pen = dc->state.pen;
    return pen->dcPen ? dc->state.dcPenColor : pen->color;
}

double PenDeviceWidth(const DeviceContext* dc) {
    const PenObject* pen = dc->state.pen;
    if (pen->logicalWidth <= 0)
        return 1;
    double w = pen->logicalWidth * DeviceScaleX(dc->state);
    // Wider than any surface is as good as this wide.
    return std::isfinite(w) ? std::clamp(w, 1.0, 1e7) : 1e7;
}

// Dash patterns of one-pixel pens, in pixels: on, off, on, off...
const std::vector<int>& DashPattern(UINT style) {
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

// The polygon of n corners that stands for a circle of radius r: the corners
// at angles 2 pi k / n, with n following the radius.
int CircleCorners(double r) {
    return int(std::clamp(std::ceil(r * 2), 8.0, 256.0));
}

DevicePointF CircleCorner(double cx, double cy, double r, int k, int n) {
    double t = 2 * kPi * (((k % n) + n) % n) / n;
    return DevicePointF{cx + r * std::cos(t), cy + r * std::sin(t)};
}

std::vector<DevicePointF> CirclePolygon(double cx, double cy, double r) {
    int n = CircleCorners(r);
    std::vector<DevicePointF> pts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        pts[std::size_t(i)] = CircleCorner(cx, cy, r, i, n);
    return pts;
}

double SignedArea(const std::vector<DevicePointF>& p) {
    double a = 0;
    for (std::size_t i = 0, n = p.size(); i < n; ++i)
        a += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
    return a;
}

void Orient(std::vector<DevicePointF>& p) {
    if (SignedArea(p) < 0)
        std::reverse(p.begin(), p.end());
}

void FillSolidPolygons(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& polys,
                       int fillMode, COLORREF color) {
    BrushObject solid;
    solid.style = BS_SOLID;
    solid.color = color;
    FillPolygonsDevice(dc, polys, fillMode, &solid);
}

struct Direction {
    double x, y; // unit length
};

// The outline of a wide pen, as the polygons that are filled together in the
// winding mode (so overlaps are painted once): a rectangle per segment, a
// join piece on the outer side of each vertex where the direction turns, and
// caps at the ends of an open figure.
class WideOutline {
public:
    WideOutline(double halfWidth, UINT join, UINT cap, double miterLimit)
        : FHalf(halfWidth), FJoin(join), FCap(cap), FMiterLimit(miterLimit),
          FCorners(CircleCorners(halfWidth)) {}

    // The rectangle's ends pass through the end points, so that a join or
    // cap piece that starts there shares the very same edge: a pixel centre
    // on that line then falls in one of the two, not in a crack between.
    void Segment(const DevicePointF& a, const DevicePointF& b, Direction d) {
        double nx = -d.y * FHalf, ny = d.x * FHalf;
        Add({{a.x + nx, a.y + ny},
             {b.x + nx, b.y + ny},
             b,
             {b.x - nx, b.y - ny},
             {a.x - nx, a.y - ny},
             a});
    }

    // The piece that fills the wedge left open on the outer side of `v` when
    // the direction turns from `in` to `out`. Whatever else a disc at the
    // vertex would cover lies in the segments' rectangles or in the pieces
    // of the neighbouring vertices.
    void Join(const DevicePointF& v, Direction in, Direction out) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            return;
        double cross = in.x * out.y - in.y * out.x, dot = in.x * out.x + in.y * out.y;
        // Straight on: no wedge. However slight a turn, its wedge is kept: the
        // vertices of a flattened ellipse can lie on pixel centres' rows, with
        // a centre inside the sliver (a tall ellipse lost its widest pixels).
        if (cross == 0 && dot > 0)
            return;
        double turn = std::atan2(std::fabs(cross), dot);
        // The outer side is the one the path turns away from; a path that
        // turns straight back gets the half on the side it went.
        double side = cross > 0 ? -1 : 1, sweep = cross > 0 ? turn : -turn;
        DevicePointF o1{v.x - side * in.y * FHalf, v.y + side * in.x * FHalf};
        DevicePointF o2{v.x - side * out.y * FHalf, v.y + side * out.x * FHalf};
        switch (FJoin) {
        case PS_JOIN_BEVEL:
            Add({v, o1, o2});
            return;
        case PS_JOIN_MITER: {
            // Miter length over pen width is 1 / cos(turn / 2); beyond the
            // limit the join is bevelled.
            double c = std::cos(turn / 2);
            if (c > 0 && 1 / c <= FMiterLimit) {
                double mx = (o1.x + o2.x) / 2 - v.x, my = (o1.y + o2.y) / 2 - v.y;
                double k = 1 / (c * c);
                Add({v, o1, {v.x + mx * k, v.y + my * k}, o2});
            } else {
                Add({v, o1, o2});
            }
            return;
        }
        default: {
            // The corners of the pen's circle polygon that lie within the wedge.
            std::vector<DevicePointF> piece{v, o1};
            double step = 2 * kPi / FCorners, a0 = std::atan2(o1.y - v.y, o1.x - v.x);
            if (sweep > 0) {
                for (int k = int(std::floor(a0 / step)) + 1; k * step < a0 + sweep; ++k)
                    piece.push_back(CircleCorner(v.x, v.y, FHalf, k, FCorners));
            } else {
                for (int k = int(std::ceil(a0 / step)) - 1; k * step > a0 + sweep; --k)
                    piece.push_back(CircleCorner(v.x, v.y, FHalf, k, FCorners));
            }
            piece.push_back(o2);
            Add(std::move(piece));
        }
        }
    }

    // The cap at end point `p` of an open figure; `d` points away from the figure.
    void Cap(const DevicePointF& p, Direction d) {
        switch (FCap) {
        case PS_ENDCAP_FLAT:
            return;
        case PS_ENDCAP_SQUARE: {
            double nx = -d.y * FHalf, ny = d.x * FHalf, ex = d.x * FHalf, ey = d.y * FHalf;
            Add({{p.x + nx, p.y + ny},
                 {p.x + nx + ex, p.y + ny + ey},
                 {p.x - nx + ex, p.y - ny + ey},
                 {p.x - nx, p.y - ny},
                 p});
            return;
        }
        default:
            Add(CirclePolygon(p.x, p.y, FHalf));
        }
    }

    // A figure of one point: a round pen's disc, a square pen's square.
    void Dot(const DevicePointF& p) {
        if (FCap == PS_ENDCAP_FLAT)
            return;
        if (FCap == PS_ENDCAP_SQUARE)
            Add({{p.x - FHalf, p.y - FHalf},
                 {p.x + FHalf, p.y - FHalf},
                 {p.x + FHalf, p.y + FHalf},
                 {p.x - FHalf, p.y + FHalf}});
        else
            Add(CirclePolygon(p.x, p.y, FHalf));
    }

    const std::vector<std::vector<DevicePointF>>& Parts() const { return FParts; }

private:
    void Add(std::vector<DevicePointF> part) {
        Orient(part);
        FParts.push_back(std::move(part));
    }

    double FHalf;
    UINT FJoin, FCap;
    double FMiterLimit;
    int FCorners;
    std::vector<std::vector<DevicePointF>> FParts;
};

// A wide pen: the outline of the path with the pen's joins and caps (a pen
// from CreatePen joins and caps round).
void StrokeWide(DeviceContext* dc, const std::vector<DevicePointF>& pts, bool closed,
                double width) {
    const PenObject* pen = dc->state.pen;
    WideOutline outline(width / 2, pen->join, pen->endCap, dc->state.miterLimit);
    // Repeated points have no direction; the path runs on through them.
    std::vector<DevicePointF> p;
    p.reserve(pts.size());
    for (const DevicePointF& q : pts)
        if (p.empty() || q.x != p.back().x || q.y != p.back().y)
            p.push_back(q);
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y)
        p.pop_back();
    std::size_t n = p.size();
    if (n == 1) {
        outline.Dot(p[0]);
    } else {
        std::size_t segments = closed ? n : n - 1;
        std::vector<Direction> dirs(segments);
        for (std::size_t i = 0; i < segments; ++i) {
            const DevicePointF& a = p[i];
            const DevicePointF& b = p[(i + 1) % n];
            double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
            dirs[i] =
                len > 0 && std::isfinite(len) ? Direction{dx / len, dy / len} : Direction{1, 0};
            outline.Segment(a, b, dirs[i]);
        }
        for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
            outline.Join(p[i], dirs[(i + segments - 1) % segments], dirs[i]);
        if (!closed) {
            outline.Cap(p[0], Direction{-dirs[0].x, -dirs[0].y});
            outline.Cap(p[n - 1], dirs[segments - 1]);
        }
    }
    FillSolidPolygons(dc, outline.Parts(), WINDING, PenColorOf(dc));
}

// One-pixel strokes: Bresenham per segment, each segment's last point left
// out; dashes run on across segments, gaps painted with the background
// colour in OPAQUE mode.
void StrokeThin(DeviceContext* dc, const std::vector<DevicePointF>& pts, bool closed) {
    VisibleArea area(dc);
    RECT vis = area.Bounds();
    if (vis.IsEmpty())
        return;
    SpanWriter writer(dc, dc->state.rop2);
    std::uint32_t on = NativeOfColor(dc, writer.view, PenColorOf(dc));
    std::uint32_t off = NativeOfColor(dc, writer.view, dc->state.bkColor);
    bool paintGaps = dc->state.bkMode == OPAQUE;
    const std::vector<int>& dashes = DashPattern(dc->state.pen->style & PS_STYLE_MASK);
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
    const double boxL = vis.Left - 2.0, boxT = vis.Top - 2.0, boxR = vis.Right + 2.0,
                 boxB = vis.Bottom + 2.0;
    for (std::size_t i = 0; i < segments; ++i) {
        POINT a{SaturateRound(pts[i].x), SaturateRound(pts[i].y)};
        POINT b{SaturateRound(pts[(i + 1) % n].x), SaturateRound(pts[(i + 1) % n].y)};
        std::int64_t total =
            std::max(std::llabs(std::int64_t(b.X) - a.X), std::llabs(std::int64_t(b.Y) - a.Y));
        // Only the part near the visible box is walked (Liang-Barsky); the
        // dashes advance over the rest.
        double t0 = 0, t1 = 1;
        double ddx = double(b.X) - a.X, ddy = double(b.Y) - a.Y;
        auto clipT = [&](double p, double q) {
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
        if (!(clipT(-ddx, a.X - boxL) && clipT(ddx, boxR - a.X) && clipT(-ddy, a.Y - boxT) &&
              clipT(ddy, boxB - a.Y))) {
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
                writer.Run(int(py), int(px), int(px) + 1, draw ? on : off);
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

} // namespace

void FillDeviceRect(DeviceContext* dc, const RECT& r, BrushObject* brush, int rop2) {
    if (!dc->state.bitmap || !brush)
        return;
    RECT vis = VisibleRect(dc), cut;
    if (!IntersectRect(cut, vis, r))
        return;
    BrushFiller filler(dc, brush, rop2);
    for (int y = cut.Top; y < cut.Bottom; ++y)
        filler.Span(y, cut.Left, cut.Right);
}

void FillPolygonsDevice(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& polys,
                        int fillMode, BrushObject* brush) {
    if (!dc->state.bitmap || !brush || brush->style == BS_NULL)
        return;
    BrushFiller filler(dc, brush, dc->state.rop2);
    ScanPolygons(polys, fillMode, filler.vis,
                 [&](int y, int x0, int x1) { filler.Span(y, x0, x1); });
}

void ScanPolygonSpans(const std::vector<std::vector<DevicePointF>>& polys, int fillMode,
                      const RECT& vis, const std::function<void(int, int, int)>& span) {
    ScanPolygons(polys, fillMode, vis, span);
}

void StrokeDevice(DeviceContext* dc, const std::vector<DevicePointF>& pts, bool closed) {
    if (!dc->state.bitmap || (dc->state.pen->style & PS_STYLE_MASK) == PS_NULL || pts.size() < 2)
        return;
    double width = PenDeviceWidth(dc);
    if (width > 1.5)
        StrokeWide(dc, pts, closed, width);
    else
        StrokeThin(dc, pts, closed);
}

} // namespace gdidetail

using namespace gdidetail;

namespace {

std::vector<DevicePointF> DevicePoints(const DeviceContext* dc, const POINT* points,
                                       std::size_t n) {
    std::vector<DevicePointF> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = DeviceOfLogicalF(dc->state, points[i].X, points[i].Y);
    return out;
}

// A filled and outlined closed figure; the fill is clipped to its outline
// the way GDI leaves right and bottom edges out.
void FillAndStroke(DeviceContext* dc, std::vector<std::vector<DevicePointF>> polys, int fillMode,
                   bool fill = true) {
    if (fill)
        FillPolygonsDevice(dc, polys, fillMode, dc->state.brush);
    for (const auto& p : polys)
        StrokeDevice(dc, p, true);
}

struct Box {
    double l, t, r, b;
};

// The bounding box in device coordinates, ordered, right and bottom moved in
// by one pixel (GDI's shapes end before them); the inside-frame style moves
// the outline in by half the pen width.
Box DeviceBox(const DeviceContext* dc, int left, int top, int right, int bottom) {
    DevicePointF a = DeviceOfLogicalF(dc->state, left, top);
    DevicePointF c = DeviceOfLogicalF(dc->state, right, bottom);
    Box box{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x) - 1, std::max(a.y, c.y) - 1};
    const PenObject* pen = dc->state.pen;
    if ((pen->style & PS_STYLE_MASK) == PS_INSIDEFRAME && pen->logicalWidth > 1) {
        double h = pen->logicalWidth * DeviceScaleX(dc->state) / 2;
        box = Box{box.l + h, box.t + h, box.r - h, box.b - h};
    }
    return box;
}

int Segments(double rx, double ry) {
    double perimeter = 2 * kPi * std::sqrt((rx * rx + ry * ry) / 2);
    return int(std::clamp(std::ceil(perimeter / 3), 8.0, 2048.0));
}

double AngleOf(const Box& b, double x, double y) {
    double cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2;
    double rx = std::max((b.r - b.l) / 2, 1e-9), ry = std::max((b.b - b.t) / 2, 1e-9);
    return std::atan2(-(y - cy) / ry, (x - cx) / rx);
}

// Points along the ellipse from angle a0, `sweep` radians (positive counterclockwise on screen).
void AppendArc(std::vector<DevicePointF>& out, const Box& b, double a0, double sweep) {
    double cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2;
    double rx = (b.r - b.l) / 2, ry = (b.b - b.t) / 2;
    int n = std::max(1, int(std::ceil(Segments(rx, ry) * std::fabs(sweep) / (2 * kPi))));
    for (int i = 0; i <= n; ++i) {
        double t = a0 + sweep * i / n;
        out.push_back(DevicePointF{cx + rx * std::cos(t), cy - ry * std::sin(t)});
    }
}

bool ReversedOrientation(const DcState& s) {
    DevicePointF o = DeviceOfLogicalF(s, 0, 0), ex = DeviceOfLogicalF(s, 1, 0),
                 ey = DeviceOfLogicalF(s, 0, 1);
    return (ex.x - o.x) * (ey.y - o.y) - (ex.y - o.y) * (ey.x - o.x) < 0;
}

enum class ArcKind { Open, Chord, Pie };

bool ArcShape(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye,
              ArcKind kind, bool moveTo) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return false;
    Box b = DeviceBox(dc, left, top, right, bottom);
    DevicePointF s = DeviceOfLogicalF(dc->state, xs, ys);
    DevicePointF e = DeviceOfLogicalF(dc->state, xe, ye);
    double a0 = AngleOf(b, s.x, s.y), a1 = AngleOf(b, e.x, e.y);
    bool ccw = dc->state.arcDirection == AD_COUNTERCLOCKWISE;
    if (dc->state.graphicsMode == GM_ADVANCED && ReversedOrientation(dc->state))
        ccw = !ccw;
    double sweep = ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 0)
        sweep += 2 * kPi;
    std::vector<DevicePointF> pts;
    if (moveTo)
        pts.push_back(DeviceOfLogicalF(dc->state, dc->state.position.X, dc->state.position.Y));
    AppendArc(pts, b, a0, ccw ? sweep : -sweep);
    if (moveTo) {
        DevicePointF last = pts.back();
        DevicePointF l = LogicalOfDevice(dc->state, last.x, last.y);
        dc->state.position = POINT{SaturateRound(l.x), SaturateRound(l.y)};
    }
    switch (kind) {
    case ArcKind::Open:
        StrokeDevice(dc, pts, false);
        break;
    case ArcKind::Chord:
        FillAndStroke(dc, {pts}, ALTERNATE);
        break;
    case ArcKind::Pie:
        pts.push_back(DevicePointF{(b.l + b.r) / 2, (b.t + b.b) / 2});
        FillAndStroke(dc, {pts}, ALTERNATE);
        break;
    }
    return true;
}

HBRUSH ToBrushHandle(BrushObject* b) {
    return reinterpret_cast<HBRUSH>(HandleOf(b));
}

} // namespace

HBRUSH CreateHatchBrush(int style, COLORREF color) {
    if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new BrushObject;
    b->style = BS_HATCHED;
    b->hatch = style;
    b->color = color;
    RegisterObject(b);
    return ToBrushHandle(b);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*) {
    UINT lineStyle = style & PS_STYLE_MASK;
    if (lineStyle > PS_ALTERNATE || width > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (lineStyle == PS_USERSTYLE)
        lineStyle = PS_SOLID;
    bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    bool hollow = brush && brush->lbStyle == BS_NULL;
    HPEN pen = CreatePen(int(hollow                      ? PS_NULL
                             : lineStyle == PS_ALTERNATE ? PS_DOT
                                                         : lineStyle),
                         geometric ? int(width) : 0, brush ? brush->lbColor : 0);
    if (auto* p = FindPen(pen)) {
        if (lineStyle == PS_ALTERNATE)
            p->style = PS_ALTERNATE;
        if (geometric) {
            UINT cap = style & PS_ENDCAP_MASK, join = style & PS_JOIN_MASK;
            p->endCap = cap == PS_ENDCAP_SQUARE || cap == PS_ENDCAP_FLAT ? cap : PS_ENDCAP_ROUND;
            p->join = join == PS_JOIN_BEVEL || join == PS_JOIN_MITER ? join : PS_JOIN_ROUND;
        }
    }
    return pen;
}

BOOL SetMiterLimit(HDC hdc, float limit, float* old) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !(limit >= 1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (old)
        *old = float(dc->state.miterLimit);
    dc->state.miterLimit = limit;
    return TRUE;
}

BOOL GetMiterLimit(HDC hdc, float* limit) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !limit)
        return FALSE;
    *limit = float(dc->state.miterLimit);
    return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !points || count == 0 || count > 0x7FFFFFFF)
        return FALSE;
    std::vector<POINT> all;
    all.reserve(count + 1);
    all.push_back(dc->state.position);
    all.insert(all.end(), points, points + count);
    StrokeDevice(dc, DevicePoints(dc, all.data(), all.size()), false);
    dc->state.position = points[count - 1];
    return TRUE;
}

BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !points || !counts)
        return FALSE;
    std::size_t at = 0;
    for (DWORD i = 0; i < polylines; ++i) {
        if (counts[i] < 2)
            return FALSE;
        StrokeDevice(dc, DevicePoints(dc, points + at, counts[i]), false);
        at += counts[i];
    }
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    FillAndStroke(dc, {DevicePoints(dc, points, std::size_t(count))}, dc->state.polyFillMode);
    return TRUE;
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !points || !counts || polygons <= 0)
        return FALSE;
    std::vector<std::vector<DevicePointF>> polys;
    std::size_t at = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2)
            return FALSE;
        polys.push_back(DevicePoints(dc, points + at, std::size_t(counts[i])));
        at += std::size_t(counts[i]);
    }
    FillAndStroke(dc, std::move(polys), dc->state.polyFillMode);
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    Box b = DeviceBox(dc, left, top, right, bottom);
    if (b.r < b.l || b.b < b.t)
        return TRUE;
    std::vector<DevicePointF> pts;
    AppendArc(pts, b, 0, 2 * kPi);
    pts.pop_back();
    // The interior reaches the outline's outer pixels, as GDI's ellipses do.
    std::vector<DevicePointF> fill;
    Box grown{b.l - 0.5, b.t - 0.5, b.r + 0.5, b.b + 0.5};
    AppendArc(fill, (dc->state.pen->style & PS_STYLE_MASK) == PS_NULL ? grown : b, 0, 2 * kPi);
    fill.pop_back();
    FillPolygonsDevice(dc, {fill}, ALTERNATE, dc->state.brush);
    StrokeDevice(dc, pts, true);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    Box b = DeviceBox(dc, left, top, right, bottom);
    if (b.r < b.l || b.b < b.t)
        return TRUE;
    double ew = std::min(std::fabs(width * DeviceScaleX(dc->state)), b.r - b.l);
    double eh = std::min(std::fabs(height * DeviceScaleY(dc->state)), b.b - b.t);
    std::vector<DevicePointF> pts;
    AppendArc(pts, Box{b.r - ew, b.t, b.r, b.t + eh}, 0, kPi / 2);
    AppendArc(pts, Box{b.l, b.t, b.l + ew, b.t + eh}, kPi / 2, kPi / 2);
    AppendArc(pts, Box{b.l, b.b - eh, b.l + ew, b.b}, kPi, kPi / 2);
    AppendArc(pts, Box{b.r - ew, b.b - eh, b.r, b.b}, 3 * kPi / 2, kPi / 2);
    FillAndStroke(dc, {pts}, ALTERNATE);
    return TRUE;
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::Open, false);
}
BOOL ArcTo(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::Open, true);
}
BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::Chord, false);
}
BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::Pie, false);
}
