// Alpha blending rows for drawing with alpha: colour and grey with an alpha
// plane (rounded division by 255, coverage for the fourth byte) and palette
// indices (division by 256 rounded up). The SIMD forms compute the same
// integers as the scalar ones.
#include "codecs/pngimage/AlphaRows.h"

#include "base/gdi/AlphaArithmetic.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Compiles the intrinsic forms and their branches in alphaRowsFor; elsewhere only the scalar rows
// exist. Their target attributes let them build without raising the instruction set of the whole
// file.
#define PNG_ALPHA_X86 1
#endif

namespace pngdetail {
namespace {

inline std::uint8_t blend255(unsigned d, unsigned s, unsigned a) {
    return std::uint8_t(alpha::divide255Rounded(d * (255 - a) + s * a));
}
inline std::uint8_t coverage(unsigned q, unsigned a) {
    return std::uint8_t(255 - alpha::divide255Rounded((255 - a) * (255 - q)));
}

void blendColorScalar(std::uint8_t* dst, const std::uint8_t* bgr, const std::uint8_t* alpha,
                      std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i, dst += 4, bgr += 3) {
        unsigned a = alpha[i];
        // Skipping is only a shortcut: at alpha 0 the formula gives (255 * d + 127) / 255 = d and
        // the old coverage. The opaque branch below is exact in the same way, so the SIMD forms
        // match without either test.
        if (a == 0)
            continue;
        if (a == 255) {
            dst[0] = bgr[0];
            dst[1] = bgr[1];
            dst[2] = bgr[2];
            dst[3] = 255;
        } else {
            dst[0] = blend255(dst[0], bgr[0], a);
            dst[1] = blend255(dst[1], bgr[1], a);
            dst[2] = blend255(dst[2], bgr[2], a);
            dst[3] = coverage(dst[3], a);
        }
    }
}

void blendGrayScalar(std::uint8_t* dst, const std::uint8_t* gray, const std::uint8_t* alpha,
                     std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i, dst += 4) {
        unsigned v = gray[i], a = alpha[i];
        dst[0] = blend255(dst[0], v, a);
        dst[1] = blend255(dst[1], v, a);
        dst[2] = blend255(dst[2], v, a);
        dst[3] = coverage(dst[3], a);
    }
}

void blendPaletteScalar(std::uint8_t* dst, const std::uint8_t* index, std::uint32_t n,
                        const PaletteBlend& p) {
    for (std::uint32_t i = 0; i < n; ++i, dst += 4) {
        unsigned k = index[i];
        unsigned a = p.alpha[k];
        dst[2] = std::uint8_t(alpha::divide256Ceiling(a * p.rgb[k][0] + (255 - a) * dst[2]));
        dst[1] = std::uint8_t(alpha::divide256Ceiling(a * p.rgb[k][1] + (255 - a) * dst[1]));
        dst[0] = std::uint8_t(alpha::divide256Ceiling(a * p.rgb[k][2] + (255 - a) * dst[0]));
    }
}

#ifdef PNG_ALPHA_X86
// Coverage is 255 - blend255(255 - q, 0, a), so the fourth byte takes the
// colour formula with a source of 0 between two inversions.
#define PNG_BGR_TO_BGR0 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1
#define PNG_SPREAD_ALPHA 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3
#define PNG_SPREAD_GRAY 0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1

// (d * (255 - a) + s * a + 127) / 255 on 16-bit lanes; the sum is at most
// 65152, where (x * 0x8081) >> 23 is the exact quotient.
__attribute__((target("ssse3"))) inline __m128i blend255x8(__m128i d, __m128i s, __m128i a) {
    const __m128i k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127);
    // The low 16 bits of each product are enough: as the two weights add up to 255, neither the
    // products nor their sum exceed 65025.
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(k255, a)), _mm_mullo_epi16(s, a));
    x = _mm_add_epi16(x, k127);
    // The high-half multiply already shifts by 16, so 7 more make the 23. The constant is negative
    // as a short, but the unsigned multiply reads it as 0x8081. For x = 38427 the high half is
    // 19289, and 19289 >> 7 = 150.
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7);
}

__attribute__((target("ssse3"))) inline __m128i blend255x16(__m128i d, __m128i s, __m128i a) {
    const __m128i z = _mm_setzero_si128();
    __m128i lo =
        blend255x8(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(a, z));
    __m128i hi =
        blend255x8(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(a, z));
    return _mm_packus_epi16(lo, hi);
}

// Four pixels: `s` B, G, R, 0 and `a` each pixel's alpha in all four bytes.
__attribute__((target("ssse3"))) inline void blend4(std::uint8_t* dst, __m128i s, __m128i a) {
    // On this little-endian target 0xFF000000 selects byte 3 of each pixel. The first XOR turns
    // coverage q into 255 - q, and the second, after the blend, turns the result back.
    const __m128i fourth = _mm_set1_epi32(int(0xFF000000u));
    __m128i d = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst)), fourth);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_xor_si128(blend255x16(d, s, a), fourth));
}

// Reads exactly four bytes at whatever alignment, so the grey, alpha and index rows need no
// padding at their end.
__attribute__((target("ssse3"))) inline __m128i load4(const std::uint8_t* p) {
    int v;
    __builtin_memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

__attribute__((target("ssse3"))) void blendColorSsse3(std::uint8_t* dst, const std::uint8_t* bgr,
                                                      const std::uint8_t* alpha, std::uint32_t n) {
    const __m128i toBgr0 = _mm_setr_epi8(PNG_BGR_TO_BGR0);
    const __m128i spread = _mm_setr_epi8(PNG_SPREAD_ALPHA);
    std::uint32_t i = 0;
    // Each 16-byte load uses 12 bytes, so the loop stops while two pixels remain.
    for (; i + 6 <= n; i += 4) {
        __m128i s = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * i)),
                                     toBgr0);
        blend4(dst + 4 * i, s, _mm_shuffle_epi8(load4(alpha + i), spread));
    }
    blendColorScalar(dst + 4 * i, bgr + 3 * i, alpha + i, n - i);
}

__attribute__((target("ssse3"))) void blendGraySsse3(std::uint8_t* dst, const std::uint8_t* gray,
                                                     const std::uint8_t* alpha, std::uint32_t n) {
    const __m128i spreadGray = _mm_setr_epi8(PNG_SPREAD_GRAY);
    const __m128i spread = _mm_setr_epi8(PNG_SPREAD_ALPHA);
    std::uint32_t i = 0;
    // Grey and alpha are loaded four bytes at a time with no over-read, so unlike the colour loop
    // this one may run right up to the last full group of four.
    for (; i + 4 <= n; i += 4)
        blend4(dst + 4 * i, _mm_shuffle_epi8(load4(gray + i), spreadGray),
               _mm_shuffle_epi8(load4(alpha + i), spread));
    blendGrayScalar(dst + 4 * i, gray + i, alpha + i, n - i);
}

// (d * factor + term) >> 8 for the two pixels in the 16-bit lanes of `d`.
__attribute__((target("ssse3"))) inline __m128i paletteBlend2(__m128i d, const PaletteBlend& p,
                                                              unsigned k0, unsigned k1) {
    __m128i e0 = _mm_load_si128(reinterpret_cast<const __m128i*>(p.terms[k0]));
    __m128i e1 = _mm_load_si128(reinterpret_cast<const __m128i*>(p.terms[k1]));
    __m128i x =
        _mm_add_epi16(_mm_mullo_epi16(d, _mm_unpacklo_epi64(e0, e1)), _mm_unpackhi_epi64(e0, e1));
    return _mm_srli_epi16(x, 8);
}

__attribute__((target("ssse3"))) void blendPaletteSsse3(std::uint8_t* dst,
                                                        const std::uint8_t* index, std::uint32_t n,
                                                        const PaletteBlend& p) {
    const __m128i z = _mm_setzero_si128();
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t* k = index + i;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        __m128i lo = paletteBlend2(_mm_unpacklo_epi8(d, z), p, k[0], k[1]);
        __m128i hi = paletteBlend2(_mm_unpackhi_epi8(d, z), p, k[2], k[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_packus_epi16(lo, hi));
    }
    blendPaletteScalar(dst + 4 * i, index + i, n - i, p);
}

__attribute__((target("avx2"))) inline __m256i blend255x16Lanes(__m256i d, __m256i s, __m256i a) {
    const __m256i k255 = _mm256_set1_epi16(255), k127 = _mm256_set1_epi16(127);
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(k255, a)),
                                 _mm256_mullo_epi16(s, a));
    x = _mm256_add_epi16(x, k127);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(0x8081))), 7);
}

// Unpack and pack both work inside each 128-bit lane, so the pack undoes the unpack and no permute
// across lanes is needed.
__attribute__((target("avx2"))) inline __m256i blend255x32(__m256i d, __m256i s, __m256i a) {
    const __m256i z = _mm256_setzero_si256();
    __m256i lo = blend255x16Lanes(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(s, z),
                                  _mm256_unpacklo_epi8(a, z));
    __m256i hi = blend255x16Lanes(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(s, z),
                                  _mm256_unpackhi_epi8(a, z));
    return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) inline void blend8(std::uint8_t* dst, __m256i s, __m256i a) {
    const __m256i fourth = _mm256_set1_epi32(int(0xFF000000u));
    __m256i d = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst)), fourth);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_xor_si256(blend255x32(d, s, a), fourth));
}

// Eight one-byte values, the first four in the low lane and the rest in the high one.
__attribute__((target("avx2"))) inline __m256i load8Bytes(const std::uint8_t* p) {
    long long v;
    __builtin_memcpy(&v, p, 8);
    // The arguments run from the highest element down. The byte shuffle cannot reach across lanes,
    // so bytes 4 to 7 must start the high lane, where the same indices 0 to 3 find them.
    return _mm256_set_epi32(0, 0, 0, int(v >> 32), 0, 0, 0, int(v));
}

__attribute__((target("avx2"))) void blendColorAvx2(std::uint8_t* dst, const std::uint8_t* bgr,
                                                    const std::uint8_t* alpha, std::uint32_t n) {
    const __m256i toBgr0 = _mm256_setr_epi8(PNG_BGR_TO_BGR0, PNG_BGR_TO_BGR0);
    const __m256i spread = _mm256_setr_epi8(PNG_SPREAD_ALPHA, PNG_SPREAD_ALPHA);
    // A step reads 12 + 16 = 28 source bytes; ten remaining pixels supply 30, nine only 27. Up to
    // nine pixels therefore go to the SSSE3 row, which may still take four of them before its own
    // scalar tail.
    std::uint32_t i = 0;
    // The second 16-byte load of a step reads 4 bytes past its pixels.
    for (; i + 10 <= n; i += 8) {
        const std::uint8_t* s = bgr + 3 * i;
        // Each half starts on a pixel boundary, as 12 bytes are four pixels, so one shuffle
        // pattern serves both lanes. The cast leaves the upper half undefined until the insert
        // fills it.
        __m256i px = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
        blend8(dst + 4 * i, _mm256_shuffle_epi8(px, toBgr0),
               _mm256_shuffle_epi8(load8Bytes(alpha + i), spread));
    }
    blendColorSsse3(dst + 4 * i, bgr + 3 * i, alpha + i, n - i);
}

__attribute__((target("avx2"))) void blendGrayAvx2(std::uint8_t* dst, const std::uint8_t* gray,
                                                   const std::uint8_t* alpha, std::uint32_t n) {
    const __m256i spreadGray = _mm256_setr_epi8(PNG_SPREAD_GRAY, PNG_SPREAD_GRAY);
    const __m256i spread = _mm256_setr_epi8(PNG_SPREAD_ALPHA, PNG_SPREAD_ALPHA);
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        blend8(dst + 4 * i, _mm256_shuffle_epi8(load8Bytes(gray + i), spreadGray),
               _mm256_shuffle_epi8(load8Bytes(alpha + i), spread));
    blendGraySsse3(dst + 4 * i, gray + i, alpha + i, n - i);
}

__attribute__((target("avx2"))) inline __m256i pair(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

__attribute__((target("avx2"))) void blendPaletteAvx2(std::uint8_t* dst, const std::uint8_t* index,
                                                      std::uint32_t n, const PaletteBlend& p) {
    const __m256i z = _mm256_setzero_si256();
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint8_t* k = index + i;
        __m128i e[8];
        for (int j = 0; j < 8; ++j)
            e[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(p.terms[k[j]]));
        // Unpacking works within 128-bit lanes: pixels 0, 1, 4, 5 go low, 2, 3, 6, 7 high.
        __m256i mulLo = pair(_mm_unpacklo_epi64(e[0], e[1]), _mm_unpacklo_epi64(e[4], e[5]));
        // The high halves hold the added terms. They must be paired in the same pixel order as
        // mulLo, or a pixel would get another one's colour.
        __m256i addLo = pair(_mm_unpackhi_epi64(e[0], e[1]), _mm_unpackhi_epi64(e[4], e[5]));
        __m256i mulHi = pair(_mm_unpacklo_epi64(e[2], e[3]), _mm_unpacklo_epi64(e[6], e[7]));
        __m256i addHi = pair(_mm_unpackhi_epi64(e[2], e[3]), _mm_unpackhi_epi64(e[6], e[7]));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * i));
        __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), mulLo), addLo), 8);
        __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), mulHi), addHi), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_packus_epi16(lo, hi));
    }
    blendPaletteSsse3(dst + 4 * i, index + i, n - i, p);
}
#undef PNG_BGR_TO_BGR0
#undef PNG_SPREAD_ALPHA
#undef PNG_SPREAD_GRAY
#endif

} // namespace

// Must run again after a change to rgb or alpha, before a SIMD palette row uses them. For alpha
// 128 and a colour value of 200 it stores factor 127 and term 25855; a destination of 100 then
// gives (12700 + 25855) >> 8 = 150, as in the scalar row.
void fillPaletteTerms(PaletteBlend& p) {
    for (unsigned k = 0; k < 256; ++k) {
        const unsigned a = p.alpha[k];
        std::uint16_t* t = p.terms[k];
        // B, G, R factors and terms; the fourth byte keeps its value (d * 256 >> 8).
        for (unsigned c = 0; c < 3; ++c) {
            t[c] = std::uint16_t(255 - a);
            t[4 + c] = std::uint16_t(a * p.rgb[k][2 - c] + 255);
        }
        // A factor of 256 still fits: 255 * 256 = 65280 is within 16 bits, and the shift by 8
        // restores the byte.
        t[3] = 256;
        t[7] = 0;
    }
}

// The support test comes first because running an instruction the processor lacks would stop the
// program. A level that matches neither branch gets the scalar rows.
AlphaRowSet alphaRowsFor(SimdLevel isa) {
    if (!SimdLevelSupported(isa))
        isa = BestSimdLevel();
#ifdef PNG_ALPHA_X86
    if (isa == SimdLevel::Avx2)
        return {blendColorAvx2, blendGrayAvx2, blendPaletteAvx2};
    if (isa == SimdLevel::Ssse3)
        return {blendColorSsse3, blendGraySsse3, blendPaletteSsse3};
#endif
    return {blendColorScalar, blendGrayScalar, blendPaletteScalar};
}

} // namespace pngdetail
