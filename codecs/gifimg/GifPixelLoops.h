// The per-pixel work of colour reduction: each lookup's colour search and
// each ditherer's error diffusion, written once as templates over the
// lookup, so that the line walkers (GifDitherLines.h) run with no virtual
// call per pixel and the virtual operations give the same answers.
#pragma once

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/gifimg/GifReduce.h"

namespace gifdetail {

// A lookup reached through its virtual operation.
struct VirtualLookup {
    TColorLookup& Lookup;
    std::uint8_t LookupColor(int red, int green, int blue, int& r, int& g, int& b) {
        return Lookup.Lookup(red, green, blue, r, g, b);
    }
};

} // namespace gifdetail

// The least of distance · 2^32 + the candidate read as a word: the nearest
// entry, and of equally near ones the lowest index.
inline TSlowColorLookup::CellCandidate
TSlowColorLookup::nearestPortable(const Cell& cell, int red, int green, int blue) const {
    auto key = [red, green, blue](const CellCandidate& c) {
        const int dr = red - c.Red;
        const int dg = green - c.Green;
        const int db = blue - c.Blue;
        std::uint32_t word;
        std::memcpy(&word, &c, sizeof word);
        return (static_cast<std::uint64_t>(dr * dr + dg * dg + db * db) << 32) |
               std::uint64_t(word);
    };
    auto groupKey = [&key](const CellCandidate* group) {
        return std::min(std::min(key(group[0]), key(group[1])),
                        std::min(key(group[2]), key(group[3])));
    };
    std::uint64_t best = groupKey(cell.First);
    const CellCandidate* more = FCandidates.data() + cell.More;
    for (int k = 0; k < cell.MoreGroups; ++k, more += 4) {
        best = std::min(best, groupKey(more));
    }
    const auto word = static_cast<std::uint32_t>(best);
    CellCandidate nearest;
    std::memcpy(&nearest, &word, sizeof nearest);
    return nearest;
}

#if defined(__SSE2__)
// Four candidates at a time: the least of distance · 256 + index, in a
// fraction of the portable search's instructions.
inline std::uint8_t TSlowColorLookup::nearestSse2(const Cell& cell, int red, int green,
                                                  int blue) const {
    const __m128i colour = _mm_set1_epi64x(static_cast<long long>(
        std::uint64_t(blue) | (std::uint64_t(green) << 16) | (std::uint64_t(red) << 32)));
    const __m128i withoutIndex = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    auto groupKeys = [&](const CellCandidate* group) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
        const __m128i c = _mm_and_si128(words, withoutIndex);
        const __m128i d01 = _mm_sub_epi16(colour, _mm_unpacklo_epi8(c, zero));
        const __m128i d23 = _mm_sub_epi16(colour, _mm_unpackhi_epi8(c, zero));
        // Per candidate: db² + dg², then dr².
        const __m128 s01 = _mm_castsi128_ps(_mm_madd_epi16(d01, d01));
        const __m128 s23 = _mm_castsi128_ps(_mm_madd_epi16(d23, d23));
        const __m128i blueGreen =
            _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i redPart = _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1)));
        return _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(blueGreen, redPart), 8),
                            _mm_srli_epi32(words, 24));
    };
    auto least = [](__m128i x, __m128i y) {
        const __m128i greater = _mm_cmpgt_epi32(x, y);
        return _mm_or_si128(_mm_and_si128(greater, y), _mm_andnot_si128(greater, x));
    };
    __m128i best = groupKeys(cell.First);
    const CellCandidate* more = FCandidates.data() + cell.More;
    for (int k = 0; k < cell.MoreGroups; ++k) {
        best = least(best, groupKeys(more + 4 * k));
    }
    best = least(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = least(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(best) & 0xFF);
}
#endif

// The nearest entry by squared RGB distance, the first on ties, as the
// platform's nearest-index function chooses it. Only the entries that can be
// nearest within the colour's cell are searched, which makes the reduction
// onto 256 colours several times faster than a search of every entry.
inline std::uint8_t TSlowColorLookup::LookupColor(int red, int green, int blue, int& r, int& g,
                                                  int& b) {
    if (FPaletteEntries.empty()) {
        return 0;
    }
    const Cell& cell = clampedCell(red, green, blue);
#if defined(__SSE2__)
    const std::uint8_t index = nearestSse2(cell, red, green, blue);
    const PALETTEENTRY& e = FPaletteEntries[index];
    r = e.peRed;
    g = e.peGreen;
    b = e.peBlue;
    return index;
#else
    return answer(nearestPortable(cell, red, green, blue), r, g, b);
#endif
}

inline std::uint8_t TNetscapeColorLookup::LookupColor(int red, int green, int blue, int& r, int& g,
                                                      int& b) {
    const int rr = (red + 3) / 51;
    const int gg = (green + 3) / 51;
    const int bb = (blue + 3) / 51;
    r = 51 * rr;
    g = 51 * gg;
    b = 51 * bb;
    return static_cast<std::uint8_t>(36 * rr + 6 * gg + bb);
}

inline std::uint8_t TGrayScaleLookup::LookupColor(int red, int green, int blue, int& r, int& g,
                                                  int& b) {
    const int y = (77 * red + 150 * green + 29 * blue) >> 8;
    r = g = b = y;
    return static_cast<std::uint8_t>(y);
}

inline std::uint8_t TMonochromeLookup::LookupColor(int red, int green, int blue, int& r, int& g,
                                                   int& b) {
    const int s = 77 * red + 150 * green + 29 * blue;
    if (s > 0x7F00) {
        r = g = b = 255;
        return 1;
    }
    r = g = b = 0;
    return 0;
}

template <class L>
std::uint8_t TDitherEngine::DitherWith(L& lookup, int red, int green, int blue, int& r, int& g,
                                       int& b) {
    const std::uint8_t index = lookup.LookupColor(red, green, blue, r, g, b);
    NextColumn();
    return index;
}

// The error row holds, at entry c + 1, what the pixel below column c
// collects; a pixel reads the entry one ahead of the pointer, so both scan
// directions meet the same column.
template <bool Bounded, class L>
std::uint8_t TFloydSteinbergDitherer::step(const std::int16_t* scaledLimit, int dir,
                                           Channel (&ch)[3], L& lookup, int red, int green,
                                           int blue, int& r, int& g, int& b) {
    auto correct = [scaledLimit, dir](int channel, Channel& c) {
        int sum = c.Error[ErrorStride * dir] + c.Current + 8;
        if constexpr (!Bounded) {
            sum = std::clamp(sum, -ScaledRange, ScaledRange - 1);
        }
        const int v = std::clamp(channel + scaledLimit[sum + ScaledRange], 0, 255);
        c.Current = v;
        return v;
    };
    const int vr = correct(red, ch[0]);
    const int vg = correct(green, ch[1]);
    const int vb = correct(blue, ch[2]);
    const std::uint8_t index = lookup.LookupColor(vr, vg, vb, r, g, b);
    // An error of 0 (an exact match) leaves the entry and the running
    // errors below as they were.
    auto spread = [dir](int chosen, Channel& c) {
        const int e = c.Current - chosen;
        const bool moved = e != 0;
        const int entry = *c.Error;
        *c.Error = moved ? c.BelowPrev + 3 * e : entry;
        c.BelowPrev = moved ? c.Below + 5 * e : c.BelowPrev;
        c.Below = moved ? e : c.Below;
        c.Current = 7 * e;
        c.Error += ErrorStride * dir;
    };
    spread(r, ch[0]);
    spread(g, ch[1]);
    spread(b, ch[2]);
    return index;
}

template <class L>
std::uint8_t TFloydSteinbergDitherer::DitherWith(L& lookup, int red, int green, int blue, int& r,
                                                 int& g, int& b) {
    const std::uint8_t index =
        step<false>(FScaledLimit.data(), FDirection, FChannels, lookup, red, green, blue, r, g, b);
    NextColumn();
    return index;
}

template <class L>
std::uint8_t TMultiRowDitherer::DitherWith(L& lookup, int red, int green, int blue, int& r, int& g,
                                           int& b) {
    const int in[3] = {red, green, blue};
    int v[3];
    const auto pos = static_cast<std::size_t>(FPos);
    for (int c = 0; c < 3; ++c) {
        const int entry = FErrors[c][0][pos];
        v[c] = std::clamp(in[c] + clampedLimit((entry + FDivisor / 2) / FDivisor), 0, 255);
    }
    const std::uint8_t index = lookup.LookupColor(v[0], v[1], v[2], r, g, b);
    const int chosen[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        const int e = v[c] - chosen[c];
        if (e == 0) {
            continue;
        }
        auto& rows = FErrors[c];
        for (const Weight& w : FWeights) {
            rows[static_cast<std::size_t>(w.Row)]
                [static_cast<std::size_t>(FPos + w.Offset * FDirection)] += w.Value * e;
        }
    }
    FPos += FDirection;
    NextColumn();
    return index;
}
