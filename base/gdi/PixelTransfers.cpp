// Pixel-by-pixel transfers: each destination pixel inside the clip finds its
// source pixel through the inverse of the placement, so scaling and shearing
// need no intermediate bitmap.
#include "base/gdi/PixelTransfers.h"

#include <algorithm>
#include <cmath>

#include "base/gdi/AlphaArithmetic.h"
#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

// Reads a surface's pixels as colours (and, for 32-bit ones, their alpha byte).
struct PixelReader {
    const DeviceContext* dc;
    SurfaceView view;
    UnpackRow unpack;
    explicit PixelReader(const DeviceContext* d)
        : dc(d), view(d->state.bitmap->View()), unpack(UnpackerFor(view.bpp)) {}
    bool Inside(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < view.width && y < view.height;
    }
    std::uint32_t Native(int x, int y) const {
        std::uint32_t v;
        unpack(view.Row(y), x, 1, &v);
        return v;
    }
    std::uint32_t Xrgb(int x, int y) const { return XrgbOfNative(view, Native(x, y)) & 0xFFFFFF; }
};

struct PixelWriter {
    DeviceContext* dc;
    SurfaceView view;
    PackRow pack;
    UnpackRow unpack;
    VisibleArea area;
    RECT clip;
    explicit PixelWriter(DeviceContext* d)
        : dc(d), view(d->state.bitmap->View()), pack(PackerFor(view.bpp)),
          unpack(UnpackerFor(view.bpp)), area(d), clip(area.Bounds()) {}
    std::uint32_t Xrgb(int x, int y) const {
        std::uint32_t v;
        unpack(view.Row(y), x, 1, &v);
        return XrgbOfNative(view, v) & 0xFFFFFF;
    }
    void Put(int x, int y, std::uint32_t xrgb) {
        if (!area.IsRect() && !area.Contains(x, y))
            return;
        std::uint32_t v = NativeOfColor(dc, view, ColorRefOf(xrgb));
        pack(view.Row(y), x, 1, &v);
    }
};

// The destination rectangle in device pixels, ordered, and whether it is usable.
bool DeviceBoxOf(const DeviceContext* dc, int x, int y, int w, int h, double box[4]) {
    DevicePointF a = DeviceOfLogicalF(dc->state, x, y);
    DevicePointF b = DeviceOfLogicalF(dc->state, double(x) + w, double(y) + h);
    box[0] = std::min(a.x, b.x);
    box[1] = std::min(a.y, b.y);
    box[2] = std::max(a.x, b.x);
    box[3] = std::max(a.y, b.y);
    return std::isfinite(box[0] + box[1] + box[2] + box[3]) && box[2] > box[0] && box[3] > box[1];
}

// Visits each destination pixel of the stretch with its source pixel.
template <class Visit>
BOOL Stretch(HDC hdst, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
             Visit visit) {
    DeviceContext* dst = FindDC(hdst);
    DeviceContext* src = FindDC(hsrc);
    if (!dst || !src || w <= 0 || h <= 0 || ws <= 0 || hs <= 0)
        return FALSE;
    if (!dst->state.bitmap || !src->state.bitmap)
        return TRUE;
    double box[4];
    if (!DeviceBoxOf(dst, x, y, w, h, box))
        return TRUE;
    POINT s0 = DeviceOfLogical(src->state, xs, ys);
    PixelReader reader(src);
    PixelWriter writer(dst);
    int x0 = std::max<double>(writer.clip.Left, std::lround(box[0]));
    int x1 = std::min<double>(writer.clip.Right, std::lround(box[2]));
    int y0 = std::max<double>(writer.clip.Top, std::lround(box[1]));
    int y1 = std::min<double>(writer.clip.Bottom, std::lround(box[3]));
    double sx = ws / (box[2] - box[0]), sy = hs / (box[3] - box[1]);
    for (int dy = y0; dy < y1; ++dy) {
        std::int64_t py = s0.Y + std::int64_t(std::floor((dy + 0.5 - box[1]) * sy));
        for (int dx = x0; dx < x1; ++dx) {
            std::int64_t px = s0.X + std::int64_t(std::floor((dx + 0.5 - box[0]) * sx));
            if (reader.Inside(px, py))
                visit(reader, int(px), int(py), writer, dx, dy);
        }
    }
    return TRUE;
}

std::uint32_t Channel(std::uint32_t v, int shift) {
    return (v >> shift) & 0xFF;
}

} // namespace

BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, BLENDFUNCTION blend) {
    if (blend.BlendOp != AC_SRC_OVER)
        return FALSE;
    const std::uint32_t constant = blend.SourceConstantAlpha;
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    return Stretch(
        dst, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc,
        [&](const PixelReader& r, int sx, int sy, PixelWriter& w, int dx, int dy) {
            std::uint32_t s = r.Xrgb(sx, sy);
            // Per-pixel alpha: the source is premultiplied, its alpha the top byte.
            std::uint32_t a = perPixel && r.view.bpp == 32 ? (r.Native(sx, sy) >> 24) & 0xFF : 255;
            std::uint32_t sa = alpha::divide255Truncated(a * constant);
            std::uint32_t under = w.Xrgb(dx, dy), out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                std::uint32_t c =
                    alpha::divide255Truncated(Channel(s, shift) * (perPixel ? constant : sa));
                std::uint32_t v = c + alpha::divide255Truncated(Channel(under, shift) * (255 - sa));
                out |= std::min<std::uint32_t>(v, 255) << shift;
            }
            w.Put(dx, dy, out);
        });
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                    int wSrc, int hSrc, UINT transparent) {
    const std::uint32_t key = XrgbOf(COLORREF(transparent & 0xFFFFFF));
    return Stretch(dst, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc,
                   [&](const PixelReader& r, int sx, int sy, PixelWriter& w, int dx, int dy) {
                       std::uint32_t s = r.Xrgb(sx, sy);
                       if (s != key)
                           w.Put(dx, dy, s);
                   });
}

BOOL PlgBlt(HDC hdst, const POINT* points, HDC hsrc, int xSrc, int ySrc, int width, int height,
            HBITMAP hmask, int xMask, int yMask) {
    DeviceContext* dst = FindDC(hdst);
    DeviceContext* src = FindDC(hsrc);
    BitmapObject* mask = hmask ? FindBitmap(hmask) : nullptr;
    if (!dst || !src || !points || width <= 0 || height <= 0 ||
        (hmask && (!mask || mask->bpp != 1)))
        return FALSE;
    if (!dst->state.bitmap || !src->state.bitmap)
        return TRUE;
    DevicePointF p0 = DeviceOfLogicalF(dst->state, points[0].X, points[0].Y);
    DevicePointF p1 = DeviceOfLogicalF(dst->state, points[1].X, points[1].Y);
    DevicePointF p2 = DeviceOfLogicalF(dst->state, points[2].X, points[2].Y);
    // Source (u, v) in [0, 1) maps to p0 + u (p1 - p0) + v (p2 - p0).
    double ax = p1.x - p0.x, ay = p1.y - p0.y, bx = p2.x - p0.x, by = p2.y - p0.y;
    double det = ax * by - ay * bx;
    if (!std::isfinite(det) || std::fabs(det) < 1e-9)
        return FALSE;
    PixelReader reader(src);
    PixelWriter writer(dst);
    SurfaceView maskView = mask ? mask->View() : SurfaceView{};
    UnpackRow maskUnpack = mask ? UnpackerFor(1) : nullptr;
    POINT s0 = DeviceOfLogical(src->state, xSrc, ySrc);
    double fourthX = p1.x + bx, fourthY = p1.y + by;
    double l = std::min({p0.x, p1.x, p2.x, fourthX}), r = std::max({p0.x, p1.x, p2.x, fourthX});
    double t = std::min({p0.y, p1.y, p2.y, fourthY}), b = std::max({p0.y, p1.y, p2.y, fourthY});
    int x0 = std::max<double>(writer.clip.Left, std::floor(l));
    int x1 = std::min<double>(writer.clip.Right, std::ceil(r));
    int y0 = std::max<double>(writer.clip.Top, std::floor(t));
    int y1 = std::min<double>(writer.clip.Bottom, std::ceil(b));
    for (int dy = y0; dy < y1; ++dy)
        for (int dx = x0; dx < x1; ++dx) {
            double qx = dx + 0.5 - p0.x, qy = dy + 0.5 - p0.y;
            double u = (qx * by - qy * bx) / det, v = (ax * qy - ay * qx) / det;
            if (u < 0 || u >= 1 || v < 0 || v >= 1)
                continue;
            int cu = int(u * width), cv = int(v * height);
            std::int64_t sx = std::int64_t(s0.X) + cu, sy = std::int64_t(s0.Y) + cv;
            if (!reader.Inside(sx, sy))
                continue;
            if (mask) {
                std::int64_t mx = std::int64_t(xMask) + cu, my = std::int64_t(yMask) + cv;
                if (mx < 0 || my < 0 || mx >= maskView.width || my >= maskView.height)
                    continue;
                std::uint32_t bit;
                maskUnpack(maskView.Row(int(my)), int(mx), 1, &bit);
                if (bit == 0)
                    continue;
            }
            writer.Put(dx, dy, reader.Xrgb(int(sx), int(sy)));
        }
    return TRUE;
}
