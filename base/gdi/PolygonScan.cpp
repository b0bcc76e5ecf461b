// Polygon scan conversion in both fill modes: the pixel centres inside,
// row by row, filled with a brush or handed to a caller.
#include <algorithm>
#include <cmath>

#include "base/gdi/BrushSpans.h"

namespace gdidetail {

namespace {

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
    // and the columns they span. A pixel is inside where the crossings at or left of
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

} // namespace

void FillPolygonsDevice(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& polys,
                        int fillMode, BrushObject* brush, const PenPixels* except) {
    if (!dc->state.bitmap || !brush || brush->style == BS_NULL)
        return;
    BrushFiller filler(dc, brush, dc->state.rop2);
    filler.except = except;
    ScanPolygons(polys, fillMode, filler.vis,
                 [&](int y, int x0, int x1) { filler.Span(y, x0, x1); });
}

void ScanPolygonSpans(const std::vector<std::vector<DevicePointF>>& polys, int fillMode,
                      const RECT& vis, const std::function<void(int, int, int)>& span) {
    ScanPolygons(polys, fillMode, vis, span);
}

} // namespace gdidetail
