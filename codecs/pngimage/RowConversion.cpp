// Row conversion: one file row of pixels into the bitmap, low-byte and alpha
// plane rows, pixel k at column k, one routine per colour type and bit depth.
// Adam7 pass rows go through the same routines and are placed afterwards.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/rtl/SimdLevel.h"
#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

namespace {

struct Nibbles {
    std::uint8_t v[256][2];
};
// One 2-bit source byte (four samples) as two bytes of 4-bit indices, with
// sample s mapped to Scale x s.
template <unsigned Scale> const Nibbles& nibbleTable() {
    static const Nibbles table = [] {
        Nibbles t{};
        for (unsigned b = 0; b < 256; ++b) {
            unsigned s0 = (b >> 6) & 3, s1 = (b >> 4) & 3, s2 = (b >> 2) & 3, s3 = b & 3;
            t.v[b][0] = std::uint8_t(((s0 * Scale) << 4) | (s1 * Scale));
            t.v[b][1] = std::uint8_t(((s2 * Scale) << 4) | (s3 * Scale));
        }
        return t;
    }();
    return table;
}

template <unsigned Depth>
void copyPackedRow(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                   const std::uint8_t*) {
    std::memcpy(d.bitmap, src, (std::size_t(pixels) * Depth + 7) / 8);
}

template <unsigned Scale>
void expandGray2ToIndex4(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                         const std::uint8_t*) {
    const Nibbles& t = nibbleTable<Scale>();
    std::size_t bytes = (std::size_t(pixels) + 3) / 4;
    std::size_t outBytes = (std::size_t(pixels) + 1) / 2;
    for (std::size_t i = 0; i < bytes; ++i) {
        d.bitmap[2 * i] = t.v[src[i]][0];
        if (2 * i + 1 < outBytes)
            d.bitmap[2 * i + 1] = t.v[src[i]][1];
    }
}

void splitGray16(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                 const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        d.bitmap[k] = src[2 * k];
        d.lowBytes[k] = src[2 * k + 1];
    }
}

// RGB (Channels 3) or RGB with alpha (Channels 4), 8 bits per sample.
template <unsigned Channels, bool Gamma>
void swizzleRgb8ToBgr24(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                        const std::uint8_t* g) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint8_t* p = d.bitmap + 3 * std::size_t(k);
        const std::uint8_t* s = src + Channels * std::size_t(k);
        if constexpr (Gamma) {
            p[0] = g[s[2]];
            p[1] = g[s[1]];
            p[2] = g[s[0]];
        } else {
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
        }
        if constexpr (Channels == 4)
            d.alpha[k] = s[3];
    }
}

// The same at 16 bits per sample: high bytes to the bitmap, low bytes to their plane.
template <unsigned Channels>
void splitRgb16ToBgr24(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                       const std::uint8_t* g) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::size_t c = 3 * std::size_t(k);
        const std::uint8_t* s = src + 2 * Channels * std::size_t(k);
        d.bitmap[c] = g[s[4]];
        d.bitmap[c + 1] = g[s[2]];
        d.bitmap[c + 2] = g[s[0]];
        d.lowBytes[c] = g[s[5]];
        d.lowBytes[c + 1] = g[s[3]];
        d.lowBytes[c + 2] = g[s[1]];
        if constexpr (Channels == 4)
            d.alpha[k] = s[6];
    }
}

void splitGrayAlpha8(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                     const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        d.bitmap[k] = src[2 * k];
        d.alpha[k] = src[2 * k + 1];
    }
}

void splitGrayAlpha16(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& d,
                      const std::uint8_t*) {
    for (std::uint32_t k = 0; k < pixels; ++k) {
        d.bitmap[k] = src[4 * k];
        d.lowBytes[k] = src[4 * k + 1];
        d.alpha[k] = src[4 * k + 2];
    }
}

#if defined(__x86_64__)
// SSSE3 forms of the 8-bit RGB and RGBA rows with identity gamma, chosen once
// per image when the processor has SSSE3. Each step stores 16 bytes of which
// the last ones are rewritten by the next step, so the loops stop while a
// whole vector still fits in the row and the tail goes pixel by pixel.
__attribute__((target("ssse3"))) void swizzleRgb8ToBgr24Ssse3(const std::uint8_t* src,
                                                              std::uint32_t pixels,
                                                              const RowTarget& d,
                                                              const std::uint8_t* g) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::uint32_t k = 0;
    for (; 3 * std::size_t(k) + 16 <= 3 * std::size_t(pixels); k += 5) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * std::size_t(k)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.bitmap + 3 * std::size_t(k)),
                         _mm_shuffle_epi8(v, order));
    }
    RowTarget tail{d.bitmap + 3 * std::size_t(k), nullptr, nullptr};
    swizzleRgb8ToBgr24<3, false>(src + 3 * std::size_t(k), pixels - k, tail, g);
}

__attribute__((target("ssse3"))) void splitRgba8ToBgr24Ssse3(const std::uint8_t* src,
                                                             std::uint32_t pixels,
                                                             const RowTarget& d,
                                                             const std::uint8_t* g) {
    // Four pixels: blue, green, red of each, then the four alphas.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
    std::uint32_t k = 0;
    for (; 3 * std::size_t(k) + 16 <= 3 * std::size_t(pixels); k += 4) {
        __m128i v = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * std::size_t(k))), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.bitmap + 3 * std::size_t(k)), v);
        std::uint32_t alphas = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 12)));
        std::memcpy(d.alpha + k, &alphas, 4);
    }
    RowTarget tail{d.bitmap + 3 * std::size_t(k), nullptr, d.alpha + k};
    swizzleRgb8ToBgr24<4, false>(src + 4 * std::size_t(k), pixels - k, tail, g);
}

bool hasSsse3() {
    return SimdLevelSupported(SimdLevel::Ssse3);
}
#endif

struct DecoderRow {
    std::uint8_t colorType, bitDepth;
    RowDecoder withGamma, identity; // identity: a faster form for identity gamma tables, or null
};

const DecoderRow kDecoders[] = {
    {0, 1, copyPackedRow<1>, nullptr},
    {0, 2, expandGray2ToIndex4<5>, nullptr},
    {0, 4, copyPackedRow<4>, nullptr},
    {0, 8, copyPackedRow<8>, nullptr},
    {0, 16, splitGray16, nullptr},
    {3, 1, copyPackedRow<1>, nullptr},
    {3, 2, expandGray2ToIndex4<1>, nullptr},
    {3, 4, copyPackedRow<4>, nullptr},
    {3, 8, copyPackedRow<8>, nullptr},
    {2, 8, swizzleRgb8ToBgr24<3, true>, swizzleRgb8ToBgr24<3, false>},
    {2, 16, splitRgb16ToBgr24<3>, nullptr},
    {4, 8, splitGrayAlpha8, nullptr},
    {4, 16, splitGrayAlpha16, nullptr},
    {6, 8, swizzleRgb8ToBgr24<4, true>, swizzleRgb8ToBgr24<4, false>},
    {6, 16, splitRgb16ToBgr24<4>, nullptr},
};

} // namespace

namespace pngdetail {

RowDecoder chooseRowDecoder(std::uint8_t colorType, std::uint8_t bitDepth, bool identityGamma) {
#if defined(__x86_64__)
    if (identityGamma && bitDepth == 8 && hasSsse3()) {
        if (colorType == COLOR_RGB)
            return swizzleRgb8ToBgr24Ssse3;
        if (colorType == COLOR_RGBALPHA)
            return splitRgba8ToBgr24Ssse3;
    }
#endif
    for (const auto& row : kDecoders)
        if (row.colorType == colorType && row.bitDepth == bitDepth)
            return identityGamma && row.identity ? row.identity : row.withGamma;
    return nullptr;
}

} // namespace pngdetail
