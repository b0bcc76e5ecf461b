// Wide pens: the outline of a path with its joins and caps, filled as
// polygons in the pen's colour.
#include <algorithm>
#include <cmath>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {

namespace {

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

} // namespace

// A wide pen: the outline of the path with the pen's joins and caps (a pen
// from CreatePen joins and caps round).
std::vector<std::vector<DevicePointF>> WideOutlineOf(const DeviceContext* dc,
                                                     const std::vector<DevicePointF>& pts,
                                                     bool closed, double width) {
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
    return outline.Parts();
}

} // namespace gdidetail
