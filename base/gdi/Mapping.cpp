// Mapping modes, extents, world and playback transforms, and the small DC
// settings the shape and text calls read (fill mode, arc direction, alignment).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {

namespace {
// Points are row vectors: m11 and m21 feed x, m12 and m22 feed y, and the offset is added last.
// Invert and Multiply depend on this layout.
DevicePointF Apply(const Affine& a, double x, double y) {
    return DevicePointF{a.m11 * x + a.m21 * y + a.dx, a.m12 * x + a.m22 * y + a.dy};
}
// False when the map cannot be inverted.
bool Invert(const Affine& a, Affine& out) {
    // For x' = 2x + 10, y' = 4y the determinant is 8, giving m11 = 4 / 8 = 0.5 and dx = -(0.5 *
    // 10) = -5, so x = 0.5x' - 5.
    double det = a.m11 * a.m22 - a.m12 * a.m21;
    // The finite test also catches NaN, which compares unequal to zero. `out` is left untouched on
    // failure.
    if (det == 0 || !std::isfinite(det))
        return false;
    out.m11 = a.m22 / det;
    out.m12 = -a.m12 / det;
    out.m21 = -a.m21 / det;
    out.m22 = a.m11 / det;
    // The offset is run through the inverted matrix, so the four entries above must be set first.
    out.dx = -(out.m11 * a.dx + out.m21 * a.dy);
    out.dy = -(out.m12 * a.dx + out.m22 * a.dy);
    return true;
}
} // namespace

// Order matters: world transform, then window to viewport, then playback. With zero origins, a
// window extent of 254 and a viewport extent of 96, x = 127 maps to 127 * 96 / 254 = 48. The
// window extents are divisors, so whatever sets them must keep them non-zero. The result is not
// rounded.
DevicePointF DeviceOfLogicalF(const DcState& s, double x, double y) {
    DevicePointF p = Apply(s.world, x, y);
    p.x =
        (p.x - s.windowOrg.X) * double(s.viewportExt.cx) / double(s.windowExt.cx) + s.viewportOrg.X;
    p.y =
        (p.y - s.windowOrg.Y) * double(s.viewportExt.cy) / double(s.windowExt.cy) + s.viewportOrg.Y;
    return Apply(s.playback, p.x, p.y);
}

// Undoes DeviceOfLogicalF step by step in reverse order. Here the viewport extents are the
// divisors, so they must not be zero either. A playback or world map that cannot be inverted is
// skipped, and the point passes that step unchanged.
DevicePointF LogicalOfDevice(const DcState& s, double x, double y) {
    Affine inv;
    DevicePointF p{x, y};
    if (Invert(s.playback, inv))
        p = Apply(inv, x, y);
    p.x =
        (p.x - s.viewportOrg.X) * double(s.windowExt.cx) / double(s.viewportExt.cx) + s.windowOrg.X;
    p.y =
        (p.y - s.viewportOrg.Y) * double(s.windowExt.cy) / double(s.viewportExt.cy) + s.windowOrg.Y;
    if (Invert(s.world, inv))
        p = Apply(inv, p.x, p.y);
    return p;
}

// Maps a one-unit step along logical x and measures its length in device space. Subtracting the
// two points cancels the origins and offsets, and the hypotenuse keeps the length right under
// rotation: a quarter turn at scale 1 still gives 1. The result carries no sign, so a mirrored
// axis looks the same as an unmirrored one.
double DeviceScaleX(const DcState& s) {
    DevicePointF a = DeviceOfLogicalF(s, 0, 0), b = DeviceOfLogicalF(s, 1, 0);
    return std::hypot(b.x - a.x, b.y - a.y);
}
// The same measure for a step along logical y; it differs from DeviceScaleX when the axes are
// scaled differently.
double DeviceScaleY(const DcState& s) {
    DevicePointF a = DeviceOfLogicalF(s, 0, 0), b = DeviceOfLogicalF(s, 0, 1);
    return std::hypot(b.x - a.x, b.y - a.y);
}

} // namespace gdidetail

using namespace gdidetail;

namespace {

// Logical units per inch of the metric modes.
int UnitsPerInch(int mode) {
    // Lower metric takes tenths of a millimetre, hence 254 to the inch. The 0 for other modes
    // doubles as the test for "not a metric mode" in SetMapMode.
    switch (mode) {
    case MM_LOMETRIC:
        return 254;
    case MM_HIMETRIC:
        return 2540;
    case MM_LOENGLISH:
        return 100;
    case MM_HIENGLISH:
        return 1000;
    case MM_TWIPS:
        return 1440;
    default:
        return 0;
    }
}

// Makes both axes use the smaller of the two scales by cutting the viewport extent of the larger
// one. With window 100 x 100 and viewport 200 x 100 the scales are 2 and 1, so the viewport width
// becomes 100 * 1 = 100. The window extent is never touched.
void AdjustIsotropic(DcState& s) {
    if (s.mapMode != MM_ISOTROPIC)
        return;
    double sx = std::fabs(double(s.viewportExt.cx) / s.windowExt.cx);
    double sy = std::fabs(double(s.viewportExt.cy) / s.windowExt.cy);
    auto shrink = [](int& v, double target) {
        int mag = SaturateRound(target);
        // An extent rounded to zero would become a zero divisor in LogicalOfDevice, so one pixel
        // is the least. The sign is put back afterwards because it carries the axis direction.
        if (mag == 0)
            mag = 1;
        v = v < 0 ? -mag : mag;
    };
    if (sx > sy)
        shrink(s.viewportExt.cx, std::fabs(double(s.windowExt.cx)) * sy);
    else if (sy > sx)
        shrink(s.viewportExt.cy, std::fabs(double(s.windowExt.cy)) * sx);
}

bool Scalable(const DcState& s) {
    return s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC;
}

Affine AffineOf(const XFORM& x) {
    return Affine{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
}

// Beyond finite values this demands a non-zero determinant, so a matrix that flattens the plane is
// never stored by the setters that call it.
bool FiniteAffine(const Affine& a) {
    return std::isfinite(a.m11) && std::isfinite(a.m12) && std::isfinite(a.m21) &&
           std::isfinite(a.m22) && std::isfinite(a.dx) && std::isfinite(a.dy) &&
           a.m11 * a.m22 - a.m12 * a.m21 != 0;
}

// p * a, then * b: the map that applies a first.
Affine Multiply(const Affine& a, const Affine& b) {
    // The order changes the result: with a moving by 10 and b doubling, dx is 10 * 2 = 20; with a
    // doubling and b moving by 10, it is 10.
    return Affine{a.m11 * b.m11 + a.m12 * b.m21,      a.m11 * b.m12 + a.m12 * b.m22,
                  a.m21 * b.m11 + a.m22 * b.m21,      a.m21 * b.m12 + a.m22 * b.m22,
                  a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

} // namespace

namespace {
// Window and viewport extents of a metric mode (or of the isotropic mode's
// start, which is MM_LOMETRIC's), as Windows derives them from the device's
// size in pixels and millimetres.
void SetMetricExtents(DcState& s, int mode) {
    // The isotropic mode has to be swapped for MM_LOMETRIC here, since UnitsPerInch gives 0 for it
    // and the extents would be zero.
    int units = UnitsPerInch(mode == MM_ISOTROPIC ? MM_LOMETRIC : mode);
    if (s.metricPixels.cx > 0 && s.metricPixels.cy > 0 && s.metricMillimetres.cx > 0 &&
        s.metricMillimetres.cy > 0) {
        // Converts millimetres to logical units through 25.4 mm to the inch, written as units * 10
        // / 254 to stay in integers. A device 320 mm wide in MM_LOMETRIC gives 320 * 2540 / 254 =
        // 3200. The lower bound of 1 keeps the divisor positive when MulDiv reports overflow as
        // -1.
        s.windowExt = SIZE{std::max(1, MulDiv(s.metricMillimetres.cx, units * 10, 254)),
                           std::max(1, MulDiv(s.metricMillimetres.cy, units * 10, 254))};
        // The negative height makes y grow upwards.
        s.viewportExt = SIZE{s.metricPixels.cx, -s.metricPixels.cy};
        return;
    }
    int ppi = ScreenPixelsPerInch();
    // With no metric device set, one inch of logical units is laid over one inch of screen pixels,
    // again with y up.
    s.windowExt = SIZE{units, units};
    s.viewportExt = SIZE{ppi, -ppi};
}
} // namespace

// Returns the previous mode, or 0 for a bad DC or mode; 0 is not a mode itself. Origins are left
// alone. Entering MM_ANISOTROPIC keeps the current extents, and so does moving between the two
// scalable modes; MM_ISOTROPIC entered from any other mode starts with metric extents.
int SetMapMode(HDC hdc, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    DcState& s = dc->state;
    // The old mode is needed below as well as for the result, because it decides whether the
    // isotropic mode starts afresh.
    int old = std::exchange(s.mapMode, mode);
    if (mode == MM_TEXT) {
        s.windowExt = SIZE{1, 1};
        s.viewportExt = SIZE{1, 1};
    } else if (UnitsPerInch(mode) != 0 ||
               (mode == MM_ISOTROPIC && old != MM_ANISOTROPIC && old != MM_ISOTROPIC)) {
        SetMetricExtents(s, mode);
    }
    return old;
}

int GetMapMode(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.mapMode : 0;
}

namespace {
// Window and viewport extents: reported always, changed only in the scalable
// modes, never to zero.
BOOL setExtent(HDC hdc, SIZE DcState::*extent, int x, int y, SIZE* previous) {
    // The member pointer picks which extent to change, so the window and viewport setters share
    // one set of rules.
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    DcState& s = dc->state;
    // Written before the checks that follow, so the caller gets the current extent even when the
    // mode ignores the change or a zero is refused.
    if (previous)
        *previous = s.*extent;
    if (!Scalable(s))
        return TRUE;
    if (x == 0 || y == 0)
        return FALSE;
    s.*extent = SIZE{x, y};
    // Runs after either extent changes, so in the isotropic mode setting the window extent can
    // also shrink the viewport extent. Set the window first: a viewport given afterwards is then
    // fitted to it, not cut down against an old window.
    AdjustIsotropic(s);
    return TRUE;
}
} // namespace

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* previous) {
    return setExtent(hdc, &DcState::windowExt, x, y, previous);
}

BOOL GetWindowExtEx(HDC hdc, SIZE* size) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !size)
        return FALSE;
    *size = dc->state.windowExt;
    return TRUE;
}

BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* previous) {
    return setExtent(hdc, &DcState::viewportExt, x, y, previous);
}

BOOL GetViewportExtEx(HDC hdc, SIZE* size) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !size)
        return FALSE;
    *size = dc->state.viewportExt;
    return TRUE;
}

// Scales the current extent by the two fractions, so 100 with 3 / 2 becomes 150. Zero denominators
// are refused up front because MulDiv would turn them into -1, a valid extent. A result that
// rounds to zero is refused by setExtent in the scalable modes.
BOOL ScaleWindowExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, SIZE* previous) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || xDenom == 0 || yDenom == 0)
        return FALSE;
    SIZE e = dc->state.windowExt;
    return SetWindowExtEx(hdc, MulDiv(e.cx, xNum, xDenom), MulDiv(e.cy, yNum, yDenom), previous);
}

BOOL ScaleViewportExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, SIZE* previous) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || xDenom == 0 || yDenom == 0)
        return FALSE;
    // In the isotropic mode this is the extent as AdjustIsotropic left it, not the one last asked
    // for.
    SIZE e = dc->state.viewportExt;
    return SetViewportExtEx(hdc, MulDiv(e.cx, xNum, xDenom), MulDiv(e.cy, yNum, yDenom), previous);
}

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    POINT p = dc->state.windowOrg;
    // The sum is formed in 64 bits, so it cannot overflow int before being brought back to a
    // coordinate.
    return SetWindowOrgEx(hdc, SaturateCoord(std::int64_t(p.X) + dx),
                          SaturateCoord(std::int64_t(p.Y) + dy), previous);
}

int SetGraphicsMode(HDC hdc, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    DcState& s = dc->state;
    // Back to compatible mode needs an identity world transform.
    if (mode == GM_COMPATIBLE && !s.world.IsIdentity())
        return 0;
    return std::exchange(s.graphicsMode, mode);
}

int GetGraphicsMode(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.graphicsMode : 0;
}

// Needs the advanced mode, and leaves the current transform in place on any failure.
BOOL SetWorldTransform(HDC hdc, const XFORM* xform) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !xform || dc->state.graphicsMode != GM_ADVANCED)
        return FALSE;
    Affine a = AffineOf(*xform);
    if (!FiniteAffine(a))
        return FALSE;
    dc->state.world = a;
    return TRUE;
}

BOOL GetWorldTransform(HDC hdc, XFORM* xform) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !xform)
        return FALSE;
    // The transform is kept in doubles and narrowed to float here, so reading it and setting it
    // back can lose precision after several multiplications.
    const Affine& a = dc->state.world;
    *xform =
        XFORM{float(a.m11), float(a.m12), float(a.m21), float(a.m22), float(a.dx), float(a.dy)};
    return TRUE;
}

BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || dc->state.graphicsMode != GM_ADVANCED)
        return FALSE;
    Affine& w = dc->state.world;
    Affine result;
    // The identity case ignores `xform`, so null is allowed there; both multiplications need it.
    switch (mode) {
    case MWT_IDENTITY:
        w = Affine{};
        return TRUE;
    case MWT_LEFTMULTIPLY:
        if (!xform)
            return FALSE;
        // Left multiply: the new transform acts on logical points before the current one.
        result = Multiply(AffineOf(*xform), w);
        break;
    case MWT_RIGHTMULTIPLY:
        if (!xform)
            return FALSE;
        // Right multiply: the new transform acts on what the current one produces.
        result = Multiply(w, AffineOf(*xform));
        break;
    default:
        return FALSE;
    }
    // The product is checked before it replaces the current transform. Two valid matrices can
    // still multiply to one that overflows or whose determinant falls to zero.
    if (!FiniteAffine(result))
        return FALSE;
    w = result;
    return TRUE;
}

BOOL LPtoDP(HDC hdc, POINT* points, int count) {
    DeviceContext* dc = FindDC(hdc);
    // Null points are accepted when there is nothing to convert; a zero or negative count succeeds
    // and changes nothing.
    if (!dc || (!points && count > 0))
        return FALSE;
    for (int i = 0; i < count; ++i)
        points[i] = DeviceOfLogical(dc->state, points[i].X, points[i].Y);
    return TRUE;
}

BOOL DPtoLP(HDC hdc, POINT* points, int count) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (!points && count > 0))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        // Points are replaced in place. Several logical points can share one pixel, so LPtoDP
        // followed by DPtoLP need not give back the starting values.
        DevicePointF p = LogicalOfDevice(dc->state, points[i].X, points[i].Y);
        points[i] = POINT{SaturateRound(p.x), SaturateRound(p.y)};
    }
    return TRUE;
}

BOOL SetPlaybackTransform(HDC hdc, const XFORM* xform) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    // Null resets the map to identity. Unlike the world transform, this needs no advanced mode.
    Affine a = xform ? AffineOf(*xform) : Affine{};
    if (!FiniteAffine(a))
        return FALSE;
    dc->state.playback = a;
    return TRUE;
}

BOOL SetMetricDevice(HDC hdc, SIZE pixels, SIZE millimetres) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    // One size that is not positive clears all of them, which SetMetricExtents reads as "use the
    // screen". The current extents do not change here; the new device counts from the next
    // SetMapMode that computes metric extents.
    bool valid = pixels.cx > 0 && pixels.cy > 0 && millimetres.cx > 0 && millimetres.cy > 0;
    dc->state.metricPixels = valid ? pixels : SIZE{};
    dc->state.metricMillimetres = valid ? millimetres : SIZE{};
    return TRUE;
}

// Returns the previous mode. Zero can signal failure because neither fill mode is zero.
int SetPolyFillMode(HDC hdc, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    return std::exchange(dc->state.polyFillMode, mode);
}
int GetPolyFillMode(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.polyFillMode : 0;
}
int SetArcDirection(HDC hdc, int direction) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE))
        return 0;
    return std::exchange(dc->state.arcDirection, direction);
}
int GetArcDirection(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.arcDirection : 0;
}
// Zero is a real alignment (left, top), so failure is all bits set. The flags are stored without a
// check.
UINT SetTextAlign(HDC hdc, UINT align) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return 0xFFFFFFFFu;
    return std::exchange(dc->state.textAlign, align);
}
UINT GetTextAlign(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.textAlign : 0xFFFFFFFFu;
}
// Failure is the lowest int, since zero and ordinary negative spacing are both valid previous
// values.
int SetTextCharacterExtra(HDC hdc, int extra) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return int(0x80000000u);
    return std::exchange(dc->state.textCharExtra, extra);
}
