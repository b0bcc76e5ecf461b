// Region objects and the DC's clipping: the region calls, the clip and meta
// regions with every combining mode, and filling, framing and inverting regions.
#include "base/gdi/Regions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

// Takes 64-bit values so that callers can pass sums or rounded results that exceed an int; they
// are ordered first and clamped after. Ordered(10, 0, 4, 8) gives left 4 and right 10.
RECT Ordered(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    return RECT{SaturateCoord(std::min(l, r)), SaturateCoord(std::min(t, b)),
                SaturateCoord(std::max(l, r)), SaturateCoord(std::max(t, b))};
}

HRGN NewRegion(Region region) {
    // After registration the handle is the caller's way to the object; no pointer is kept here.
    auto* r = new RegionObject;
    r->region = std::move(region);
    RegisterObject(r);
    return reinterpret_cast<HRGN>(HandleOf(r));
}

// A logical rectangle in device pixels, its corners ordered.
RECT DeviceRectOf(const DcState& s, int left, int top, int right, int bottom) {
    // The mapping can turn the axes round: with y pointing up, a top of 0 and a bottom of 10 may
    // land at 0 and -10. Unordered, that rectangle would count as empty.
    POINT a = DeviceOfLogical(s, left, top);
    POINT b = DeviceOfLogical(s, right, bottom);
    return Ordered(a.X, a.Y, b.X, b.Y);
}

// The regions drawing is limited to, after the clip or meta region changed;
// false (state untouched) when their intersection passes the limit.
bool SetClipRegions(DcState& s, std::shared_ptr<const Region> clip,
                    std::shared_ptr<const Region> meta) {
    // The rule kept here is that `visible` is the clip region cut by the meta region, whichever
    // one exists alone, or null when there is neither and the surface is the sole limit. Changes
    // to `clip` or `meta` must go through this function, or drawing would follow an outdated
    // `visible`.
    std::shared_ptr<const Region> visible = clip ? clip : meta;
    if (clip && meta) {
        Region both;
        if (!CombineRegions(*clip, *meta, RGN_AND, both))
            return false;
        visible = std::make_shared<const Region>(std::move(both));
    }
    // Assigned only after the one step that can fail.
    s.clip = std::move(clip);
    s.meta = std::move(meta);
    s.visible = std::move(visible);
    return true;
}

// The clip region combined with `other` by `mode` (no clip region: the
// whole surface); its type, or ERROR with nothing changed.
int CombineClip(DeviceContext* dc, const Region& other, int mode) {
    DcState& s = dc->state;
    Region current = s.clip ? *s.clip : Region(SurfaceBounds(dc));
    // Starts as `other`, which is already the answer for RGN_COPY.
    Region result = other;
    if (mode != RGN_COPY && !CombineRegions(current, other, mode, result))
        return ERROR;
    // Read before the region is moved away. It describes the clip region alone, so it can be
    // COMPLEXREGION even where the meta region leaves a simple area or nothing visible.
    int type = result.Type();
    if (!SetClipRegions(s, std::make_shared<const Region>(std::move(result)), s.meta))
        return ERROR;
    return type;
}

// A region given in logical units, in the DC's device pixels: each rectangle
// through the mapping, or as a polygon where the mapping turns or shears.
bool DeviceRegionOf(const DeviceContext* dc, const Region& logical, Region& out) {
    const DcState& s = dc->state;
    DevicePointF o = DeviceOfLogicalF(s, 0, 0), ex = DeviceOfLogicalF(s, 1, 0),
                 ey = DeviceOfLogicalF(s, 0, 1);
    bool axisAligned = std::fabs(ex.y - o.y) < 1e-9 && std::fabs(ey.x - o.x) < 1e-9;
    if (axisAligned) {
        std::vector<RECT> rects;
        rects.reserve(logical.Rects().size());
        for (const RECT& r : logical.Rects())
            rects.push_back(DeviceRectOf(s, r.Left, r.Top, r.Right, r.Bottom));
        return RegionOfRects(std::move(rects), out);
    }
    std::vector<std::vector<DevicePointF>> polys;
    for (const RECT& r : logical.Rects()) {
        std::vector<DevicePointF> p{
            DeviceOfLogicalF(s, r.Left, r.Top), DeviceOfLogicalF(s, r.Right, r.Top),
            DeviceOfLogicalF(s, r.Right, r.Bottom), DeviceOfLogicalF(s, r.Left, r.Bottom)};
        polys.push_back(std::move(p));
    }
    // The rectangles are apart, so the union is what either fill mode gives.
    return RegionOfPolygons(polys, WINDING, SurfaceBounds(dc), out);
}

// Fills the device rectangles of a logical region with `brush` under `rop2`.
BOOL FillLogicalRegion(HDC hdc, HRGN rgn, BrushObject* brush, int rop2) {
    DeviceContext* dc = FindDC(hdc);
    RegionObject* r = FindRegion(rgn);
    if (!dc || !r || !brush)
        return FALSE;
    // The region is converted completely before the first pixel is drawn, so a failure leaves the
    // surface untouched. Its rectangles do not overlap, so an operation that depends on the
    // destination, such as R2_NOT, reaches each pixel once.
    Region device;
    if (!DeviceRegionOf(dc, r->region, device))
        return FALSE;
    for (const RECT& q : device.Rects())
        FillDeviceRect(dc, q, brush, rop2);
    return TRUE;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners may come in either order. Equal coordinates give an empty region, which still gets a
    // handle and can receive the result of CombineRgn later.
    return NewRegion(Region(Ordered(left, top, right, bottom)));
}
HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect)
        return nullptr;
    return CreateRectRgn(rect->Left, rect->Top, rect->Right, rect->Bottom);
}
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    RegionObject* r = FindRegion(rgn);
    if (!r)
        return FALSE;
    // The object stays and its contents are replaced, so the caller's handle remains valid.
    r->region = Region(Ordered(left, top, right, bottom));
    return TRUE;
}
int GetRgnBox(HRGN rgn, RECT* rect) {
    RegionObject* r = FindRegion(rgn);
    if (!r || !rect)
        return ERROR;
    *rect = r->region.Box();
    return r->region.Type();
}
int OffsetRgn(HRGN rgn, int dx, int dy) {
    RegionObject* r = FindRegion(rgn);
    if (!r)
        return ERROR;
    r->region = r->region.Offset(dx, dy);
    // Taken from the shifted region, since clamping at the coordinate limits can merge rectangles
    // or remove them.
    return r->region.Type();
}
BOOL PtInRegion(HRGN rgn, int x, int y) {
    RegionObject* r = FindRegion(rgn);
    return r && r->region.Contains(x, y);
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    RegionObject* d = FindRegion(dst);
    RegionObject* a = FindRegion(src1);
    // A copy ignores `src2`, which may then be null; standing in the first source lets the check
    // below pass.
    RegionObject* b = mode == RGN_COPY ? a : FindRegion(src2);
    if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    // The separate result allows `dst` to be one of the sources and keeps its old contents when
    // the combination fails.
    Region result;
    if (!CombineRegions(a->region, b->region, mode, result))
        return ERROR;
    d->region = std::move(result);
    return d->region.Type();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    RegionObject* ra = FindRegion(a);
    RegionObject* rb = FindRegion(b);
    // Touching runs and matching bands are joined whenever a region is built, so the same pixels
    // give the same rectangle list whichever calls produced them.
    return ra && rb && ra->region == rb->region;
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data) {
    if (!data || count < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES ||
        data->rdh.nCount > (count - data->rdh.dwSize) / sizeof(RECT) ||
        data->rdh.nCount > kMaxRegionRects * 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (xform &&
        (xform->eM12 != 0 || xform->eM21 != 0 || !std::isfinite(xform->eM11) ||
         !std::isfinite(xform->eM22) || !std::isfinite(xform->eDx) || !std::isfinite(xform->eDy))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data) + data->rdh.dwSize;
    std::vector<RECT> rects(data->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), bytes, rects.size() * sizeof(RECT));
    if (xform)
        for (RECT& r : rects) {
            auto x = [&](double v) {
                return std::llround(std::clamp(double(xform->eM11) * v + xform->eDx, -2e9, 2e9));
            };
            auto y = [&](double v) {
                return std::llround(std::clamp(double(xform->eM22) * v + xform->eDy, -2e9, 2e9));
            };
            r = Ordered(x(r.Left), y(r.Top), x(r.Right), y(r.Bottom));
        }
    Region region;
    if (!RegionOfRects(std::move(rects), region)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return NewRegion(std::move(region));
}

DWORD GetRegionData(HRGN rgn, DWORD count, RGNDATA* data) {
    RegionObject* r = FindRegion(rgn);
    if (!r)
        return 0;
    const std::vector<RECT>& rects = r->region.Rects();
    DWORD bytes = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    // A null or too small buffer gets nothing written and the needed size returned. That size is
    // also the success value, so a caller has to compare it with its own `count`. Two rectangles
    // need a 32-byte header plus 2 * 16 bytes, 64 in all.
    if (!data || count < bytes)
        return bytes;
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()),
                              DWORD(rects.size() * sizeof(RECT)), r->region.Box()};
    if (!rects.empty())
        std::memcpy(reinterpret_cast<std::uint8_t*>(data) + sizeof(RGNDATAHEADER), rects.data(),
                    rects.size() * sizeof(RECT));
    return bytes;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    // The brush is copied over the surface whatever the DC's current drawing mode is; PaintRgn is
    // the one that follows the DC's mode and brush.
    return FillLogicalRegion(hdc, rgn, FindBrush(brush), R2_COPYPEN);
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    DeviceContext* dc = FindDC(hdc);
    return dc && FillLogicalRegion(hdc, rgn, dc->state.brush, dc->state.rop2);
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
    // R2_NOT does not use the brush colour, but FillLogicalRegion refuses a null brush, so a stock
    // one is passed. Inverting the same region twice restores the pixels.
    return FillLogicalRegion(hdc, rgn, StockBrush(BLACK_BRUSH), R2_NOT);
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
    DeviceContext* dc = FindDC(hdc);
    RegionObject* r = FindRegion(rgn);
    BrushObject* b = FindBrush(brush);
    if (!dc || !r || !b)
        return FALSE;
    Region device;
    if (!DeviceRegionOf(dc, r->region, device))
        return FALSE;
    // The border: the region less the pixels whose neighbours `width` across
    // and `height` down on both sides are all inside it.
    POINT d0 = DeviceOfLogical(dc->state, 0, 0);
    POINT d1 = DeviceOfLogical(dc->state, width, height);
    int sx =
        std::max(1, int(std::min<std::int64_t>(std::llabs(std::int64_t(d1.X) - d0.X), 1 << 20)));
    int sy =
        std::max(1, int(std::min<std::int64_t>(std::llabs(std::int64_t(d1.Y) - d0.Y), 1 << 20)));
    Region inner = device;
    for (POINT step : {POINT{sx, 0}, POINT{-sx, 0}, POINT{0, sy}, POINT{0, -sy}}) {
        Region cut;
        if (!CombineRegions(inner, device.Offset(step.X, step.Y), RGN_AND, cut))
            return FALSE;
        inner = std::move(cut);
    }
    Region frame;
    if (!CombineRegions(device, inner, RGN_DIFF, frame))
        return FALSE;
    for (const RECT& q : frame.Rects())
        FillDeviceRect(dc, q, b, R2_COPYPEN);
    return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
    return ExtSelectClipRgn(hdc, rgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    // No region means no clip, which makes sense just for RGN_COPY. The meta region stays in
    // force, and with a single region left there is nothing to combine, so the call cannot fail.
    if (!rgn) {
        if (mode != RGN_COPY)
            return ERROR;
        SetClipRegions(dc->state, nullptr, dc->state.meta);
        return SIMPLEREGION;
    }
    RegionObject* r = FindRegion(rgn);
    if (!r)
        return ERROR;
    // The region is taken in device pixels, without the mapping that FillRgn applies. Its contents
    // are copied, so the caller may change or delete it afterwards.
    return CombineClip(dc, r->region, mode);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return ERROR;
    // An empty rectangle leaves an empty clip region, which hides everything, unlike having no
    // clip region at all.
    return CombineClip(dc, Region(DeviceRectOf(dc->state, left, top, right, bottom)), RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return ERROR;
    // Where there was no clip region this creates one, the surface less the rectangle, even if the
    // rectangle removes no pixel.
    return CombineClip(dc, Region(DeviceRectOf(dc->state, left, top, right, bottom)), RGN_DIFF);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return ERROR;
    DcState& s = dc->state;
    if (!s.clip)
        return SIMPLEREGION;
    // The shift is a distance, so the image of the origin is subtracted. At scale 2 with an origin
    // at 100, dx = 5 maps to 110 and 0 to 100, which moves the clip by 10 pixels.
    POINT a = DeviceOfLogical(s, 0, 0), b = DeviceOfLogical(s, dx, dy);
    Region moved = s.clip->Offset(SaturateCoord(std::int64_t(b.X) - a.X),
                                  SaturateCoord(std::int64_t(b.Y) - a.Y));
    int type = moved.Type();
    if (!SetClipRegions(s, std::make_shared<const Region>(std::move(moved)), s.meta))
        return ERROR;
    return type;
}

int SetMetaRgn(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return ERROR;
    DcState& s = dc->state;
    // `visible` already is the clip region cut by the old meta region, so it becomes the new meta
    // region as it stands and the clip region is dropped. Repeated calls can therefore narrow the
    // area but not widen it.
    std::shared_ptr<const Region> meta = s.visible;
    if (!SetClipRegions(s, nullptr, meta))
        return ERROR;
    return meta ? meta->Type() : SIMPLEREGION;
}

int GetMetaRgn(HDC hdc, HRGN rgn) {
    DeviceContext* dc = FindDC(hdc);
    RegionObject* r = FindRegion(rgn);
    if (!dc || !r)
        return -1;
    // The three results differ: -1 for a bad handle, 0 for no meta region with `rgn` left alone,
    // and 1 when its contents were copied.
    if (!dc->state.meta)
        return 0;
    r->region = *dc->state.meta;
    return 1;
}

int SelectClipPolygons(HDC hdc, const POINT* points, const INT* counts, int polygons, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !points || !counts || polygons <= 0 || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    std::vector<std::vector<DevicePointF>> polys;
    // Runs on through all polygons, as their points lie end to end: with counts 3 and 4 the second
    // polygon starts at points[3]. `points` must hold as many entries as the counts add up to.
    std::size_t at = 0;
    for (int i = 0; i < polygons; ++i) {
        // Refused before the cast below, which would turn a negative count into an enormous size.
        if (counts[i] < 0)
            return ERROR;
        std::vector<DevicePointF> p(static_cast<std::size_t>(counts[i]));
        for (auto& q : p) {
            q = DeviceOfLogicalF(dc->state, points[at].X, points[at].Y);
            ++at;
        }
        polys.push_back(std::move(p));
    }
    Region path;
    // The shape is cut to the surface here, so even with RGN_COPY the new clip region does not
    // reach beyond it.
    if (!RegionOfPolygons(polys, dc->state.polyFillMode, SurfaceBounds(dc), path))
        return ERROR;
    return CombineClip(dc, path, mode);
}

int GetClipBox(HDC hdc, RECT* rect) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !rect)
        return ERROR;
    const DcState& s = dc->state;
    // Starting from the surface keeps the box within the bitmap even where the clip region is
    // larger, and gives an answer when there is no region.
    Region area(SurfaceBounds(dc));
    if (s.visible && !CombineRegions(area, *s.visible, RGN_AND, area))
        return ERROR;
    int type = area.Type();
    if (type == NULLREGION) {
        *rect = RECT{};
        return type;
    }
    const RECT& box = area.Box();
    // The box goes back to logical units, where a mirrored axis swaps its edges; hence the min and
    // max below.
    DevicePointF a = LogicalOfDevice(s, box.Left, box.Top);
    DevicePointF b = LogicalOfDevice(s, box.Right, box.Bottom);
    *rect = RECT{SaturateRound(std::min(a.x, b.x)), SaturateRound(std::min(a.y, b.y)),
                 SaturateRound(std::max(a.x, b.x)), SaturateRound(std::max(a.y, b.y))};
    return type;
}

int GetClipRgn(HDC hdc, HRGN rgn) {
    DeviceContext* dc = FindDC(hdc);
    RegionObject* r = FindRegion(rgn);
    if (!dc || !r)
        return -1;
    if (!dc->state.clip)
        return 0;
    // This is the clip region alone, not cut by the meta region, in device pixels. The caller gets
    // a copy and can alter it without affecting the DC.
    r->region = *dc->state.clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    POINT p = DeviceOfLogical(dc->state, x, y);
    // Tests the mapped pixel against the surface, the clip region and the meta region together, as
    // `visible` already combines the last two.
    return VisibleArea(SurfaceBounds(dc), dc->state.visible.get()).Contains(p.X, p.Y);
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !rect)
        return FALSE;
    VisibleArea area(SurfaceBounds(dc), dc->state.visible.get());
    RECT r = DeviceRectOf(dc->state, rect->Left, rect->Top, rect->Right, rect->Bottom), cut;
    // Missing the bounding box settles it cheaply; overlapping the box does not yet prove a
    // visible pixel.
    if (!IntersectRect(cut, r, area.Bounds()))
        return FALSE;
    Region inside;
    // For a plain rectangle the overlap found above is enough. Otherwise the pixels must be
    // compared, since a rectangle in the notch of an L-shaped region overlaps the box but shows
    // nothing. The order matters: `visible` may be null when the area is a plain rectangle.
    return area.IsRect() ||
           (CombineRegions(Region(cut), *dc->state.visible, RGN_AND, inside) && !inside.Empty());
}
