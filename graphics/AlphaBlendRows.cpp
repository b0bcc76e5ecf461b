// Premultiplied alpha over 32-bit rows. The SIMD forms compute the scalar
// form's integers: the rounded division by 255, then a saturating add.
#include "graphics/AlphaBlendRows.h"

#include <algorithm>

#include "base/gdi/AlphaArithmetic.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BITMAP_BLEND_X86 1
#endif

namespace bitmapdetail {
namespace {

void blendScalar(std::uint8_t* d, const std::uint8_t* p, int n) {
    for (int x = 0; x < n; ++x, d += 4, p += 4) {
        const unsigned inv = 255u - p[3];
        d[0] =
            static_cast<std::uint8_t>(std::min(255u, p[0] + alpha::divide255Rounded(d[0] * inv)));
        d[1] =
            static_cast<std::uint8_t>(std::min(255u, p[1] + alpha::divide255Rounded(d[1] * inv)));
        d[2] =
            static_cast<std::uint8_t>(std::min(255u, p[2] + alpha::divide255Rounded(d[2] * inv)));
    }
}

#ifdef BITMAP_BLEND_X86
// Each pixel's alpha in its B, G, R bytes and 0 in the fourth, so that byte
// is scaled by 255 / 255 and gets 0 added: it keeps its value.
#define BITMAP_SPREAD_ALPHA 3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1

// (d * inv + 127) / 255 on 16-bit lanes: at most 65152, where
// (x * 0x8081) >> 23 is the exact quotient.
__attribute__((target("ssse3"))) inline __m128i scale8(__m128i d, __m128i inv) {
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7);
}

__attribute__((target("ssse3"))) void blendSsse3(std::uint8_t* dst, const std::uint8_t* src,
                                                 int n) {
    const __m128i spread = _mm_setr_epi8(BITMAP_SPREAD_ALPHA);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i z = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * x));
        __m128i a = _mm_shuffle_epi8(p, spread);
        __m128i lo = scale8(_mm_unpacklo_epi8(d, z), _mm_sub_epi16(k255, _mm_unpacklo_epi8(a, z)));
        __m128i hi = scale8(_mm_unpackhi_epi8(d, z), _mm_sub_epi16(k255, _mm_unpackhi_epi8(a, z)));
        __m128i r = _mm_adds_epu8(_mm_packus_epi16(lo, hi), _mm_and_si128(p, colour));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), r);
    }
    blendScalar(dst + 4 * x, src + 4 * x, n - x);
}

__attribute__((target("avx2"))) inline __m256i scale16(__m256i d, __m256i inv) {
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, inv), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(0x8081))), 7);
}

__attribute__((target("avx2"))) void blendAvx2(std::uint8_t* dst, const std::uint8_t* src, int n) {
    const __m256i spread = _mm256_setr_epi8(BITMAP_SPREAD_ALPHA, BITMAP_SPREAD_ALPHA);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i z = _mm256_setzero_si256(), k255 = _mm256_set1_epi16(255);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * x));
        __m256i a = _mm256_shuffle_epi8(p, spread);
        __m256i lo =
            scale16(_mm256_unpacklo_epi8(d, z), _mm256_sub_epi16(k255, _mm256_unpacklo_epi8(a, z)));
        __m256i hi =
            scale16(_mm256_unpackhi_epi8(d, z), _mm256_sub_epi16(k255, _mm256_unpackhi_epi8(a, z)));
        __m256i r = _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), _mm256_and_si256(p, colour));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), r);
    }
    blendSsse3(dst + 4 * x, src + 4 * x, n - x);
}
#undef BITMAP_SPREAD_ALPHA
#endif

} // namespace

BlendPremultipliedRow blendPremultipliedRowFor(SimdLevel isa) {
    if (!SimdLevelSupported(isa))
        isa = BestSimdLevel();
#ifdef BITMAP_BLEND_X86
    if (isa == SimdLevel::Avx2)
        return blendAvx2;
    if (isa == SimdLevel::Ssse3)
        return blendSsse3;
#endif
    return blendScalar;
}

} // namespace bitmapdetail
