// The ellipse family: ellipses, rounded rectangles, arcs, chords and pies,
// drawn as polygons along the ellipse of their box.
#include <algorithm>
#include <cmath>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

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
        Insets in = InsideFrameInsets(pen->logicalWidth * DeviceScaleX(dc->state));
        box = Box{box.l + in.nearSide, box.t + in.nearSide, box.r - in.farSide, box.b - in.farSide};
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

} // namespace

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
    FillAndStroke(dc, {fill}, ALTERNATE, {pts});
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
