// Feeding PNG rows to the reducer: indices to colours, and premultiplying by
// the alpha plane, with an SSSE3 form for the latter chosen once per image.
#include "thumbnails/PngRowFeeder.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/rtl/SimdLevel.h"

namespace {

bool hasAlphaPlane(TPngImage& png) {
    const std::uint8_t type = png.Header()->ColorType();
    return png.Header()->ImageAlpha && (type == COLOR_GRAYSCALEALPHA || type == COLOR_RGBALPHA);
}

// Each colour times its alpha, rounded: (c * a + 127) / 255.
unsigned premultiplyRow(const std::uint8_t* bgr, const std::uint8_t* alpha, int width,
                        std::uint8_t* bgra) {
    unsigned allAlphas = 255;
    for (int x = 0; x < width; ++x) {
        const unsigned a = alpha[x];
        for (int c = 0; c < 3; ++c)
            bgra[4 * x + c] = std::uint8_t((bgr[3 * x + c] * a + 127) / 255);
        bgra[4 * x + 3] = std::uint8_t(a);
        allAlphas &= a;
    }
    return allAlphas;
}

#if defined(__x86_64__)
// Four pixels a step in 16-bit lanes. With t = c * a + 128, (t + (t >> 8)) >> 8
// is (c * a + 127) / 255 for every product of two bytes; the alpha lane is
// multiplied by 255, which gives it back. A step loads 16 bytes of colour, so
// it stops while those stay within the row's pixels.
__attribute__((target("ssse3"))) unsigned premultiplyRowSsse3(const std::uint8_t* bgr,
                                                              const std::uint8_t* alpha, int width,
                                                              std::uint8_t* bgra) {
    const __m128i toBgra = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alphaIntoPlace =
        _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    const __m128i alphaAcross = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
    const __m128i alphaLanes = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    __m128i allAlphas = _mm_set1_epi8(-1);
    int x = 0;
    for (; 3 * x + 16 <= 3 * width; x += 4) {
        std::uint32_t fourAlphas;
        std::memcpy(&fourAlphas, alpha + x, 4);
        const __m128i a = _mm_cvtsi32_si128(int(fourAlphas));
        allAlphas = _mm_and_si128(allAlphas, a);
        const __m128i colours =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * std::size_t(x)));
        const __m128i pixels =
            _mm_or_si128(_mm_shuffle_epi8(colours, toBgra), _mm_shuffle_epi8(a, alphaIntoPlace));
        const __m128i factors = _mm_or_si128(_mm_shuffle_epi8(a, alphaAcross), alphaLanes);
        auto times = [&](__m128i p, __m128i f) {
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(p, f), half);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        const __m128i low =
            times(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(factors, zero));
        const __m128i high =
            times(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(factors, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 4 * std::size_t(x)),
                         _mm_packus_epi16(low, high));
    }
    std::uint32_t anded = std::uint32_t(_mm_cvtsi128_si32(allAlphas));
    unsigned all = (anded & (anded >> 8) & (anded >> 16) & (anded >> 24)) & 0xFF;
    return all & premultiplyRow(bgr + 3 * std::size_t(x), alpha + x, width - x,
                                bgra + 4 * std::size_t(x));
}
#endif

} // namespace

bool PngRowFeeder::Handles(TPngImage& png) {
    const unsigned bits = png.Header()->BitmapInfo.bmiHeader.biBitCount;
    const TPNGTransparencyMode mode = png.TransparencyMode();
    return (bits == 1 || bits == 4 || bits == 8 || bits == 24) &&
           (mode == ptmNone || (mode == ptmPartial && hasAlphaPlane(png)));
}

int PngRowFeeder::ChannelsFor(TPngImage& png) {
    return hasAlphaPlane(png) ? 4 : 3;
}

PngRowFeeder::PngRowFeeder(TPngImage& png, BoxReducer& reducer)
    : FReducer(reducer), FWidth(png.Width()), FWithAlpha(hasAlphaPlane(png)),
      FMode(png.TransparencyMode()), FPremultiply(premultiplyRow) {
    std::memcpy(FTableColors, png.Header()->BitmapInfo.bmiColors, sizeof(FTableColors));
    // Grey with alpha is drawn from its grey bytes as they are, not through
    // the colour table, which holds the gamma-corrected greys.
    if (png.Header()->ColorType() == COLOR_GRAYSCALEALPHA)
        for (int i = 0; i < 256; ++i)
            FColors[i] = RGBQUAD{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    else
        std::memcpy(FColors, FTableColors, sizeof(FColors));
    switch (png.Header()->BitmapInfo.bmiHeader.biBitCount) {
    case 1:
        FColorIndices = &PngRowFeeder::colorIndices<1>;
        break;
    case 4:
        FColorIndices = &PngRowFeeder::colorIndices<4>;
        break;
    case 8:
        FColorIndices = &PngRowFeeder::colorIndices<8>;
        break;
    }
#if defined(__x86_64__)
    if (SimdLevelSupported(SimdLevel::Ssse3))
        FPremultiply = premultiplyRowSsse3;
#endif
    if (FColorIndices)
        FColored.resize(std::size_t(FWidth) * 3);
    if (FWithAlpha)
        FPremultiplied.resize(std::size_t(FWidth) * 4);
}

void PngRowFeeder::Row(const std::uint8_t* bitmap, const std::uint8_t* alpha) {
    const std::uint8_t* bgr = bitmap;
    if (FColorIndices) {
        (this->*FColorIndices)(bitmap);
        bgr = FColored.data();
    }
    if (!FWithAlpha) {
        FReducer.AddRow(bgr);
        return;
    }
    FOpaque = FPremultiply(bgr, alpha, FWidth, FPremultiplied.data()) == 255 && FOpaque;
    FReducer.AddRow(FPremultiplied.data());
}

bool PngRowFeeder::StandsFor(TPngImage& png) const {
    return png.TransparencyMode() == FMode &&
           std::memcmp(FTableColors, png.Header()->BitmapInfo.bmiColors, sizeof(FTableColors)) == 0;
}

template <unsigned Bits> void PngRowFeeder::colorIndices(const std::uint8_t* bitmap) {
    constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
    std::uint8_t* out = FColored.data();
    for (int x = 0; x < FWidth; ++x, out += 3) {
        const unsigned shift = 8 - Bits - Bits * (unsigned(x) % perByte);
        const RGBQUAD& c = FColors[(bitmap[unsigned(x) / perByte] >> shift) & mask];
        out[0] = c.rgbBlue;
        out[1] = c.rgbGreen;
        out[2] = c.rgbRed;
    }
}
