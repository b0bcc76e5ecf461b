#include "graphics/GdiObjects.h"

#include <algorithm>
#include <cstdint>

#include "base/rtl/Exceptions.h"

MemoryDC::MemoryDC(HDC compatible) : FDC(CreateCompatibleDC(compatible)) {
    if (FDC == nullptr)
        throw EOutOfResources(rtlmsg::OutOfResources);
}

MemoryDC::MemoryDC(HDC compatible, HGDIOBJ object) : MemoryDC(compatible) {
    Select(object);
}

MemoryDC::~MemoryDC() {
    for (auto it = FReplaced.rbegin(); it != FReplaced.rend(); ++it)
        SelectObject(FDC, *it);
    if (FPaletteSelected)
        ::SelectPalette(FDC, FReplacedPalette, FALSE);
    DeleteDC(FDC);
}

HGDIOBJ MemoryDC::Select(HGDIOBJ object) {
    HGDIOBJ old = SelectObject(FDC, object);
    if (old)
        FReplaced.push_back(old);
    return old;
}

HPALETTE MemoryDC::SelectPalette(HPALETTE palette, bool forceBackground) {
    HPALETTE old = ::SelectPalette(FDC, palette, forceBackground ? TRUE : FALSE);
    if (!FPaletteSelected) {
        FReplacedPalette = old;
        FPaletteSelected = true;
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
    // With a null buffer the call only reports the number of entries, which sizes the vector for
    // the second call.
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
