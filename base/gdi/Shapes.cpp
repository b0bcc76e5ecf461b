// The polygon and polyline calls, filled and stroked through the shape
// rasteriser, and the DC's miter limit.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/gdi/BrushSpans.h"

namespace gdidetail {

void FillAndStroke(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& fill,
                   int fillMode, const std::vector<std::vector<DevicePointF>>& outlines) {
    std::unique_ptr<PenPixels> penPixels;
    if (dc->state.brush->style != BS_NULL)
        penPixels = PenPixelsOf(dc, outlines);
    FillPolygonsDevice(dc, fill, fillMode, dc->state.brush, penPixels.get());
    for (const auto& p : outlines)
        StrokeDevice(dc, p, true);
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

} // namespace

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
