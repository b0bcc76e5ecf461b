// Global memory blocks for clipboard data, and clipboard format numbers.
#pragma once

#include <cstddef>

#include "base/gdi/WinTypes.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = GMEM_DDESHARE;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null (last error ERROR_NOT_ENOUGH_MEMORY) when `bytes` is over the pixel
// allocation limit or cannot be had.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, std::size_t bytes, UINT flags);
void* GlobalLock(HGLOBAL mem);
// Nonzero while locks remain; FALSE with last error ERROR_SUCCESS when the
// last lock went.
BOOL GlobalUnlock(HGLOBAL mem);
std::size_t GlobalSize(HGLOBAL mem);
// Null on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL mem);

// Standard clipboard formats.
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_SYLK = 4;
constexpr UINT CF_DIF = 5;
constexpr UINT CF_TIFF = 6;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_PALETTE = 9;
constexpr UINT CF_PENDATA = 10;
constexpr UINT CF_RIFF = 11;
constexpr UINT CF_WAVE = 12;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_ENHMETAFILE = 14;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_LOCALE = 16;
constexpr UINT CF_DIBV5 = 17;

// A number from 0xC000 up, the same for every registration of a name (names
// compare without regard to ASCII letter case); 0 for an empty name.
UINT RegisterClipboardFormat(const char* name);
// The registered name of `format` (UTF-8), truncated to `maxCount` - 1 bytes;
// returns its length, 0 for an unknown or standard format.
int GetClipboardFormatName(UINT format, char* name, int maxCount);
