// Alpha blending of source pixels into a row of 32-bit B, G, R, coverage
// pixels, scalar and in SSSE3 and AVX2 forms; a drawing picks one set once.
#pragma once

#include <cstdint>

#include "base/rtl/SimdLevel.h"

namespace pngdetail {

// Colour (red, green, blue) and alpha per palette index, and the same as the
// SIMD forms read it: per index 16-bit factors B, G, R, A for the
// destination, then the terms added (alpha times colour plus 255).
struct PaletteBlend {
    std::uint8_t rgb[256][3];
    std::uint8_t alpha[256];
    alignas(16) std::uint16_t terms[256][8];
};
void fillPaletteTerms(PaletteBlend& p);

// `bgr`: 3 bytes a pixel; `gray`, `alpha` and `index`: one byte a pixel.
// Colour and grey set coverage; a palette blend leaves the destination's fourth byte.
using BlendColorRow = void (*)(std::uint8_t* dst, const std::uint8_t* bgr,
                               const std::uint8_t* alpha, std::uint32_t n);
using BlendGrayRow = void (*)(std::uint8_t* dst, const std::uint8_t* gray,
                              const std::uint8_t* alpha, std::uint32_t n);
using BlendPaletteRow = void (*)(std::uint8_t* dst, const std::uint8_t* index, std::uint32_t n,
                                 const PaletteBlend& p);

struct AlphaRowSet {
    BlendColorRow color;
    BlendGrayRow gray;
    BlendPaletteRow palette;
};
// The forms of `isa`, or of the best the processor has if it lacks `isa`.
AlphaRowSet alphaRowsFor(SimdLevel isa);

} // namespace pngdetail
