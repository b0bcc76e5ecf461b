// Colour lookups: the nearest palette entry for a colour, by search over
// cells, or by arithmetic for the web, grey and black-and-white palettes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifPixelLoops.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

// Maps an RGB colour to a palette index; the searching lookup does it without testing every entry.
// Its constructor reads the palette and tabulates, for each channel and each slab of eight values,
// the squared least and greatest distance to every entry. buildCell adds these up for one of 32 x
// 32 x 32 colour cells and keeps the entries that may be nearest somewhere in it, and Lookup then
// searches just that list. Cells are built on demand and share the FCandidates array. The web,
// grey and black-and-white classes pass Lookup straight on to LookupColor.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TColorLookup, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TSlowColorLookup, TColorLookup)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TNetscapeColorLookup, TColorLookup)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGrayScaleLookup, TColorLookup)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TMonochromeLookup, TColorLookup)

TSlowColorLookup::TSlowColorLookup(HPALETTE palette) : TColorLookup(palette), FPalette(palette) {
    if (palette) {
        // Windows returns the entry count when given no buffer. The cap of 256 keeps an index
        // within a byte and within the 256-wide rows of the tables below.
        const UINT n = std::min<UINT>(GetPaletteEntries(palette, 0, 0, nullptr), 256);
        FPaletteEntries.resize(n);
        if (n > 0) {
            GetPaletteEntries(palette, 0, n, FPaletteEntries.data());
        }
        FColors = static_cast<int>(n);
    }
    const std::size_t n = FPaletteEntries.size();
    FMinusSevenfold.assign(3 * 256, 0);
    FComponentColumns.assign(4 * 256, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const PALETTEENTRY& e = FPaletteEntries[i];
        const std::uint8_t component[3] = {e.peRed, e.peGreen, e.peBlue};
        for (std::size_t channel = 0; channel < 3; ++channel) {
            // Four slots per entry, the fourth staying 0, while FMinusSevenfold has a run of 256
            // per channel: blue of entry 5 is at 22 here and at 517 there.
            FComponentColumns[4 * i + channel] = component[channel];
            FMinusSevenfold[channel * 256 + i] = -7 * component[channel];
        }
    }
    FAxisNear.assign(3 * 32 * 256, 0);
    FAxisFar.assign(3 * 32 * 256, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const PALETTEENTRY& e = FPaletteEntries[i];
        FEntryCandidates.push_back(
            CellCandidate{e.peBlue, e.peGreen, e.peRed, static_cast<std::uint8_t>(i)});
        const int component[3] = {e.peRed, e.peGreen, e.peBlue};
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const int v = component[channel];
            for (std::size_t position = 0; position < 32; ++position) {
                const int low = static_cast<int>(position) * 8;
                const int high = low + 7;
                // A value inside the slab has least distance 0. For v = 100 and position 10 the
                // slab is 80 to 87, so near is 13 and far is 20, stored as 169 and 400.
                const int near = v < low ? low - v : (v > high ? v - high : 0);
                const int far = std::max(std::abs(v - low), std::abs(v - high));
                const std::size_t at = (channel * 32 + position) * 256 + i;
                FAxisNear[at] = near * near;
                FAxisFar[at] = far * far;
            }
        }
    }
}

// An entry is a candidate when its least distance to the cell is within the
// greatest distance of the entry farthest from no point of the cell: beyond
// that bound some other entry is nearer to every colour of the cell.
const TSlowColorLookup::Cell& TSlowColorLookup::buildCell(int cell) {
    // The cell number packs five bits each of red, green and blue: 10500 gives positions 10, 8 and
    // 4, that is red 80 to 87, green 64 to 71 and blue 32 to 39.
    const std::size_t position[3] = {static_cast<std::size_t>(cell >> 10),
                                     static_cast<std::size_t>((cell >> 5) & 31),
                                     static_cast<std::size_t>(cell & 31)};
    const int* near[3];
    const int* far[3];
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::size_t at = (channel * 32 + position[channel]) * 256;
        near[channel] = FAxisNear.data() + at;
        far[channel] = FAxisFar.data() + at;
    }
    const std::size_t n = FPaletteEntries.size();
    int bound = 0x7FFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        // The sum is at most 3 * 255 * 255 = 195075, so int holds it.
        bound = std::min(bound, far[0][i] + far[1][i] + far[2][i]);
    }
    // At least the entry that gave the bound is a candidate; the list is
    // padded to whole groups by repeating its first entry, which changes no
    // minimum. 256 entries fill whole groups.
    std::array<CellCandidate, 256> list{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The entry is written first and kept only if count then advances; otherwise the next one
        // overwrites it. As count never passes i, the write stays within the list.
        list[count] = FEntryCandidates[i];
        count += near[0][i] + near[1][i] + near[2][i] <= bound;
    }
    for (; count % 4 != 0; ++count) {
        list[count] = list[0];
    }
    Cell& c = FCells[static_cast<std::size_t>(cell)];
    std::copy_n(list.begin(), 4, c.First);
    // An offset, not a pointer, because FCandidates may move as later cells append to it. With 9
    // candidates the list is padded to 12: four go into First, eight are appended here, and
    // MoreGroups is 2.
    c.More = static_cast<int>(FCandidates.size());
    c.MoreGroups = static_cast<int>(count / 4) - 1;
    FCandidates.insert(FCandidates.end(), list.begin() + 4,
                       list.begin() + static_cast<std::ptrdiff_t>(count));
    return c;
}

const TSlowColorLookup::WideCell* TSlowColorLookup::WideCells() {
    if (FWideCells.empty()) {
        FWideCells.resize(FCells.size());
        FWideStates.assign(FCells.size(), WideUnbuilt);
        const std::size_t eighths = 8 * FCells.size();
        FEighthMemory.reset(std::calloc(eighths * sizeof(WideCell) + alignof(WideCell), 1));
        FEighthStates.reset(static_cast<std::uint8_t*>(std::calloc(eighths, 1)));
        if (!FEighthMemory || !FEighthStates) {
            throw std::bad_alloc();
        }
        auto at = reinterpret_cast<std::uintptr_t>(FEighthMemory.get());
        at = (at + alignof(WideCell) - 1) & ~std::uintptr_t(alignof(WideCell) - 1);
        FEighthCells = reinterpret_cast<WideCell*>(at);
    }
    return FWideCells.data();
}

// A cell of one group repeats its first candidate, as the padding does.
void TSlowColorLookup::fillWide(WideCell& wide, const Cell& cell) const {
    const CellCandidate* rest = cell.MoreGroups == 1 ? FCandidates.data() + cell.More : nullptr;
    for (int k = 0; k < 8; ++k) {
        const CellCandidate& c = k < 4 ? cell.First[k] : (rest ? rest[k - 4] : cell.First[0]);
        wide.RedGreen[2 * k] = c.Red;
        wide.RedGreen[2 * k + 1] = c.Green;
        wide.Blue[k] = c.Blue;
        wide.Index[k] = c.Index;
    }
}

std::uint8_t TSlowColorLookup::NearestBuildingWide(int red, int green, int blue) {
    const int index = CellOf(red, green, blue);
    const auto at = static_cast<std::size_t>(index);
    if (FWideStates[at] == WideUnbuilt) {
        const Cell& cell = FCells[at].MoreGroups >= 0 ? FCells[at] : buildCell(index);
        if (cell.MoreGroups <= 1) {
            fillWide(FWideCells[at], cell);
            FWideStates[at] = static_cast<std::uint16_t>(WideReady | (cell.First[0].Index << 8));
        } else {
            FWideStates[at] = WideSplit;
        }
    }
    if (FWideStates[at] == WideSplit) {
        const Cell& sub = subcellOf(red, green, blue);
        const auto eighth = static_cast<std::size_t>(EighthOf(red, green, blue));
        if (FEighthStates.get()[eighth] == EighthUnbuilt) {
            if (sub.MoreGroups <= 1) {
                fillWide(FEighthCells[eighth], sub);
                FEighthStates.get()[eighth] = EighthReady;
            } else {
                FEighthStates.get()[eighth] = EighthTooMany;
            }
        }
#if defined(__SSE2__)
        return nearestSse2(sub, red, green, blue);
#else
        return nearestPortable(sub, red, green, blue).Index;
#endif
    }
    int r, g, b;
    return LookupColor(red, green, blue, r, g, b);
}

// A cell's candidates for one of its eighths, 4 values a side: those whose
// least distance to it is within the bound, as for cells. A palette dense
// where the picture's colours are (rmQuantizeRefined) gives cells dozens of
// candidates, of which an eighth keeps a few.
const TSlowColorLookup::Cell& TSlowColorLookup::subcellOf(int red, int green, int blue) {
    const int cell = CellOf(red, green, blue);
    if (FSubcellBlock.empty()) {
        FSubcellBlock.assign(FCells.size(), -1);
    }
    int& block = FSubcellBlock[static_cast<std::size_t>(cell)];
    if (block < 0) {
        block = static_cast<int>(FSubcells.size());
        FSubcells.resize(FSubcells.size() + 8, Cell{{}, 0, -1});
    }
    const int eighth = (((red >> 2) & 1) << 2) | (((green >> 2) & 1) << 1) | ((blue >> 2) & 1);
    Cell& sub = FSubcells[static_cast<std::size_t>(block + eighth)];
    if (sub.MoreGroups >= 0) {
        return sub;
    }
    const Cell& parent = FCells[static_cast<std::size_t>(cell)];
    const CellCandidate* more = FCandidates.data() + parent.More;
    const std::size_t count = 4 * static_cast<std::size_t>(parent.MoreGroups + 1);
    auto candidate = [&](std::size_t k) -> const CellCandidate& {
        return k < 4 ? parent.First[k] : more[k - 4];
    };
    const int low[3] = {red & ~3, green & ~3, blue & ~3};
    auto axis = [](int v, int lo, bool farthest) {
        const int hi = lo + 3;
        const int d = farthest ? std::max(std::abs(v - lo), std::abs(v - hi))
                               : (v < lo ? lo - v : (v > hi ? v - hi : 0));
        return d * d;
    };
    auto span = [&](const CellCandidate& c, bool farthest) {
        return axis(c.Red, low[0], farthest) + axis(c.Green, low[1], farthest) +
               axis(c.Blue, low[2], farthest);
    };
    int bound = 0x7FFFFFFF;
    for (std::size_t k = 0; k < count; ++k) {
        bound = std::min(bound, span(candidate(k), true));
    }
    std::array<CellCandidate, 256> list{};
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count && kept < list.size(); ++k) {
        list[kept] = candidate(k);
        kept += span(candidate(k), false) <= bound;
    }
    for (; kept % 4 != 0; ++kept) {
        list[kept] = list[0];
    }
    std::copy_n(list.begin(), 4, sub.First);
    sub.More = static_cast<int>(FCandidates.size());
    sub.MoreGroups = static_cast<int>(kept / 4) - 1;
    FCandidates.insert(FCandidates.end(), list.begin() + 4,
                       list.begin() + static_cast<std::ptrdiff_t>(kept));
    return sub;
}

std::uint8_t TSlowColorLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
    // With no entries there is nothing to search: the answer is index 0, and r, g and b are left
    // as they were.
    if (FPaletteEntries.empty()) {
        return 0;
    }
    const Cell& cell = clampedCell(red, green, blue);
    return answer(nearestPortable(cell, red, green, blue), r, g, b);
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
