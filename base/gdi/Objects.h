// GDI objects and device contexts: the handle table, stock objects, memory and
// screen DCs, selection, the per-DC state (colours, modes, origins, clipping).
#pragma once

#include "base/gdi/Mapping.h"
#include "base/gdi/WinTypes.h"

// GetObjectType values.
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

// GetStockObject indices.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

HGDIOBJ GetStockObject(int index);
// OBJ_* of a live handle; 0 (last error ERROR_INVALID_HANDLE) otherwise.
DWORD GetObjectType(HGDIOBJ h);
// Fills `pv` (up to `c` bytes) with the object's description: BITMAP or
// DIBSECTION for bitmaps, a WORD entry count for palettes, LOGBRUSH, LOGPEN,
// LOGFONT. With pv null returns the bytes needed. 0 on failure.
int GetObject(HGDIOBJ h, int c, void* pv);
// Fails (FALSE) for an object selected into a DC; stock objects stay and
// the call succeeds.
BOOL DeleteObject(HGDIOBJ h);

// Device contexts. A memory DC starts with the stock 1 x 1 monochrome bitmap,
// WHITE_BRUSH, BLACK_PEN, SYSTEM_FONT and DEFAULT_PALETTE selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// A screen DC (a new one per call). It has no pixels: drawing on it succeeds
// and changes nothing; a transfer from it succeeds and leaves the destination.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Returns the previous object of that kind (null on failure). Regions are
// copied into the clip region and the result is a region type.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);

// Saved states form a stack per DC; RestoreDC(hdc, -1) pops the latest.
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int savedDC);

// Background mode.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);

// Binary raster operations of pens (SetROP2).
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);

// Origins: device = (logical - window origin) * viewport/window extent + viewport origin.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetBrushOrgEx(HDC hdc, POINT* pt);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC hdc, POINT* pt);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC hdc, POINT* pt);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetCurrentPositionEx(HDC hdc, POINT* pt);

// Region results.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = ERROR;
// SelectClipRgn / ExtSelectClipRgn modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// Regions (device coordinates); Regions.h has the rest.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int GetRgnBox(HRGN rgn, RECT* rect);
int OffsetRgn(HRGN rgn, int dx, int dy);
BOOL PtInRegion(HRGN rgn, int x, int y);

// A copy of the region becomes the clip region (ExtSelectClipRgn with
// RGN_COPY, Regions.h). A null region removes clipping.
int SelectClipRgn(HDC hdc, HRGN rgn);
// Rectangles in logical units; the offset in logical units too, scaled to device pixels.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
// The box of what drawing can reach (surface, meta and clip regions) in
// logical coordinates, and that area's region type.
int GetClipBox(HDC hdc, RECT* rect);
// 1 and a copy of the clip region into `rgn`, or 0 when there is no clip region.
int GetClipRgn(HDC hdc, HRGN rgn);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* rect);

// Completes pending drawing; the software model never batches.
BOOL GdiFlush();

// Fonts: the description is kept; text output (Text.h) matches a face for it.
HFONT CreateFontIndirect(const LOGFONT* lf);

// The clip region without the rectangle (logical units): a hole where it lies inside.
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);

// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);

// Arc directions.
constexpr int AD_COUNTERCLOCKWISE = 1;
constexpr int AD_CLOCKWISE = 2;
int SetArcDirection(HDC hdc, int direction);
int GetArcDirection(HDC hdc);

// Text alignment.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT TA_RTLREADING = 256;
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetTextCharacterExtra(HDC hdc, int extra);
