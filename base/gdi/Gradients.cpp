// Gradient fills: each pixel whose centre lies in the shape takes the colour
// interpolated at that centre, in device space, inside the clip.
#include "base/gdi/Gradients.h"

#include <algorithm>
#include <cmath>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

// Paints rectangles and triangles pixel by pixel with colours blended between their corners.
// GradientFill checks the DC and each mesh entry's indices, then CornerOf turns the vertices into
// device positions with channel levels as doubles. FillRect or FillTriangle picks the pixels and
// blends, and PixelWriter rounds the result, converts it to the surface's format and stores it.
// One PixelWriter serves the whole call, and later mesh entries paint over earlier ones.
struct Corner {
    double x, y;
    double c[3]; // red, green, blue, 0 to 255
};

Corner CornerOf(const DcState& s, const TRIVERTEX& v) {
    DevicePointF p = DeviceOfLogicalF(s, v.x, v.y);
    // The high byte of each 16-bit level is the colour.
    return Corner{p.x, p.y, {double(v.Red >> 8), double(v.Green >> 8), double(v.Blue >> 8)}};
}

class PixelWriter {
public:
    explicit PixelWriter(DeviceContext* dc)
        : FDC(dc), FView(dc->state.bitmap->View()), FPack(PackerFor(FView.bpp)), FArea(dc),
          FClip(FArea.Bounds()) {}
    const RECT& Clip() const { return FClip; }
    void Put(int x, int y, const double c[3]) {
        if (!FArea.IsRect() && !FArea.Contains(x, y))
            return;
        auto level = [](double v) { return std::uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
        std::uint32_t native =
            NativeOfColor(FDC, FView, RGB(level(c[0]), level(c[1]), level(c[2])));
        FPack(FView.Row(y), x, 1, &native);
    }

private:
    DeviceContext* FDC;
    SurfaceView FView;
    PackRow FPack;
    VisibleArea FArea;
    RECT FClip;
};

// The device pixels [lo, hi) whose centres lie in [a, b], cut to [clipLo, clipHi).
void CentresWithin(double a, double b, int clipLo, int clipHi, int& lo, int& hi) {
    if (a > b)
        std::swap(a, b);
    // Pixel x has its centre at x + 0.5, so edges 1.5 and 4.2 give lo = 1 and hi = 4: pixels 1, 2
    // and 3. A centre exactly on the upper edge is left out, so rectangles that share an edge do
    // not both paint it. The clamp keeps the values within int.
    lo = std::max<double>(clipLo, std::ceil(std::clamp(a - 0.5, -1e9, 1e9)));
    hi = std::min<double>(clipHi, std::ceil(std::clamp(b - 0.5, -1e9, 1e9)));
}

void FillRect(PixelWriter& out, const Corner& a, const Corner& b, bool across) {
    const RECT& clip = out.Clip();
    int x0, x1, y0, y1;
    CentresWithin(a.x, b.x, clip.Left, clip.Right, x0, x1);
    CentresWithin(a.y, b.y, clip.Top, clip.Bottom, y0, y1);
    // The span keeps its sign, so a mirrored rectangle still runs from a's colour to b's: from 10
    // to 0, pixel 7 has t = (7.5 - 10) / -10 = 0.25.
    double from = across ? a.x : a.y, span = across ? b.x - a.x : b.y - a.y;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double t = span == 0 ? 0 : std::clamp(((across ? x : y) + 0.5 - from) / span, 0.0, 1.0);
            double c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = a.c[k] + (b.c[k] - a.c[k]) * t;
            out.Put(x, y, c);
        }
}

void FillTriangle(PixelWriter& out, const Corner& a, const Corner& b, const Corner& c) {
    // Twice the signed area. Dividing the weights by it cancels the sign, so corners may come in
    // either winding.
    double det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    // Written as a negation so that a NaN determinant is dropped along with degenerate triangles.
    if (!(std::fabs(det) > 1e-12))
        return;
    const RECT& clip = out.Clip();
    int x0, x1, y0, y1;
    CentresWithin(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), clip.Left, clip.Right, x0,
                  x1);
    CentresWithin(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), clip.Top, clip.Bottom, y0,
                  y1);
    // Lets centres on an edge pass despite rounding; where two triangles share that edge, the
    // later one's colour stays.
    const double eps = -1e-9;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            // Each weight is 1 at its own corner and 0 on the opposite edge. With corners (0,0),
            // (4,0) and (0,4), pixel (0,0) gets wa = 12/16 = 0.75 and wb = wc = 0.125.
            double wa = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / det;
            double wb = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / det;
            double wc = 1 - wa - wb;
            if (wa < eps || wb < eps || wc < eps)
                continue;
            double col[3];
            for (int k = 0; k < 3; ++k)
                col[k] = wa * a.c[k] + wb * b.c[k] + wc * c.c[k];
            out.Put(x, y, col);
        }
}

} // namespace

BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh,
                  ULONG meshCount, ULONG mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || mode > GRADIENT_FILL_TRIANGLE || (meshCount > 0 && (!mesh || !vertices)))
        return FALSE;
    // Must come before PixelWriter, which reads the bitmap; a DC without one succeeds and draws
    // nothing.
    if (!dc->state.bitmap)
        return TRUE;
    PixelWriter out(dc);
    for (ULONG i = 0; i < meshCount; ++i) {
        if (mode == GRADIENT_FILL_TRIANGLE) {
            const auto& t = static_cast<const GRADIENT_TRIANGLE*>(mesh)[i];
            // Indices are checked as each entry is reached, so a bad one returns FALSE with the
            // earlier shapes already painted.
            if (t.Vertex1 >= vertexCount || t.Vertex2 >= vertexCount || t.Vertex3 >= vertexCount)
                return FALSE;
            FillTriangle(out, CornerOf(dc->state, vertices[t.Vertex1]),
                         CornerOf(dc->state, vertices[t.Vertex2]),
                         CornerOf(dc->state, vertices[t.Vertex3]));
        } else {
            const auto& r = static_cast<const GRADIENT_RECT*>(mesh)[i];
            if (r.UpperLeft >= vertexCount || r.LowerRight >= vertexCount)
                return FALSE;
            FillRect(out, CornerOf(dc->state, vertices[r.UpperLeft]),
                     CornerOf(dc->state, vertices[r.LowerRight]), mode == GRADIENT_FILL_RECT_H);
        }
    }
    return TRUE;
}
