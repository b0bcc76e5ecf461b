#include "graphics/GdiObjects.h"

#include <algorithm>
#include <cstdint>

#include "base/rtl/Exceptions.h"

MemoryDC::MemoryDC(HDC compatible) : fDC(CreateCompatibleDC(compatible)) {
    if (fDC == nullptr)
        throw EOutOfResources(rtlmsg::OutOfResources);
}

MemoryDC::MemoryDC(HDC compatible, HGDIOBJ object) : MemoryDC(compatible) {
    Select(object);
}

MemoryDC::~MemoryDC() {
    for (auto it = fReplaced.rbegin(); it != fReplaced.rend(); ++it)
        SelectObject(fDC, *it);
    if (fPaletteSelected)
        ::SelectPalette(fDC, fReplacedPalette, FALSE);
    DeleteDC(fDC);
}

HGDIOBJ MemoryDC::Select(HGDIOBJ object) {
    HGDIOBJ old = SelectObject(fDC, object);
    if (old)
        fReplaced.push_back(old);
    return old;
}

HPALETTE MemoryDC::SelectPalette(HPALETTE palette, bool forceBackground) {
    HPALETTE old = ::SelectPalette(fDC, palette, forceBackground ? TRUE : FALSE);
    if (!fPaletteSelected) {
        fReplacedPalette = old;
        fPaletteSelected = true;
    }
    return old;
}

HPALETTE CreatePaletteFromEntries(const PALETTEENTRY* entries, std::size_t count) {
    if (count == 0)
        return nullptr;
    count = std::min<std::size_t>(count, 0xFFFF);
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * count);
    auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(count);
    std::copy(entries, entries + count, lp->palPalEntry);
    HPALETTE palette = CreatePalette(lp);
    if (palette == nullptr)
        throw EOutOfResources(rtlmsg::OutOfResources);
    return palette;
}

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
    if (palette == nullptr)
        return {};
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    std::vector<PALETTEENTRY> entries(count);
    if (count)
        GetPaletteEntries(palette, 0, count, entries.data());
    return entries;
}

HPALETTE CopyPaletteHandle(HPALETTE palette) {
    if (palette == nullptr)
        return nullptr;
    return CreatePaletteFromEntries(PaletteEntries(palette));
}
