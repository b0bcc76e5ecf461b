// The line walkers of error diffusion: one row through a ditherer and a
// lookup, in the ditherer's direction, from its current column to the row's
// end. Reduction walks rows of 24-bit pixels and drawing walks rows of a
// frame's indices; both go through these, so each pixel takes the same
// steps either way. The AVX2 form of the Floyd-Steinberg line over the cell
// search is in GifDitherLineWide.cpp.
#pragma once

#include <cstdint>

#include "base/rtl/SimdLevel.h"
#include "codecs/gifimg/GifColorMap.h"
#include "codecs/gifimg/GifPixelLoops.h"

// The state lives in locals for the line: held in members, it was stored and
// reloaded at every pixel, as the index stores and the cell builds may alias
// it. The lookups of this unit choose components of 0 to 255 and start from
// 0, 0, 0, so the scaled sums stay within the table.
template <class L>
void TFloydSteinbergDitherer::DitherLine(L& lookup, const std::uint8_t* src, std::uint8_t* dst) {
    Channel ch[3] = {FChannels[0], FChannels[1], FChannels[2]};
    const std::int16_t* scaledLimit = FScaledLimit.data();
    const int dir = FDirection;
    const int w = FWidth;
    int r = 0, g = 0, b = 0;
    int x = FColumn;
    const int count = x < 0 || x >= w ? 0 : (dir > 0 ? w - x : x + 1);
    for (int i = 0; i < count; ++i, x += dir) {
        const std::uint8_t* p = src + 3 * x;
        dst[x] = step<true>(scaledLimit, dir, ch, lookup, p[2], p[1], p[0], r, g, b);
    }
    FColumn = x;
    for (int c = 0; c < 3; ++c) {
        FChannels[c] = ch[c];
    }
}

namespace gifdetail {

// Any ditherer over any lookup, pixel by pixel; `src` holds blue, green, red.
template <class D, class L>
void ditherLine(D& ditherer, L& lookup, const std::uint8_t* src, std::uint8_t* dst) {
    const int w = ditherer.Width();
    int r = 0, g = 0, b = 0;
    for (int x = ditherer.Column(); x >= 0 && x < w; x = ditherer.Column()) {
        const std::uint8_t* p = src + 3 * x;
        dst[x] = ditherer.template DitherWith<L>(lookup, p[2], p[1], p[0], r, g, b);
    }
}

template <class L>
void ditherLine(TFloydSteinbergDitherer& ditherer, L& lookup, const std::uint8_t* src,
                std::uint8_t* dst) {
    ditherer.DitherLine(lookup, src, dst);
}

// The cell search has a wide form of the line where the processor has AVX2.
inline void ditherLine(TFloydSteinbergDitherer& ditherer, TSlowColorLookup& lookup,
                       const std::uint8_t* src, std::uint8_t* dst) {
    if (lookup.Empty() || !SimdLevelSupported(SimdLevel::Avx2)) {
        ditherer.DitherLine(lookup, src, dst);
    } else {
        ditherer.DitherLineWide(lookup, src, dst);
    }
}

// One row of a frame's indices, each dithered as its colour in `colors`. A
// pixel of index `transparent` (-1: none) is handed to `skip` with its
// column instead: the column moves on and the errors stay where they are,
// so the next pixel dithered takes them up.
template <class D, class L, class Skip>
void ditherIndexedLine(D& ditherer, L& lookup, const std::uint8_t* src, const TGIFColor* colors,
                       int transparent, std::uint8_t* dst, Skip skip) {
    const int w = ditherer.Width();
    int r = 0, g = 0, b = 0;
    for (int x = ditherer.Column(); x >= 0 && x < w; x = ditherer.Column()) {
        const std::uint8_t index = src[x];
        if (index == transparent) {
            skip(x);
            ditherer.NextColumn();
            continue;
        }
        const TGIFColor c = colors[index];
        dst[x] = ditherer.template DitherWith<L>(lookup, c.Red, c.Green, c.Blue, r, g, b);
    }
}

} // namespace gifdetail
