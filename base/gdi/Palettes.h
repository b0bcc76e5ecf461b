// Logical palettes, the system palette of a palette screen, and the fixed
// palettes: the 20 static colours, the 16 VGA colours, the 256-entry halftone
// palette.
#pragma once

#include "base/gdi/WinTypes.h"

HPALETTE CreatePalette(const LOGPALETTE* lp);
// The fixed halftone palette below (256 entries on every screen).
HPALETTE CreateHalftonePalette(HDC hdc);
// New entries are black with flags 0; shrinking drops the last ones.
BOOL ResizePalette(HPALETTE pal, UINT entries);
// With `entries` null returns the palette's entry count.
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT entries, PALETTEENTRY* pe);
UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT entries, const PALETTEENTRY* pe);
// Changes only the entries flagged PC_RESERVED; on a palette screen the
// system palette follows when the palette is realised.
BOOL AnimatePalette(HPALETTE pal, UINT start, UINT entries, const PALETTEENTRY* pe);
// The entry of least squared RGB distance to `color` (its palette-relative
// form is read as plain RGB); the first such entry on ties.
// CLR_INVALID for a bad handle or an empty palette.
UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color);
// The colour the DC would show for `color`: the nearest entry of its DIB
// colour table, of the system palette (8-bit screen bitmaps), black or white
// (monochrome), the colour of the nearest 5-6-5 value (16-bit screen);
// `color` itself otherwise.
COLORREF GetNearestColor(HDC hdc, COLORREF color);

// Returns the previous palette. `forceBackground` FALSE realises in the
// foreground (the model's application is always the foreground one).
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forceBackground);
// On a palette screen (8 bits or fewer) foreground realisation puts the
// logical palette's colours that the system palette lacks into its free
// entries (10 .. 245 at 8 bits) and returns how many it added; background
// realisation and non-palette devices add none and return 0. Memory DCs with
// a DIB section selected are unaffected: DIB colour tables are their own.
UINT RealizePalette(HDC hdc);
// Marks every realisation undone so the next foreground one starts afresh.
BOOL UnrealizeObject(HGDIOBJ h);

// The physical palette of a palette screen: the static colours in the first
// and last 10 entries (8 bits), free entries black until a realisation takes them.
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT entries, PALETTEENTRY* pe);
constexpr UINT SYSPAL_ERROR = 0;
constexpr UINT SYSPAL_STATIC = 1;
constexpr UINT SYSPAL_NOSTATIC = 2;
constexpr UINT SYSPAL_NOSTATIC256 = 3;
UINT GetSystemPaletteUse(HDC hdc);
// Back to the static colours only (tests, and a change of screen depth).
void ResetSystemPalette();

// The 20 static colours in DEFAULT_PALETTE order: black, dark red, dark
// green, dark yellow, dark blue, dark magenta, dark cyan, light grey, money
// green (192, 220, 192), sky blue (166, 202, 240), then cream (255, 251,
// 240), medium grey (160, 160, 164), dark grey (128, 128, 128), red, green,
// yellow, blue, magenta, cyan, white.
const PALETTEENTRY* StaticColors20();
// The 16 colours of a 4-bit screen in index order: black, dark red, dark
// green, dark yellow, dark blue, dark magenta, dark cyan, light grey (192),
// dark grey (128), red, green, yellow, blue, magenta, cyan, white.
const PALETTEENTRY* VgaColors16();
// A stock palette of VgaColors16 (DeleteObject leaves it).
HPALETTE VgaPalette16();
// The fixed 256-entry halftone palette: entries 0..9 the first ten static
// colours; 10..225 the 6 x 6 x 6 colour cube of levels 0, 51, 102, 153, 204,
// 255 (entry 10 + 36 r + 6 g + b); 226..245 twenty greys of level
// (255 * i + 10) / 21 for i = 1..20; 246..255 the last ten static colours.
const PALETTEENTRY* HalftoneColors256();
