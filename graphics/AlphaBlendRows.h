// Premultiplied 32-bit pixels over a row of 32-bit destination pixels,
// scalar and in SSSE3 and AVX2 forms; a drawing picks one once.
#pragma once

#include <cstdint>

#include "base/rtl/SimdLevel.h"

namespace bitmapdetail {

// d = min(255, s + round(d * (255 - s.alpha) / 255)) for B, G, R of `n`
// pixels; the destination's fourth byte stays.
using BlendPremultipliedRow = void (*)(std::uint8_t* dst, const std::uint8_t* src, int n);
// The form of `isa`, or of the best the processor has if it lacks `isa`.
BlendPremultipliedRow blendPremultipliedRowFor(SimdLevel isa);

} // namespace bitmapdetail
