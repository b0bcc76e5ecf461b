// Block transfers: BitBlt, StretchBlt, PatBlt, MaskBlt and the DIB-to-device
// transfers, with every ternary raster operation and the stretch modes.
#pragma once

#include "base/gdi/WinTypes.h"

// Ternary raster operations: bits 16..23 of the code are the truth table over
// pattern (P = 0xF0), source (S = 0xCC) and destination (D = 0xAA); the low
// word is the historical operation encoding and is ignored.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD NOMIRRORBITMAP = 0x80000000;
constexpr DWORD CAPTUREBLT = 0x40000000;

// Quaternary code for MaskBlt: `fore` applies where the mask bit is 1,
// `back` where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) {
    return ((back << 8) & 0xFF000000u) | fore;
}

// The truth-table byte of a raster operation code.
constexpr BYTE Rop3Index(DWORD rop) {
    return BYTE(rop >> 16);
}
// Whether the operation reads the source / the pattern.
constexpr bool Rop3UsesSource(DWORD rop) {
    return ((Rop3Index(rop) >> 2) & 0x33) != (Rop3Index(rop) & 0x33);
}
constexpr bool Rop3UsesPattern(DWORD rop) {
    return ((Rop3Index(rop) >> 4) & 0x0F) != (Rop3Index(rop) & 0x0F);
}

// Stretch modes. BLACKONWHITE (the default) ANDs the pixels a shrink drops,
// WHITEONBLACK ORs them, COLORONCOLOR drops them; HALFTONE gives each
// destination pixel the average of the source pixels its area covers.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

// The source is converted to the destination's format first, then the
// operation works on the destination's pixel values. Monochrome bitmaps (the
// 1-bit device-dependent ones: CreateBitmap, the memory DC's stock bitmap)
// convert through the DCs' colours: colour to monochrome makes pixels equal to
// the source DC's background colour 1 and all others 0; monochrome to colour
// gives 0 the destination DC's text colour and 1 its background colour. DIB
// sections of every depth, 1-bit ones included, go through their colour
// tables (nearest colour when they are the destination). The destination is
// clipped to its bitmap and clip region; source pixels outside the source
// bitmap leave the destination as it was.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
// Signs of the widths (or heights) that differ mirror the image; a negative
// extent covers the pixels from x + width up to, not including, x.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
BOOL PatBlt(HDC dst, int x, int y, int width, int height, DWORD rop);
// `mask` must be a monochrome bitmap (or null: then the foreground operation
// alone, as BitBlt). 0xCCAA0029 keeps the destination where the mask is 1 and
// copies the source where it is 0.
BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
             HBITMAP mask, int xMask, int yMask, DWORD rop4);

// DIB memory straight to a device. `ySrc` counts from the DIB's bottom row
// for bottom-up DIBs, as Windows does. Return the number of scan lines drawn
// (StretchDIBits: the destination height), 0 on failure.
int StretchDIBits(HDC dst, int x, int y, int width, int height, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dst, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi,
                      UINT usage);
