// Transfers worked out pixel by pixel: AlphaBlend, TransparentBlt and PlgBlt.
#pragma once

#include "base/gdi/WinTypes.h"

struct BLENDFUNCTION {
    BYTE BlendOp;             // AC_SRC_OVER
    BYTE BlendFlags;          // 0
    BYTE SourceConstantAlpha; // 0 to 255, applied to the whole source
    BYTE AlphaFormat;         // AC_SRC_ALPHA: the source is 32-bit premultiplied
};
constexpr BYTE AC_SRC_OVER = 0;
constexpr BYTE AC_SRC_ALPHA = 1;

// The source rectangle stretched over the destination one (nearest pixel)
// and composed over it. Both extents must be positive.
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, BLENDFUNCTION blend);
// As StretchBlt with SRCCOPY, leaving the destination where the source pixel
// is `transparent` (an RGB colour).
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                    int wSrc, int hSrc, UINT transparent);
// The source rectangle mapped onto the parallelogram whose first three corners
// are `points` (upper left, upper right, lower left); where a monochrome
// `mask` is given, only its 1 pixels are copied.
BOOL PlgBlt(HDC dst, const POINT* points, HDC src, int xSrc, int ySrc, int width, int height,
            HBITMAP mask, int xMask, int yMask);
