// The simple drawing calls: filled and framed rectangles, pixels and solid
// one-pixel lines.
#include <algorithm>
#include <cstdlib>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

// Creates brushes and pens and draws rectangles, pixels and lines into the bitmap selected in a
// DC. Logical coordinates are turned into device coordinates first. Axis-aligned fills then go
// through FillDevice, which hands them to RunBlit or, for hatched brushes, to FillDeviceRect;
// lines and the harder rectangles go to StrokeDevice and FillPolygonsDevice. Single pixels are
// packed and unpacked in the surface directly. Fills take the brush they are given, while outlines
// use the pen and raster operation held in the DC's state.
POINT DeviceOf(const DeviceContext* dc, int x, int y) {
    return DeviceOfLogical(dc->state, x, y);
}

// Fills a device rectangle with `brush` under a ROP3 (pattern and destination only).
void FillDevice(DeviceContext* dc, const RECT& r, BrushObject* brush, DWORD rop) {
    // A DC without a bitmap, such as a screen DC, draws nothing here.
    if (!dc->state.bitmap || r.IsEmpty())
        return;
    if (brush->style == BS_HATCHED) {
        // This path takes a binary operation instead of a ROP3: PATCOPY becomes R2_COPYPEN, and
        // any other code defers to the DC's own rop2.
        FillDeviceRect(dc, r, brush, rop == PATCOPY ? R2_COPYPEN : dc->state.rop2);
        return;
    }
    // The request has no brush field, so the brush is lent to the DC for the duration of the blit
    // and then put back. No reference is counted, which also allows PenPlotter's unregistered
    // brush. An early return between the two assignments would leave the DC holding a borrowed
    // pointer.
    BrushObject* saved = dc->state.brush;
    dc->state.brush = brush;
    BlitRequest req;
    req.dstDc = dc;
    req.dst = dc->state.bitmap->View();
    req.dstRect = r;
    req.rop = rop;
    RunBlit(req);
    dc->state.brush = saved;
}

bool PenDraws(const DeviceContext* dc) {
    return dc->state.pen->style != PS_NULL;
}

// One-pixel-wide pen strokes: each point a 1 x 1 fill with the pen's colour.
struct PenPlotter {
    DeviceContext* dc;
    BrushObject brush;
    DWORD rop;
    explicit PenPlotter(DeviceContext* d) : dc(d), rop(RopOfRop2(d->state.rop2)) {
        brush.style = BS_SOLID;
        brush.color = PenColorOf(d);
    }
    void Span(int x0, int y0, int x1, int y1) { FillDevice(dc, RECT{x0, y0, x1, y1}, &brush, rop); }
};

// Handle values 1 to 31 stand for a system colour index plus one: 6 means index 5. Callers test
// the result for null.
BrushObject* BrushArgument(HBRUSH brush) {
    auto v = reinterpret_cast<std::uintptr_t>(brush);
    if (v >= 1 && v <= 31)
        return FindBrush(GetSysColorBrush(int(v) - 1));
    return FindBrush(brush);
}

// Rectangles with wide or dashed pens, hatched brushes or a world transform.
BOOL RectangleShape(DeviceContext* dc, int left, int top, int right, int bottom) {
    DevicePointF a = DeviceOfLogicalF(dc->state, left, top);
    DevicePointF b = DeviceOfLogicalF(dc->state, right, top);
    DevicePointF c = DeviceOfLogicalF(dc->state, right, bottom);
    DevicePointF d = DeviceOfLogicalF(dc->state, left, bottom);
    std::vector<DevicePointF> area{a, b, c, d};
    // The outline runs through the outer pixels, one in from right and bottom.
    double l = std::min(a.x, c.x), r = std::max(a.x, c.x) - 1;
    double t = std::min(a.y, c.y), bt = std::max(a.y, c.y) - 1;
    const PenObject* pen = dc->state.pen;
    bool insideFrame = (pen->style & PS_STYLE_MASK) == PS_INSIDEFRAME && pen->logicalWidth > 1;
    if (insideFrame) {
        // The pen's outer edge on the box's own edges: right and bottom
        // ones included, as the frame lies wholly inside them; the fill
        // stays within the frame, so its rounded corners show what is behind.
        Insets in = InsideFrameInsets(pen->logicalWidth * DeviceScaleX(dc->state));
        l += in.nearSide, t += in.nearSide, r -= in.farSide, bt -= in.farSide;
    }
    std::vector<DevicePointF> outline{{l, t}, {r, t}, {r, bt}, {l, bt}};
    if (dc->state.world.IsIdentity())
        FillAndStroke(dc, {insideFrame ? outline : area}, ALTERNATE, {outline});
    else
        FillAndStroke(dc, {area}, ALTERNATE, {area});
    return TRUE;
}

} // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    DeviceContext* dc = FindDC(hdc);
    BrushObject* b = BrushArgument(brush);
    if (!dc || !rect || !b)
        return 0;
    POINT a = DeviceOf(dc, rect->Left, rect->Top);
    POINT c = DeviceOf(dc, rect->Right, rect->Bottom);
    // PATCOPY makes the fill independent of the DC's rop2.
    FillDevice(dc, RECT{a.X, a.Y, c.X, c.Y}, b, PATCOPY);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    DeviceContext* dc = FindDC(hdc);
    BrushObject* b = BrushArgument(brush);
    if (!dc || !rect || !b)
        return 0;
    POINT a = DeviceOf(dc, rect->Left, rect->Top);
    POINT c = DeviceOf(dc, rect->Right, rect->Bottom);
    // An empty or reversed frame counts as success with nothing drawn.
    if (c.X <= a.X || c.Y <= a.Y)
        return 1;
    // Edges are one device pixel thick whatever the mapping. The strips overlap at the corners,
    // which is harmless because PATCOPY writes the same value twice.
    FillDevice(dc, RECT{a.X, a.Y, c.X, a.Y + 1}, b, PATCOPY);
    FillDevice(dc, RECT{a.X, c.Y - 1, c.X, c.Y}, b, PATCOPY);
    FillDevice(dc, RECT{a.X, a.Y, a.X + 1, c.Y}, b, PATCOPY);
    FillDevice(dc, RECT{c.X - 1, a.Y, c.X, c.Y}, b, PATCOPY);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    if (!rect)
        return FALSE;
    return PatBlt(hdc, rect->Left, rect->Top, rect->Right - rect->Left, rect->Bottom - rect->Top,
                  DSTINVERT);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    UINT style = dc->state.pen->style & PS_STYLE_MASK;
    bool thinSolid =
        (style == PS_SOLID || style == PS_INSIDEFRAME || style == PS_NULL) && !dc->state.pen->brush;
    if (!thinSolid || dc->state.pen->logicalWidth * DeviceScaleX(dc->state) > 1.5 ||
        dc->state.brush->style == BS_HATCHED || !dc->state.world.IsIdentity() ||
        dc->state.rop2 != R2_COPYPEN)
        return RectangleShape(dc, left, top, right, bottom);
    // Ordered in device space: a mapping may turn an axis round.
    POINT p = DeviceOf(dc, left, top), q = DeviceOf(dc, right, bottom);
    POINT a{std::min(p.X, q.X), std::min(p.Y, q.Y)}, c{std::max(p.X, q.X), std::max(p.Y, q.Y)};
    if (!PenDraws(dc)) {
        // Without a pen the filled area is one pixel smaller in each direction.
        FillDevice(dc, RECT{a.X, a.Y, c.X - 1, c.Y - 1}, dc->state.brush, PATCOPY);
        return TRUE;
    }
    FillDevice(dc, RECT{a.X + 1, a.Y + 1, c.X - 1, c.Y - 1}, dc->state.brush, PATCOPY);
    const std::int64_t width = std::int64_t(c.X) - a.X, height = std::int64_t(c.Y) - a.Y;
    if (width < 1 || height < 1)
        return TRUE;
    PenPlotter pen(dc);
    pen.Span(a.X, a.Y, c.X, a.Y + 1);
    if (height > 1)
        pen.Span(a.X, c.Y - 1, c.X, c.Y);
    pen.Span(a.X, a.Y + 1, a.X + 1, c.Y - 1);
    if (width > 1)
        pen.Span(c.X - 1, a.Y + 1, c.X, c.Y - 1);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !dc->state.bitmap)
        return CLR_INVALID;
    POINT p = DeviceOf(dc, x, y);
    // This test has to precede v.Row, since it keeps the pixel address inside the surface.
    if (!VisibleArea(dc).Contains(p.X, p.Y))
        return CLR_INVALID;
    SurfaceView v = dc->state.bitmap->View();
    std::uint32_t native = NativeOfColor(dc, v, color);
    PackerFor(v.bpp)(v.Row(p.Y), p.X, 1, &native);
    // The result is converted back from the stored value, so it shows the colour the surface could
    // hold, which may differ from the one requested.
    return ColorRefOf(XrgbOfNative(v, native));
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !dc->state.bitmap)
        return CLR_INVALID;
    POINT p = DeviceOf(dc, x, y);
    if (!VisibleArea(dc).Contains(p.X, p.Y))
        return CLR_INVALID;
    SurfaceView v = dc->state.bitmap->View();
    std::uint32_t native;
    UnpackerFor(v.bpp)(v.Row(p.Y), p.X, 1, &native);
    return ColorRefOf(XrgbOfNative(v, native));
}

BOOL LineTo(HDC hdc, int x, int y) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    DevicePointF from = DeviceOfLogicalF(dc->state, dc->state.position.X, dc->state.position.Y);
    DevicePointF to = DeviceOfLogicalF(dc->state, x, y);
    // The start point was mapped before this line, so the position can move on now. It is kept in
    // logical units and advances whatever StrokeDevice draws.
    dc->state.position = POINT{x, y};
    StrokeDevice(dc, {from, to}, false);
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    std::vector<DevicePointF> pts(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        pts[std::size_t(i)] = DeviceOfLogicalF(dc->state, points[i].X, points[i].Y);
    // The points go out as one open stroke rather than separate lines. Unlike LineTo, the current
    // position is neither used nor moved.
    StrokeDevice(dc, pts, false);
    return TRUE;
}
