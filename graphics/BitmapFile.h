// BMP files and packed DIBs: header parsing with every size checked, pixel
// decoding (plain rows, bit fields, RLE) into bottom-up DIB rows, and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/gdi/WinTypes.h"

class TStream;

// What a DIB header describes, after validation against the data size.
struct DibHeader {
    std::size_t headerSize = 0;
    int width = 0;
    int height = 0; // rows, positive
    bool topDown = false;
    unsigned bitCount = 0;
    DWORD compression = BI_RGB;
    DWORD masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha (bit fields only)
    std::vector<RGBQUAD> colors;   // the table as stored (entries beyond it are black)
    std::size_t pixelOffset = 0;   // offset of the pixels from the header's start
};

// The DIB the decoded pixels go into: bottom-up, DWORD-aligned rows.
struct DibTarget {
    int width = 0;
    int height = 0;
    unsigned bitCount = 0;      // 1, 4, 8, 16, 24 or 32
    DWORD compression = BI_RGB; // BI_BITFIELDS only for 16-bit 5-6-5
    DWORD masks[3] = {0, 0, 0};
    std::vector<RGBQUAD> colors; // 2^bitCount entries for 1, 4 and 8 bits
    // 32 bits whose fourth byte is straight (not premultiplied) alpha: the
    // file declared an alpha mask. A written file then declares one too.
    bool alpha = false;
};

// Returns the pixel memory of a DIB made for `target` (its row stride is the
// DWORD-aligned row of target.bitCount bits); may raise (allocation limit).
using DibAllocator = std::function<std::uint8_t*(const DibTarget& target)>;

// Parses a packed-DIB header at `data`. `pixelOffset` is where the pixels
// start relative to `data` (0: right after the colour table). `heightDivisor`
// is 2 for icon entries, whose height counts the AND mask as well.
// Raises EInvalidGraphic for anything inconsistent with `size`.
DibHeader parseDibHeader(const std::uint8_t* data, std::size_t size, std::size_t pixelOffset,
                         int heightDivisor = 1);

// The DIB a header decodes into.
DibTarget dibTargetFor(const DibHeader& header);

// Decodes the pixels of `header` (which parsed `data`) into the DIB that
// `allocate` makes; returns how many bytes from `data` the pixels took.
std::size_t decodeDibPixels(const DibHeader& header, const std::uint8_t* data, std::size_t size,
                            const DibAllocator& allocate);

// A BMP file at `data`: file header, then the packed DIB. Returns the bytes used.
std::size_t decodeBmpFile(const std::uint8_t* data, std::size_t size, const DibAllocator& allocate);

// Writes a BMP file of `target`'s format; `bits` are its bottom-up rows. The
// header has 40 bytes, or 124 with bit fields that declare the alpha byte
// where `target.alpha` is set (as other programs write and read alpha).
void writeBmpFile(TStream& stream, const DibTarget& target, const std::uint8_t* bits);

// The message of a bad BMP.
inline constexpr const char* invalidBitmapMessage = "ビットマップ イメージは有効ではありません";
