// Text output with the selected font, through fontconfig and FreeType: the
// face is matched from the font's name, weight and slant, and characters the
// face lacks come from a fallback face that has them (CJK included).
#pragma once

#include "base/gdi/WinTypes.h"

using WCHAR = char16_t;

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_GLYPH_INDEX = 0x0010;
constexpr UINT ETO_PDY = 0x2000;

// Text at (x, y) per the DC's text alignment, in the text colour, over a
// background box in the background colour when the mode is OPAQUE.
BOOL TextOutW(HDC hdc, int x, int y, const WCHAR* text, int count);
// `dx` (optional) gives the advance of each character in logical units
// (pairs of x and y advances with ETO_PDY). ETO_OPAQUE fills `rect` with the
// background colour first; ETO_CLIPPED clips the text to it.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                 UINT count, const INT* dx);
// Adds `breakExtra` logical units to the text that follows, spread evenly
// over its first `breakCount` break characters (spaces); 0 turns it off.
// ExtTextOut with advances given ignores it.
BOOL SetTextJustification(HDC hdc, int breakExtra, int breakCount);
// The advance width and cell height of the text in logical units.
BOOL GetTextExtentPoint32W(HDC hdc, const WCHAR* text, int count, SIZE* size);
