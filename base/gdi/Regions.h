// Regions beyond rectangles and clipping to them: combining, region data,
// filling and framing regions, the clip modes and the meta region.
#pragma once

#include "base/gdi/Mapping.h"
#include "base/gdi/WinTypes.h"

constexpr DWORD RDH_RECTANGLES = 1;
struct RGNDATAHEADER {
    DWORD dwSize;   // sizeof(RGNDATAHEADER)
    DWORD iType;    // RDH_RECTANGLES
    DWORD nCount;   // rectangles after the header
    DWORD nRgnSize; // their bytes (0 allowed)
    RECT rcBound;
};
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1]; // nCount RECTs
};

// dst = src1 op src2 (RGN_COPY: src1); the region type, or ERROR (dst kept)
// when a handle is bad or the result would pass the most rectangles a
// region holds (65536).
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
BOOL EqualRgn(HRGN a, HRGN b);
// A region from rectangles in any order (overlaps allowed), moved and scaled
// by `xform` when given; transforms that turn or shear are refused (null).
HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data);
// The region's rectangles in banded form; with data null or `count` too
// small, the bytes needed (0 on a bad handle).
DWORD GetRegionData(HRGN rgn, DWORD count, RGNDATA* data);

// Regions given in logical units: filled with a brush, with the selected
// brush under the pen's raster operation, inverted, or framed by a border of
// `width` x `height` logical units inside the region.
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN rgn);
BOOL InvertRgn(HDC hdc, HRGN rgn);
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height);

// The clip region (device coordinates) combined with `rgn` by `mode`; a DC
// without a clip region counts as its whole surface. RGN_COPY with a null
// region removes the clip region. The new clip region's type, or ERROR with
// the clip unchanged.
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
// Drawing stays inside the meta region and the clip region together.
// SetMetaRgn makes their intersection the meta region and removes the clip
// region, so later clipping cannot reach outside it; kept in saved states.
int SetMetaRgn(HDC hdc);
// 1 and a copy of the meta region, or 0 when there is none.
int GetMetaRgn(HDC hdc, HRGN rgn);

// Not a Windows call: what SelectClipPath does with a path, for a caller
// that keeps the path itself. The polygons (logical units) are filled in the
// DC's fill mode, cut to the surface, and combined with the clip by `mode`.
int SelectClipPolygons(HDC hdc, const POINT* points, const INT* counts, int polygons, int mode);
