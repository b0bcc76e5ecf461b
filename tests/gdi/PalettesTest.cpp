// Logical palettes, the fixed palettes and realisation on a palette screen.
#include <gtest/gtest.h>

#include "tests/gdi/GdiFixtures.h"

namespace {

// Checks palettes from three sides: the entries a handle reports, the index or colour a lookup
// picks, and the system entries that realisation fills on an 8-bit screen. LogPalette lays its
// members out as a LOGPALETTE, so a test builds one as a temporary, turns it into a handle and
// works on the handle alone. The realisation test changes the screen depth the tests share, and
// resets it before taking a true-colour DC. Tests that select a palette into a DC select
// DEFAULT_PALETTE again before deleting their own.
struct LogPalette {
    WORD version = 0x300;
    WORD count = 0;
    PALETTEENTRY entries[256]{};
    explicit LogPalette(std::initializer_list<PALETTEENTRY> colors) {
        // The count doubles as the write index, so it ends as the number of valid entries; at most
        // 256 colours fit.
        for (const PALETTEENTRY& e : colors)
            entries[count++] = e;
    }
    // The cast holds only while version, count and entries stay in this order with nothing before
    // or between them, matching LOGPALETTE's header and its trailing entry array.
    HPALETTE Create() const { return CreatePalette(reinterpret_cast<const LOGPALETTE*>(this)); }
};

// Compares colour only: peFlags is left out, so entries that differ just in their flags count as
// equal.
bool operator==(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

TEST(Palettes, NearestIndexIsLeastSquaredDistanceFirstOnTies) {
    HPALETTE pal =
        LogPalette({{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {100, 0, 0, 0}}).Create();
    // Squared distances decide. (60, 60, 0) is 40² + 60² = 5200 from entries 1 and 2 but 7200 from
    // black; (49, 0, 0) is 2401 from black and 2601 from entry 1.
    struct Case {
        COLORREF color;
        UINT expected;
    } cases[] = {
        {RGB(0, 0, 0), 0},    {RGB(90, 0, 0), 1}, // exact and near
        {RGB(100, 0, 0), 1},                      // duplicate entry: the first
        {RGB(60, 60, 0), 1},                      // equidistant from 1 and 2: the first
        {RGB(50, 50, 0), 0},                      // equidistant from all three
        {RGB(49, 0, 0), 0},   {RGB(0, 51, 0), 2},
        {PALETTEINDEX(2), 0}, // palette-relative forms are read as plain RGB (0, 0, 2)
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNearestPaletteIndex(pal, c.color), c.expected) << std::hex << c.color;
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), CLR_INVALID);
    DeleteObject(pal);
}

TEST(Palettes, EntriesResizeAndGetObjectCount) {
    HPALETTE pal = LogPalette({{1, 2, 3, 0}, {4, 5, 6, 0}}).Create();
    WORD count = 0;
    // The two 2s differ in meaning: the return value is the bytes written, one WORD, and count
    // receives the number of entries.
    EXPECT_EQ(GetObject(pal, sizeof(count), &count), 2);
    EXPECT_EQ(count, 2);
    // With no buffer and a count of 0, the call reports the palette's size.
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 2u);
    ASSERT_TRUE(ResizePalette(pal, 4));
    PALETTEENTRY out[4] = {};
    EXPECT_EQ(GetPaletteEntries(pal, 0, 4, out), 4u);
    // The inner parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_TRUE((out[1] == PALETTEENTRY{4, 5, 6, 0}));
    EXPECT_TRUE((out[3] == PALETTEENTRY{0, 0, 0, 0})); // grown entries are black
    PALETTEENTRY red{255, 0, 0, 0};
    // Five entries are asked for from index 3, but only one slot remains of the four, so the call
    // stops after the single entry that red supplies.
    EXPECT_EQ(SetPaletteEntries(pal, 3, 5, &red), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(250, 0, 0)), 3u);
    ASSERT_TRUE(ResizePalette(pal, 1));
    EXPECT_EQ(GetPaletteEntries(pal, 0, 4, out), 1u);
    DeleteObject(pal);
}

TEST(Palettes, DefaultPaletteHoldsTheTwentyStaticColours) {
    const PALETTEENTRY expected[20] = {
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
        {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    };
    HPALETTE def = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    PALETTEENTRY out[20] = {};
    ASSERT_EQ(GetPaletteEntries(def, 0, 20, out), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(out[i] == expected[i]) << "entry " << i;
    PALETTEENTRY vga[16] = {};
    ASSERT_EQ(GetPaletteEntries(VgaPalette16(), 0, 16, vga), 16u);
    EXPECT_TRUE((vga[7] == PALETTEENTRY{192, 192, 192, 0}));
    EXPECT_TRUE((vga[8] == PALETTEENTRY{128, 128, 128, 0}));
    EXPECT_TRUE((vga[9] == PALETTEENTRY{255, 0, 0, 0}));
    // Deletion reports success yet leaves the shared palette usable, as for a stock object; the
    // next line confirms the handle's type.
    EXPECT_TRUE(DeleteObject(VgaPalette16()));
    EXPECT_EQ(GetObjectType(VgaPalette16()), OBJ_PAL);
}

TEST(Palettes, HalftonePaletteIsStaticColoursCubeAndGreys) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPALETTE pal = CreateHalftonePalette(dc);
    PALETTEENTRY e[256] = {};
    ASSERT_EQ(GetPaletteEntries(pal, 0, 256, e), 256u);
    // The twenty static colours are split: the first ten sit at 0 to 9 and the last ten at 246 to
    // 255, with the cube and greys between.
    EXPECT_TRUE(e[0] == StaticColors20()[0]);
    EXPECT_TRUE(e[9] == StaticColors20()[9]);
    EXPECT_TRUE(e[246] == StaticColors20()[10]);
    EXPECT_TRUE(e[255] == StaticColors20()[19]);
    // The cube takes 6 * 6 * 6 = 216 entries, 10 to 225, blue varying fastest. Steps of 51 make
    // the sixth level 5 * 51 = 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                ASSERT_TRUE((e[10 + 36 * r + 6 * g + b] ==
                             PALETTEENTRY{BYTE(51 * r), BYTE(51 * g), BYTE(51 * b), 0}));
    for (int i = 226; i < 246; ++i)
        EXPECT_TRUE(e[i].peRed == e[i].peGreen && e[i].peGreen == e[i].peBlue) << i;
    // 51, 102 and 153 are cube levels 1, 2 and 3, hence 36 * 1 + 6 * 2 + 3 past the cube's start:
    // entry 61.
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(51, 102, 153)), UINT(10 + 36 + 12 + 3));
    DeleteObject(pal);
    DeleteDC(dc);
}

TEST(Palettes, ForegroundRealisationFillsFreeSystemEntriesOnAnEightBitScreen) {
    SetScreenBitsPerPixel(8);
    HDC screen = GetDC(nullptr);
    // Black is a static colour; the other three are new.
    HPALETTE pal = LogPalette({{0, 0, 0, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}).Create();
    // TRUE forces the palette into the background, which sets up the contrast with the foreground
    // selection below.
    SelectPalette(screen, pal, TRUE);
    EXPECT_EQ(RealizePalette(screen), 0u); // background: nothing added
    SelectPalette(screen, pal, FALSE);
    EXPECT_EQ(RealizePalette(screen), 3u);
    EXPECT_EQ(RealizePalette(screen), 0u); // already realised
    PALETTEENTRY sys[256] = {};
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, sys), 256u);
    // New colours go into the free entries from 10 up, after the lower ten static colours; black
    // matches a static entry and uses no slot, so the third new colour is at 12.
    EXPECT_TRUE((sys[10] == PALETTEENTRY{1, 2, 3, 0}));
    EXPECT_TRUE((sys[12] == PALETTEENTRY{7, 8, 9, 0}));
    EXPECT_TRUE((sys[255] == PALETTEENTRY{255, 255, 255, 0}));
    // A screen bitmap now shows the realised colour exactly.
    SelectedBitmap ddb(CreateCompatibleBitmap(screen, 1, 1));
    EXPECT_EQ(SetPixel(ddb.dc(), 0, 0, RGB(4, 5, 6)), RGB(4, 5, 6));
    SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    ReleaseDC(nullptr, screen);
    DeleteObject(pal);
    ResetScreenSettings();
    // A true-colour screen has no system palette.
    HDC trueColour = GetDC(nullptr);
    HPALETTE again = LogPalette({{1, 2, 3, 0}}).Create();
    SelectPalette(trueColour, again, FALSE);
    // The reset depth may itself be 8 bits or less, where realisation could add entries, so the
    // zero is expected only above that.
    if (ScreenBitsPerPixel() > 8) {
        EXPECT_EQ(RealizePalette(trueColour), 0u);
    }
    SelectPalette(trueColour, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    ReleaseDC(nullptr, trueColour);
    DeleteObject(again);
}

TEST(Palettes, NearestColourIsWhatTheSelectedBitmapCanHold) {
    BitmapInfo256 rgb565(1, 1, 16, BI_BITFIELDS);
    rgb565.SetMasks(0xF800, 0x07E0, 0x001F);
    SelectedBitmap dib16(rgb565);
    SelectedBitmap mono(CreateBitmap(1, 1, 1, 1, nullptr));
    BitmapInfo256 indexed(1, 1, 1);
    // RGBQUAD stores blue first, so entry 0 is red 200 and entry 1 is blue 200. RGB(250, 0, 10) is
    // therefore closest to entry 0.
    indexed.bmiColors[0] = RGBQUAD{0, 0, 200, 0};
    indexed.bmiColors[1] = RGBQUAD{200, 0, 0, 0};
    SelectedBitmap dib1(indexed);
    BitmapInfo256 rgb32(1, 1, 32);
    SelectedBitmap dib32(rgb32);
    struct Case {
        const char* name;
        HDC dc;
        COLORREF color, expected;
    } cases[] = {
        // 5 bits of red 0b10000 widen to 0b10000100, 6 bits of green 0b100000 to 0b10000010.
        {"5-6-5", dib16.dc(), RGB(135, 131, 0), RGB(132, 130, 0)},
        {"monochrome dark", mono.dc(), RGB(100, 100, 100), kBlack},
        {"monochrome light", mono.dc(), RGB(160, 160, 160), kWhite},
        {"colour table", dib1.dc(), RGB(250, 0, 10), RGB(200, 0, 0)},
        {"true colour", dib32.dc(), RGB(1, 2, 3), RGB(1, 2, 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNearestColor(c.dc, c.color), c.expected) << c.name;
}

TEST(Palettes, PaletteIndexColoursResolveThroughTheSelectedPalette) {
    BitmapInfo256 info(1, 1, 32);
    SelectedBitmap bm(info);
    HPALETTE pal = LogPalette({{10, 20, 30, 0}, {40, 50, 60, 0}}).Create();
    SelectPalette(bm.dc(), pal, FALSE);
    // SetPixel returns the colour it stored, so the comparison shows that index 1 became the
    // palette's second entry.
    EXPECT_EQ(SetPixel(bm.dc(), 0, 0, PALETTEINDEX(1)), RGB(40, 50, 60));
    SelectPalette(bm.dc(), static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(pal);
}

} // namespace
