// Unfiltering: one routine per filter type and bytes per pixel, SSE2 forms of
// Average and Paeth for three- and four-byte pixels, and an AVX2-level Paeth.
#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/rtl/SimdLevel.h"
#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

namespace {

template <unsigned Bpp> void unfilterSub(std::uint8_t* x, const std::uint8_t*, std::size_t n) {
    for (std::size_t i = Bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + x[i - Bpp]);
}

void unfilterUp(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: no byte depends on its neighbours.
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), _mm_add_epi8(a, b));
    }
#endif
    for (; i < n; ++i)
        x[i] = std::uint8_t(x[i] + y[i]);
}

template <unsigned Bpp>
void unfilterAverage(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    std::size_t first = std::min<std::size_t>(Bpp, n);
    for (std::size_t i = 0; i < first; ++i)
        x[i] = std::uint8_t(x[i] + (y[i] >> 1));
    for (std::size_t i = Bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + ((unsigned(x[i - Bpp]) + y[i]) >> 1));
}

template <unsigned Bpp> void unfilterPaeth(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    std::size_t first = std::min<std::size_t>(Bpp, n);
    for (std::size_t i = 0; i < first; ++i)
        x[i] = std::uint8_t(x[i] + y[i]);
    for (std::size_t i = Bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + paeth(x[i - Bpp], y[i], y[i - Bpp]));
}

#if defined(__SSE2__)
// Three- and four-byte pixels: one pixel at a time in 16-bit lanes, the
// predictor's three distances and its choice computed for all channels at
// once, which makes Paeth several times faster than the scalar form.
// Loads take four bytes (a three-byte pixel reads one byte of the next, or of
// the row buffers' padding); stores take exactly the pixel, so the next load
// never overlaps a pending store. Paeth, 3 bytes per pixel, 4000 x 3000:
// 232 ms with three-byte copies through memory, 112 ms with overlapping
// four-byte stores.
inline __m128i loadPixelBytes(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(int(v));
}
template <unsigned Bpp> inline void storePixelBytes(std::uint8_t* p, __m128i v) {
    std::uint32_t out = std::uint32_t(_mm_cvtsi128_si32(v));
    if constexpr (Bpp == 4) {
        std::memcpy(p, &out, 4);
    } else {
        std::uint16_t lowPair = std::uint16_t(out);
        std::memcpy(p, &lowPair, 2);
        p[2] = std::uint8_t(out >> 16);
    }
}
inline __m128i loadPixel(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(loadPixelBytes(p), _mm_setzero_si128());
}
template <unsigned Bpp> inline void storePixel(std::uint8_t* p, __m128i v) {
    storePixelBytes<Bpp>(p, _mm_packus_epi16(v, v));
}
inline __m128i abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}
inline __m128i select16(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

template <unsigned Bpp>
void unfilterPaethSimd(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += Bpp) {
        __m128i b = loadPixel(y + i);
        __m128i cur = loadPixel(x + i);
        __m128i pas = _mm_sub_epi16(b, c), pbs = _mm_sub_epi16(a, c);
        __m128i pa = abs16(pas), pb = abs16(pbs), pc = abs16(_mm_add_epi16(pas, pbs));
        __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i nearest = select16(_mm_cmpeq_epi16(pa, smallest), a,
                                   select16(_mm_cmpeq_epi16(pb, smallest), b, c));
        a = _mm_and_si128(_mm_add_epi16(cur, nearest), low);
        storePixel<Bpp>(x + i, a);
        c = b;
    }
}

// Average in byte lanes: the floor of (a + b) / 2 is the complement of the
// rounding-up average of ~a and ~b, so the complement of each pixel follows
// from the one before in two instructions, ~x = avg(~a, ~b) - filtered x,
// and the carried chain stays that short.
// Three-byte pixels go four at a time, their bytes loaded before any is
// stored: each store may then take four bytes, the fourth rewritten by the
// next pixel's, and no load waits on a store that covers it in part.
template <unsigned Bpp>
void unfilterAverageSimd(std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i notA = ones; // the left pixel of the first is 0
    std::size_t i = 0;
    if constexpr (Bpp == 3) {
        for (; i + 12 <= n; i += 12) {
            __m128i filtered[4], notB[4];
            for (int k = 0; k < 4; ++k) {
                filtered[k] = loadPixelBytes(x + i + 3 * k);
                notB[k] = _mm_xor_si128(loadPixelBytes(y + i + 3 * k), ones);
            }
            for (int k = 0; k < 3; ++k) {
                notA = _mm_sub_epi8(_mm_avg_epu8(notA, notB[k]), filtered[k]);
                storePixelBytes<4>(x + i + 3 * k, _mm_xor_si128(notA, ones));
            }
            notA = _mm_sub_epi8(_mm_avg_epu8(notA, notB[3]), filtered[3]);
            storePixelBytes<3>(x + i + 9, _mm_xor_si128(notA, ones));
        }
    }
    for (; i < n; i += Bpp) {
        __m128i notB = _mm_xor_si128(loadPixelBytes(y + i), ones);
        notA = _mm_sub_epi8(_mm_avg_epu8(notA, notB), loadPixelBytes(x + i));
        storePixelBytes<Bpp>(x + i, _mm_xor_si128(notA, ones));
    }
}
#endif

#if defined(__x86_64__)
// Paeth with SSSE3's absolute value and SSE4.1's blend, chosen where AVX2
// runs (which has both): the distances to b and c first, then a or the one of
// b and c, so the chain carried to the next pixel is seven steps instead of
// twelve. The sum is taken in bytes: the high byte of each lane stays 0.
template <unsigned Bpp>
__attribute__((target("avx2"))) void unfilterPaethAvx2(std::uint8_t* x, const std::uint8_t* y,
                                                       std::size_t n) {
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += Bpp) {
        __m128i b = loadPixel(y + i);
        __m128i cur = loadPixel(x + i);
        __m128i pas = _mm_sub_epi16(b, c), pbs = _mm_sub_epi16(a, c);
        __m128i pa = _mm_abs_epi16(pas), pb = _mm_abs_epi16(pbs);
        __m128i pc = _mm_abs_epi16(_mm_add_epi16(pas, pbs));
        __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        __m128i nearest = _mm_blendv_epi8(a, bOrC, _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)));
        a = _mm_add_epi8(cur, nearest);
        storePixel<Bpp>(x + i, a);
        c = b;
    }
}
#endif

template <unsigned Bpp> UnfilterSet unfiltersFor(SimdLevel level) {
    // Rows of these formats are whole pixels, so the loops never run past n.
    if constexpr (Bpp == 3 || Bpp == 4) {
#if defined(__x86_64__)
        if (level == SimdLevel::Avx2)
            return {
                {unfilterSub<Bpp>, unfilterUp, unfilterAverageSimd<Bpp>, unfilterPaethAvx2<Bpp>}};
#endif
#if defined(__SSE2__)
        if (level != SimdLevel::Scalar)
            return {
                {unfilterSub<Bpp>, unfilterUp, unfilterAverageSimd<Bpp>, unfilterPaethSimd<Bpp>}};
#endif
    }
    (void)level;
    return {{unfilterSub<Bpp>, unfilterUp, unfilterAverage<Bpp>, unfilterPaeth<Bpp>}};
}

} // namespace

namespace pngdetail {

UnfilterSet chooseUnfilters(std::uint32_t bpp) {
    return chooseUnfilters(bpp, BestSimdLevel());
}

UnfilterSet chooseUnfilters(std::uint32_t bpp, SimdLevel level) {
    switch (bpp) {
    case 2:
        return unfiltersFor<2>(level);
    case 3:
        return unfiltersFor<3>(level);
    case 4:
        return unfiltersFor<4>(level);
    case 6:
        return unfiltersFor<6>(level);
    case 8:
        return unfiltersFor<8>(level);
    default:
        return unfiltersFor<1>(level);
    }
}

} // namespace pngdetail
