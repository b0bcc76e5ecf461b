// DIB sections and device-dependent bitmaps: layouts, addressing, the
// allocation limit, GetObject, compatible bitmaps and the DIB transfers.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "tests/gdi/GdiFixtures.h"

namespace {

// Sets the screen depth for the length of a scope. The destructor resets the screen settings even
// when a failed ASSERT leaves the test early, so later tests do not inherit the depth. Declare it
// before the DCs and bitmaps that depend on it, so that it is destroyed last.
class ScreenDepth {
public:
    explicit ScreenDepth(int bpp) { SetScreenBitsPerPixel(bpp); }
    ~ScreenDepth() { ResetScreenSettings(); }
};

TEST(DibSection, PixelMemoryLayoutOfEveryFormat) {
    struct Case {
        const char* name;
        int bpp;
        DWORD compression;
        COLORREF color;
        std::vector<BYTE> firstBytes; // pixel (0, 0) of a top-down 2 x 1 DIB set to `color`
        // Rows are padded to whole DWORDs: two 24-bit pixels take 6 bytes and so 8, while two
        // 1-bit pixels still take 4.
        LONG widthBytes;
    } cases[] = {
        {"1-bit", 1, BI_RGB, kWhite, {0x80}, 4},
        {"4-bit", 4, BI_RGB, kWhite, {0xF0}, 4},
        {"8-bit", 8, BI_RGB, kWhite, {0xFF}, 4},
        {"16-bit 5-5-5", 16, BI_RGB, kRed, {0x00, 0x7C}, 4},
        {"16-bit 5-6-5", 16, BI_BITFIELDS, kRed, {0x00, 0xF8}, 4},
        {"24-bit", 24, BI_RGB, RGB(1, 2, 3), {3, 2, 1}, 8},
        {"32-bit", 32, BI_RGB, RGB(1, 2, 3), {3, 2, 1, 0}, 8},
    };
    for (const Case& c : cases) {
        BitmapInfo256 info(2, -1, c.bpp, c.compression);
        info.SetGreyRamp();
        // The highest index becomes exact white, so kWhite has a perfect match whatever the ramp
        // put there. At 4 bits that is entry (1 << 4) - 1 = 15, which in the high nibble gives the
        // expected 0xF0.
        if (c.bpp <= 8)
            info.bmiColors[(1 << c.bpp) - 1] = RGBQUAD{255, 255, 255, 0};
        // Red is then the top five bits, 0xF800, stored low byte first as 00 F8. Without masks a
        // 16-bit DIB is 5-5-5 and red is 0x7C00.
        if (c.compression == BI_BITFIELDS)
            info.SetMasks(0xF800, 0x07E0, 0x001F);
        SelectedBitmap dib(info);
        ASSERT_NE(dib.bitmap(), nullptr) << c.name;
        EXPECT_EQ(SetPixel(dib.dc(), 0, 0, c.color), c.color) << c.name;
        for (std::size_t i = 0; i < c.firstBytes.size(); ++i)
            EXPECT_EQ(dib.bits()[i], c.firstBytes[i]) << c.name << " byte " << i;
        EXPECT_EQ(GetPixel(dib.dc(), 0, 0), c.color) << c.name;
        DIBSECTION ds{};
        ASSERT_EQ(GetObject(dib.bitmap(), sizeof(ds), &ds), int(sizeof(DIBSECTION))) << c.name;
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.widthBytes) << c.name;
        // bmHeight is the number of rows without a sign; biHeight below keeps the -1 that marks
        // the rows as top-down.
        EXPECT_EQ(ds.dsBm.bmHeight, 1) << c.name;
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bpp) << c.name;
        EXPECT_EQ(ds.dsBm.bmBits, dib.bits()) << c.name;
        EXPECT_EQ(ds.dsBmih.biHeight, -1) << c.name;
    }
}

TEST(DibSection, BottomUpRowsStartAtTheBottomTopDownAtTheTop) {
    for (LONG height : {2, -2}) {
        BitmapInfo256 info(1, height, 32);
        SelectedBitmap dib(info);
        SetPixel(dib.dc(), 0, 0, kRed); // the top row
        const BYTE* firstRow = dib.bits();
        const BYTE* secondRow = dib.bits() + 4;
        const BYTE* topRow = height > 0 ? secondRow : firstRow;
        const BYTE* bottomRow = height > 0 ? firstRow : secondRow;
        // Pixels are stored blue, green, red, unused, so byte 2 is the red channel.
        EXPECT_EQ(topRow[2], 255) << "height " << height;
        EXPECT_EQ(bottomRow[2], 0) << "height " << height;
    }
}

TEST(DibSection, NewPixelsAreZeroAtEverySizeEvenWhenMemoryIsReused) {
    // Small blocks and the large ones mapped on their own (from 4 MiB), each
    // dirtied and freed before the next of its size is made.
    for (int height : {3, 1100}) {
        // The second round is the one that can meet recycled memory: by then the first bitmap's
        // lifetime has ended with its bytes set to 0xA5.
        for (int round = 0; round < 2; ++round) {
            BitmapInfo256 info(1001, height, 32);
            SelectedBitmap dib(info);
            ASSERT_NE(dib.bits(), nullptr);
            // Rows of 1001 x 4 = 4004 bytes need no padding. Three of them make 12,012 bytes and
            // 1100 make 4,404,400, just above the 4 MiB (4,194,304) boundary. The cast comes first
            // so that the product is computed as size_t.
            const std::size_t bytes = std::size_t(1001) * 4 * std::size_t(height);
            std::size_t nonZero = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                nonZero += dib.bits()[i] != 0;
            EXPECT_EQ(nonZero, 0u) << "height " << height << ", round " << round;
            std::memset(dib.bits(), 0xA5, bytes);
        }
    }
}

// Pages of a block that are in memory now, by mincore.
std::size_t residentPages(const BYTE* bits, std::size_t bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(bits);
    const std::uintptr_t first = at / page * page;
    const std::size_t count = (at + bytes - first + page - 1) / page;
    std::vector<unsigned char> in(count);
    if (mincore(reinterpret_cast<void*>(first), count * page, in.data()) != 0)
        return 0;
    std::size_t resident = 0;
    for (unsigned char c : in)
        resident += c & 1;
    return resident;
}

TEST(DibSection, PrefaultedLargeBlocksAreInMemoryAndZeroBeforeTheFirstWrite) {
    // 3000 x 1500 x 4 bytes: a block mapped on its own. Without the setting
    // its pages come as it is written; with it, all of them at once.
    const std::size_t bytes = std::size_t(3000) * 4 * 1500;
    for (bool prefault : {false, true}) {
        SetPixelMemoryPrefault(prefault);
        BitmapInfo256 info(3000, 1500, 32);
        SelectedBitmap dib(info);
        SetPixelMemoryPrefault(false);
        ASSERT_NE(dib.bits(), nullptr);
        const std::size_t pages = bytes / std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t resident = residentPages(dib.bits(), bytes);
        if (prefault)
            EXPECT_GE(resident, pages);
        else
            EXPECT_LT(resident, pages / 2);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonZero += dib.bits()[i] != 0;
        EXPECT_EQ(nonZero, 0u) << (prefault ? "prefaulted" : "plain");
    }
}

TEST(DibSection, OverTheAllocationLimitFailsAtOnceWithNothingAllocated) {
    // 65535 x 65535 x 4 is 17,179,344,900 bytes, more than 32 bits can hold, so the size has to be
    // worked out in a wider type before it is compared with the limit.
    BitmapInfo256 info(65535, 65535, 32);
    // Starts non-null so that the null expected below proves the failing call cleared it.
    void* bits = reinterpret_cast<void*>(1);
    SetLastError(0);
    HBITMAP bm = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(bm, nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The same limit guards device-dependent bitmaps.
    EXPECT_EQ(CreateBitmap(65535, 65535, 1, 32, nullptr), nullptr);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(screen, 65535, 65535), nullptr);
    ReleaseDC(nullptr, screen);
    // A lowered limit refuses what it used to allow.
    std::uint64_t saved = PixelAllocationLimit();
    SetPixelAllocationLimit(1000);
    BitmapInfo256 small(16, 16, 32); // 1024 bytes
    EXPECT_EQ(CreateDIBSection(nullptr, small.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // The limit outlives this test, so it has to go back. The check above is an EXPECT, which
    // carries on after a failure and so cannot skip this line.
    SetPixelAllocationLimit(saved);
}

TEST(DibSection, RejectsHeadersWindowsRejects) {
    // Each row spoils one aspect of a plain 1 x 1 request. A negative width is refused although a
    // negative height merely means top-down, and bit fields belong to 16 and 32 bits only.
    struct Case {
        const char* name;
        LONG width, height;
        int bpp;
        DWORD compression;
    } cases[] = {
        {"zero width", 0, 1, 32, BI_RGB},
        {"zero height", 1, 0, 32, BI_RGB},
        {"negative width", -1, 1, 32, BI_RGB},
        {"2 bits", 1, 1, 2, BI_RGB},
        {"bit fields at 24", 1, 1, 24, BI_BITFIELDS},
        {"RLE8", 1, 1, 8, BI_RLE8},
    };
    BitmapInfo256 oversized(1, 1, 8);
    oversized.bmiHeader.biSize = 0x10000000; // colours would be read far past the header
    EXPECT_EQ(CreateDIBSection(nullptr, oversized.get(), DIB_RGB_COLORS, nullptr, nullptr, 0),
              nullptr);
    for (const Case& c : cases) {
        BitmapInfo256 info(c.width, c.height, c.bpp, c.compression);
        void* bits = nullptr;
        EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
            << c.name;
    }
}

TEST(DibSection, ColourTablesFromRgbOrPaletteIndicesAndAfterwards) {
    // DIB_PAL_COLORS: WORD indices into the DC's palette.
    struct {
        // Laid out like a LOGPALETTE, whose own declaration has room for just one entry; version
        // and count must come first for the cast below.
        WORD version = 0x300, count = 2;
        PALETTEENTRY entries[2] = {{1, 2, 3, 0}, {40, 50, 60, 0}};
    } lp;
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    HDC dc = CreateCompatibleDC(nullptr);
    // The indices are resolved through the palette selected in the DC passed to CreateDIBSection,
    // so this must come before that call.
    SelectPalette(dc, pal, FALSE);
    BitmapInfo256 info(1, 1, 1);
    // Swaps the entries: colour 0 takes palette entry 1, (40, 50, 60), and colour 1 takes entry 0,
    // (1, 2, 3). A table copied in order would fail the checks.
    WORD indices[2] = {1, 0};
    std::memcpy(info.bmiColors, indices, sizeof(indices));
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, info.get(), DIB_PAL_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    RGBQUAD table[2] = {};
    ASSERT_EQ(GetDIBColorTable(dc, 0, 2, table), 2u);
    EXPECT_EQ(table[0].rgbRed, 40);
    EXPECT_EQ(table[1].rgbBlue, 3);
    RGBQUAD replacement = {9, 8, 7, 0};
    EXPECT_EQ(SetDIBColorTable(dc, 1, 5, &replacement), 1u); // only one entry exists from 1
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(40, 50, 60));
    // The leftmost pixel is the top bit; setting it selects index 1 and so the replaced colour,
    // RGB(7, 8, 9), as RGBQUAD runs blue, green, red.
    static_cast<BYTE*>(bits)[0] = 0x80;
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(7, 8, 9));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    DeleteObject(pal);
}

TEST(Bitmaps, DeletingASelectedBitmapFailsUntilItIsSelectedOut) {
    HBITMAP bm = CreateBitmap(2, 2, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(dc, bm);
    EXPECT_FALSE(DeleteObject(bm));
    EXPECT_EQ(GetObjectType(bm), OBJ_BITMAP);
    // A bitmap lives in one DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bm), nullptr);
    // Returning bm shows that the failed selection into the other DC did not take it out of this
    // one.
    EXPECT_EQ(SelectObject(dc, stock), bm);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_EQ(GetObjectType(bm), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Stock objects survive deletion.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
    DeleteDC(other);
    DeleteDC(dc);
}

TEST(Bitmaps, FreshMemoryDcHoldsTheOneByOneMonochromeBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    BITMAP bm{};
    ASSERT_EQ(GetObject(GetCurrentObject(dc, OBJ_BITMAP), sizeof(bm), &bm), int(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmBits, nullptr);
    DeleteDC(dc);
}

TEST(Bitmaps, CompatibleBitmapTakesTheFormatOfWhatTheDcHolds) {
    ScreenDepth depth(16);
    // Gives the depth and the byte count from GetObject. The buffer is large enough for a
    // DIBSECTION, whose first member is a BITMAP, so the same read works for both kinds and the
    // count tells them apart.
    auto formatOf = [](HBITMAP h) {
        DIBSECTION ds{};
        int size = GetObject(h, sizeof(ds), &ds);
        return std::pair<int, int>(ds.dsBm.bmBitsPixel, size);
    };
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // mem still holds its initial 1 x 1 monochrome bitmap, and that, not the 16-bit screen it was
    // made from, decides the format.
    HBITMAP mono = CreateCompatibleBitmap(mem, 4, 4);
    HBITMAP colour = CreateCompatibleBitmap(screen, 4, 4);
    // A zero dimension does not fail: it yields a monochrome bitmap even for a colour DC.
    HBITMAP empty = CreateCompatibleBitmap(screen, 0, 4);
    EXPECT_EQ(formatOf(mono), std::make_pair(1, int(sizeof(BITMAP))));
    EXPECT_EQ(formatOf(colour), std::make_pair(16, int(sizeof(BITMAP))));
    EXPECT_EQ(formatOf(empty), std::make_pair(1, int(sizeof(BITMAP))));
    BitmapInfo256 info(2, 2, 24);
    HBITMAP dib = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    HBITMAP likeDib = CreateCompatibleBitmap(mem, 4, 4);
    EXPECT_EQ(formatOf(likeDib), std::make_pair(24, int(sizeof(DIBSECTION))));
    // Takes dib out of mem, as DeleteObject below would otherwise fail on it.
    SelectObject(mem, old);
    for (HBITMAP h : {mono, colour, empty, dib, likeDib})
        EXPECT_TRUE(DeleteObject(h));
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

TEST(DibTransfers, GetDIBitsConvertsToTheRequestedDepth) {
    BitmapInfo256 srcInfo(2, 1, 24);
    SelectedBitmap src(srcInfo);
    SetPixel(src.dc(), 0, 0, RGB(10, 20, 30));
    SetPixel(src.dc(), 1, 0, kWhite);
    HBITMAP bm = src.bitmap(); // still selected: Windows reads it all the same

    // A bit count of 0 with a null buffer asks only for the bitmap's description, which is written
    // into the header.
    BitmapInfo256 query(0, 0, 0);
    ASSERT_NE(GetDIBits(src.dc(), bm, 0, 1, nullptr, query.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biWidth, 2);
    EXPECT_EQ(query.bmiHeader.biHeight, 1);
    EXPECT_EQ(query.bmiHeader.biBitCount, 24);
    EXPECT_EQ(query.bmiHeader.biSizeImage, 8u);

    BitmapInfo256 as32(2, 1, 32);
    DWORD out32[2] = {};
    ASSERT_EQ(GetDIBits(src.dc(), bm, 0, 1, out32, as32.get(), DIB_RGB_COLORS), 1);
    // Read as a DWORD, a 32-bit pixel is 0x00RRGGBB: 10, 20, 30 are 0A, 14, 1E.
    EXPECT_EQ(out32[0], 0x000A141Eu);
    EXPECT_EQ(out32[1], 0x00FFFFFFu);

    BitmapInfo256 as1(2, 1, 1);
    BYTE out1[4] = {};
    ASSERT_EQ(GetDIBits(src.dc(), bm, 0, 1, out1, as1.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(as1.bmiColors[0].rgbRed, 0);
    EXPECT_EQ(as1.bmiColors[1].rgbRed, 255);
    EXPECT_EQ(out1[0] & 0xC0, 0x40); // dark -> black 0, white -> 1
}

TEST(DibTransfers, ScanLineBandsCountFromTheBottom) {
    BitmapInfo256 info(1, 3, 32);
    SelectedBitmap src(info);
    SetPixel(src.dc(), 0, 0, kRed);   // scan 2
    SetPixel(src.dc(), 0, 1, kGreen); // scan 1
    SetPixel(src.dc(), 0, 2, kBlue);  // scan 0
    BitmapInfo256 request(1, 3, 32);
    DWORD out[3] = {};
    // Asks for five scans from scan 1, but just scans 1 and 2 remain of the three, so 2 are
    // copied: green first, then red, as out follows the bottom-up request.
    ASSERT_EQ(GetDIBits(src.dc(), src.bitmap(), 1, 5, out, request.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[0], 0x0000FF00u);
    EXPECT_EQ(out[1], 0x00FF0000u);
    BitmapInfo256 topDown(1, -3, 32);
    ASSERT_EQ(GetDIBits(src.dc(), src.bitmap(), 0, 1, out, topDown.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(out[0], 0x00FF0000u); // top-down: scan 0 is the top row
    const DWORD scan0 = 0x00FFFFFF;
    ASSERT_EQ(SetDIBits(src.dc(), src.bitmap(), 0, 1, &scan0, request.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(src.dc(), 0, 2), kWhite);
    EXPECT_EQ(GetPixel(src.dc(), 0, 1), kGreen);
}

TEST(DibTransfers, SetDIBitsIntoAMonochromeBitmapMapsToNearestBlackOrWhite) {
    HBITMAP mono = CreateBitmap(3, 1, 1, 1, nullptr);
    BitmapInfo256 info(3, 1, 8);
    // The table runs against the usual order: index 0 is white. Copying indices instead of
    // matching colours would give the wrong bits.
    info.bmiColors[0] = RGBQUAD{255, 255, 255, 0};
    info.bmiColors[1] = RGBQUAD{0, 0, 0, 0};
    info.bmiColors[2] = RGBQUAD{200, 200, 200, 0};
    const BYTE indices[4] = {0, 1, 2, 0};
    ASSERT_EQ(SetDIBits(nullptr, mono, 0, 1, indices, info.get(), DIB_RGB_COLORS), 1);
    BYTE out[2] = {};
    ASSERT_EQ(GetBitmapBits(mono, 2, out), 2);
    EXPECT_EQ(out[0] & 0xE0, 0xA0); // white, black, light grey -> 1 0 1
    DeleteObject(mono);
}

TEST(DibTransfers, CreateDIBitmapMakesAScreenBitmapFromDibMemory) {
    ScreenDepth depth(32);
    HDC screen = GetDC(nullptr);
    BitmapInfo256 info(2, 2, 8); // bottom-up
    info.bmiColors[1] = RGBQUAD{0, 0, 255, 0};
    info.bmiColors[2] = RGBQUAD{255, 0, 0, 0};
    const BYTE rows[8] = {1, 1, 0, 0, 2, 2, 0, 0}; // bottom row red, top row blue
    HBITMAP bm =
        CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, rows, info.get(), DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    SelectedBitmap holder(bm);
    EXPECT_EQ(GetPixel(holder.dc(), 0, 0), kBlue);
    EXPECT_EQ(GetPixel(holder.dc(), 1, 1), kRed);
    BITMAP b{};
    GetObject(bm, sizeof(b), &b);
    EXPECT_EQ(b.bmBitsPixel, 32);
    // A fresh memory DC (monochrome bitmap inside) gives a monochrome bitmap.
    HDC mem = CreateCompatibleDC(nullptr);
    // Without CBM_INIT no pixels are read, so both the bits and their description may be null.
    HBITMAP mono = CreateDIBitmap(mem, &info.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    GetObject(mono, sizeof(b), &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    DeleteObject(mono);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

TEST(DibTransfers, EightBitScreenBitmapsIndexTheSystemPalette) {
    ScreenDepth depth(8);
    HDC screen = GetDC(nullptr);
    SelectedBitmap ddb(CreateCompatibleBitmap(screen, 2, 1));
    // Static colours are there; others fall to the nearest static colour.
    EXPECT_EQ(SetPixel(ddb.dc(), 0, 0, RGB(255, 0, 0)), RGB(255, 0, 0));
    // SetPixel returns the colour really stored, so the near red comes back as the static red it
    // was matched to.
    EXPECT_EQ(SetPixel(ddb.dc(), 1, 0, RGB(250, 10, 10)), RGB(255, 0, 0));
    ReleaseDC(nullptr, screen);
}

} // namespace
