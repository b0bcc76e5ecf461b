// Brushes, pens and the simple drawing calls: rectangles, pixels, solid lines.
#pragma once

#include <vector>

#include "base/gdi/WinTypes.h"

// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr UINT BS_DIBPATTERN = 5;
constexpr UINT BS_DIBPATTERNPT = 6;

// Pen styles: solid, the dashed styles (one pixel wide; wider pens of
// CreatePen draw solid, as Windows does, geometric ones of ExtCreatePen
// dash with their caps, a dot as long as the pen is wide) and null. Width
// in logical units, 0 or 1 is one pixel.
constexpr UINT PS_SOLID = 0;
constexpr UINT PS_DASH = 1;
constexpr UINT PS_DOT = 2;
constexpr UINT PS_DASHDOT = 3;
constexpr UINT PS_DASHDOTDOT = 4;
constexpr UINT PS_NULL = 5;
constexpr UINT PS_INSIDEFRAME = 6;
constexpr UINT PS_USERSTYLE = 7;
constexpr UINT PS_ALTERNATE = 8;
constexpr UINT PS_STYLE_MASK = 0x0000000F;
constexpr UINT PS_ENDCAP_ROUND = 0x00000000;
constexpr UINT PS_ENDCAP_SQUARE = 0x00000100;
constexpr UINT PS_ENDCAP_FLAT = 0x00000200;
constexpr UINT PS_ENDCAP_MASK = 0x00000F00;
constexpr UINT PS_JOIN_ROUND = 0x00000000;
constexpr UINT PS_JOIN_BEVEL = 0x00001000;
constexpr UINT PS_JOIN_MITER = 0x00002000;
constexpr UINT PS_JOIN_MASK = 0x0000F000;
constexpr UINT PS_COSMETIC = 0x00000000;
constexpr UINT PS_GEOMETRIC = 0x00010000;
constexpr UINT PS_TYPE_MASK = 0x000F0000;

// Hatch styles of BS_HATCHED brushes: lines in the brush colour, the gaps in
// the background colour unless the background mode is TRANSPARENT.
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;
HBRUSH CreateHatchBrush(int style, COLORREF color);

HBRUSH CreateSolidBrush(COLORREF color);
// BS_SOLID, BS_NULL, BS_HATCHED (lbHatch an HS_*) and BS_PATTERN (lbHatch
// an HBITMAP) are modelled.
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
// Flood fills with the brush from a point (logical units): FLOODFILLBORDER
// fills up to pixels of the colour, FLOODFILLSURFACE fills the pixels of
// it; both stay four-connected and inside the clip. FALSE when the start
// point is not visible or not fillable.
constexpr UINT FLOODFILLBORDER = 0;
constexpr UINT FLOODFILLSURFACE = 1;
BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type);
BOOL FloodFill(HDC hdc, int x, int y, COLORREF border);
// Returns the colour set (the nearest the bitmap holds), -1 outside the clip.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
// CLR_INVALID outside the bitmap or the clip region.
COLORREF GetPixel(HDC hdc, int x, int y);
// A solid 1-pixel line from the current position, last point excluded; moves
// the current position to (x, y).
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count);
BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines);

// Filled shapes: interior with the brush in the fill mode, outline with the
// pen; right and bottom edges excluded like Rectangle.
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
// Arcs of the ellipse in the bounding box, from the radial through (xs, ys)
// to the radial through (xe, ye) in the DC's arc direction.
BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
BOOL ArcTo(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
// Geometric and cosmetic pens from an extended description: the line style,
// and for geometric pens the width in logical units with the end cap and
// join, and a brush that may be hatched or a pattern (BS_PATTERN, lbHatch an
// HBITMAP). Cosmetic pens are one pixel wide at any scale and solid. With
// PS_USERSTYLE, `styles` gives 1 to 16 lengths of dash and gap in turn
// (logical units for a geometric pen, pixels for a cosmetic one).
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                  const DWORD* styles);
// Not a Windows call: the figures (logical units, each closed or open)
// stroked with the DC's pen, as closed polygons in logical units that fill
// in the winding mode to what the pen paints; what WidenPath makes of a
// path. FALSE for a pen one pixel wide that is not geometric.
BOOL WidenFigures(HDC hdc, const std::vector<std::vector<POINT>>& figures,
                  const std::vector<bool>& closed, std::vector<std::vector<POINT>>& outline);
// How far a miter join may reach, as the miter length over the pen width
// (10 at first); a longer one is bevelled. False for a limit below 1.
BOOL SetMiterLimit(HDC hdc, float limit, float* old);
BOOL GetMiterLimit(HDC hdc, float* limit);
