// GradientFill: rectangles shaded across or down, and triangles shaded
// between the colours of their corners.
#pragma once

#include "base/gdi/WinTypes.h"

using COLOR16 = std::uint16_t;

struct TRIVERTEX {
    LONG x, y;
    COLOR16 Red, Green, Blue, Alpha; // 16-bit levels, the high byte shown
};
struct GRADIENT_RECT {
    ULONG UpperLeft, LowerRight;
};
struct GRADIENT_TRIANGLE {
    ULONG Vertex1, Vertex2, Vertex3;
};

constexpr ULONG GRADIENT_FILL_RECT_H = 0;
constexpr ULONG GRADIENT_FILL_RECT_V = 1;
constexpr ULONG GRADIENT_FILL_TRIANGLE = 2;

// `mesh` holds `meshCount` GRADIENT_RECT or GRADIENT_TRIANGLE items by `mode`,
// indexing `vertices` (logical coordinates). FALSE on a bad mode or index.
BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh,
                  ULONG meshCount, ULONG mode);
