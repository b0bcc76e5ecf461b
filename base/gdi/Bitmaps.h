// Bitmaps: DIB sections, device-dependent bitmaps of screen depth, monochrome
// bitmaps, and the transfers between DIB memory and bitmaps or devices.
#pragma once

#include "base/gdi/WinTypes.h"

// Colour table usage.
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1; // WORD indices into the DC's selected palette

// CreateDIBitmap flag.
constexpr DWORD CBM_INIT = 4;

// A DIB section of 1, 4, 8, 16 (BI_RGB 5-5-5 or BI_BITFIELDS), 24 or 32 bits
// per pixel; negative biHeight makes rows top-down. The pixel memory is
// zero-filled and checked against the pixel allocation limit: over it, the
// call returns null and the last error is ERROR_NOT_ENOUGH_MEMORY, with
// nothing allocated. `hSection` must be null (file mappings are not modelled).
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE hSection,
                         DWORD offset);

// Device-dependent bitmaps. planes * bitsPerPixel 1 gives a monochrome bitmap
// (0 black, 1 white); 4, 8, 16 (5-6-5), 24 and 32 bits give a colour bitmap of
// that depth, whose 4 and 8-bit values index the system palette. Zero width
// or height gives a 1 x 1 monochrome bitmap. `bits` (may be null) holds
// WORD-aligned rows, top row first.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
// Of the format of the bitmap selected into `hdc` (monochrome for a fresh
// memory DC; a DIB section of the same format when one is selected), or of
// the screen for the screen DC. Zero width or height gives a 1 x 1 monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height);
// A device-dependent bitmap of the header's size: monochrome when `hdc` is a
// memory DC holding a monochrome bitmap (a fresh one), of the screen's format
// otherwise; with CBM_INIT set, filled from `bits` described by `bmi`.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage);

// Raw rows of a bitmap in its own format (WORD-aligned, top row first).
LONG GetBitmapBits(HBITMAP hbm, LONG bytes, void* bits);
LONG SetBitmapBits(HBITMAP hbm, DWORD bytes, const void* bits);
BOOL GetBitmapDimensionEx(HBITMAP hbm, SIZE* size);
BOOL SetBitmapDimensionEx(HBITMAP hbm, int width, int height, SIZE* previous);

// Scan lines `start` .. `start + lines - 1` (counted from the bottom row, or
// from the top when `bmi` asks for a top-down DIB) of
// `hbm` converted into the format `bmi` asks for. With `bits` null and
// biBitCount 0 only the header is filled (size, depth, biSizeImage); with
// `bits` null and a depth, the colour table (and bit-field masks) as well.
// Returns the number of lines copied, 0 on failure. `hdc` supplies the
// palette for DIB_PAL_COLORS and the format of a device-dependent bitmap.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi,
              UINT usage);
// The inverse: lines from DIB memory into `hbm`, converted to its format.
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT usage);

// Colour tables of the DIB section selected into `hdc` (entries from `start`).
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors);
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors);

// Whether large pixel blocks are faulted in, on several threads, before a
// bitmap is handed out (off by default). For a program that writes every
// pixel of a large picture at once; the kernel's first touch of a huge page
// then runs beside the others instead of inside the decoder's row loop.
void SetPixelMemoryPrefault(bool on);
