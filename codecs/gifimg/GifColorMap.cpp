// Colour maps: the global and local colour tables, their conversions to and
// from palettes and colour tables, and the sorting of entries by use.
#include <algorithm>
#include <cstring>

#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/GdiObjects.h"

using namespace gifconsts;
using gifdetail::lenientMessage;
using gifdetail::LenientRule;

// Keeps a colour table in storage of 256 entries, of which the first FCount are in use, and
// converts it from and to palettes, DIB colour tables and streams. Edits and imports that alter
// the table call Changed, which sets the palette of the owning image or frame to null. DoOptimize
// counts how often pixels use each index, sorts by that count, renumbers the pixels and then
// reorders the table to match. The global map does this over the frames that use it as their
// active map, the local map over its single frame.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFColorMap, TPersistent)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFGlobalColorMap, TGIFColorMap)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFLocalColorMap, TGIFColorMap)

TGIFColorMap::TGIFColorMap() : FColorMap(256, TGIFColor{0, 0, 0}) {}

void TGIFColorMap::Assign(TPersistent* source) {
    if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
        ImportColorMap(map->Data(), map->Count());
        // The import clears FOptimized through Clear, so the flag has to be copied after it.
        FOptimized = map->Optimized();
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

// Only the count is reset; the old colours stay in the storage, which keeps its 256 entries.
void TGIFColorMap::Clear() {
    FCount = 0;
    FOptimized = false;
}

void TGIFColorMap::setCount(int count) {
    FCount = std::clamp(count, 0, 256);
}

// Red is the low byte, and bits above the third byte are dropped: 0xFF8040 gives red 0x40, green
// 0x80 and blue 0xFF.
TGIFColor TGIFColorMap::Color2RGB(TColor color) {
    return TGIFColor{static_cast<std::uint8_t>(color & 0xFF),
                     static_cast<std::uint8_t>((color >> 8) & 0xFF),
                     static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

TColor TGIFColorMap::RGB2Color(TGIFColor color) {
    return static_cast<TColor>(color.Red + color.Green * 256 + color.Blue * 65536);
}

// Searches an optimized table from the front, where the most used colours are, and any other from
// the end. Duplicates therefore resolve differently: a colour at 2 and 7 is found at 2 when
// optimized, else at 7. Returns -1 if the colour is absent.
int TGIFColorMap::IndexOf(TColor color) const {
    const TGIFColor c = Color2RGB(color);
    if (FOptimized) {
        for (int i = 0; i < FCount; ++i) {
            if (FColorMap[i] == c) {
                return i;
            }
        }
    } else {
        for (int i = FCount - 1; i >= 0; --i) {
            if (FColorMap[i] == c) {
                return i;
            }
        }
    }
    return -1;
}

int TGIFColorMap::Add(TColor color) {
    if (FCount >= 256) {
        RaiseGIFError(sTooManyColors);
    }
    FColorMap[FCount] = Color2RGB(color);
    ++FCount;
    // The new entry goes last whatever its use, so the table no longer counts as sorted.
    FOptimized = false;
    Changed();
    return FCount - 1;
}

// A colour already present is found even when the table is full; only a new one can then fail in
// Add.
int TGIFColorMap::AddUnique(TColor color) {
    const int index = IndexOf(color);
    return index >= 0 ? index : Add(color);
}

void TGIFColorMap::Delete(int index) {
    if (index < 0 || index >= FCount) {
        RaiseGIFError(sBadColorIndex);
    }
    // Closes the gap by moving later entries down one place. Pixels are not renumbered here.
    std::copy(FColorMap.begin() + index + 1, FColorMap.begin() + FCount, FColorMap.begin() + index);
    --FCount;
    FOptimized = false;
    Changed();
}

TColor TGIFColorMap::ColorAt(int index) {
    if (index < 0 || index >= FCount) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::ColorIndexBeyondTable));
        if (FCount == 0) {
            RaiseGIFError(sEmptyColorMap);
        }
        index = 0;
    }
    return RGB2Color(FColorMap[index]);
}

void TGIFColorMap::SetColorAt(int index, TColor color) {
    if (index < 0 || index >= FCount) {
        RaiseGIFError(sBadColorIndex);
    }
    // FOptimized stays as it is, since the order by use depends on the indices and not on their
    // colours.
    FColorMap[index] = Color2RGB(color);
    Changed();
}

void TGIFColorMap::ImportPalette(HPALETTE palette) {
    Clear();
    if (palette) {
        PALETTEENTRY entries[256];
        const UINT total = GetPaletteEntries(palette, 0, 0, nullptr);
        // The request is capped at the size of the buffer, and only the n entries really returned
        // are read from it.
        const UINT n = GetPaletteEntries(palette, 0, std::min<UINT>(total, 256), entries);
        for (UINT i = 0; i < n; ++i) {
            FColorMap[i] = TGIFColor{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
        }
        FCount = static_cast<int>(n);
    }
    Changed();
}

void TGIFColorMap::ImportColorMap(const TGIFColor* map, int count) {
    Clear();
    count = std::clamp(count, 0, 256);
    if (count == 0) {
        return;
    }
    std::copy(map, map + count, FColorMap.begin());
    FCount = count;
    Changed();
}

void TGIFColorMap::ImportColorTable(const void* table, int count) {
    Clear();
    count = std::clamp(count, 0, 256);
    const auto* quads = static_cast<const RGBQUAD*>(table);
    for (int i = 0; i < count; ++i) {
        // RGBQUAD stores blue first, so the fields are copied by name rather than as a block.
        FColorMap[i] = TGIFColor{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue};
    }
    FCount = count;
    Changed();
}

void TGIFColorMap::ImportDIBColors(HDC handle) {
    RGBQUAD table[256];
    const UINT n = GetDIBColorTable(handle, 0, 256, table);
    // GetDIBColorTable returns 0 on failure, which leaves the map empty.
    ImportColorTable(table, static_cast<int>(n));
}

HPALETTE TGIFColorMap::ExportPalette() const {
    std::vector<PALETTEENTRY> entries;
    entries.reserve(static_cast<std::size_t>(FCount));
    for (int i = 0; i < FCount; ++i) {
        // PC_NOCOLLAPSE asks Windows to give the colour a free system palette entry instead of
        // matching it to an existing one.
        entries.push_back(
            PALETTEENTRY{FColorMap[i].Red, FColorMap[i].Green, FColorMap[i].Blue, PC_NOCOLLAPSE});
    }
    return CreatePaletteFromEntries(entries);
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
    Clear();
    count = std::clamp(count, 0, 256);
    ReadExact(stream, FColorMap.data(), static_cast<std::size_t>(count) * 3);
    // Set only after the read, so that a read ending in an exception leaves the map empty rather
    // than half filled.
    FCount = count;
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (FCount == 0) {
        return;
    }
    // A GIF colour table has a power of two entries, so the rest is filled with black. Five
    // colours at 3 bits per pixel give 15 bytes of colours and three zero entries.
    const int total = 1 << BitsPerPixel();
    stream.WriteBuffer(FColorMap.data(), static_cast<std::size_t>(FCount) * 3);
    const TGIFColor zero{0, 0, 0};
    for (int i = FCount; i < total; ++i) {
        stream.WriteBuffer(&zero, 3);
    }
}

bool TGIFColorMap::DoOptimize() {
    if (FCount < 2) {
        return false;
    }
    FOptimized = true;
    TColormapHistogram pairs;
    // Each pair carries its original index through the sort. All 256 byte values get a slot, so
    // pixels beyond the table can be counted too, though only the first FCount pairs are sorted.
    for (int i = 0; i < 256; ++i) {
        pairs[i] = TUsageCount{0, i};
    }
    CountUsage(pairs);
    // Quicksort by decreasing count around the middle element.
    auto sort = [&pairs](auto&& self, int lo, int hi) -> void {
        int i = lo, j = hi;
        // Copied by value, because the swaps may move the middle element.
        const int pivot = pairs[(lo + hi) / 2].Count;
        while (i <= j) {
            while (pairs[i].Count > pivot) {
                ++i;
            }
            while (pairs[j].Count < pivot) {
                --j;
            }
            // Counts equal to the pivot are swapped too, so ties can change places: two entries
            // used 5 times each end in the order 1, 0.
            if (i <= j) {
                std::swap(pairs[i], pairs[j]);
                ++i;
                --j;
            }
        }
        if (lo < j) {
            self(self, lo, j);
        }
        if (i < hi) {
            self(self, i, hi);
        }
    };
    sort(sort, 0, FCount - 1);
    bool changed = false;
    for (int i = 0; i < FCount; ++i) {
        if (pairs[i].Index != i) {
            changed = true;
            break;
        }
    }
    if (!changed) {
        return true;
    }
    // Indices beyond the table (a transparent index, damaged pixels) stay
    // where they are, beyond it.
    TColormapReverse reverse{};
    for (int i = 0; i < 256; ++i) {
        reverse[i] = static_cast<std::uint8_t>(i);
    }
    for (int i = 0; i < FCount; ++i) {
        // Maps old index to new. Counts of 1, 9, 0 and 4 sort to the old indices 1, 3, 0, 2, so
        // old 0 becomes 2, 1 becomes 0, 2 becomes 3 and 3 becomes 1.
        reverse[pairs[i].Index] = static_cast<std::uint8_t>(i);
    }
    // Must come before FCount shrinks: the global map compares the old background index with
    // FCount, and an old index past the new count would be left unmapped.
    RemapPixels(reverse);
    TColorMap sorted(256, TGIFColor{0, 0, 0});
    int newCount = FCount;
    for (int i = 0; i < FCount; ++i) {
        sorted[i] = FColorMap[pairs[i].Index];
        // Unused entries sort last, so the first zero count marks the new end; the second test
        // keeps later zeros from moving it. Counts of 9, 4, 1, 0 give 3.
        if (pairs[i].Count == 0 && newCount == FCount) {
            newCount = i;
        }
    }
    FColorMap = std::move(sorted);
    FCount = newCount;
    Changed();
    return true;
}

void TGIFGlobalColorMap::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    if (FHeader && FHeader->Image()) {
        FHeader->Image()->Warning(this, severity, msg);
    }
}

namespace {
void countFrameUsage(TGIFFrame* frame, TColormapHistogram& count) {
    const std::uint8_t* p = frame->Data();
    if (!p) {
        return;
    }
    for (int i = 0, n = frame->DataSize(); i < n; ++i) {
        // A pixel is one byte and the histogram has 256 slots, so even an index outside the table
        // stays in bounds.
        ++count[p[i]].Count;
    }
}

void remapFrame(TGIFFrame* frame, const TColormapReverse& map) {
    std::uint8_t* p = frame->Data();
    if (p) {
        for (int i = 0, n = frame->DataSize(); i < n; ++i) {
            p[i] = map[p[i]];
        }
    }
    // The transparent index has to follow its entry to the new position, or another colour would
    // turn transparent.
    if (frame->Transparent()) {
        auto* gce = frame->GraphicControlExtension();
        // Stored directly: the index stays valid for the remapped table.
        gce->StoreTransparentColorIndex(map[gce->TransparentColorIndex()]);
    }
    frame->ReleaseBitmap();
}
} // namespace

void TGIFGlobalColorMap::CountUsage(TColormapHistogram& count) {
    // The background colour counts as used, so that sorting keeps it.
    if (FHeader->BackgroundColorIndex() < FCount) {
        ++count[FHeader->BackgroundColorIndex()].Count;
    }
    TGIFImage* image = FHeader->Image();
    for (int i = 0; i < image->Images()->Count(); ++i) {
        TGIFFrame* frame = image->Images()->FrameAt(i);
        // Frames with a different active map are skipped, as their indices refer to another table.
        if (frame->ActiveColorMap() == this) {
            countFrameUsage(frame, count);
        }
    }
}

void TGIFGlobalColorMap::RemapPixels(const TColormapReverse& map) {
    if (FHeader->BackgroundColorIndex() < FCount) {
        FHeader->SetBackgroundColorIndex(map[FHeader->BackgroundColorIndex()]);
    }
    TGIFImage* image = FHeader->Image();
    for (int i = 0; i < image->Images()->Count(); ++i) {
        TGIFFrame* frame = image->Images()->FrameAt(i);
        // The same test as in CountUsage: a frame on this map that was passed over would keep old
        // indices against the reordered table.
        if (frame->ActiveColorMap() == this) {
            remapFrame(frame, map);
        }
    }
}

// Needs a header with an image. Without frames only the background colour could be counted, so the
// table is left alone and the result is false.
bool TGIFGlobalColorMap::Optimize() {
    if (FHeader->Image()->Images()->Count() == 0) {
        return false;
    }
    return DoOptimize();
}

// A map without a header or image has no palette to reset, so edits to it are simply not passed
// on.
void TGIFGlobalColorMap::Changed() {
    if (FHeader && FHeader->Image()) {
        FHeader->Image()->SetPalette(nullptr);
    }
}

void TGIFLocalColorMap::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    if (FFrame && FFrame->Image()) {
        FFrame->Image()->Warning(this, severity, msg);
    }
}

// Only the owning frame is counted and later remapped, so FFrame must be set before Optimize is
// called.
void TGIFLocalColorMap::CountUsage(TColormapHistogram& count) {
    countFrameUsage(FFrame, count);
}

void TGIFLocalColorMap::RemapPixels(const TColormapReverse& map) {
    remapFrame(FFrame, map);
}

bool TGIFLocalColorMap::Optimize() {
    return DoOptimize();
}

// Resets only the frame's palette; the image's is left to the global map.
void TGIFLocalColorMap::Changed() {
    if (FFrame) {
        FFrame->SetPalette(nullptr);
    }
}
