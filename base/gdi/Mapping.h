// Mapping modes, window and viewport extents, world transforms and the
// playback placement a metafile player puts on top of them.
#pragma once

#include "base/gdi/WinTypes.h"

constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;

constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;

struct XFORM {
    float eM11, eM12, eM21, eM22, eDx, eDy;
};

// The metric modes size their units by the metric device (the screen at its
// pixels per inch unless SetMetricDevice chose another), with y up.
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
// Only MM_ISOTROPIC and MM_ANISOTROPIC take new extents (TRUE without effect
// otherwise, as Windows does); zero extents fail. Isotropic keeps one scale
// on both axes by shrinking the viewport extent.
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* previous);
BOOL GetWindowExtEx(HDC hdc, SIZE* size);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* previous);
BOOL GetViewportExtEx(HDC hdc, SIZE* size);
BOOL ScaleWindowExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, SIZE* previous);
BOOL ScaleViewportExtEx(HDC hdc, int xNum, int xDenom, int yNum, int yDenom, SIZE* previous);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* previous);

int SetGraphicsMode(HDC hdc, int mode);
int GetGraphicsMode(HDC hdc);
// World transforms need GM_ADVANCED.
BOOL SetWorldTransform(HDC hdc, const XFORM* xform);
BOOL GetWorldTransform(HDC hdc, XFORM* xform);
BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode);

// Logical and device points of the DC's current mapping.
BOOL LPtoDP(HDC hdc, POINT* points, int count);
BOOL DPtoLP(HDC hdc, POINT* points, int count);

// Not a Windows call: the metafile player places a picture's own device space
// into the destination with this affine map, applied after the viewport and
// kept in saved states.
BOOL SetPlaybackTransform(HDC hdc, const XFORM* xform);
// Not a Windows call either: the device whose size the metric modes measure
// from now on (a metafile's reference device), in pixels and millimetres.
// Zero sizes go back to the screen. Kept in saved states.
BOOL SetMetricDevice(HDC hdc, SIZE pixels, SIZE millimetres);
