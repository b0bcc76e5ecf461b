// Device capabilities of the configurable screen and of memory DCs.
#pragma once

#include "base/gdi/WinTypes.h"

// GetDeviceCaps indices.
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;
constexpr int SHADEBLENDCAPS = 120;

// TECHNOLOGY values.
constexpr int DT_RASDISPLAY = 1;

// RASTERCAPS bits.
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;

// A memory DC reports the device it is compatible with (the screen), whatever
// bitmap is selected into it, as Windows does.
int GetDeviceCaps(HDC hdc, int index);

// The model's screen. Defaults: 32 bits per pixel, 96 pixels per inch,
// 1920 x 1080; PICTOR_SCREEN_BPP (1, 4, 8, 16, 24, 32) and PICTOR_SCREEN_DPI
// in the environment override the first two when first used. Changing the
// depth resets the system palette. Bitmaps already made keep their format.
void SetScreenBitsPerPixel(int bitsPerPixel);
int ScreenBitsPerPixel();
void SetScreenPixelsPerInch(int ppi);
int ScreenPixelsPerInch();
void SetScreenSize(int width, int height);
// Back to the defaults and the environment's settings.
void ResetScreenSettings();
