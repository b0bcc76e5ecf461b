// The writer's row filters: Sub, Up, Average and Paeth of one row, and the
// choice among those the image allows by the number of bytes that repeat
// one of the two before them. One routine per set of filters, chosen once per
// image, makes every allowed output and its score in one pass over the row,
// sixteen bytes at a time where SSE2 is there.
#include "codecs/pngimage/RowFilters.h"

#include <array>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/pngimage/PngPrivate.h"

namespace pngdetail {
namespace {

// Room before a row's bytes: the filter byte and the zeros the first pixel
// takes as its left neighbours (at most 8 bytes per pixel).
constexpr std::size_t kFront = 16;
// Room after them: the last vector of a row may run 15 bytes past its end.
constexpr std::size_t kBack = 16;

constexpr bool scores(unsigned bits) {
    // Nothing, None alone or one filter alone is taken without scoring.
    return (bits & (bits - 1)) != 0;
}

constexpr int onlyFilter(unsigned bits) {
    return bits == 2 ? 1 : bits == 4 ? 2 : bits == 8 ? 3 : bits == 16 ? 4 : 0;
}

// A strictly higher score wins, in ascending filter order, from None at 0.
template <unsigned Bits> int bestOf(const std::uint64_t* score) {
    int best = 0;
    std::uint64_t bestScore = 0;
    for (int f = 0; f <= 4; ++f)
        if (((Bits >> f) & 1u) && score[f] > bestScore) {
            bestScore = score[f];
            best = f;
        }
    return best;
}

#if defined(__SSE2__)

inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// |v| of 16-bit lanes that hold at most 510 in size.
inline __m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Masks (all ones per lane) where Paeth takes a, and where it takes b when
// not a, for eight bytes widened to 16 bits.
inline void paethChoice16(__m128i a, __m128i b, __m128i c, __m128i& takeA, __m128i& takeB) {
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i ones = _mm_set1_epi16(-1);
    takeA = _mm_xor_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), ones);
    takeB = _mm_xor_si128(_mm_cmpgt_epi16(pb, pc), ones);
}

inline __m128i paethPredictor(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    __m128i aLo, bLo, aHi, bHi;
    paethChoice16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                  _mm_unpacklo_epi8(c, zero), aLo, bLo);
    paethChoice16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                  _mm_unpackhi_epi8(c, zero), aHi, bHi);
    const __m128i takeA = _mm_packs_epi16(aLo, aHi), takeB = _mm_packs_epi16(bLo, bHi);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
    return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
}

// The running score of one filter's output: per byte lane the count of
// positions that repeat the byte one or two before, in 8-bit counters that
// are summed before they can wrap.
struct Score {
    __m128i previous = _mm_setzero_si128();
    __m128i counts = _mm_setzero_si128();
    std::uint64_t total = 0;

    void add(__m128i v, __m128i valid) {
        const __m128i back1 = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(previous, 15));
        const __m128i back2 = _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(previous, 14));
        const __m128i repeat = _mm_or_si128(_mm_cmpeq_epi8(v, back1), _mm_cmpeq_epi8(v, back2));
        counts = _mm_sub_epi8(counts, _mm_and_si128(repeat, valid));
        previous = v;
    }
    void flush() {
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        total += std::uint64_t(_mm_cvtsi128_si32(sums)) +
                 std::uint64_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        counts = _mm_setzero_si128();
    }
};

// Lanes 0 to 15 of kValid + 16 - m: the first m lanes set.
alignas(16) constexpr std::uint8_t kValid[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

template <unsigned Bits>
int filterRowWith(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* const* out,
                  std::size_t n, std::size_t offset) {
    constexpr bool kScore = scores(Bits);
    constexpr bool kNone = Bits & 1u, kSub = Bits & 2u, kUp = Bits & 4u, kAverage = Bits & 8u,
                   kPaeth = Bits & 16u;
    Score score[5];
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i one = _mm_set1_epi8(1);
    // Positions 0 and 1 have no two bytes before them and do not count.
    const __m128i firstValid = _mm_slli_si128(ones, 2);
    unsigned blocks = 0;
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i vx = load(x + i);
        const __m128i va = load(x + i - offset);
        const __m128i vb = load(y + i);
        __m128i valid = ones;
        if constexpr (kScore) {
            if (i == 0)
                valid = firstValid;
            if (n - i < 16)
                valid = _mm_and_si128(valid, load(kValid + 16 - (n - i)));
            if constexpr (kNone)
                score[0].add(vx, valid);
        }
        if constexpr (kSub) {
            const __m128i v = _mm_sub_epi8(vx, va);
            store(out[1] + i, v);
            if constexpr (kScore)
                score[1].add(v, valid);
        }
        if constexpr (kUp) {
            const __m128i v = _mm_sub_epi8(vx, vb);
            store(out[2] + i, v);
            if constexpr (kScore)
                score[2].add(v, valid);
        }
        if constexpr (kAverage) {
            // The rounded-up average less the bit it rounded by: (a + b) >> 1.
            const __m128i mean =
                _mm_sub_epi8(_mm_avg_epu8(va, vb), _mm_and_si128(_mm_xor_si128(va, vb), one));
            const __m128i v = _mm_sub_epi8(vx, mean);
            store(out[3] + i, v);
            if constexpr (kScore)
                score[3].add(v, valid);
        }
        if constexpr (kPaeth) {
            const __m128i v = _mm_sub_epi8(vx, paethPredictor(va, vb, load(y + i - offset)));
            store(out[4] + i, v);
            if constexpr (kScore)
                score[4].add(v, valid);
        }
        if constexpr (kScore) {
            if (++blocks == 255) {
                for (Score& s : score)
                    s.flush();
                blocks = 0;
            }
        }
    }
    if constexpr (!kScore) {
        return onlyFilter(Bits);
    } else {
        std::uint64_t totals[5];
        for (int f = 0; f < 5; ++f) {
            score[f].flush();
            totals[f] = score[f].total;
        }
        return bestOf<Bits>(totals);
    }
}

#else

// The same outputs and choice a byte at a time.
template <unsigned Bits>
int filterRowWith(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* const* out,
                  std::size_t n, std::size_t offset) {
    constexpr bool kScore = scores(Bits);
    std::uint64_t score[5] = {};
    std::uint8_t back1[5] = {}, back2[5] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::ptrdiff_t left = std::ptrdiff_t(i) - std::ptrdiff_t(offset);
        const int a = x[left], b = y[i], c = y[left];
        std::uint8_t v[5] = {x[i], std::uint8_t(x[i] - a), std::uint8_t(x[i] - b),
                             std::uint8_t(x[i] - ((a + b) >> 1)),
                             std::uint8_t(x[i] - paeth(a, b, c))};
        for (int f = 1; f <= 4; ++f)
            if ((Bits >> f) & 1u)
                out[f][i] = v[f];
        if constexpr (kScore) {
            for (int f = 0; f <= 4; ++f) {
                score[f] += i >= 2 && (v[f] == back1[f] || v[f] == back2[f]);
                back2[f] = back1[f];
                back1[f] = v[f];
            }
        }
    }
    if constexpr (!kScore)
        return onlyFilter(Bits);
    else
        return bestOf<Bits>(score);
}

#endif

template <std::size_t... Bits>
constexpr std::array<RowFilterer::Routine, 32> routines(std::index_sequence<Bits...>) {
    return {&filterRowWith<unsigned(Bits)>...};
}
constexpr std::array<RowFilterer::Routine, 32> kRoutines = routines(std::make_index_sequence<32>{});

} // namespace

RowFilterer::RowFilterer(TFilters filters, std::size_t rowBytes)
    : fRowBytes(rowBytes), fRoutine(kRoutines[filters.Bits() & 31u]) {
    const std::size_t stride = (kFront + rowBytes + kBack + 63) / 64 * 64;
    int rows = 2;
    for (int f = 1; f <= 4; ++f)
        rows += filters.Contains(TFilter(f));
    fStorage.reset(new std::uint8_t[stride * std::size_t(rows)]());
    std::uint8_t* row = fStorage.get() + kFront;
    fCurrent = row;
    fPrevious = row + stride;
    row += 2 * stride;
    for (int f = 1; f <= 4; ++f)
        if (filters.Contains(TFilter(f))) {
            fOut[f] = row;
            row[-1] = std::uint8_t(f);
            row += stride;
        }
}

void RowFilterer::resetPrevious() {
    std::memset(fPrevious, 0, fRowBytes);
}

const std::uint8_t* RowFilterer::filterRow(std::size_t n, std::size_t offset) {
    const int f = fRoutine(fCurrent, fPrevious, fOut, n, offset);
    // The current row becomes the previous one and, with its zero filter
    // byte in front, the output of None.
    std::swap(fCurrent, fPrevious);
    return (f == 0 ? fPrevious : fOut[f]) - 1;
}

} // namespace pngdetail
