// Colour lookups: the nearest palette entry for a colour, by search over
// cells, or by arithmetic for the web, grey and black-and-white palettes.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifPixelLoops.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TColorLookup, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TSlowColorLookup, TColorLookup)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TNetscapeColorLookup, TColorLookup)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGrayScaleLookup, TColorLookup)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TMonochromeLookup, TColorLookup)

TSlowColorLookup::TSlowColorLookup(HPALETTE palette) : TColorLookup(palette), FPalette(palette) {
    if (palette) {
        const UINT n = std::min<UINT>(GetPaletteEntries(palette, 0, 0, nullptr), 256);
        FPaletteEntries.resize(n);
        if (n > 0) {
            GetPaletteEntries(palette, 0, n, FPaletteEntries.data());
        }
        FColors = static_cast<int>(n);
    }
}

const TSlowColorLookup::CellSpan& TSlowColorLookup::candidates(int cell) {
    const int lo[3] = {(cell >> 10) << 3, ((cell >> 5) & 31) << 3, (cell & 31) << 3};
    auto axis = [](int v, int low, int& near, int& far) {
        const int high = low + 7;
        near = v < low ? low - v : (v > high ? v - high : 0);
        far = std::max(std::abs(v - low), std::abs(v - high));
    };
    const int n = static_cast<int>(FPaletteEntries.size());
    std::array<int, 256> minDist; // at most 256 entries
    int bestMax = 0x7FFFFFFF;
    for (int i = 0; i < n; ++i) {
        const PALETTEENTRY& e = FPaletteEntries[static_cast<std::size_t>(i)];
        int nr, fr, ng, fg, nb, fb;
        axis(e.peRed, lo[0], nr, fr);
        axis(e.peGreen, lo[1], ng, fg);
        axis(e.peBlue, lo[2], nb, fb);
        minDist[static_cast<std::size_t>(i)] = nr * nr + ng * ng + nb * nb;
        bestMax = std::min(bestMax, fr * fr + fg * fg + fb * fb);
    }
    const std::size_t start = FCandidates.size();
    for (int i = 0; i < n; ++i) {
        if (minDist[static_cast<std::size_t>(i)] <= bestMax) {
            const PALETTEENTRY& e = FPaletteEntries[static_cast<std::size_t>(i)];
            FCandidates.push_back(
                CellCandidate{static_cast<std::uint8_t>(i), e.peRed, e.peGreen, e.peBlue});
        }
    }
    // A repeated entry changes no minimum.
    while ((FCandidates.size() - start) % 4 != 0) {
        FCandidates.push_back(FCandidates[start]);
    }
    CellSpan& span = FCells[static_cast<std::size_t>(cell)];
    span = CellSpan{static_cast<int>(start), static_cast<int>((FCandidates.size() - start) / 4)};
    return span;
}

std::uint8_t TSlowColorLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
    return LookupColor(red, green, blue, r, g, b);
}

std::uint8_t TNetscapeColorLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
    return LookupColor(red, green, blue, r, g, b);
}

std::uint8_t TGrayScaleLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
    return LookupColor(red, green, blue, r, g, b);
}

std::uint8_t TMonochromeLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
    return LookupColor(red, green, blue, r, g, b);
}
