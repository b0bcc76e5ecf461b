// Floyd-Steinberg over the cell search with AVX2: the search takes a cell's
// eight candidates in one pass, the three channels' spread is one vector, and
// the next pixel starts from the cell's last choice while the search checks
// it; bench_gif's 12 MP reduction times it against the plain line.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "codecs/gifimg/GifDitherLines.h"

#if defined(__x86_64__) || defined(__i386__)

namespace {

using WideCell = TSlowColorLookup::WideCell;

// The least of distance · 256 + index over the cell's eight candidates: the
// nearest, and of equally near ones the lowest index. `redGreen` holds the
// colour's red and green in every pair of words, `blue` its blue in every
// doubleword.
__attribute__((target("avx2"))) inline std::uint8_t nearestOfCell(const WideCell& cell,
                                                                  __m256i redGreen, __m256i blue) {
    const __m256i rg =
        _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(cell.RedGreen)));
    const __m256i b =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell.Blue)));
    const __m256i index =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell.Index)));
    const __m256i drg = _mm256_sub_epi16(redGreen, rg);
    const __m256i db = _mm256_sub_epi16(blue, b);
    const __m256i distance =
        _mm256_add_epi32(_mm256_madd_epi16(drg, drg), _mm256_madd_epi16(db, db));
    const __m256i key = _mm256_or_si256(_mm256_slli_epi32(distance, 8), index);
    __m128i k = _mm_min_epu32(_mm256_castsi256_si128(key), _mm256_extracti128_si256(key, 1));
    k = _mm_min_epu32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(1, 0, 3, 2)));
    k = _mm_min_epu32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(k));
}

inline int clampComponent(int v) {
    v = v > 255 ? 255 : v;
    return v < 0 ? 0 : v;
}

// What the line reads besides the error row.
struct WideTables {
    TSlowColorLookup& Lookup;
    const WideCell* Cells;
    std::uint16_t* States;
    const std::int32_t* MinusSevenfold;
    const std::int32_t* Components;
    const WideCell* EighthCells;
    const std::uint8_t* EighthStates;
    // At sum: the limited value of (sum + 8) div 16.
    const std::int16_t* LimitOf;
};

// `S` is the step from one column's entries to the next in the direction of
// the line. The running state: `error` points at the pixel's column entry
// (channel 0), `below` and `belowPrev` hold the three channels' running
// errors, and `current` the errors carried to the next pixel.
//
// The error a pixel carries to the next, 7 · (corrected - chosen), enters the
// next sum as 7 · corrected, known before the search ends, plus -7 · chosen
// from a table: the limited value is then one load from an address the search
// does not delay.
template <int S>
__attribute__((target("avx2"))) int*
ditherWide(const WideTables& t, const std::uint8_t* src, std::uint8_t* dst, int x, int count,
           int* error, int (&below)[4], int (&belowPrev)[4], int (&current)[4]) {
    constexpr int Dir = S > 0 ? 1 : -1;
    int limit0 = t.LimitOf[error[S] + current[0]];
    int limit1 = t.LimitOf[error[S + 1] + current[1]];
    int limit2 = t.LimitOf[error[S + 2] + current[2]];
    __m128i runBelow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below));
    __m128i runBelowPrev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(belowPrev));
    __m128i carried = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current));
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i, x += Dir, error += S) {
        const std::uint8_t* p = src + 3 * x;
        const int vr = clampComponent(p[2] + limit0);
        const int vg = clampComponent(p[1] + limit1);
        const int vb = clampComponent(p[0] + limit2);
        const int cell = TSlowColorLookup::CellOf(vr, vg, vb);
        unsigned index;
        const unsigned state = t.States[cell];
        if ((state & 0xFF) == TSlowColorLookup::WideReady) [[likely]] {
            // The next pixel goes on with the cell's last choice while the
            // search runs; a wrong guess costs a mispredicted branch. On
            // photographs the guess is right for most pixels.
            const unsigned found = nearestOfCell(t.Cells[cell], _mm256_set1_epi32(vr | (vg << 16)),
                                                 _mm256_set1_epi32(vb));
            index = state >> 8;
            // Hidden from the compiler, so that past the branch it cannot
            // take the search's result for the guess it equals: what follows
            // must wait on the guess only.
            unsigned differs = found ^ index;
            asm("" : "+r"(differs));
            if (differs != 0) [[unlikely]] {
                t.States[cell] = static_cast<std::uint16_t>(found << 8);
                index = found;
            }
        } else if (state == TSlowColorLookup::WideSplit &&
                   t.EighthStates[TSlowColorLookup::EighthOf(vr, vg, vb)] ==
                       TSlowColorLookup::EighthReady) {
            index = nearestOfCell(t.EighthCells[TSlowColorLookup::EighthOf(vr, vg, vb)],
                                  _mm256_set1_epi32(vr | (vg << 16)), _mm256_set1_epi32(vb));
        } else {
            index = t.Lookup.NearestBuildingWide(vr, vg, vb);
        }
        dst[x] = static_cast<std::uint8_t>(index);
        // The next pixel's sums: its entry ahead + 7 · corrected - 7 · chosen.
        const int* ahead = error + 2 * S;
        const std::int32_t* seven = t.MinusSevenfold + index;
        limit0 = (t.LimitOf + ahead[0] + 7 * vr)[seven[0]];
        limit1 = (t.LimitOf + ahead[1] + 7 * vg)[seven[256]];
        limit2 = (t.LimitOf + ahead[2] + 7 * vb)[seven[512]];
        // The spread, off the chain, for the three channels at once. An
        // error of 0 (an exact match) leaves the entry and the running
        // errors below as they were: a third of the errors are 0, in no
        // pattern a branch predictor follows.
        const __m128i chosen =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.Components + 4 * index));
        const __m128i e = _mm_sub_epi32(_mm_setr_epi32(vr, vg, vb, 0), chosen);
        const __m128i still = _mm_cmpeq_epi32(e, zero);
        const __m128i entry = _mm_loadu_si128(reinterpret_cast<const __m128i*>(error));
        const __m128i threeE = _mm_add_epi32(e, _mm_slli_epi32(e, 1));
        const __m128i fiveE = _mm_add_epi32(e, _mm_slli_epi32(e, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(error),
                         _mm_blendv_epi8(_mm_add_epi32(runBelowPrev, threeE), entry, still));
        runBelowPrev = _mm_blendv_epi8(_mm_add_epi32(runBelow, fiveE), runBelowPrev, still);
        runBelow = _mm_blendv_epi8(e, runBelow, still);
        carried = _mm_sub_epi32(_mm_slli_epi32(e, 3), e);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(below), runBelow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(belowPrev), runBelowPrev);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(current), carried);
    return error;
}

} // namespace

void TFloydSteinbergDitherer::DitherLineWide(TSlowColorLookup& lookup, const std::uint8_t* src,
                                             std::uint8_t* dst) {
    const WideTables tables{lookup,
                            lookup.WideCells(),
                            lookup.WideStates(),
                            lookup.MinusSevenfold(),
                            lookup.ComponentColumns(),
                            lookup.EighthCells(),
                            lookup.EighthStates(),
                            FScaledLimit.data() + ScaledRange + 8};
    const int w = FWidth;
    const int x = FColumn;
    const int count = x < 0 || x >= w ? 0 : (FDirection > 0 ? w - x : x + 1);
    int below[4] = {}, belowPrev[4] = {}, current[4] = {};
    for (int c = 0; c < 3; ++c) {
        below[c] = FChannels[c].Below;
        belowPrev[c] = FChannels[c].BelowPrev;
        current[c] = FChannels[c].Current;
    }
    int* error = FChannels[0].Error;
    error = FDirection > 0 ? ditherWide<ErrorStride>(tables, src, dst, x, count, error, below,
                                                     belowPrev, current)
                           : ditherWide<-ErrorStride>(tables, src, dst, x, count, error, below,
                                                      belowPrev, current);
    FColumn = x + count * FDirection;
    for (int c = 0; c < 3; ++c) {
        FChannels[c] = Channel{error + c, current[c], below[c], belowPrev[c]};
    }
}

#else

void TFloydSteinbergDitherer::DitherLineWide(TSlowColorLookup& lookup, const std::uint8_t* src,
                                             std::uint8_t* dst) {
    DitherLine(lookup, src, dst);
}

#endif
