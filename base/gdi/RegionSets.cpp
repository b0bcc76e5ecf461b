// Regions as sets of pixels: the banded form, the four ways of combining two
// regions in one sweep down their bands, and regions from rectangles and polygons.
#include <algorithm>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {

Region::Region(const RECT& r) {
    if (!r.IsEmpty()) {
        FRects.push_back(r);
        FBox = r;
    }
}

int Region::Type() const {
    return FRects.empty() ? NULLREGION : FRects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::size_t Region::FirstBandBelow(int y) const {
    return std::size_t(std::partition_point(FRects.begin(), FRects.end(),
                                            [y](const RECT& r) { return r.Bottom <= y; }) -
                       FRects.begin());
}

bool Region::Contains(int x, int y) const {
    if (!FBox.Contains(POINT{x, y}))
        return false;
    bool inside = false;
    Spans(y, x, x + 1, [&](int, int) { inside = true; });
    return inside;
}

Region Region::Offset(int dx, int dy) const {
    auto move = [](std::int64_t v, int d) { return SaturateCoord(v + d); };
    // Saturation can make bands meet or vanish: rebuild rather than shift.
    Builder b(kMaxRegionRects);
    std::vector<std::pair<int, int>> runs;
    for (std::size_t i = 0; i < FRects.size();) {
        std::size_t j = i;
        runs.clear();
        for (; j < FRects.size() && FRects[j].Top == FRects[i].Top; ++j)
            runs.emplace_back(move(FRects[j].Left, dx), move(FRects[j].Right, dx));
        b.AddBand(move(FRects[i].Top, dy), move(FRects[i].Bottom, dy), runs);
        i = j;
    }
    return b.Finish();
}

bool Region::Builder::AddBand(int y0, int y1, const std::vector<std::pair<int, int>>& runs) {
    if (y0 >= y1)
        return true;
    FMerged.clear();
    for (const auto& [a, b] : runs) {
        if (a >= b)
            continue;
        if (!FMerged.empty() && a <= FMerged.back().second)
            FMerged.back().second = std::max(FMerged.back().second, b);
        else
            FMerged.emplace_back(a, b);
    }
    if (FMerged.empty())
        return true;
    // A band meeting the last one with the same runs extends it.
    if (!FRects.empty() && FRects.back().Bottom == y0 &&
        FRects.size() - FLastBand == FMerged.size()) {
        bool same = true;
        for (std::size_t k = 0; k < FMerged.size() && same; ++k)
            same = FRects[FLastBand + k].Left == FMerged[k].first &&
                   FRects[FLastBand + k].Right == FMerged[k].second;
        if (same) {
            for (std::size_t k = FLastBand; k < FRects.size(); ++k)
                FRects[k].Bottom = y1;
            return true;
        }
    }
    if (FRects.size() + FMerged.size() > FLimit)
        return false;
    FLastBand = FRects.size();
    for (const auto& [a, b] : FMerged)
        FRects.push_back(RECT{a, y0, b, y1});
    return true;
}

Region Region::Builder::Finish() {
    Region out;
    out.FRects = std::move(FRects);
    if (!out.FRects.empty()) {
        RECT box = out.FRects.front();
        for (const RECT& r : out.FRects) {
            box.Left = std::min(box.Left, r.Left);
            box.Right = std::max(box.Right, r.Right);
        }
        box.Bottom = out.FRects.back().Bottom;
        out.FBox = box;
    }
    FRects.clear();
    FLastBand = 0;
    return out;
}

namespace {

// Whether a pixel inside `a` (and/or `b`) is in the result.
bool Keeps(int mode, bool a, bool b) {
    // With both flags false every mode answers false, which is what closes a run once the sweep
    // has left both regions.
    switch (mode) {
    case RGN_AND:
        return a && b;
    case RGN_OR:
        return a || b;
    case RGN_XOR:
        return a != b;
    case RGN_DIFF:
        return a && !b;
    default:
        return a;
    }
}

// One band of a region seen from the sweep: the rectangles [begin, end).
struct BandCursor {
    // Held by reference, so the vector must outlive the cursor and stay unchanged. Top() and
    // Bottom() may be called only while Done() is false.
    const std::vector<RECT>& rects;
    std::size_t begin = 0, end = 0;
    explicit BandCursor(const std::vector<RECT>& r) : rects(r) { Settle(); }
    bool Done() const { return begin >= rects.size(); }
    int Top() const { return rects[begin].Top; }
    int Bottom() const { return rects[begin].Bottom; }
    void Next() {
        begin = end;
        Settle();
    }
    void Settle() {
        // At the end of the list this leaves begin == end == size, which Done() reports.
        end = begin;
        while (end < rects.size() && rects[end].Top == rects[begin].Top)
            ++end;
    }
};

// The runs of one row combined: both lists sorted and apart.
void CombineRuns(int mode, const std::vector<RECT>& a, std::size_t a0, std::size_t a1,
                 const std::vector<RECT>& b, std::size_t b0, std::size_t b1,
                 std::vector<std::pair<int, int>>& out) {
    out.clear();
    // Walk the edges of both in x order, tracking whether each is inside.
    std::size_t i = a0, j = b0;
    bool inA = false, inB = false;
    int start = 0;
    bool open = false;
    while (i < a1 || j < b1) {
        // The next edge is a right one when inside a rectangle, otherwise a left one. A used-up
        // list offers INT32_MAX, so the smaller edges of the other go first.
        int xa = i < a1 ? (inA ? a[i].Right : a[i].Left) : INT32_MAX;
        int xb = j < b1 ? (inB ? b[j].Right : b[j].Left) : INT32_MAX;
        int x = std::min(xa, xb);
        // Edges at the same x are both taken before the result is judged. For RGN_OR of [0,5) and
        // [5,9), x = 5 leaves one and enters the other, so the run stays open and comes out as
        // [0,9).
        if (xa == x) {
            if (inA)
                ++i;
            inA = !inA;
        }
        if (xb == x) {
            if (inB)
                ++j;
            inB = !inB;
        }
        // RGN_DIFF of [0,10) and [3,5) opens at 0, closes at 3, opens again at 5 and closes at 10,
        // giving [0,3) and [5,10).
        bool keep = Keeps(mode, inA, inB);
        if (keep && !open) {
            start = x;
            open = true;
        } else if (!keep && open) {
            if (x > start)
                out.emplace_back(start, x);
            open = false;
        }
    }
}

} // namespace

bool CombineRegions(const Region& a, const Region& b, int mode, Region& out) {
    if (mode == RGN_COPY) {
        out = a;
        return true;
    }
    if (mode < RGN_AND || mode > RGN_DIFF)
        return false;
    Region::Builder builder(kMaxRegionRects);
    std::vector<std::pair<int, int>> runs;
    const std::vector<RECT>& ra = a.Rects();
    const std::vector<RECT>& rb = b.Rects();
    BandCursor ca(ra), cb(rb);
    // y walks the band edges of both; between two edges neither changes.
    long long y = INT64_MIN;
    while (!ca.Done() || !cb.Done()) {
        long long top =
            std::min<long long>(ca.Done() ? INT64_MAX : ca.Top(), cb.Done() ? INT64_MAX : cb.Top());
        if (y < top)
            y = top;
        bool inA = !ca.Done() && ca.Top() <= y;
        bool inB = !cb.Done() && cb.Top() <= y;
        long long next = INT64_MAX;
        if (!ca.Done())
            next = std::min<long long>(next, inA ? ca.Bottom() : ca.Top());
        if (!cb.Done())
            next = std::min<long long>(next, inB ? cb.Bottom() : cb.Top());
        CombineRuns(mode, ra, inA ? ca.begin : 0, inA ? ca.end : 0, rb, inB ? cb.begin : 0,
                    inB ? cb.end : 0, runs);
        if (!builder.AddBand(int(y), int(next), runs))
            return false;
        y = next;
        if (!ca.Done() && ca.Bottom() <= y)
            ca.Next();
        if (!cb.Done() && cb.Bottom() <= y)
            cb.Next();
    }
    out = builder.Finish();
    return true;
}

bool RegionOfRects(std::vector<RECT> rects, Region& out) {
    rects.erase(
        std::remove_if(rects.begin(), rects.end(), [](const RECT& r) { return r.IsEmpty(); }),
        rects.end());
    // Rectangles in banded form already (what files store) take one pass;
    // others are joined pairwise, halves at a time.
    Region::Builder builder(kMaxRegionRects);
    bool banded = true;
    std::vector<std::pair<int, int>> runs;
    for (std::size_t i = 0; i < rects.size() && banded;) {
        std::size_t j = i;
        runs.clear();
        for (; j < rects.size() && rects[j].Top == rects[i].Top; ++j) {
            if (rects[j].Bottom != rects[i].Bottom ||
                (j > i && rects[j].Left <= rects[j - 1].Right)) {
                banded = false;
                break;
            }
            runs.emplace_back(rects[j].Left, rects[j].Right);
        }
        if (banded && i > 0 && rects[i].Top < rects[i - 1].Bottom)
            banded = false;
        if (banded && !builder.AddBand(rects[i].Top, rects[i].Bottom, runs))
            return false;
        i = j;
    }
    if (banded) {
        out = builder.Finish();
        return true;
    }
    std::vector<Region> parts;
    parts.reserve(rects.size());
    for (const RECT& r : rects)
        parts.emplace_back(r);
    while (parts.size() > 1) {
        std::vector<Region> joined;
        joined.reserve(parts.size() / 2 + 1);
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            Region u;
            if (!CombineRegions(parts[i], parts[i + 1], RGN_OR, u))
                return false;
            joined.push_back(std::move(u));
        }
        if (parts.size() % 2)
            joined.push_back(std::move(parts.back()));
        parts = std::move(joined);
    }
    out = parts.empty() ? Region() : std::move(parts.front());
    return true;
}

bool RegionOfPolygons(const std::vector<std::vector<DevicePointF>>& polys, int fillMode,
                      const RECT& within, Region& out) {
    Region::Builder builder(kMaxRegionRects);
    std::vector<std::pair<int, int>> runs;
    int row = 0;
    bool fits = true;
    // Spans are gathered until y changes and then added as a band one row high, which relies on
    // the scan finishing a row before it goes on to a lower one. Once a band does not fit, `fits`
    // turns the remaining callbacks into no-ops.
    ScanPolygonSpans(polys, fillMode, within, [&](int y, int x0, int x1) {
        if (!fits)
            return;
        if (!runs.empty() && y != row) {
            // AddBand merges runs in a single pass and needs them ordered by left edge.
            std::sort(runs.begin(), runs.end());
            fits = builder.AddBand(row, row + 1, runs);
            runs.clear();
        }
        row = y;
        runs.emplace_back(x0, x1);
    });
    // The last row has no following row to trigger its band, so it is added here.
    if (fits && !runs.empty()) {
        std::sort(runs.begin(), runs.end());
        fits = builder.AddBand(row, row + 1, runs);
    }
    if (!fits)
        return false;
    out = builder.Finish();
    return true;
}

VisibleArea::VisibleArea(const RECT& surface, const Region* regions) : FBounds(surface) {
    if (!regions)
        return;
    if (!IntersectRect(FBounds, FBounds, regions->Box())) {
        FBounds = RECT{};
        return;
    }
    if (regions->Rects().size() > 1)
        FRegion = regions;
}

namespace {
RECT SurfaceOf(const DeviceContext* dc) {
    const BitmapObject* bm = dc->state.bitmap;
    // Without a bitmap the surface is empty, and so is the visible area.
    return bm ? RECT{0, 0, bm->width, bm->height} : RECT{};
}
} // namespace

// The region belongs to the DC's state. Changing the clip or meta region replaces it, so an area
// built before such a change must not be used after it.
VisibleArea::VisibleArea(const DeviceContext* dc, bool useRegions)
    : VisibleArea(SurfaceOf(dc), useRegions ? dc->state.visible.get() : nullptr) {}

} // namespace gdidetail
