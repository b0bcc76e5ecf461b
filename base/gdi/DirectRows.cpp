// Row conversions that write 32-bit pixels straight into a destination row:
// 24-bit B, G, R to B, G, R, 0 and 8-bit indices through a 256-entry table.
// Each comes scalar and in SSSE3 and AVX2 forms built with target attributes,
// so the library still runs on baseline x86-64; a transfer picks one once.
#include <cstring>

#include "base/gdi/GdiPrivate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GDI_X86 1
#endif

namespace gdidetail {
namespace {

void expand24Scalar(const std::uint8_t* src, std::uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i, src += 3, dst += 4) {
        std::uint32_t v =
            std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8) | (std::uint32_t(src[2]) << 16);
        std::memcpy(dst, &v, 4);
    }
}

void lookup8Scalar(const std::uint8_t* src, std::uint8_t* dst, int n, const std::uint32_t* lut) {
    for (int i = 0; i < n; ++i)
        std::memcpy(dst + std::size_t(i) * 4, &lut[src[i]], 4);
}

#ifdef GDI_X86
// B, G, R of four pixels in the low 12 bytes to four B, G, R, 0 words.
#define GDI_EXPAND_MASK_BYTES 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1

__attribute__((target("ssse3"))) void expand24Ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                    int n) {
    const __m128i mask = _mm_setr_epi8(GDI_EXPAND_MASK_BYTES);
    int x = 0;
    // Each 16-byte load uses 12 bytes; the last may read 4 past its pixels,
    // so the loop stops while two more pixels remain in the row.
    for (; x + 18 <= n; x += 16, src += 48, dst += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 24));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(a, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_shuffle_epi8(b, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_shuffle_epi8(c, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), _mm_shuffle_epi8(d, mask));
    }
    for (; x + 6 <= n; x += 4, src += 12, dst += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(a, mask));
    }
    expand24Scalar(src, dst, n - x);
}

__attribute__((target("avx2"))) inline __m256i load8Pixels24(const std::uint8_t* src) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

__attribute__((target("avx2"))) void expand24Avx2(const std::uint8_t* src, std::uint8_t* dst,
                                                  int n) {
    const __m256i mask = _mm256_setr_epi8(GDI_EXPAND_MASK_BYTES, GDI_EXPAND_MASK_BYTES);
    int x = 0;
    // As above: the last load of a step reads up to 4 bytes past its pixels.
    for (; x + 34 <= n; x += 32, src += 96, dst += 128) {
        __m256i a = _mm256_shuffle_epi8(load8Pixels24(src), mask);
        __m256i b = _mm256_shuffle_epi8(load8Pixels24(src + 24), mask);
        __m256i c = _mm256_shuffle_epi8(load8Pixels24(src + 48), mask);
        __m256i d = _mm256_shuffle_epi8(load8Pixels24(src + 72), mask);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 96), d);
    }
    for (; x + 10 <= n; x += 8, src += 24, dst += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_shuffle_epi8(load8Pixels24(src), mask));
    expand24Scalar(src, dst, n - x);
}
#undef GDI_EXPAND_MASK_BYTES

__attribute__((target("ssse3"))) void lookup8Ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                   int n, const std::uint32_t* lut) {
    // No gather before AVX2: four table reads assembled per store.
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm_setr_epi32(int(lut[src[x]]), int(lut[src[x + 1]]), int(lut[src[x + 2]]),
                                   int(lut[src[x + 3]]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t(x) * 4), v);
    }
    lookup8Scalar(src + x, dst + std::size_t(x) * 4, n - x, lut);
}

// Gathers are slower here than assembled stores, so eight table reads fill
// each 32-byte store.
__attribute__((target("avx2"))) void lookup8Avx2(const std::uint8_t* src, std::uint8_t* dst, int n,
                                                 const std::uint32_t* lut) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const std::uint8_t* s = src + x;
        __m256i v =
            _mm256_setr_epi32(int(lut[s[0]]), int(lut[s[1]]), int(lut[s[2]]), int(lut[s[3]]),
                              int(lut[s[4]]), int(lut[s[5]]), int(lut[s[6]]), int(lut[s[7]]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + std::size_t(x) * 4), v);
    }
    lookup8Scalar(src + x, dst + std::size_t(x) * 4, n - x, lut);
}
#endif

} // namespace

namespace {

template <class Routine>
Routine pickForm(SimdLevel isa, Routine scalar, [[maybe_unused]] Routine ssse3,
                 [[maybe_unused]] Routine avx2) {
#ifdef GDI_X86
    if (!SimdLevelSupported(isa))
        isa = BestSimdLevel();
    if (isa == SimdLevel::Avx2)
        return avx2;
    if (isa == SimdLevel::Ssse3)
        return ssse3;
#else
    (void)isa;
#endif
    return scalar;
}

} // namespace

Expand24Row Expand24RowFor(SimdLevel isa) {
#ifdef GDI_X86
    return pickForm<Expand24Row>(isa, expand24Scalar, expand24Ssse3, expand24Avx2);
#else
    return pickForm<Expand24Row>(isa, expand24Scalar, expand24Scalar, expand24Scalar);
#endif
}

Lookup8Row Lookup8RowFor(SimdLevel isa) {
#ifdef GDI_X86
    return pickForm<Lookup8Row>(isa, lookup8Scalar, lookup8Ssse3, lookup8Avx2);
#else
    return pickForm<Lookup8Row>(isa, lookup8Scalar, lookup8Scalar, lookup8Scalar);
#endif
}

} // namespace gdidetail
