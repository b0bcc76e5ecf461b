// WMF objects: regions, palettes, the clip region and objects deleted
// while selected.
#include <algorithm>

#include "graphics/GdiObjects.h"
#include "graphics/WmfPlayer.h"

namespace metafiledetail {

// A region object: a header, its bounds, then scans of (left, right) pairs
// between a top and a bottom, in the picture's logical units. Scans cut short
// end it; what came before them stays.
void WmfPlayer::CreateRegion(const WmfParams& a) {
    constexpr std::size_t scansWord = 11;
    std::size_t scanCount = a.U(5);
    std::vector<RECT> rects;
    std::size_t w = scansWord;
    for (std::size_t k = 0; k < scanCount && w + 3 <= a.Words(); ++k) {
        std::size_t values = a.U(w);
        int top = a.S(w + 1), bottom = a.S(w + 2);
        if (values % 2 != 0 || w + 3 + values + 1 > a.Words())
            break;
        for (std::size_t i = 0; i < values; i += 2)
            rects.push_back(RECT{a.S(w + 3 + i), top, a.S(w + 4 + i), bottom});
        w += 3 + values + 1;
    }
    std::uint64_t bytes = std::uint64_t(rects.size()) * sizeof(RECT);
    HRGN rgn = FObjects.Affords(bytes) ? RegionOfRects(rects) : nullptr;
    std::size_t slot = FObjects.FirstFree();
    // A region that cannot be made still takes its slot, empty.
    FObjects.Store(slot, rgn ? rgn : CreateRectRgn(0, 0, 0, 0), rgn ? bytes : 0);
    if (slot < FCharsets.size())
        FCharsets[slot] = ANSI_CHARSET;
}

// An object deleted while selected leaves the DC as if none of its kind
// were selected, as the platform's playback does: no pen, no brush, the
// default palette (a font falls back to the default one when it is freed).
void WmfPlayer::Delete(std::size_t slot) {
    if (HGDIOBJ o = FObjects.At(slot)) {
        if (GetCurrentObject(FDC, OBJ_PEN) == o)
            SelectObject(FDC, GetStockObject(NULL_PEN));
        else if (GetCurrentObject(FDC, OBJ_BRUSH) == o)
            SelectObject(FDC, GetStockObject(NULL_BRUSH));
        else if (GetCurrentObject(FDC, OBJ_PAL) == o)
            SelectPalette(FDC, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    }
    FObjects.Delete(slot);
}

std::vector<PALETTEENTRY> WmfPlayer::PaletteEntriesOf(const WmfParams& a, std::size_t firstWord) {
    std::size_t count = std::min<std::size_t>(a.U(firstWord + 1), 1024);
    std::size_t first = 2 * (firstWord + 2);
    if (first > a.n)
        return {};
    count = std::min(count, (a.n - first) / 4);
    std::vector<PALETTEENTRY> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = a.p + first + 4 * i;
        entries[i] = PALETTEENTRY{e[0], e[1], e[2], e[3]};
    }
    return entries;
}

// A palette that cannot be made from the record still takes its slot: one
// black entry.
HPALETTE WmfPlayer::PaletteOf(const WmfParams& a, std::size_t firstWord) {
    std::vector<PALETTEENTRY> entries = PaletteEntriesOf(a, firstWord);
    if (entries.empty())
        entries.push_back(PALETTEENTRY{0, 0, 0, 0});
    return CreatePaletteFromEntries(entries);
}

// A region selected as the clip is in device pixels, as SelectClipRgn takes
// it, not in the picture's logical units: the platform's playback does not
// map it. Those are the pixels of the picture at its natural size, counted
// from its top left, and follow it when it is drawn elsewhere or scaled.
void WmfPlayer::SelectClip(HRGN region) {
    std::vector<RECT> rects = RectsOfRegion(region);
    auto x = [&](int v) {
        return int(FTarget.Left + std::int64_t(v) * (FTarget.Right - FTarget.Left) / FNatural.X);
    };
    auto y = [&](int v) {
        return int(FTarget.Top + std::int64_t(v) * (FTarget.Bottom - FTarget.Top) / FNatural.Y);
    };
    for (RECT& r : rects) {
        int l = x(r.Left), t = y(r.Top), rr = x(r.Right), b = y(r.Bottom);
        r = RECT{std::min(l, rr), std::min(t, b), std::max(l, rr), std::max(t, b)};
    }
    if (HRGN device = RegionOfRects(rects)) {
        SelectClipRgn(FDC, device);
        DeleteObject(device);
    }
}

} // namespace metafiledetail
