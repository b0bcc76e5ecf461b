// TWICImage over TIFF files that libtiff writes here: the photometric
// kinds, sample depths, alpha, tiles and pages must give back the picture
// written; damaged files fail with libtiff's reason.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <array>
#include <cstring>

#include "TestGraphics.h"
#include "base/rtl/AllocationLimit.h"

namespace {

// Small enough for every row to fit in one 16 x 16 tile, and 3 rows split unevenly into strips of
// 2. At x = 3 the alpha formula x * 85 reaches exactly 255, so a wider first page would make alpha
// wrap.
constexpr int kW = 4, kH = 3;

// One row of the test table. writeTiff turns it into a file and expectedPixel computes the decoded
// result from the same fields, so a new kind of picture needs a matching branch in both.
struct TiffRecipe {
    const char* name;
    std::uint16_t photometric;
    std::uint16_t samples;
    std::uint16_t bits;
    bool alpha; // last sample is unassociated alpha
    std::uint16_t compression;
    bool tiled;
    // Page n is kW + n pixels wide, so a decoder that picked the wrong page would show in the
    // width.
    int pages;
};

// The 8-bit value of sample s at (x, y).
std::uint8_t sampleAt(int x, int y, int s) {
    // Colour sums may pass 255 and wrap modulo 256: green at (3, 2) is 180 + 160 + 20 = 360,
    // stored as 104. That does no harm, because expectedPixel calls this same function.
    return static_cast<std::uint8_t>(s == 3 ? x * 85
                                            : x * 60 + y * 80 * (s == 1) + 100 * (s == 2) + 10 * y);
}

// Writes the recipe with libtiff to a file in the temporary directory and returns the finished
// file's bytes. All tags are set again for each page, since TIFFWriteDirectory ends one directory
// and starts an empty one.
std::vector<std::uint8_t> writeTiff(const TiffRecipe& r, const TempDir& dir) {
    const std::string path = dir.file(std::string(r.name) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    for (int page = 0; page < r.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW + page);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
        // Samples and bits go in before the colour map, because libtiff takes the length of the
        // map's arrays from the bit depth.
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, r.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, r.compression);
        if (r.alpha) {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (r.photometric == PHOTOMETRIC_PALETTE) {
            // An 8-bit palette needs 256 entries per channel even though the pixels use only
            // indices 0 to 3; the rest stay black.
            std::vector<std::uint16_t> red(256), green(256), blue(256);
            for (int i = 0; i < 4; ++i) {
                // Colour map entries are 16-bit. Multiplying by 257 repeats the byte in both
                // halves, so 255 becomes 65535 and the high byte is again the 8-bit level.
                red[i] = static_cast<std::uint16_t>(i * 60 * 257);
                green[i] = static_cast<std::uint16_t>((255 - i * 50) * 257);
                blue[i] = static_cast<std::uint16_t>(i * 20 * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        if (r.pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, r.pages);
        }
        const int width = kW + page;
        // Rounded up to whole bytes: four 1-bit pixels take (4 + 7) / 8 = 1 byte, four 16-bit RGB
        // pixels take 24.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * r.samples * r.bits + 7) / 8;
        auto fillRow = [&](std::vector<std::uint8_t>& row, int y) {
            // The 1-bit branch only sets bits, so a reused buffer must be cleared: row 0 is 0x50
            // and row 1 is 0xA0, which would otherwise merge into 0xF0.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < r.samples; ++s) {
                    // Alpha is sample 3 in sampleAt, wherever the last sample falls in the file.
                    const int sample = r.alpha && s == r.samples - 1 ? 3 : s;
                    std::uint8_t v = sampleAt(x, y, sample);
                    if (r.photometric == PHOTOMETRIC_PALETTE)
                        v = static_cast<std::uint8_t>((x + y) % 4);
                    // One-bit pictures ignore v and store a checkerboard, leftmost pixel in the
                    // highest bit.
                    if (r.bits == 1) {
                        if ((x + y) % 2)
                            row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                    } else if (r.bits == 16) {
                        const std::uint16_t w = static_cast<std::uint16_t>(v * 257);
                        std::memcpy(&row[2 * (x * r.samples + s)], &w, 2);
                    } else {
                        row[x * r.samples + s] = v;
                    }
                }
        };
        if (r.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            // The single tile covers the whole picture; what lies right of and below it stays
            // zero.
            std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0);
            const std::size_t tileRow = static_cast<std::size_t>(TIFFTileRowSize(tif));
            std::vector<std::uint8_t> row(rowBytes);
            for (int y = 0; y < kH; ++y) {
                fillRow(row, y);
                // Rows are placed at the tile's stride, not the picture's: for 8-bit RGB, 12 bytes
                // are copied every 48.
                std::memcpy(tile.data() + y * tileRow, row.data(), rowBytes);
            }
            TIFFWriteEncodedTile(tif, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
        } else {
            // Three rows make one full strip and a last strip of one row.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
            std::vector<std::uint8_t> row(rowBytes);
            for (int y = 0; y < kH; ++y) {
                fillRow(row, y);
                TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
            }
        }
        TIFFWriteDirectory(tif);
    }
    // Closing comes before reading back, so that everything libtiff still holds reaches the file.
    TIFFClose(tif);
    return ReadFileBytes(path);
}

// The premultiplied B, G, R, A bytes expected at (x, y).
std::array<std::uint8_t, 4> expectedPixel(const TiffRecipe& r, int x, int y) {
    std::uint8_t red, green, blue, alpha = 255;
    if (r.photometric == PHOTOMETRIC_PALETTE) {
        // The same index formula as fillRow, with the map's levels before their scaling to 16
        // bits.
        const int i = (x + y) % 4;
        red = static_cast<std::uint8_t>(i * 60);
        green = static_cast<std::uint8_t>(255 - i * 50);
        blue = static_cast<std::uint8_t>(i * 20);
    } else if (r.bits == 1) {
        red = green = blue = (x + y) % 2 ? 0 : 255; // min-is-white: a set bit is black
    } else if (r.photometric == PHOTOMETRIC_MINISBLACK) {
        red = green = blue = sampleAt(x, y, 0);
    } else {
        red = sampleAt(x, y, 0);
        green = sampleAt(x, y, 1);
        blue = sampleAt(x, y, 2);
    }
    if (r.alpha) {
        alpha = sampleAt(x, y, 3);
        auto pm = [&](std::uint8_t c) {
            // Adding 127 rounds to nearest: 130 at alpha 170 gives 22227 / 255 = 87, where plain
            // division would give 86.
            return static_cast<std::uint8_t>((c * alpha + 127) / 255);
        };
        red = pm(red);
        green = pm(green);
        blue = pm(blue);
    }
    return {blue, green, red, alpha};
}

// Other tests take entries 0 and 1 by position, so entry 1 must keep its alpha and new recipes
// belong at the end. Names also serve as file names.
const TiffRecipe kRecipes[] = {
    {"rgb8-lzw", PHOTOMETRIC_RGB, 3, 8, false, COMPRESSION_LZW, false, 1},
    {"rgba8-unassociated", PHOTOMETRIC_RGB, 4, 8, true, COMPRESSION_NONE, false, 1},
    {"rgb16", PHOTOMETRIC_RGB, 3, 16, false, COMPRESSION_NONE, false, 1},
    {"gray8-deflate", PHOTOMETRIC_MINISBLACK, 1, 8, false, COMPRESSION_ADOBE_DEFLATE, false, 1},
    {"palette8", PHOTOMETRIC_PALETTE, 1, 8, false, COMPRESSION_PACKBITS, false, 1},
    {"bilevel-miniswhite", PHOTOMETRIC_MINISWHITE, 1, 1, false, COMPRESSION_NONE, false, 1},
    {"rgb8-tiled", PHOTOMETRIC_RGB, 3, 8, false, COMPRESSION_NONE, true, 1},
    {"rgb8-two-pages", PHOTOMETRIC_RGB, 3, 8, false, COMPRESSION_NONE, false, 2},
};

void load(TWICImage& image, const std::vector<std::uint8_t>& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    image.LoadFromStream(s);
}

TEST(Tiff, EveryRecipeGivesBackItsFirstPage) {
    TempDir dir;
    for (const TiffRecipe& r : kRecipes) {
        SCOPED_TRACE(r.name);
        const std::vector<std::uint8_t> bytes = writeTiff(r, dir);
        TWICImage image;
        load(image, bytes);
        ASSERT_EQ(image.Width(), kW);
        ASSERT_EQ(image.Height(), kH);
        EXPECT_EQ(image.Bitmap()->AlphaFormat(), r.alpha ? afDefined : afIgnored);
        for (int y = 0; y < kH; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(image.Bitmap()->ScanLine(y));
            for (int x = 0; x < kW; ++x) {
                const auto want = expectedPixel(r, x, y);
                // Decoded rows hold four bytes per pixel whatever the file's depth, so one
                // comparison serves all recipes.
                ASSERT_EQ(0, std::memcmp(row + 4 * x, want.data(), 4))
                    << x << "," << y << " got " << int(row[4 * x]) << " " << int(row[4 * x + 1])
                    << " " << int(row[4 * x + 2]) << " " << int(row[4 * x + 3]);
            }
        }
        // Saving must return the loaded file byte for byte, including the second page that was not
        // shown.
        TMemoryStream out;
        image.SaveToStream(out);
        EXPECT_EQ(streamBytes(out), bytes);
    }
}

TEST(Tiff, AlphaIsBlendedWhenDrawn) {
    TempDir dir;
    TWICImage image;
    load(image, writeTiff(kRecipes[1], dir));
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(kW, kH);
    target.Canvas()->Brush()->SetColor(clBlack);
    target.Canvas()->FillRect(Rect(0, 0, kW, kH));
    target.Canvas()->Draw(0, 0, &image);
    // Over black the premultiplied colour is what shows.
    const auto want = expectedPixel(kRecipes[1], 2, 1);
    // RGBToColor takes red first while want starts with blue. Here the values are red 87, green
    // 140, blue 153.
    EXPECT_EQ(target.Canvas()->Pixels(2, 1), RGBToColor(want[2], want[1], want[0]));
}

TEST(Tiff, DamagedFilesFailAndTheImageStays) {
    TempDir dir;
    const std::vector<std::uint8_t> good = writeTiff(kRecipes[0], dir);
    TWICImage image;
    // The good picture is loaded first and the same image is reused, so each failed load has
    // something to preserve.
    load(image, good);
    std::vector<std::uint8_t> badOffset = good;
    badOffset[4] = 0xF0; // first directory far past the end
    // Keeps the 8-byte header and four bytes more, so the header still reads but its directory
    // offset points beyond the data.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 12);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"not-tiff", {'P', 'K', 3, 4, 0, 0, 0, 0}},
        {"empty", {}},
        {"directory-past-end", badOffset},
        {"truncated", truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load(image, c.file);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            // rfind from position 0 tests for a prefix; the reason that follows may differ from
            // case to case.
            EXPECT_EQ(e.Message().rfind("TIFF 画像は有効ではありません", 0), 0u) << e.Message();
        }
        EXPECT_EQ(image.Width(), kW);
    }
}

TEST(Tiff, SizeOverTheLimitFailsBeforeReadingPixels) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = writeTiff(kRecipes[0], dir);
    // The limit lives outside the image, so it is saved here and put back for later tests.
    // EXPECT_THROW does not leave the test when it fails, so the restoring line is still reached.
    const std::uint64_t limit = PixelAllocationLimit();
    SetPixelAllocationLimit(16); // below the 48 bytes of a 4 x 3 picture, above the file
    TWICImage image;
    EXPECT_THROW(load(image, bytes), EOutOfMemory);
    SetPixelAllocationLimit(limit);
    EXPECT_TRUE(image.Empty());
}

} // namespace
