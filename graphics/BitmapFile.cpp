// BMP reading and writing. Every size and offset from the file is checked
// before use; the row routine is chosen once per image.
#include "graphics/BitmapFile.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"

namespace {

// Malformed input in the parser and the decoders ends here, so callers see a single exception
// type. Because the function never returns, a check written as a plain if statement guards
// everything below it.
[[noreturn]] void failBitmap() {
    throw EInvalidGraphic(invalidBitmapMessage);
}

// Assembling the value from bytes means the pointer needs no alignment and the host's byte order
// doesn't matter. The caller must have checked that the bytes exist.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24 as a
// plain int would run into the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr DWORD biAlphaBitfields = 6;

// The 64-bit result is compared with size_t before the cast, so on a 32-bit build an oversized row
// is rejected instead of being truncated to a small stride.
std::size_t rowBytesOrFail(std::uint64_t width, unsigned bits) {
    const auto row = AlignedRowBytes(width, bits);
    if (!row || *row > std::numeric_limits<std::size_t>::max())
        failBitmap();
    return static_cast<std::size_t>(*row);
}

// B, G, R bytes in order, and the fourth byte either unused or the alpha.
bool isIdentity32(const DWORD* m) {
    return m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && (m[3] == 0 || m[3] == 0xFF000000);
}
bool is555(const DWORD* m) {
    return m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F;
}
bool is565(const DWORD* m) {
    return m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct MaskChannel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t maxValue = 1;
    int downShift = 0; // >0: wide channel, shift right; 0: scale by 255 / maxValue

    explicit MaskChannel(std::uint32_t m) : mask(m) {
        // An absent channel keeps maxValue at 1, so the call operator divides 0 by 1 and yields 0.
        // This is how pixels without an alpha mask get a zero fourth byte.
        if (m == 0)
            return;
        shift = static_cast<unsigned>(std::countr_zero(m));
        const std::uint32_t v = m >> shift;
        const int width = 32 - std::countl_zero(v);
        // Shifting a 32-bit one by 32 is undefined, so a mask covering the whole pixel gets its
        // maximum spelled out.
        maxValue = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
        downShift = width > 8 ? width - 8 : 0;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask) >> shift;
        if (downShift > 0)
            return static_cast<std::uint8_t>(v >> downShift);
        // Adding half of maxValue rounds to nearest. In a 5-bit channel 16 gives (4080 + 15) / 31
        // = 132, and 31 gives 255. Fields here have at most 8 bits, so the product cannot
        // overflow; wider ones take the shift above, where 1023 in 10 bits becomes 255.
        return static_cast<std::uint8_t>((v * 255u + maxValue / 2) / maxValue);
    }
};

struct RowJob {
    const DibHeader& header;
    const std::uint8_t* src;
    std::size_t srcStride;
    std::uint8_t* dst;
    std::size_t dstStride;
};

// Destination rows run from the bottom of the picture up, so y = 0 is the bottom row. A top-down
// file is read backwards: with height 3, y = 0 takes file row 2.
const std::uint8_t* sourceRow(const RowJob& job, int y) {
    const int fileRow = job.header.topDown ? job.header.height - 1 - y : y;
    return job.src + static_cast<std::size_t>(fileRow) * job.srcStride;
}

// For layouts that source and destination share. The smaller stride bounds the copy, so neither
// buffer is overrun even if the two strides differ.
void copyRows(const RowJob& job) {
    for (int y = 0; y < job.header.height; ++y)
        std::memcpy(job.dst + static_cast<std::size_t>(y) * job.dstStride, sourceRow(job, y),
                    std::min(job.srcStride, job.dstStride));
}

// Arbitrary bit fields of 16- or 32-bit pixels into BGRA bytes.
template <int SourceBytes> void convertBitfieldRows(const RowJob& job) {
    const MaskChannel red(job.header.masks[0]), green(job.header.masks[1]),
        blue(job.header.masks[2]), alpha(job.header.masks[3]);
    for (int y = 0; y < job.header.height; ++y) {
        const std::uint8_t* s = sourceRow(job, y);
        std::uint8_t* d = job.dst + static_cast<std::size_t>(y) * job.dstStride;
        for (int x = 0; x < job.header.width; ++x, s += SourceBytes, d += 4) {
            const std::uint32_t px = SourceBytes == 2 ? le16(s) : le32(s);
            d[0] = blue(px);
            d[1] = green(px);
            d[2] = red(px);
            d[3] = alpha(px);
        }
    }
}

// Run-length data: bottom-up only. Encoders that pad rows to whole words
// (ImageMagick does for odd widths) run into the row's padding; those pixels
// are dropped. A run past the padded row, a jump past the row or the image,
// and data that ends before the end-of-bitmap code while rows remain are
// errors.
template <unsigned Bits>
std::size_t decodeRle(const DibHeader& h, const std::uint8_t* src, std::size_t avail,
                      std::uint8_t* dst, std::size_t dstStride) {
    const int width = h.width, height = h.height;
    // The number of pixels that fit in the padded row. A width of 5 at 8 bits with a stride of 8
    // gives 8, so a run may reach x = 8 while put drops pixels 5 to 7.
    const int rowLimit = static_cast<int>(std::min<std::size_t>(dstStride * 8 / Bits, 0x7FFFFFFF));
    // Jumps, short lines and an early end-of-bitmap code leave pixels unwritten; clearing first
    // makes them entry 0 instead of leftover memory.
    std::memset(dst, 0, dstStride * static_cast<std::size_t>(height));
    int x = 0, y = 0;
    std::size_t pos = 0;
    // Uses the current y by reference, so callers must have checked y against height first; only
    // the column is tested here.
    auto put = [&](int px, std::uint8_t value) {
        if (px >= width)
            return;
        std::uint8_t* row = dst + static_cast<std::size_t>(y) * dstStride;
        if constexpr (Bits == 8) {
            row[px] = value;
        } else {
            // Two pixels share a byte, the even one in the high half. Each write keeps the other
            // half, so runs may start or stop in the middle of a byte.
            std::uint8_t& b = row[px >> 1];
            b = (px & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F))
                         : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
        }
    };
    for (;;) {
        if (avail - pos < 2) {
            // Data without an end-of-bitmap code is accepted only if it stops exactly at a code
            // boundary after every row has been ended.
            if (pos == avail && y >= height)
                return pos;
            failBitmap();
        }
        const unsigned n = src[pos], c = src[pos + 1];
        pos += 2;
        if (n > 0) {
            if (y >= height || n > static_cast<unsigned>(rowLimit - x))
                failBitmap();
            for (unsigned i = 0; i < n; ++i) {
                // In 4-bit data a run alternates the two halves of its byte, high half first:
                // count 5 with 0x12 gives 1, 2, 1, 2, 1.
                const std::uint8_t v =
                    Bits == 8 ? static_cast<std::uint8_t>(c)
                              : static_cast<std::uint8_t>((i & 1) ? (c & 0x0F) : (c >> 4));
                put(x + static_cast<int>(i), v);
            }
            x += static_cast<int>(n);
            continue;
        }
        switch (c) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return pos;
        case 2: { // jump
            if (avail - pos < 2)
                failBitmap();
            const int dx = src[pos], dy = src[pos + 1];
            pos += 2;
            // Landing exactly on the right edge or just past the last row is allowed, since
            // nothing is drawn by the jump itself. A later run or literal there is still stopped
            // by its own y check.
            if (dx > width - x || dy > height - y)
                failBitmap();
            x += dx;
            y += dy;
            break;
        }
        default: { // literal pixels, padded to a 16-bit boundary
            // Count 5 in 4-bit data takes 3 bytes and is padded to 4; in 8-bit data it takes 5 and
            // is padded to 6. The padding must be present as well, because pos moves over it.
            const std::size_t bytes = Bits == 8 ? c : (c + 1) / 2;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (avail - pos < padded)
                failBitmap();
            if (y >= height || c > static_cast<unsigned>(rowLimit - x))
                failBitmap();
            for (unsigned i = 0; i < c; ++i) {
                const std::uint8_t b = src[pos + (Bits == 8 ? i : i / 2)];
                const std::uint8_t v =
                    Bits == 8 ? b : static_cast<std::uint8_t>((i & 1) ? (b & 0x0F) : (b >> 4));
                put(x + static_cast<int>(i), v);
            }
            x += static_cast<int>(c);
            pos += padded;
            break;
        }
        }
    }
}

} // namespace

// `data` starts at the info header, and pixelOffset counts from there, with 0 meaning not known.
// On return width and height are positive, the depth and compression go together, and the
// resulting pixelOffset lies within size, which decodeDibPixels relies on when it subtracts the
// two.
DibHeader parseDibHeader(const std::uint8_t* data, std::size_t size, std::size_t pixelOffset,
                         int heightDivisor) {
    DibHeader h;
    if (size < 12)
        failBitmap();
    h.headerSize = le32(data);
    // 64 bits wide so that negating the lowest 32-bit height, -2147483648, is well defined; the
    // range check then applies to the divided value.
    std::int64_t height = 0;
    std::size_t entrySize = 4;
    std::uint32_t clrUsed = 0;
    std::size_t tableStart = h.headerSize;
    if (h.headerSize == 12) {
        h.width = le16(data + 4);
        height = le16(data + 6);
        h.bitCount = le16(data + 10);
        entrySize = 3;
    } else if (h.headerSize >= 16 && h.headerSize <= size) {
        const std::size_t hs = h.headerSize;
        // A field beyond the header's declared size reads as 0, so headers of different lengths
        // share one path. A 16-byte header thus comes out as uncompressed with no colour count.
        auto field32 = [&](std::size_t at) -> std::uint32_t {
            return at + 4 <= hs ? le32(data + at) : 0;
        };
        h.width = static_cast<std::int32_t>(field32(4));
        height = static_cast<std::int32_t>(field32(8));
        h.bitCount = le16(data + 14);
        h.compression = field32(16);
        clrUsed = field32(32);
        if (h.compression == BI_BITFIELDS || h.compression == biAlphaBitfields) {
            const std::size_t maskCount = h.compression == biAlphaBitfields ? 4 : 3;
            if (hs >= 52) {
                for (std::size_t i = 0; i < 4; ++i)
                    h.masks[i] = field32(40 + 4 * i);
            } else {
                // Masks follow a short header in place of a colour table.
                if (size - hs < 4 * maskCount)
                    failBitmap();
                for (std::size_t i = 0; i < maskCount; ++i)
                    h.masks[i] = le32(data + hs + 4 * i);
                // Moves the colour table start past the masks, for example from 40 to 52 after
                // three of them, so that the end computed below, and with it the pixel offset,
                // doesn't fall on the masks.
                tableStart = hs + 4 * maskCount;
            }
            if (h.compression == BI_BITFIELDS && hs < 56)
                h.masks[3] = 0;
        }
    } else {
        failBitmap();
    }
    if (h.headerSize > size)
        failBitmap();

    if (height < 0) {
        h.topDown = true;
        height = -height;
    }
    // Lets a caller state that the stored height counts several images stacked together: with a
    // divisor of 2, a stored 64 becomes 32. It runs after the sign is removed, and a quotient of 0
    // is rejected.
    height /= heightDivisor;
    if (h.width <= 0 || height <= 0 || height > std::numeric_limits<std::int32_t>::max())
        failBitmap();
    h.height = static_cast<int>(height);

    switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        failBitmap();
    }
    switch (h.compression) {
    case BI_RGB:
        break;
    // Run-length rows are decoded bottom-up without going through sourceRow, so a top-down header
    // is refused.
    case BI_RLE8:
        if (h.bitCount != 8 || h.topDown)
            failBitmap();
        break;
    case BI_RLE4:
        if (h.bitCount != 4 || h.topDown)
            failBitmap();
        break;
    case BI_BITFIELDS:
    case biAlphaBitfields:
        if (h.bitCount != 16 && h.bitCount != 32)
            failBitmap();
        // A 16-bit pixel has no upper half, so mask bits there would only inflate maxValue and
        // darken the channel. Trimming also lets 0xFFFFF800 be recognised as 0xF800.
        if (h.bitCount == 16)
            for (DWORD& m : h.masks)
                m &= 0xFFFF;
        break;
    default:
        failBitmap();
    }
    // Rows must be addressable in 64 bits even before the allocation limit is asked.
    if (!AlignedImageBytes(static_cast<std::uint64_t>(h.width),
                           static_cast<std::uint64_t>(h.height), 32))
        failBitmap();

    // The colour table: at most 2^bits entries are used; biClrUsed may be
    // shorter, and a table that does not fit in the data is an error.
    std::uint64_t stored = 0;
    if (h.bitCount <= 8) {
        const std::uint32_t full = 1u << h.bitCount;
        stored = clrUsed == 0 ? full : clrUsed;
        // With no count given, a pixel offset inside the table marks a shorter one.
        if ((clrUsed == 0 || entrySize == 3) && pixelOffset > tableStart &&
            (pixelOffset - tableStart) / entrySize < stored)
            stored = (pixelOffset - tableStart) / entrySize;
    } else {
        // Deeper pixels don't use a table, but one may still be present and has to be stepped over
        // to find the pixels.
        stored = clrUsed;
    }
    const auto tableBytes = CheckedMul(stored, entrySize);
    const auto tableEnd = tableBytes ? CheckedAdd(tableStart, *tableBytes) : std::nullopt;
    if (!tableEnd || *tableEnd > size)
        failBitmap();
    if (h.bitCount <= 8) {
        // Surplus entries are skipped, not kept: a count of 300 at 8 bits moves the table end by
        // 1200 bytes but yields 256 colours.
        const std::size_t used =
            std::min<std::size_t>(static_cast<std::size_t>(stored), std::size_t{1} << h.bitCount);
        h.colors.resize(used);
        for (std::size_t i = 0; i < used; ++i) {
            const std::uint8_t* e = data + tableStart + i * entrySize;
            h.colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
    }
    // An offset that is missing or points into the table is replaced by the table's end.
    h.pixelOffset = pixelOffset >= *tableEnd ? pixelOffset : static_cast<std::size_t>(*tableEnd);
    if (h.pixelOffset > size)
        failBitmap();
    return h;
}

DibTarget dibTargetFor(const DibHeader& h) {
    DibTarget t;
    t.width = h.width;
    t.height = h.height;
    t.bitCount = h.bitCount;
    if (h.bitCount <= 8) {
        t.colors = h.colors;
        t.colors.resize(std::size_t{1} << h.bitCount, RGBQUAD{0, 0, 0, 0});
    } else if (h.compression == BI_BITFIELDS || h.compression == biAlphaBitfields) {
        if (h.masks[3] != 0) {
            t.bitCount = 32;
            t.alpha = true;
        } else if (h.bitCount == 16 && is565(h.masks)) {
            t.compression = BI_BITFIELDS;
            t.masks[0] = 0xF800;
            t.masks[1] = 0x07E0;
            t.masks[2] = 0x001F;
        } else if (!(h.bitCount == 16 && is555(h.masks)) &&
                   !(h.bitCount == 32 && isIdentity32(h.masks))) {
            t.bitCount = 32;
        }
    }
    return t;
}

std::size_t decodeDibPixels(const DibHeader& h, const std::uint8_t* data, std::size_t size,
                            const DibAllocator& allocate) {
    const DibTarget target = dibTargetFor(h);
    const std::uint8_t* src = data + h.pixelOffset;
    const std::size_t avail = size - h.pixelOffset;
    const std::size_t dstStride =
        rowBytesOrFail(static_cast<std::uint64_t>(h.width), target.bitCount);

    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        std::uint8_t* bits = allocate(target);
        const std::size_t used = h.compression == BI_RLE8
                                     ? decodeRle<8>(h, src, avail, bits, dstStride)
                                     : decodeRle<4>(h, src, avail, bits, dstStride);
        return h.pixelOffset + used;
    }

    const std::size_t srcStride = rowBytesOrFail(static_cast<std::uint64_t>(h.width), h.bitCount);
    const auto need = CheckedMul(srcStride, static_cast<std::uint64_t>(h.height));
    if (!need || *need > avail)
        failBitmap();
    // Bit fields the DIB cannot hold as they are become 32-bit BGRA.
    const bool keepsFields = h.bitCount == target.bitCount &&
                             (target.compression == BI_BITFIELDS || h.compression == BI_RGB ||
                              (h.bitCount == 16 && is555(h.masks) && h.masks[3] == 0) ||
                              (h.bitCount == 32 && isIdentity32(h.masks)));
    void (*route)(const RowJob&) = copyRows;
    if (!keepsFields)
        route = h.bitCount == 16 ? convertBitfieldRows<2> : convertBitfieldRows<4>;
    std::uint8_t* bits = allocate(target);
    route(RowJob{h, src, srcStride, bits, dstStride});
    return h.pixelOffset + static_cast<std::size_t>(*need);
}

// Returns the bytes consumed including the file header, so a caller can tell where the image
// ended.
std::size_t decodeBmpFile(const std::uint8_t* data, std::size_t size,
                          const DibAllocator& allocate) {
    constexpr std::size_t fileHeader = 14;
    if (size < fileHeader || data[0] != 'B' || data[1] != 'M')
        failBitmap();
    const std::uint32_t offBits = le32(data + 10);
    // An offset inside the headers is taken as "right after the colour table".
    const std::size_t pixelOffset = offBits > fileHeader ? offBits - fileHeader : 0;
    if (pixelOffset > size - fileHeader)
        failBitmap();
    const DibHeader h = parseDibHeader(data + fileHeader, size - fileHeader, pixelOffset);
    return fileHeader + decodeDibPixels(h, data + fileHeader, size - fileHeader, allocate);
}

void writeBmpFile(TStream& stream, const DibTarget& t, const std::uint8_t* bits) {
    const std::size_t stride = rowBytesOrFail(static_cast<std::uint64_t>(t.width), t.bitCount);
    const auto imageBytes = CheckedMul(stride, static_cast<std::uint64_t>(t.height));
    const bool alpha = t.alpha && t.bitCount == 32;
    const std::size_t headerBytes = alpha ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    // Masks follow a 40-byte header; the long header holds them itself.
    const std::size_t maskBytes = !alpha && t.compression == BI_BITFIELDS ? 12 : 0;
    const std::size_t tableBytes = t.bitCount <= 8 ? (std::size_t{4} << t.bitCount) : 0;
    const std::uint64_t offBits = 14 + headerBytes + maskBytes + tableBytes;
    const auto fileSize = imageBytes ? CheckedAdd(offBits, *imageBytes) : std::nullopt;
    if (!fileSize || *fileSize > 0xFFFFFFFFu)
        throw EWriteError(rtlmsg::WriteError);

    std::vector<std::uint8_t> head(static_cast<std::size_t>(offBits), 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        head[at] = static_cast<std::uint8_t>(v);
        head[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, static_cast<std::uint32_t>(*fileSize));
    put32(10, static_cast<std::uint32_t>(offBits));
    put32(14, static_cast<std::uint32_t>(headerBytes));
    put32(18, static_cast<std::uint32_t>(t.width));
    put32(22, static_cast<std::uint32_t>(t.height));
    put16(26, 1);
    put16(28, t.bitCount);
    put32(30, alpha ? BI_BITFIELDS : t.compression);
    put32(34, static_cast<std::uint32_t>(*imageBytes));
    if (alpha) {
        put32(14 + offsetof(BITMAPV5HEADER, bV5RedMask), 0x00FF0000);
        put32(14 + offsetof(BITMAPV5HEADER, bV5GreenMask), 0x0000FF00);
        put32(14 + offsetof(BITMAPV5HEADER, bV5BlueMask), 0x000000FF);
        put32(14 + offsetof(BITMAPV5HEADER, bV5AlphaMask), 0xFF000000);
        put32(14 + offsetof(BITMAPV5HEADER, bV5CSType), LCS_sRGB);
        put32(14 + offsetof(BITMAPV5HEADER, bV5Intent), 4); // LCS_GM_IMAGES
    }
    std::size_t at = 14 + headerBytes;
    if (maskBytes)
        for (DWORD m : t.masks)
            put32(at, m), at += 4;
    for (std::size_t i = 0; i < tableBytes / 4; ++i, at += 4) {
        const RGBQUAD c = i < t.colors.size() ? t.colors[i] : RGBQUAD{0, 0, 0, 0};
        head[at] = c.rgbBlue;
        head[at + 1] = c.rgbGreen;
        head[at + 2] = c.rgbRed;
    }
    stream.WriteBuffer(head.data(), head.size());
    stream.WriteBuffer(bits, static_cast<std::size_t>(*imageBytes));
}
