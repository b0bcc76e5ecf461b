// Shared by the codec's stages: byte order, CRC, exact stream reads, the zlib
// holders, Adam7 geometry and the row routines' signatures.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "codecs/pngimage/pngimage.h"
#include "codecs/pngimage/pnglang.h"

namespace pngdetail {

inline std::uint32_t readBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}
inline void writeBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// CRC-32 of the PNG standard (reflected 0xEDB88320). The register is kept
// uncomplemented between calls, as the chunk loop needs it.
std::uint32_t updateCrc(std::uint32_t crc, const void* data, std::size_t length);
inline std::uint32_t chunkCrc(const TChunkName& name, const std::uint8_t* data,
                              std::size_t length) {
    std::uint32_t c = updateCrc(0xFFFFFFFFu, name.data(), 4);
    return ~updateCrc(c, data, length);
}

// Reads until `count` bytes arrived or the stream ends; returns the bytes read.
std::size_t readFully(TStream& stream, void* buffer, std::size_t count);

// The zlib message for a result code.
std::string zlibMessage(int code);

// inflate/deflate streams that end themselves on every path.
class Inflater {
public:
    Inflater();
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream z{};
};
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream z{};
};

struct Adam7Pass {
    std::uint32_t startRow, startCol, rowStep, colStep;
};
inline constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                        {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
inline std::uint32_t adam7PassWidth(std::uint32_t width, const Adam7Pass& p) {
    return width > p.startCol ? (width - p.startCol + p.colStep - 1) / p.colStep : 0;
}

// Bits per pixel of the bitmap for a header, 0 for combinations we cannot hold.
unsigned bitmapBitsFor(std::uint8_t colorType, std::uint8_t bitDepth);

// Where a decoded row goes: bitmap, low-byte plane and alpha plane rows, plus
// the column placement (start and step) of an Adam7 pass.
struct RowTarget {
    std::uint8_t* bitmap;
    std::uint8_t* lowBytes;
    std::uint8_t* alpha;
    std::uint32_t startCol;
    std::uint32_t colStep;
};
// Converts `pixels` pixels of file row data into the planes.
using RowDecoder = void (*)(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& dst,
                            const std::uint8_t* gamma);
// Chooses the decoder for a header; null when the combination has none.
RowDecoder chooseRowDecoder(std::uint8_t colorType, std::uint8_t bitDepth, bool interlaced,
                            bool identityGamma);

// Undoes one row's filter in place; `prev` is the previous row's data.
using Unfilter = void (*)(std::uint8_t* row, const std::uint8_t* prev, std::size_t n);
// Per bytes-per-pixel table of the four filters (index filter type - 1).
struct UnfilterSet {
    Unfilter f[4];
};
UnfilterSet chooseUnfilters(std::uint32_t bytesPerPixel);

// Gathers one file-format row from the planes (encoder side).
struct RowSource {
    const std::uint8_t* bitmap;
    const std::uint8_t* alpha;
    std::uint32_t startCol;
    std::uint32_t colStep;
};
using RowEncoder = void (*)(const RowSource& src, std::uint32_t pixels, std::uint8_t* dst,
                            const std::uint8_t* inverseGamma);
RowEncoder chooseRowEncoder(std::uint8_t colorType, std::uint8_t bitDepth, bool interlaced);

inline std::uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    if (pb <= pc)
        return std::uint8_t(b);
    return std::uint8_t(c);
}

// Caps on the text a zTXt may inflate to: per chunk, and over one image.
inline constexpr std::size_t kMaxTextChunkBytes = 8u << 20;
inline constexpr std::size_t kMaxTextImageBytes = 32u << 20;

// The gamma tables for a gAMA value (applied into the image's tables).
void buildGammaTables(std::uint32_t value, std::uint8_t* gamma, std::uint8_t* inverse);

// Creates a chunk of a registered class (or a plain TChunk for other classes).
TChunk* createChunkOfClass(TChunkClass cls, TPngImage* owner);
TChunk* CreateChunkForType(TPngImage* image, const TChunkName& chunkName);

} // namespace pngdetail
