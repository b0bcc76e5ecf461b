// The shared GDI owners: palettes made and copied entry for entry, and a
// memory DC that gives its selected bitmap back so it can be deleted.
#include <gtest/gtest.h>

#include "graphics/GdiObjects.h"

namespace {

TEST(GdiObjects, PaletteFromEntriesAndItsCopyKeepEveryEntry) {
    std::vector<PALETTEENTRY> entries;
    for (int i = 0; i < 256; ++i)
        entries.push_back(PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0});
    GdiObject<HPALETTE> palette(CreatePaletteFromEntries(entries));
    GdiObject<HPALETTE> copy(CopyPaletteHandle(palette.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), palette.get());
    const auto got = PaletteEntries(copy.get());
    ASSERT_EQ(got.size(), entries.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].peRed, entries[i].peRed) << i;
        EXPECT_EQ(got[i].peGreen, entries[i].peGreen) << i;
        EXPECT_EQ(got[i].peBlue, entries[i].peBlue) << i;
    }
    EXPECT_TRUE(PaletteEntries(nullptr).empty());
    EXPECT_EQ(CopyPaletteHandle(nullptr), nullptr);
    EXPECT_EQ(CreatePaletteFromEntries(nullptr, 0), nullptr);
}

TEST(GdiObjects, MemoryDCDeselectsWhatItSelectedBeforeItGoes) {
    HDC screen = GetDC(nullptr);
    GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(screen, 4, 4));
    ReleaseDC(nullptr, screen);
    HGDIOBJ original = nullptr;
    {
        MemoryDC dc(nullptr, bitmap.get());
        EXPECT_EQ(GetCurrentObject(dc.dc(), OBJ_BITMAP), bitmap.get());
        SetPixel(dc.dc(), 1, 2, RGB(10, 20, 30));
        EXPECT_EQ(GetPixel(dc.dc(), 1, 2), RGB(10, 20, 30));
        original = dc.Select(bitmap.get()); // selecting again replaces itself
        EXPECT_EQ(original, bitmap.get());
    }
    // The bitmap is free again: another DC can take it and sees the pixel.
    MemoryDC again(nullptr, bitmap.get());
    EXPECT_EQ(GetCurrentObject(again.dc(), OBJ_BITMAP), bitmap.get());
    EXPECT_EQ(GetPixel(again.dc(), 1, 2), RGB(10, 20, 30));
}

} // namespace
