// BMP reading over fixtures built from a recipe: every header kind, depth,
// bit-field layout, run-length coding and row order must give back the
// picture the recipe encoded; lying files must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "TestGraphics.h"
#include "base/rtl/AllocationLimit.h"

namespace {

constexpr int kW = 5, kH = 3;

std::uint32_t le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
constexpr const char* kBadBitmap = "ビットマップ イメージは有効ではありません";

// The recipe's palette and pictures.
const std::uint32_t kPalette[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                    0xFF00FF, 0x808080, 0x102030, 0x405060, 0x708090, 0xA0B0C0,
                                    0xD0E0F0, 0x123456, 0x654321, 0xFFFFFF};
// The modulo keeps each index inside the table the recipe writes, even a short one: (4, 2) with 6
// colours gives 23 % 6 = 5. kPalette has 16 entries, so colors must not exceed 16.
int indexAt(int x, int y, int colors) {
    return (x * 3 + y * 5 + 1) % colors;
}
// No component wraps inside the 5 x 3 picture: the first reaches 207, the second 183, and the
// third falls no lower than 58.
std::uint32_t rgbAt(int x, int y) {
    return rgb(static_cast<std::uint8_t>(x * 50 + 7), static_cast<std::uint8_t>(y * 90 + 3),
               static_cast<std::uint8_t>(200 - x * 30 - y * 11));
}

enum class Header { core12, info40, v4, v5 };
// One BMP variant. The masks stand in the order red, green, blue, alpha. topDown must stay false
// with core12: that header's height is written without a sign, so the file could not say that its
// rows are reversed. Depths above 8 bits write no table and leave colors at 0.
struct Recipe {
    const char* name;
    Header header;
    unsigned bits;
    std::uint32_t compression; // 0 plain, 3 bit fields
    std::uint32_t masks[4];
    bool topDown;
    int colors; // table entries written (indexed depths)
};

// Packs a 0xRRGGBB colour into the fields the masks describe. Each colour mask must be one
// unbroken run of bits ending below bit 31. For the green mask 0x7E0 the shift is 5 and the width
// 6, so the byte 93 becomes 93 >> 2 = 23 and lands as 0x2E0.
std::uint32_t packMasked(std::uint32_t c, const std::uint32_t* masks) {
    std::uint32_t v = 0;
    const std::uint8_t comp[3] = {static_cast<std::uint8_t>(c >> 16),
                                  static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
    for (int i = 0; i < 3; ++i) {
        // An absent field has to be skipped, because the search for its lowest set bit would never
        // find one.
        const std::uint32_t m = masks[i];
        if (!m)
            continue;
        int shift = 0;
        while (!((m >> shift) & 1))
            ++shift;
        int width = 0;
        while ((m >> (shift + width)) & 1)
            ++width;
        // Narrow fields keep the top bits; wide ones put the byte at their top.
        v |= width <= 8 ? (static_cast<std::uint32_t>(comp[i]) >> (8 - width)) << shift
                        : static_cast<std::uint32_t>(comp[i]) << (shift + width - 8);
    }
    // Alpha is stored fully set: the 1-5-5-5 recipe has 0x8000 in each word.
    return v | masks[3];
}

// What the recipe's colour becomes after quantising to the masks and back.
std::uint32_t quantised(std::uint32_t c, const std::uint32_t* masks) {
    // Packing first loses the same low bits as the file does. All three colour masks must be
    // nonzero here, since the searches below have no check for an empty one.
    const std::uint32_t v = packMasked(c, masks);
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t m = masks[i];
        int shift = 0;
        while (!((m >> shift) & 1))
            ++shift;
        int width = 0;
        while ((m >> (shift + width)) & 1)
            ++width;
        // Fields of 8 bits or more give their top byte; narrower ones are scaled to 0..255 with
        // rounding. In a 4-bit field the byte 107 is stored as 6 and comes back as (6 * 255 + 7) /
        // 15 = 102.
        const std::uint32_t max = (1u << width) - 1, f = (v & m) >> shift;
        out = (out << 8) | (width >= 8 ? (f >> (width - 8)) : (f * 255 + max / 2) / max);
    }
    return out;
}

// Builds the info header, masks and colour table first and the pixels next. The 14-byte file
// header is filled in last because it holds the total size and the pixel offset, which depend on
// both.
std::vector<std::uint8_t> buildBmp(const Recipe& r) {
    std::vector<std::uint8_t> info;
    const bool core = r.header == Header::core12;
    const std::uint32_t headerSize = core                         ? 12
                                     : r.header == Header::info40 ? 40
                                     : r.header == Header::v4     ? 108
                                                                  : 124;
    put32(info, headerSize);
    if (core) {
        put16(info, kW);
        put16(info, kH);
        put16(info, 1);
        put16(info, r.bits);
    } else {
        put32(info, kW);
        // A negative height marks rows stored from the top down; -3 is written as 0xFFFFFFFD.
        put32(info, r.topDown ? static_cast<std::uint32_t>(-kH) : kH);
        put16(info, 1);
        put16(info, r.bits);
        put32(info, r.compression);
        put32(info, 0);
        put32(info, 2835);
        put32(info, 2835);
        // The count of used colours is given only for a table shorter than the depth allows: 6
        // entries at 4 bits write 6, while a full 16 write 0, which stands for all of them.
        put32(info, r.bits <= 8 && r.colors != (1 << r.bits) ? r.colors : 0);
        put32(info, 0);
        // The longer headers hold all four masks inside themselves, zero-filled up to their size.
        // After a 40-byte header only three masks follow, and only for bit fields, which moves the
        // pixels 12 bytes further on.
        if (headerSize > 40) {
            for (int i = 0; i < 4; ++i)
                put32(info, r.masks[i]);
            while (info.size() < headerSize)
                info.push_back(0);
        } else if (r.compression == 3) {
            for (int i = 0; i < 3; ++i)
                put32(info, r.masks[i]);
        }
    }
    if (r.bits <= 8)
        for (int i = 0; i < r.colors; ++i) {
            info.push_back(static_cast<std::uint8_t>(kPalette[i]));
            info.push_back(static_cast<std::uint8_t>(kPalette[i] >> 8));
            info.push_back(static_cast<std::uint8_t>(kPalette[i] >> 16));
            // The core header's table has three bytes an entry, the others four. It also has no
            // colour count, so in core-8bit-short-table only the pixel offset shows that the table
            // ends after 12 entries.
            if (!core)
                info.push_back(0);
        }
    // Rows are padded to a multiple of 4 bytes: five 24-bit pixels are 120 bits, so a row takes 16
    // bytes, the last of them padding.
    const std::size_t stride = ((kW * r.bits + 31) / 32) * 4;
    std::vector<std::uint8_t> pixels(stride * kH, 0);
    for (int fileRow = 0; fileRow < kH; ++fileRow) {
        // Without topDown the first row in the file is the bottom one, y = 2.
        const int y = r.topDown ? fileRow : kH - 1 - fileRow;
        std::uint8_t* row = pixels.data() + fileRow * stride;
        for (int x = 0; x < kW; ++x) {
            if (r.bits <= 8) {
                // The leftmost pixel takes the highest bits of its byte. At 4 bits x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit x = 4 is shifted by 3.
                const unsigned shift = 8 - r.bits - r.bits * (x % (8 / r.bits));
                row[x * r.bits / 8] |= static_cast<std::uint8_t>(indexAt(x, y, r.colors) << shift);
            } else {
                const std::uint32_t c = rgbAt(x, y);
                // Plain 16-bit files mean 5-5-5. Plain 24 and 32-bit ones keep the colour value as
                // it is, which the low-byte-first loop below stores as blue, green, red.
                std::uint32_t v =
                    r.compression == 3 ? packMasked(c, r.masks)
                    : r.bits == 16
                        ? packMasked(c, std::array<std::uint32_t, 4>{0x7C00, 0x3E0, 0x1F, 0}.data())
                        : ((c & 0xFF) | (c & 0xFF00) | (c & 0xFF0000));
                for (unsigned b = 0; b < r.bits / 8; ++b)
                    row[x * r.bits / 8 + b] = static_cast<std::uint8_t>(v >> (8 * b));
            }
        }
    }
    std::vector<std::uint8_t> file = {'B', 'M'};
    put32(file, static_cast<std::uint32_t>(14 + info.size() + pixels.size()));
    put32(file, 0);
    put32(file, static_cast<std::uint32_t>(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Lists the pixels from the top row down whatever the file's row order, so a recipe and its
// top-down twin expect the same picture.
std::vector<std::uint32_t> expectedPicture(const Recipe& r) {
    std::vector<std::uint32_t> px;
    static constexpr std::uint32_t m555[4] = {0x7C00, 0x3E0, 0x1F, 0};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (r.bits <= 8)
                px.push_back(kPalette[indexAt(x, y, r.colors)]);
            else if (r.compression == 3)
                px.push_back(quantised(rgbAt(x, y), r.masks));
            else if (r.bits == 16)
                px.push_back(quantised(rgbAt(x, y), m555));
            else
                px.push_back(rgbAt(x, y));
        }
    return px;
}

void load(TBitmap& bitmap, const std::vector<std::uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    bitmap.LoadFromStream(stream);
}

// The order matters: later tests take entry 3 (info-4bit) and entry 10 (info-24bit) by position.
// PixelFormatFollowsTheFile finds its entries by name.
const Recipe kRecipes[] = {
    {"core-1bit", Header::core12, 1, 0, {}, false, 2},
    {"core-8bit-short-table", Header::core12, 8, 0, {}, false, 12},
    {"info-1bit", Header::info40, 1, 0, {}, false, 2},
    {"info-4bit", Header::info40, 4, 0, {}, false, 16},
    {"info-4bit-short-table", Header::info40, 4, 0, {}, false, 6},
    {"info-8bit-short-table", Header::info40, 8, 0, {}, false, 16},
    {"info-8bit-top-down", Header::info40, 8, 0, {}, true, 16},
    {"info-16bit-555", Header::info40, 16, 0, {}, false, 0},
    {"info-16bit-565-bitfields", Header::info40, 16, 3, {0xF800, 0x7E0, 0x1F, 0}, false, 0},
    {"info-16bit-444-bitfields", Header::info40, 16, 3, {0xF00, 0xF0, 0xF, 0}, false, 0},
    {"info-24bit", Header::info40, 24, 0, {}, false, 0},
    {"info-24bit-top-down", Header::info40, 24, 0, {}, true, 0},
    {"info-32bit", Header::info40, 32, 0, {}, false, 0},
    {"info-32bit-bitfields-rgb-order",
     Header::info40,
     32,
     3,
     {0xFF, 0xFF00, 0xFF0000, 0},
     false,
     0},
    {"v4-32bit-10bit-fields", Header::v4, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}, false, 0},
    {"v5-16bit-1555-alpha", Header::v5, 16, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}, false, 0},
    {"v5-8bit", Header::v5, 8, 0, {}, true, 16},
};

// The 16-bit words of a bitmap that kept the file's 5-5-5 or 5-6-5 pixels.
std::vector<std::uint32_t> words16(TBitmap& bitmap) {
    std::vector<std::uint32_t> words;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            words.push_back(row[2 * x] | (row[2 * x + 1] << 8));
    }
    return words;
}

// Uses the same packing as buildBmp, alpha bit included, so the comparison is with the file's own
// words.
std::vector<std::uint32_t> expectedWords16(const Recipe& r) {
    static constexpr std::uint32_t m555[4] = {0x7C00, 0x3E0, 0x1F, 0};
    std::vector<std::uint32_t> words;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            words.push_back(packMasked(rgbAt(x, y), r.compression == 3 ? r.masks : m555));
    return words;
}

TEST(BitmapRead, EveryRecipeGivesBackItsPicture) {
    for (const Recipe& r : kRecipes) {
        SCOPED_TRACE(r.name);
        // A new bitmap for each recipe keeps the format and palette of one file from hiding a
        // mistake in the next.
        TBitmap bitmap;
        load(bitmap, buildBmp(r));
        ASSERT_EQ(bitmap.Width(), kW);
        ASSERT_EQ(bitmap.Height(), kH);
        // Pixels kept at 16 bits are compared as stored: how a device widens
        // 5 bits to 8 is not the reader's business.
        if (bitmap.PixelFormat() == pf15bit || bitmap.PixelFormat() == pf16bit)
            EXPECT_EQ(words16(bitmap), expectedWords16(r));
        else
            EXPECT_EQ(bitmapPixels(bitmap), expectedPicture(r));
    }
}

TEST(BitmapRead, PixelFormatFollowsTheFile) {
    struct Case {
        const char* name;
        TPixelFormat format;
    };
    // 4-4-4 fields fit neither 16-bit format, so that file is expected to widen to pf32bit.
    const Case cases[] = {{"info-1bit", pf1bit},
                          {"info-4bit", pf4bit},
                          {"core-8bit-short-table", pf8bit},
                          {"info-16bit-555", pf15bit},
                          {"info-16bit-565-bitfields", pf16bit},
                          {"info-16bit-444-bitfields", pf32bit},
                          {"info-24bit", pf24bit},
                          {"info-32bit", pf32bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recipe* r =
            std::find_if(std::begin(kRecipes), std::end(kRecipes),
                         [&](const Recipe& x) { return std::string(x.name) == c.name; });
        // The lookup must succeed before r is dereferenced; a renamed recipe stops the test here.
        ASSERT_NE(r, std::end(kRecipes));
        TBitmap bitmap;
        load(bitmap, buildBmp(*r));
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
    }
}

// 4 x 3 pictures in run-length form, bottom row first.
// rle8: row 0 "1 1 1 2" (a run of 3, then a run of 1),
//       row 1 a jump of (1, 0) then "5 6 9" as absolute pixels,
//       row 2 "7 7 7 7", then end of bitmap.
const std::vector<std::uint8_t> kRle8 = {3, 1, 1, 2, 0, 0, // row 0
                                         0, 2, 1, 0, 0, 3,
                                         5, 6, 9, 0,  // jump, absolute 3 (5 6 9) padded
                                         0, 0,        // end of row 1
                                         4, 7, 0, 1}; // row 2, end of bitmap
// rle4: row 0 "1 2 1 2" (run of 4 alternating), row 1 absolute "3 4 5", row 2 end early.
const std::vector<std::uint8_t> kRle4 = {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 0, 1};

// Wraps run-length data in a 40-byte header with a full colour table. Compression 0 selects the
// code that fits the depth, 1 for 8 bits and 2 for 4. The pixel offset is 14 + 40 + 1024 = 1078 at
// 8 bits. The file size field stays 0, and the good pictures must load all the same.
std::vector<std::uint8_t> rleFile(unsigned bits, const std::vector<std::uint8_t>& data, int w = 4,
                                  int h = 3, std::uint32_t compression = 0) {
    std::vector<std::uint8_t> f = {'B', 'M'};
    const std::uint32_t colors = 1u << bits;
    put32(f, 0);
    put32(f, 0);
    put32(f, 14 + 40 + colors * 4);
    put32(f, 40);
    put32(f, static_cast<std::uint32_t>(w));
    put32(f, static_cast<std::uint32_t>(h));
    put16(f, 1);
    put16(f, bits);
    put32(f, compression ? compression : (bits == 8 ? 1 : 2));
    put32(f, static_cast<std::uint32_t>(data.size()));
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    for (std::uint32_t i = 0; i < colors; ++i)
        put32(f, i < 16 ? kPalette[i] : 0); // B, G, R, 0
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST(BitmapRead, RunLengthPicturesIncludingJumpsAndAbsoluteRuns) {
    const auto c = [](int i) { return kPalette[i]; };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::uint32_t> picture;
    };
    // The data starts with the bottom row but the pictures are listed from the top, so the last
    // four colours of rle8 come from its first codes. Pixels that a jump or an early end leaves
    // out are expected as index 0. At width 3 a row has one byte of padding, which is what lets a
    // run of 4 pass.
    const Case cases[] = {
        {"rle8",
         rleFile(8, kRle8),
         {c(7), c(7), c(7), c(7), /**/ c(0), c(5), c(6), c(9), /**/ c(1), c(1), c(1), c(2)}},
        // Runs into the row's padding, as ImageMagick writes odd widths: the
        // extra pixel is dropped.
        {"rle8-run-into-row-padding",
         rleFile(8, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1}, 3, 3),
         {c(3), c(3), c(3), /**/ c(2), c(2), c(2), /**/ c(1), c(1), c(1)}},
        {"rle4",
         rleFile(4, kRle4),
         {c(0), c(0), c(0), c(0), /**/ c(3), c(4), c(5), c(0), /**/ c(1), c(2), c(1), c(2)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TBitmap bitmap;
        load(bitmap, k.file);
        EXPECT_EQ(bitmapPixels(bitmap), k.picture);
    }
}

TEST(BitmapRead, LyingFilesFailAndTheBitmapKeepsItsPicture) {
    // The offsets patched below rely on this recipe's 40-byte header: 18 is the width, 22 the
    // height, 28 the bit count, 30 the compression and 46 the colour count.
    const Recipe& base = kRecipes[3]; // info-4bit
    const std::vector<std::uint8_t> good = buildBmp(base);
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    auto le = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // Each entry breaks one rule. truncated-pixels drops three bytes because a row is 4 bytes with
    // only the last one padding, so real pixels are lost. dimensions-overflow writes eight bytes
    // at 18 to cover width and height together. rle-run-past-row must fail although it too is one
    // pixel too long: at width 4 there is no padding to take it.
    const Case cases[] = {
        {"not-bm", patched(0, {'B', 'A'})},
        {"empty", {}},
        {"header-size-unknown", patched(14, le(11))},
        {"header-larger-than-file", patched(14, le(5000))},
        {"zero-width", patched(18, le(0))},
        {"negative-width", patched(18, le(static_cast<std::uint32_t>(-5)))},
        {"zero-height", patched(22, le(0))},
        {"most-negative-height", patched(22, le(0x80000000u))},
        {"bit-count-3", patched(28, {3, 0})},
        {"unknown-compression", patched(30, le(9))},
        {"rle8-on-4-bits", patched(30, le(1))},
        {"bitfields-on-4-bits", patched(30, le(3))},
        {"colour-table-longer-than-file", patched(46, le(1000))},
        {"pixel-offset-past-end", patched(10, le(100000))},
        {"truncated-pixels", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
        {"dimensions-overflow", patched(18, [&] { auto v = le(0x7FFFFFFF); auto h = le(0x7FFFFFFF); v.insert(v.end(), h.begin(), h.end()); return v; }())},
        {"rle-run-past-row", rleFile(8, {5, 1, 0, 1})},
        {"rle-absolute-past-row", rleFile(8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1})},
        {"rle-jump-past-image", rleFile(8, {0, 2, 0, 4, 0, 1})},
        {"rle-jump-past-row", rleFile(8, {0, 2, 5, 0, 0, 1})},
        {"rle-past-last-row", rleFile(8, {0, 0, 0, 0, 0, 0, 1, 1, 0, 1})},
        {"rle-absolute-truncated", rleFile(8, {0, 4, 1, 2})},
        {"rle-without-end", rleFile(8, {4, 1, 0, 0})},
        {"rle4-top-down", [&] { auto f = rleFile(4, kRle4); auto h = le(static_cast<std::uint32_t>(-3)); std::copy(h.begin(), h.end(), f.begin() + 22); return f; }()},
    };
    // One bitmap goes through all the cases, so a reader that cleared it before finding the error
    // would fail the comparison after the load.
    TBitmap bitmap;
    load(bitmap, good);
    const std::vector<std::uint32_t> before = bitmapPixels(bitmap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only EInvalidGraphic is accepted; another exception type leaves the loop and fails the
        // test.
        try {
            load(bitmap, c.file);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), kBadBitmap);
        }
        EXPECT_EQ(bitmapPixels(bitmap), before);
    }
}

TEST(BitmapRead, HugeRunLengthImageStopsAtTheAllocationLimit) {
    // 65535 x 65535 at 8 bits is 4 GiB of pixels from a file of a few bytes.
    std::vector<std::uint8_t> f = rleFile(8, {0, 1}, 65535, 65535);
    // The data is a lone end-of-bitmap code, which is well formed, so the failure expected is
    // EOutOfMemory and not the bad-bitmap error.
    TBitmap bitmap;
    EXPECT_THROW(load(bitmap, f), EOutOfMemory);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(BitmapRead, StreamIsLeftAfterTheImage) {
    // Entry 10 is info-24bit, 14 + 40 + 48 = 102 bytes. The extra byte after it shows a reader
    // that runs on to the end of the stream: the position must be 102, not 103.
    std::vector<std::uint8_t> f = buildBmp(kRecipes[10]);
    const std::size_t size = f.size();
    f.push_back(0xAB);
    TReadOnlyMemoryStream stream(f.data(), f.size());
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(size));
}

TEST(BitmapWrite, EveryFormatRoundTripsWithA40ByteHeader) {
    struct Case {
        TPixelFormat format;
        unsigned bits;
        std::uint32_t compression;
    };
    // Of the 16-bit formats only 5-6-5 needs bit fields, as plain compression already means 5-5-5.
    const Case cases[] = {{pf1bit, 1, 0},   {pf4bit, 4, 0},   {pf8bit, 8, 0},  {pf15bit, 16, 0},
                          {pf16bit, 16, 3}, {pf24bit, 24, 0}, {pf32bit, 32, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(7, 3);
        // Bytes that hold pixels, without the row padding, which is neither filled nor compared.
        // Seven pixels take 1 byte at 1 bit and 4 bytes at 4 bits.
        const std::size_t rowBytes = (7 * c.bits + 7) / 8;
        for (int y = 0; y < 3; ++y) {
            auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = static_cast<std::uint8_t>(i * 37 + y * 11 + 1);
            // Clears the bits after the seventh pixel, which belong to no pixel and need not
            // survive a save. At 1 bit the mask is the low byte of 0xFF00 >> 7, 0xFE; at 4 bits it
            // is 0xF0.
            if (c.bits < 8)
                row[rowBytes - 1] &=
                    static_cast<std::uint8_t>(0xFF00 >> ((7 * c.bits) % 8 ? (7 * c.bits) % 8 : 8));
        }
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        const std::vector<std::uint8_t> bytes = streamBytes(stream);
        // 54 is both headers together; the check also guards the fixed offsets read next.
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes[14], 40);
        EXPECT_EQ(bytes[28], c.bits);
        EXPECT_EQ(bytes[30], c.compression);
        TBitmap back;
        // Saving leaves the stream at its end, so it must be rewound before the load.
        stream.SetPosition(0);
        back.LoadFromStream(stream);
        EXPECT_EQ(back.PixelFormat(), c.format);
        // Compares the stored bytes, including the fourth byte of 32-bit pixels. At indexed depths
        // equal bytes could still mean other colours, which the picture comparison after the loop
        // catches.
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(bitmap.ScanLine(y), back.ScanLine(y), rowBytes))
                << "row " << y;
        EXPECT_EQ(bitmapPixels(back), bitmapPixels(bitmap));
    }
}

// Every premultiplied pixel a bitmap can hold (colour at most alpha) leaves
// as straight colours under an alpha mask and comes back as it was.
TEST(BitmapWrite, AlphaLeavesStraightUnderAnAlphaMaskAndComesBackPremultiplied) {
    std::vector<std::array<std::uint8_t, 4>> pixels;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c <= a; ++c)
            pixels.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a - c),
                              static_cast<std::uint8_t>(c / 2), static_cast<std::uint8_t>(a)});
    const int width = 257, height = static_cast<int>(pixels.size() / width);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    bitmap.SetAlphaFormat(afDefined);
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap.ScanLine(y), pixels[static_cast<std::size_t>(y) * width].data(),
                    4 * static_cast<std::size_t>(width));
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    const std::vector<std::uint8_t> bytes = streamBytes(stream);
    ASSERT_GT(bytes.size(), 14u + 124u);
    EXPECT_EQ(le32At(bytes, 14), 124u);
    EXPECT_EQ(le32At(bytes, 30), 3u); // bit fields
    EXPECT_EQ(le32At(bytes, 54), 0x00FF0000u);
    EXPECT_EQ(le32At(bytes, 58), 0x0000FF00u);
    EXPECT_EQ(le32At(bytes, 62), 0x000000FFu);
    EXPECT_EQ(le32At(bytes, 66), 0xFF000000u);
    // The file's colours are straight: (4, 0, 2, alpha 8) is stored as (128, 0, 64, 8).
    const std::size_t offBits = le32At(bytes, 10);
    const std::size_t stride = 4 * static_cast<std::size_t>(width);
    const std::size_t at = offBits + (height - 1) * stride; // the top row, stored last
    const std::size_t i = std::find_if(pixels.begin(), pixels.end(),
                                       [](const auto& p) { return p[3] == 8 && p[0] == 4; }) -
                          pixels.begin();
    ASSERT_LT(i, static_cast<std::size_t>(width)); // within the top row
    EXPECT_EQ(bytes[at + 4 * i], 128);
    EXPECT_EQ(bytes[at + 4 * i + 1], 128); // 4 over 8 of green as well
    EXPECT_EQ(bytes[at + 4 * i + 2], 64);
    EXPECT_EQ(bytes[at + 4 * i + 3], 8);

    TBitmap back;
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    EXPECT_EQ(back.PixelFormat(), pf32bit);
    EXPECT_EQ(back.AlphaFormat(), afDefined);
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(0, std::memcmp(bitmap.ScanLine(y), back.ScanLine(y), stride)) << "row " << y;
}

// 16- and 32-bit bit fields with an alpha mask keep their alpha, scaled to
// eight bits; a 32-bit file without one stays opaque.
TEST(BitmapRead, AnAlphaMaskGivesAlpha) {
    struct Case {
        const char* name;
        unsigned bits;
        std::uint32_t masks[4];
        std::uint32_t pixel;              // as stored
        std::array<std::uint8_t, 4> want; // B, G, R, A as the bitmap holds them
        TAlphaFormat format;
    };
    const Case cases[] = {
        {"argb4444", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x8F84, {36, 73, 136, 136}, afDefined},
        {"argb1555 transparent",
         16,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         0x7FFF,
         {0, 0, 0, 0},
         afDefined},
        {"argb1555 opaque",
         16,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         0xFC00,
         {0, 0, 255, 255},
         afDefined},
        {"abgr8888",
         32,
         {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
         0x80402010,
         {32, 16, 8, 128},
         afDefined},
        {"xrgb8888",
         32,
         {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
         0x80402010,
         {16, 32, 64, 128},
         afIgnored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> f = {'B', 'M'};
        put32(f, 14 + 124 + 4);
        put32(f, 0);
        put32(f, 14 + 124);
        put32(f, 124);
        put32(f, 1);
        put32(f, 1);
        put16(f, 1);
        put16(f, c.bits);
        put32(f, 3);
        for (int i = 0; i < 5; ++i)
            put32(f, 0);
        for (std::uint32_t m : c.masks)
            put32(f, m);
        f.resize(14 + 124, 0);
        put32(f, c.pixel);
        TReadOnlyMemoryStream stream(f.data(), f.size());
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        EXPECT_EQ(bitmap.AlphaFormat(), c.format);
        ASSERT_EQ(bitmap.PixelFormat(), pf32bit);
        const auto* p = static_cast<const std::uint8_t*>(bitmap.ScanLine(0));
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.want);
    }
}

} // namespace
