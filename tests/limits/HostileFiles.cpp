/*
 * Builds image files in memory, field by field, in the PNG, GIF, BMP, ICO, TIFF, WMF, EMF and JPEG
 * formats. Sizes passed by the caller go into the headers as given and are not compared with the
 * pixel data, so a header can promise far more than the file holds. The private helpers append to
 * the vector they are given, so the order of calls is the order of bytes in the file. PNG fields
 * and JPEG segment lengths are written high byte first, the other formats low byte first. No state
 * is kept between calls.
 */
#include "tests/limits/HostileFiles.h"

#include <zlib.h>

#include <stdexcept>

namespace limits {

namespace {

void putBE32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                           std::uint8_t(v)});
}
// Keeps the low 16 bits and drops the rest, so 70000 is written as 4464.
void putLE16(Bytes& out, unsigned v) {
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void putLE32(Bytes& out, std::uint32_t v) {
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}
void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

} // namespace

Bytes pngSignature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// The length field counts the data alone, while the checksum covers type and data but not the
// length. `type` must have at least four characters.
Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes out;
    putBE32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    append(out, data);
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // For a null buffer zlib's crc32 returns its start value instead of carrying on from c. An
    // empty vector may give a null pointer, so without this test the type could drop out of the
    // checksum of a chunk such as IEND.
    if (!data.empty())
        c = crc32(c, data.data(), uInt(data.size()));
    putBE32(out, std::uint32_t(c));
    return out;
}

Bytes pngHeader(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType) {
    Bytes d;
    putBE32(d, w);
    putBE32(d, h);
    d.insert(d.end(), {depth, colorType, 0, 0, 0});
    return pngChunk("IHDR", d);
}

Bytes zlibOf(const Bytes& raw) {
    // compressBound gives the largest size the output can need. compress2 then changes n to the
    // size really used, and the resize cuts the vector to it.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(n);
    return out;
}

// `rows` holds uncompressed scanlines, each with its leading filter byte. `middle` and `tail` are
// copied unchanged before and after the IDAT chunk, so they should be whole chunks, as pngChunk
// makes them.
Bytes pngFile(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType,
              const Bytes& rows, const Bytes& middle, const Bytes& tail) {
    Bytes out = pngSignature();
    append(out, pngHeader(w, h, depth, colorType));
    append(out, middle);
    append(out, pngChunk("IDAT", zlibOf(rows)));
    append(out, tail);
    append(out, pngChunk("IEND", {}));
    return out;
}

Bytes pngGradientRows(std::uint32_t w, std::uint32_t h, unsigned channels) {
    Bytes raw;
    raw.reserve((std::size_t(w) * channels + 1) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Filter type 0: the row's bytes are stored as they are.
        raw.push_back(0);
        // Pixel (10, 20) gets 30, 50, 70. A fourth channel, alpha, stays in 128..255, so no pixel
        // is fully transparent.
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c)
                raw.push_back(std::uint8_t(c == 3 ? 128 + (x & 127) : (x + y * (c + 1)) & 0xFF));
    }
    return raw;
}

// Produces 781 bytes: 13 of header and screen descriptor, then 256 colours of 3 bytes. Frames are
// appended after it; neither this nor the frame builders write the closing 0x3B byte.
Bytes gifScreen(unsigned w, unsigned h) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    putLE16(out, w);
    putLE16(out, h);
    out.insert(out.end(), {0xF7, 0, 0}); // global table of 256 colours
    for (unsigned i = 0; i < 256; ++i)
        out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)});
    return out;
}

namespace {

void gifDescriptor(Bytes& out, unsigned left, unsigned top, unsigned w, unsigned h) {
    out.push_back(0x2C);
    putLE16(out, left);
    putLE16(out, top);
    putLE16(out, w);
    putLE16(out, h);
    out.push_back(0); // no local table, not interlaced
    out.push_back(8); // code size
}

// Packs 9-bit codes LSB first into sub-blocks.
void gifCodes(Bytes& out, const std::vector<unsigned>& codes) {
    Bytes packed;
    std::uint32_t acc = 0;
    unsigned bits = 0;
    for (unsigned c : codes) {
        // At most 7 bits are left over from the code before, so acc never holds more than 16. The
        // codes 256, 257 become the bytes 00 03 02, the last one padded with zero bits.
        acc |= c << bits;
        bits += 9;
        while (bits >= 8) {
            packed.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        packed.push_back(std::uint8_t(acc));
    // A sub-block's length is one byte, so it holds at most 255 bytes: 600 packed bytes are split
    // into 255, 255 and 90. The zero length written after the loop ends the list.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), packed.begin() + std::ptrdiff_t(at),
                   packed.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
}

} // namespace

// Sends each index as a literal code, so the data is not compressed. The number of indices is not
// compared with w * h.
Bytes gifFrame(unsigned left, unsigned top, unsigned w, unsigned h, const Bytes& indices) {
    Bytes out;
    gifDescriptor(out, left, top, w, h);
    // With code size 8, codes 258.. are added per code after the first; a
    // clear every 254 codes keeps every code 9 bits wide.
    std::vector<unsigned> codes{256};
    unsigned sinceClear = 0;
    for (std::uint8_t i : indices) {
        // The 254 codes after a clear add 253 entries, 258 to 510, which stays below 511, the
        // largest 9-bit code.
        if (sinceClear == 254) {
            codes.push_back(256);
            sinceClear = 0;
        }
        codes.push_back(i);
        ++sinceClear;
    }
    codes.push_back(257);
    gifCodes(out, codes);
    return out;
}

// A clear code followed directly by the end code: the descriptor announces w x h pixels and the
// data supplies none.
Bytes gifEmptyFrame(unsigned w, unsigned h) {
    Bytes out;
    gifDescriptor(out, 0, 0, w, h);
    gifCodes(out, {256, 257});
    return out;
}

// `pixels` must already have the layout that `bits` and `compression` announce, row padding
// included. A negative h is stored in two's complement, which marks the rows as top-down.
Bytes bmpFile(std::int32_t w, std::int32_t h, unsigned bits, std::uint32_t compression,
              const Bytes& pixels, unsigned colors) {
    // Palette entries take 4 bytes, so 256 colours need 1024 and the pixels start at 14 + 40 +
    // 1024 = 1078.
    const std::uint32_t table = 4 * colors;
    Bytes out = {'B', 'M'};
    putLE32(out, std::uint32_t(14 + 40 + table + pixels.size()));
    putLE32(out, 0);
    putLE32(out, 14 + 40 + table);
    putLE32(out, 40);
    putLE32(out, std::uint32_t(w));
    putLE32(out, std::uint32_t(h));
    putLE16(out, 1);
    putLE16(out, bits);
    putLE32(out, compression);
    putLE32(out, std::uint32_t(pixels.size()));
    putLE32(out, 2835);
    putLE32(out, 2835);
    putLE32(out, colors);
    putLE32(out, 0);
    for (unsigned i = 0; i < colors; ++i)
        out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    append(out, pixels);
    return out;
}

Bytes dibGradient24(unsigned w, unsigned h) {
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 needs 15 and takes 16. The
    // padding keeps the zero it was filled with.
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    Bytes px(stride * h, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            std::uint8_t* p = &px[y * stride + 3 * std::size_t(x)];
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x + y);
        }
    return px;
}

Bytes icoDibEntry32(unsigned w, unsigned h) {
    Bytes out;
    putLE32(out, 40);
    putLE32(out, w);
    // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
    // height.
    putLE32(out, 2 * h);
    putLE16(out, 1);
    putLE16(out, 32);
    putLE32(out, 0);
    // The mask has one bit per pixel, in rows rounded up to 32 bits: a width of 33 takes 8 bytes.
    const std::size_t maskStride = ((std::size_t(w) + 31) / 32) * 4;
    putLE32(out, std::uint32_t(std::size_t(w) * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        putLE32(out, 0);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            out.insert(out.end(), {std::uint8_t(x), std::uint8_t(y), 0x80, 0xFF});
    out.resize(out.size() + maskStride * h, 0);
    return out;
}

// All directory entries point to the same image, which is stored once, so a large count adds just
// 16 bytes per entry. The w and h given here go into the directory only and may differ from the
// image's own.
Bytes icoFile(unsigned count, const Bytes& image, unsigned w, unsigned h) {
    Bytes out;
    putLE16(out, 0);
    putLE16(out, 1);
    putLE16(out, count);
    const std::uint32_t offset = 6 + 16 * count;
    for (unsigned i = 0; i < count; ++i) {
        // The directory has one byte per dimension, and 0 stands for 256.
        out.insert(out.end(),
                   {std::uint8_t(w >= 256 ? 0 : w), std::uint8_t(h >= 256 ? 0 : h), 0, 0});
        putLE16(out, 1);
        putLE16(out, 32);
        putLE32(out, std::uint32_t(image.size()));
        putLE32(out, offset);
    }
    append(out, image);
    return out;
}

namespace {

// One IFD of an uncompressed 8-bit RGB strip at `stripAt`, its next pointer
// `next`.
Bytes tiffDirectory(std::uint32_t w, std::uint32_t h, std::uint32_t stripAt, std::uint32_t bitsAt,
                    std::uint32_t next) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // Tags must be in ascending order. Type 3 is a 16-bit value and 4 a 32-bit one; a single short
    // written low byte first lands in the first half of the value field, where readers expect it.
    // The three bit depths need 6 bytes and do not fit, so tag 258 holds their offset.
    const Entry entries[] = {
        {256, 4, 1, w},         {257, 4, 1, h},       {258, 3, 3, bitsAt}, {259, 3, 1, 1},
        {262, 3, 1, 2},         {273, 4, 1, stripAt}, {277, 3, 1, 3},      {278, 4, 1, h},
        {279, 4, 1, w * h * 3}, {284, 3, 1, 1},
    };
    Bytes out;
    putLE16(out, sizeof entries / sizeof entries[0]);
    for (const Entry& e : entries) {
        putLE16(out, e.tag);
        putLE16(out, e.type);
        putLE32(out, e.count);
        putLE32(out, e.value);
    }
    putLE32(out, next);
    return out;
}

} // namespace

Bytes tiffFile(std::uint32_t w, std::uint32_t h, const Bytes& rgb, unsigned directories,
               bool selfLoop) {
    // Header, bits-per-sample (8, 8, 8), a 1 x 1 pixel, the strip, then the IFDs.
    Bytes out = {'I', 'I', 42, 0};
    const std::uint32_t bitsAt = 8, tinyAt = 14, stripAt = 18;
    // Directories must begin at an even offset, so an odd strip gets one byte of padding: 3 bytes
    // of rgb put the first one at 18 + 3 + 1 = 22.
    const std::uint32_t firstIfd = std::uint32_t(stripAt + rgb.size() + (rgb.size() & 1));
    putLE32(out, firstIfd);
    out.insert(out.end(), {8, 0, 8, 0, 8, 0, 0x40, 0x80, 0xC0, 0});
    append(out, rgb);
    if (rgb.size() & 1)
        out.push_back(0);
    // The entry count, ten entries of 12 bytes and the next pointer make 126 bytes. The 10 must
    // match the table in tiffDirectory, or the next pointers miss their targets.
    constexpr std::uint32_t ifdSize = 2 + 10 * 12 + 4;
    for (unsigned i = 0; i < directories; ++i) {
        const std::uint32_t at = firstIfd + i * ifdSize;
        std::uint32_t next = i + 1 < directories ? at + ifdSize : 0;
        // The last directory names itself as its successor, so a reader that just follows the
        // pointers never reaches the end.
        if (selfLoop && i + 1 == directories)
            next = at;
        // The first directory describes the caller's image; later ones share the 1 x 1 pixel, so a
        // long chain costs 126 bytes a link.
        append(out, i == 0 ? tiffDirectory(w, h, stripAt, bitsAt, next)
                           : tiffDirectory(1, 1, tinyAt, bitsAt, next));
    }
    return out;
}

Bytes wmfRecord(std::uint16_t function, const std::vector<std::uint16_t>& params) {
    Bytes out;
    // Sizes are in 16-bit words: two for the size itself, one for the function, then the
    // parameters. The end record has none and gives 3.
    putLE32(out, std::uint32_t(3 + params.size()));
    putLE16(out, function);
    for (std::uint16_t p : params)
        putLE16(out, p);
    return out;
}

Bytes wmfFile(int w, int h, std::uint16_t objects, const Bytes& records) {
    Bytes out;
    putLE32(out, 0x9AC6CDD7);
    putLE16(out, 0);
    putLE16(out, 0);
    putLE16(out, 0);
    putLE16(out, std::uint16_t(w));
    putLE16(out, std::uint16_t(h));
    putLE16(out, 96);
    putLE32(out, 0);
    // The checksum is the XOR of the ten words before it, so it must be worked out when out holds
    // exactly those 20 bytes.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        sum ^= std::uint16_t(out[i] | out[i + 1] << 8);
    putLE16(out, sum);
    const Bytes eof = wmfRecord(0, {});
    // Counts the 18-byte header and the records, but not the 22 bytes in front of them. Without
    // records it is (18 + 0 + 6) / 2 = 12.
    const std::size_t words = (18 + records.size() + eof.size()) / 2;
    putLE16(out, 1);
    putLE16(out, 9);
    putLE16(out, 0x0300);
    putLE32(out, std::uint32_t(words));
    putLE16(out, objects);
    putLE32(out, 16);
    putLE16(out, 0);
    append(out, records);
    append(out, eof);
    return out;
}

Bytes emfFile(std::int32_t frameW, std::int32_t frameH) {
    Bytes out;
    putLE32(out, 1);   // EMR_HEADER
    putLE32(out, 108); // record size
    for (int i = 0; i < 4; ++i)
        putLE32(out, 0); // bounds
    putLE32(out, 0);
    putLE32(out, 0);
    // The frame is in hundredths of a millimetre. With the device fields below, 1920 pixels over
    // 508 mm, a frameW of 50800 spans the whole device width.
    putLE32(out, std::uint32_t(frameW));
    putLE32(out, std::uint32_t(frameH));
    putLE32(out, 0x464D4520);
    putLE32(out, 0x10000);
    putLE32(out, 108 + 20); // whole file
    putLE32(out, 2);        // records
    putLE16(out, 1);        // handles
    putLE16(out, 0);
    putLE32(out, 0);
    putLE32(out, 0);
    putLE32(out, 0);
    putLE32(out, 1920);
    putLE32(out, 1080);
    putLE32(out, 508);
    putLE32(out, 286);
    putLE32(out, 0);
    putLE32(out, 0);
    putLE32(out, 0);
    putLE32(out, 508000);
    putLE32(out, 286000);
    // EMR_EOF
    putLE32(out, 14);
    putLE32(out, 20);
    putLE32(out, 0);
    putLE32(out, 16);
    // The end record repeats its size in its last field, so that it can be found from the end of
    // the file.
    putLE32(out, 20);
    return out;
}

namespace {

void jpegMarker(Bytes& out, std::uint8_t marker, const Bytes& body) {
    out.insert(out.end(), {0xFF, marker});
    // The length includes its own two bytes but not the marker, and has 16 bits, so a body may
    // have at most 65533 bytes.
    const std::size_t n = body.size() + 2;
    out.insert(out.end(), {std::uint8_t(n >> 8), std::uint8_t(n)});
    append(out, body);
}

} // namespace

Bytes jpegHeaderOnly(unsigned w, unsigned h, bool progressive, std::size_t scanBytes) {
    Bytes out = {0xFF, 0xD8};
    // One byte for 8-bit precision and table number 0, then 64 divisors of 1.
    Bytes dqt = {0};
    dqt.resize(65, 1);
    jpegMarker(out, 0xDB, dqt);
    jpegMarker(out, progressive ? 0xC2 : 0xC0,
               {8, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8), std::uint8_t(w), 3,
                1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
    // First scan: all components, DC only when progressive.
    jpegMarker(out, 0xDA, {3, 1, 0, 2, 0, 3, 0, 0, std::uint8_t(progressive ? 0 : 63), 0});
    // Zero filler contains no 0xFF, so nothing in it can be taken for a marker before the end
    // marker that follows.
    out.resize(out.size() + scanBytes, 0);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

Bytes jpegWithMarkers(std::size_t count) {
    Bytes out = {0xFF, 0xD8};
    for (std::size_t i = 0; i < count; ++i)
        jpegMarker(out, 0xFE, {'c', 'o', 'm', 'm', 'e', 'n', 't'});
    Bytes tail = jpegHeaderOnly(16, 16, false, 64);
    // Skips the two start bytes of the tail, because out already begins with its own.
    out.insert(out.end(), tail.begin() + 2, tail.end());
    return out;
}

} // namespace limits
