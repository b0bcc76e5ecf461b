// What the bitmap's files share: pixel formats and their colour tables, and
// the DIB sections a bitmap is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/gdi/WinTypes.h"
#include "graphics/Bitmap.h"
#include "graphics/BitmapFile.h"

namespace bitmapdetail {

inline constexpr const char* invalidPixelFormat = "無効なピクセル形式です";

unsigned bitsOf(TPixelFormat format);
// The format of the screen's depth.
TPixelFormat deviceFormat();
TPixelFormat formatOf(unsigned bits, DWORD compression, DWORD redMask);

std::vector<RGBQUAD> colorsOf(const PALETTEENTRY* entries, std::size_t count);
std::vector<RGBQUAD> paletteColors(HPALETTE palette);
HPALETTE paletteFromColors(const std::vector<RGBQUAD>& colors);
// The colour table a new DIB of `format` starts with.
std::vector<RGBQUAD> defaultColors(TPixelFormat format);

// Owns a DIB section until it is handed over.
struct DibHolder {
    HBITMAP handle = nullptr;
    std::uint8_t* bits = nullptr;
    DibHolder() = default;
    DibHolder(const DibHolder&) = delete;
    DibHolder& operator=(const DibHolder&) = delete;
    ~DibHolder();
    HBITMAP release() {
        HBITMAP h = handle;
        handle = nullptr;
        return h;
    }
};

// A bottom-up DIB section; the allocation limit is asked before any memory.
void createDib(DibHolder& holder, int width, int height, unsigned bits, DWORD compression,
               const DWORD* masks, const std::vector<RGBQUAD>& colors);
void createDibOfFormat(DibHolder& holder, int width, int height, TPixelFormat format,
                       const std::vector<RGBQUAD>& colors);

// The DIB section that decoded pixels go into (a DibAllocator), with the
// format they took; finish() premultiplies straight alpha for afDefined.
struct DecodedDib {
    DibHolder holder;
    DibTarget target;
    DibAllocator allocator();
    void finish();
};

// The colour table of the DIB selected into `dc`.
std::vector<RGBQUAD> dibColors(HDC dc, unsigned bits);

// Copies the top-left overlap of two DIBs of one format, row by row; the
// bits past the overlap stay zero.
void copyOverlap(const std::uint8_t* srcTop, std::ptrdiff_t srcStep, int srcWidth, int srcHeight,
                 std::uint8_t* dstTop, std::ptrdiff_t dstStep, int dstWidth, int dstHeight,
                 unsigned bits);

// Straight alpha (as files hold it) and premultiplied alpha (as afDefined
// bitmaps hold it) for `n` BGRA pixels, rounded to nearest: premultiplying
// what unpremultiplying gave returns the same pixels.
void premultiplyBgraRow(std::uint8_t* row, int n);
void unpremultiplyBgraRow(const std::uint8_t* src, std::uint8_t* dst, int n);

} // namespace bitmapdetail
