// Brushes, pens and the simple drawing calls: rectangles, pixels, solid lines.
#pragma once

#include "platform/gdi/WinTypes.h"

// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr UINT BS_DIBPATTERN = 5;
constexpr UINT BS_DIBPATTERNPT = 6;

// Pen styles (only solid and null pens draw now).
constexpr UINT PS_SOLID = 0;
constexpr UINT PS_DASH = 1;
constexpr UINT PS_DOT = 2;
constexpr UINT PS_DASHDOT = 3;
constexpr UINT PS_DASHDOTDOT = 4;
constexpr UINT PS_NULL = 5;
constexpr UINT PS_INSIDEFRAME = 6;

HBRUSH CreateSolidBrush(COLORREF color);
// BS_SOLID, BS_NULL and BS_PATTERN (lbHatch an HBITMAP) are modelled.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
// The bitmap's pixels are copied; a monochrome pattern draws 0 in the DC's
// text colour and 1 in its background colour. Tiles from the brush origin.
HBRUSH CreatePatternBrush(HBITMAP hbm);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);

// Fill with a brush, right and bottom edges excluded. Passing a system colour
// index + 1 instead of a brush uses that colour, as Windows allows.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
// Interior with the selected brush, outline with the selected pen (1 pixel
// inside the rectangle's edges), right and bottom edges excluded.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Returns the colour set (the nearest the bitmap holds), -1 outside the clip.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
// CLR_INVALID outside the bitmap or the clip region.
COLORREF GetPixel(HDC hdc, int x, int y);
// A solid 1-pixel line from the current position, last point excluded; moves
// the current position to (x, y).
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
