// A sample-level model of a PNG image for tests: generated samples, an
// independent row packer and filter (plain and Adam7), and the sample each
// pixel must have after decoding into the planes.
#pragma once

#include "tests/png/PngTestSupport.h"

namespace pngtest {

// Samples are kept as the file's numbers, from 0 to 2^depth - 1, one per element and not packed.
// There must be width x height x channels of them, as at() does not check its index.
struct SampleImage {
    std::uint32_t width, height;
    unsigned depth, colorType;
    std::vector<std::uint16_t> samples; // row-major, channels interleaved

    unsigned channels() const { return channelsOf(colorType); }
    std::uint16_t at(std::uint32_t x, std::uint32_t y, unsigned c) const {
        // For an RGB image 3 pixels wide, channel 2 of pixel (1, 1) is at (1 x 3 + 1) x 3 + 2 =
        // 14.
        return samples[(std::size_t(y) * width + x) * channels() + c];
    }
};

inline SampleImage makeSamples(std::uint32_t w, std::uint32_t h, unsigned depth, unsigned colorType,
                               std::uint32_t seed) {
    SampleImage img{w, h, depth, colorType, {}};
    // The samples depend only on the arguments, so a failing case can be repeated from its seed.
    std::uint32_t s = seed * 2654435761u + 12345u;
    std::uint32_t max = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    for (std::size_t i = 0; i < std::size_t(w) * h * img.channels(); ++i) {
        s = s * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the value is reduced to the depth.
        img.samples.push_back(std::uint16_t((s >> 8) % (max + 1)));
    }
    return img;
}

// Packs pixels xs of row y into file row bytes.
inline Bytes packRow(const SampleImage& img, std::uint32_t y, std::uint32_t x0,
                     std::uint32_t step) {
    Bytes out;
    unsigned acc = 0, bits = 0;
    for (std::uint32_t x = x0; x < img.width; x += step)
        for (unsigned c = 0; c < img.channels(); ++c) {
            std::uint16_t v = img.at(x, y, c);
            if (img.depth == 16) {
                out.push_back(std::uint8_t(v >> 8));
                out.push_back(std::uint8_t(v));
            } else if (img.depth == 8) {
                out.push_back(std::uint8_t(v));
            } else {
                // Earlier pixels end up in the higher bits. Depths 1, 2 and 4 divide 8, so a byte
                // fills exactly and no sample is split.
                acc = (acc << img.depth) | v;
                bits += img.depth;
                if (bits == 8) {
                    out.push_back(std::uint8_t(acc));
                    acc = bits = 0;
                }
            }
        }
    // A row that ends inside a byte is padded with zero bits on the right: the 2-bit samples 0, 3,
    // 1 give 001101 and are stored as 0x34.
    if (bits)
        out.push_back(std::uint8_t(acc << (8 - bits)));
    return out;
}

inline std::uint8_t paethPredict(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Ties must go to a, then b, then c, as in the decoder, or the row would be rebuilt wrongly.
    // With a = 6, b = 12, c = 10, p is 8 and both a and c are 2 away, so the result is 6.
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filter `type` applied to row x against prev (same length), bpp bytes per pixel.
inline Bytes filterRow(const Bytes& x, const Bytes& prev, unsigned type, unsigned bpp) {
    Bytes out{std::uint8_t(type)};
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Bytes to the left of the row count as 0. The left neighbour is a whole pixel back, not
        // one byte, unless bpp is 1.
        int a = i >= bpp ? x[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        // The sum for type 3 is taken in int: 200 and 100 average to 150, where an 8-bit sum would
        // have wrapped.
        int pred = type == 1   ? a
                   : type == 2 ? b
                   : type == 3 ? (a + b) / 2
                   : type == 4 ? paethPredict(a, b, c)
                               : 0;
        // Differences wrap modulo 256: 3 - 5 is stored as 254, and the decoder's addition wraps
        // back to 3.
        out.push_back(std::uint8_t(x[i] - pred));
    }
    return out;
}

// The filter-prefixed image data; row n uses filter (n + rotation) % 5.
inline Bytes encodeSamples(const SampleImage& img, bool adam7, unsigned rotation) {
    // Pixels smaller than a byte use a distance of 1, as the division gives 0 for them; 16-bit
    // RGBA uses 8.
    unsigned bpp = std::max(1u, img.depth * img.channels() / 8);
    Bytes raw;
    // Counts rows across all passes, so the filter types keep rotating instead of starting again
    // in each pass.
    unsigned n = 0;
    struct P {
        std::uint32_t r0, c0, rs, cs;
    };
    // The Adam7 passes as first row, first column, row step and column step.
    const P passes[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                         {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    const P plain[1] = {{0, 0, 1, 1}};
    const P* list = adam7 ? passes : plain;
    for (int p = 0; p < (adam7 ? 7 : 1); ++p) {
        // A pass without columns has no bytes in the file, not even filter bytes. An image 4
        // pixels wide skips the second pass, which starts at column 4. A pass without rows ends by
        // itself in the loop below.
        if (list[p].c0 >= img.width)
            continue;
        Bytes prev;
        for (std::uint32_t y = list[p].r0; y < img.height; y += list[p].rs) {
            Bytes row = packRow(img, y, list[p].c0, list[p].cs);
            // The first row of each pass is filtered against zeros, never against the last row of
            // the pass before, whose length may differ.
            if (prev.empty())
                prev.assign(row.size(), 0);
            Bytes f = filterRow(row, prev, (n++ + rotation) % 5, bpp);
            raw.insert(raw.end(), f.begin(), f.end());
            prev = row;
        }
    }
    return raw;
}

inline Bytes fileOf(const SampleImage& img, bool adam7, unsigned rotation,
                    const std::vector<std::pair<std::string, Bytes>>& before = {}) {
    FileRecipe r;
    r.width = img.width;
    r.height = img.height;
    r.depth = std::uint8_t(img.depth);
    r.colorType = std::uint8_t(img.colorType);
    r.interlace = adam7 ? 1 : 0;
    r.before = before;
    // The palette made here gives each index its own colour, 5 being (5, 250, 7). It is left out
    // as soon as the caller passes any chunk, so a palette image with extra chunks must bring its
    // own PLTE.
    if (img.colorType == 3 && before.empty()) {
        Bytes plte;
        for (unsigned i = 0; i < (1u << img.depth); ++i)
            plte.insert(plte.end(), {std::uint8_t(i), std::uint8_t(255 - i), 7});
        r.before.push_back({"PLTE", plte});
    }
    r.raw = encodeSamples(img, adam7, rotation);
    return buildFile(r);
}

// What the planes hold for sample c of pixel (x, y), in the file's terms (the
// 16-bit alpha keeps only its high byte; 2-bit grey is held as 5 x s).
inline std::uint16_t decodedSample(TPngImage& png, std::uint32_t x, std::uint32_t y, unsigned c) {
    TChunkIHDR* h = png.Header();
    const std::uint8_t* row = png.BitmapRow(int(y));
    const std::uint8_t* low = png.LowByteRow(int(y));
    const std::uint8_t* alpha = png.AlphaRow(int(y));
    // Taken from the bitmap and not from the file's depth, because 2-bit samples are held in 4
    // bits.
    unsigned b = h->BitmapInfo.bmiHeader.biBitCount;
    bool wide = h->BitDepth() == 16;
    switch (h->ColorType()) {
    case 0:
    case 3:
        if (b == 8)
            return wide ? std::uint16_t(row[x] << 8 | low[x]) : row[x];
        // The left pixel of a pair is in the high half of the byte. At one bit, x = 10 is bit 5 of
        // byte 1.
        if (b == 4)
            return std::uint16_t((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4);
        return std::uint16_t((row[x / 8] >> (7 - x % 8)) & 1);
    case 2:
    case 6:
        if (c == 3)
            return wide ? std::uint16_t(alpha[x] << 8) : alpha[x];
        // The bitmap stores blue, green, red, so the file's channel 0 is the last of the three
        // bytes. The low-byte plane has the same order.
        return wide ? std::uint16_t(row[3 * x + 2 - c] << 8 | low[3 * x + 2 - c])
                    : row[3 * x + 2 - c];
    case 4:
        if (c == 1)
            return wide ? std::uint16_t(alpha[x] << 8) : alpha[x];
        return wide ? std::uint16_t(row[x] << 8 | low[x]) : row[x];
    }
    return 0;
}

inline std::uint16_t expectedSample(const SampleImage& img, std::uint32_t x, std::uint32_t y,
                                    unsigned c) {
    // The counterpart of decodedSample(): it changes the original sample in the same two ways the
    // planes do. A 16-bit alpha of 0x1234 becomes 0x1200.
    std::uint16_t v = img.at(x, y, c);
    bool alphaChannel = (img.colorType == 4 && c == 1) || (img.colorType == 6 && c == 3);
    if (img.depth == 16 && alphaChannel)
        return std::uint16_t(v & 0xFF00);
    // Only grey is scaled, so 3 becomes 15. A 2-bit palette sample is an index and must stay as it
    // is, though it is held in 4 bits too.
    if (img.colorType == 0 && img.depth == 2)
        return std::uint16_t(5 * v);
    return v;
}

struct Combo {
    unsigned colorType, depth;
};
// The 15 pairs of colour type and depth that PNG allows.
inline constexpr Combo kAllCombos[15] = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                         {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                         {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};

} // namespace pngtest
