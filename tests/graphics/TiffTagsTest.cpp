// TWICImage shows a TIFF as its tags say: all eight orientations, alpha on a
// palette in strips and tiles, 16-bit palettes, 4-bit grey with alpha, extra
// samples that are not alpha, signed samples, and the pages.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "TestGraphics.h"

namespace {

// A w x h strip image of 8-bit samples, `samples` per pixel, sample s of
// pixel (x, y) given by `value`; `tags` sets what else the case needs.
std::vector<std::uint8_t> writeTiff(const TempDir& dir, const char* name, int w, int h, int samples,
                                    std::uint16_t photometric,
                                    const std::function<std::uint8_t(int, int, int)>& value,
                                    const std::function<void(TIFF*)>& tags, int pages = 1) {
    const std::string path = dir.file(std::string(name) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        tags(tif);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w * samples));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < samples; ++s)
                    row[std::size_t(x * samples + s)] = value(x, y, s);
            TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ReadFileBytes(path);
}

void load(TWICImage& image, const std::vector<std::uint8_t>& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    image.LoadFromStream(s);
}

// B, G, R, A of a pixel of the decoded page.
std::array<int, 4> pixelAt(TWICImage& image, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(image.Bitmap()->ScanLine(y)) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

TEST(TiffTags, EveryOrientationShowsThePictureUpright) {
    // The upright picture is 3 wide and 2 high, each pixel's grey level
    // 10 * (3 * row + column + 1). Each orientation stores it so that the tag
    // brings it back upright; 5 to 8 store it 2 wide and 3 high.
    auto upright = [](int x, int y) { return std::uint8_t(10 * (3 * y + x + 1)); };
    TempDir dir;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const bool transposed = o >= 5;
        const int w = transposed ? 2 : 3, h = transposed ? 3 : 2;
        // Where stored pixel (c, r) shows, as the placement in the decoder
        // must put it: written out per orientation.
        auto shown = [&](int c, int r) -> std::pair<int, int> {
            switch (o) {
            case 2:
                return {w - 1 - c, r};
            case 3:
                return {w - 1 - c, h - 1 - r};
            case 4:
                return {c, h - 1 - r};
            case 5:
                return {r, c};
            case 6:
                return {h - 1 - r, c};
            case 7:
                return {h - 1 - r, w - 1 - c};
            case 8:
                return {r, w - 1 - c};
            default:
                return {c, r};
            }
        };
        auto bytes = writeTiff(
            dir, ("orientation" + std::to_string(o)).c_str(), w, h, 1, PHOTOMETRIC_MINISBLACK,
            [&](int c, int r, int) {
                auto [x, y] = shown(c, r);
                return upright(x, y);
            },
            [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ORIENTATION, o); });
        TWICImage image;
        load(image, bytes);
        ASSERT_EQ(image.Width(), 3);
        ASSERT_EQ(image.Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixelAt(image, x, y)[0], upright(x, y)) << x << "," << y;
    }
}

TEST(TiffTags, OnlyAssociatedOrUnassociatedExtraSamplesAreAlpha) {
    // RGB plus one extra sample of 40 on every pixel: 40 is alpha only when
    // the tag says so (the colours stay as stored otherwise).
    struct Case {
        const char* name;
        int extraType; // -1: no ExtraSamples tag at all
        int alpha;
        TAlphaFormat format;
    };
    const Case cases[] = {
        {"unspecified", EXTRASAMPLE_UNSPECIFIED, 255, afIgnored},
        {"no-tag", -1, 255, afIgnored},
        {"unassociated", EXTRASAMPLE_UNASSALPHA, 40, afDefined},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = writeTiff(
            dir, c.name, 2, 2, 4, PHOTOMETRIC_RGB,
            [](int, int, int s) { return std::uint8_t(s == 3 ? 40 : 200 - 50 * s); },
            [&](TIFF* tif) {
                if (c.extraType >= 0) {
                    const std::uint16_t types[] = {std::uint16_t(c.extraType)};
                    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
                }
            });
        TWICImage image;
        load(image, bytes);
        EXPECT_EQ(image.Bitmap()->AlphaFormat(), c.format);
        auto p = pixelAt(image, 1, 1);
        EXPECT_EQ(p[3], c.alpha);
        // Red 200, green 150, blue 100; premultiplied when alpha is alpha.
        EXPECT_EQ(p[2], (200 * c.alpha + 127) / 255);
        EXPECT_EQ(p[0], (100 * c.alpha + 127) / 255);
    }
}

TEST(TiffTags, PaletteWithAlphaKeepsItsAlpha) {
    // Index x + 2y into a four-entry map, alpha 0, 85, 170, 255 by the same index.
    TempDir dir;
    auto bytes = writeTiff(
        dir, "palette-alpha", 2, 2, 2, PHOTOMETRIC_PALETTE,
        [](int x, int y, int s) { return std::uint8_t(s == 0 ? x + 2 * y : (x + 2 * y) * 85); },
        [](TIFF* tif) {
            std::vector<std::uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 4; ++i) {
                r[std::size_t(i)] = std::uint16_t(255 * 257);
                g[std::size_t(i)] = std::uint16_t(i * 60 * 257);
                b[std::size_t(i)] = 0;
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            const std::uint16_t types[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
        });
    TWICImage image;
    load(image, bytes);
    EXPECT_EQ(image.Bitmap()->AlphaFormat(), afDefined);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int a = i * 85;
        auto p = pixelAt(image, i % 2, i / 2);
        EXPECT_EQ(p[3], a);
        EXPECT_EQ(p[2], (255 * a + 127) / 255);
        EXPECT_EQ(p[1], (i * 60 * a + 127) / 255);
    }
}

TEST(TiffTags, SignedSamplesAreOffsetOrRefused) {
    TempDir dir;
    // Signed grey -128, -1, 0, 127 shows as 0, 127, 128, 255.
    const int values[] = {-128, -1, 0, 127};
    auto grey = writeTiff(
        dir, "signed-grey", 4, 1, 1, PHOTOMETRIC_MINISBLACK,
        [&](int x, int, int) { return std::uint8_t(std::int8_t(values[x])); },
        [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT); });
    TWICImage image;
    load(image, grey);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixelAt(image, x, 0)[1], values[x] + 128) << x;
    // An extra sample that is not alpha leaves it opaque and offset as well.
    auto withExtra = writeTiff(
        dir, "signed-grey-extra", 4, 1, 2, PHOTOMETRIC_MINISBLACK,
        [&](int x, int, int s) { return std::uint8_t(std::int8_t(s == 0 ? values[x] : -100)); },
        [](TIFF* tif) {
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
            const std::uint16_t types[] = {EXTRASAMPLE_UNSPECIFIED};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
        });
    TWICImage extra;
    load(extra, withExtra);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixelAt(extra, x, 0)[1], values[x] + 128) << x;
        EXPECT_EQ(pixelAt(extra, x, 0)[3], 255) << x;
    }
    // Signed palette indices mean nothing to show.
    auto palette = writeTiff(
        dir, "signed-palette", 2, 1, 1, PHOTOMETRIC_PALETTE, [](int, int, int) { return 0; },
        [](TIFF* tif) {
            std::vector<std::uint16_t> map(256, 0);
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
        });
    TWICImage refused;
    try {
        load(refused, palette);
        ADD_FAILURE() << "signed palette loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(e.Message().find("signed"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(refused.Empty());
}

TEST(TiffTags, PagesAreCounted) {
    TempDir dir;
    auto value = [](int, int, int) { return std::uint8_t(9); };
    auto none = [](TIFF*) {};
    for (int pages : {1, 3}) {
        TWICImage image;
        load(image, writeTiff(dir, ("pages" + std::to_string(pages)).c_str(), 2, 2, 1,
                              PHOTOMETRIC_MINISBLACK, value, none, pages));
        EXPECT_EQ(image.PageCount(), pages);
    }
}

// The kinds libtiff's RGBA reader cannot show as they are: palettes with an
// alpha sample in strips and in tiles (edge tiles partial), 16-bit
// palettes, and 4-bit grey with alpha, written at any sample depth.
using SampleFn = std::function<std::uint16_t(int x, int y, int s)>;

// Sample s of stored pixel (x, y) of a w x h image, packed at `bits` bits
// (16-bit samples in the host's order, as libtiff writes them).
void packRow(std::vector<std::uint8_t>& out, int y, int x0, int n, int samples, int bits,
             const SampleFn& value) {
    std::fill(out.begin(), out.end(), 0);
    for (int x = 0; x < n; ++x)
        for (int s = 0; s < samples; ++s) {
            const std::uint16_t v = value(x0 + x, y, s);
            const std::size_t k = std::size_t(x) * samples + s;
            if (bits == 16) {
                std::memcpy(&out[2 * k], &v, 2);
            } else {
                const std::size_t bit = k * bits;
                out[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
            }
        }
}

struct Picture {
    int w, h, samples, bits;
    std::uint16_t photometric;
    int tile; // 0: strips of 5 rows
    const SampleFn& value;
    const std::function<void(TIFF*)>& tags;
};

std::vector<std::uint8_t> writePackedTiff(const TempDir& dir, const std::string& name,
                                          const Picture& p) {
    const std::string path = dir.file(name + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    p.tags(tif);
    if (p.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
        const std::size_t rowBytes = std::size_t(TIFFTileRowSize(tif));
        std::vector<std::uint8_t> row(rowBytes);
        for (int y0 = 0; y0 < p.h; y0 += p.tile)
            for (int x0 = 0; x0 < p.w; x0 += p.tile) {
                // The parts past the image's edges stay zero.
                std::fill(tile.begin(), tile.end(), 0);
                for (int r = 0; r < p.tile && y0 + r < p.h; ++r) {
                    packRow(row, y0 + r, x0, std::min(p.tile, p.w - x0), p.samples, p.bits,
                            p.value);
                    std::memcpy(tile.data() + r * rowBytes, row.data(), rowBytes);
                }
                EXPECT_GT(
                    TIFFWriteTile(tif, tile.data(), std::uint32_t(x0), std::uint32_t(y0), 0, 0), 0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(tif)));
        for (int y = 0; y < p.h; ++y) {
            packRow(row, y, 0, p.w, p.samples, p.bits, p.value);
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ReadFileBytes(path);
}

// R, G, B, A of a pixel of the decoded page.
std::array<int, 4> rgbaAt(TWICImage& image, int x, int y) {
    const auto p = pixelAt(image, x, y);
    return {p[2], p[1], p[0], p[3]};
}

int premultiplied(int c, int a) {
    return (c * a + 127) / 255;
}

TEST(TiffTags, PaletteWithAlphaInStripsAndTiles) {
    // 20 x 18 pixels, so that 16-pixel tiles are partial at the right and
    // bottom. Index (x + 3y) mod the map's size. Unassociated: the map is
    // (255, 17i, 255 - 17i) and alpha varies by position. Associated: the map
    // is (17i, 8i, 0) and alpha is index 17i, so the stored colours are
    // already premultiplied and come back unchanged.
    struct Case {
        const char* name;
        int bits;
        int tile;
        bool associated;
        int orientation;
    };
    const Case cases[] = {
        {"8-bit strips", 8, 0, false, 1},           {"8-bit tiles", 8, 16, false, 1},
        {"4-bit tiles", 4, 16, false, 1},           {"4-bit strips associated", 4, 0, true, 1},
        {"8-bit tiles associated", 8, 16, true, 1}, {"4-bit tiles turned", 4, 16, false, 6},
        {"8-bit tiles mirrored", 8, 16, false, 2},
    };
    constexpr int w = 20, h = 18;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int entries = 1 << c.bits, top = entries - 1, step = 255 / top;
        auto index = [&](int x, int y) { return (x + 3 * y) % entries; };
        auto alphaLevel = [&](int x, int y) {
            return c.associated ? index(x, y) : (5 * x + 7 * y) % entries;
        };
        SampleFn value = [&](int x, int y, int s) {
            return std::uint16_t(s == 0 ? index(x, y) : alphaLevel(x, y));
        };
        std::function<void(TIFF*)> tags = [&](TIFF* tif) {
            std::vector<std::uint16_t> r(entries), g(entries), b(entries);
            for (int i = 0; i < entries; ++i) {
                const int level = i * step;
                r[std::size_t(i)] = std::uint16_t((c.associated ? level : 255) * 257);
                g[std::size_t(i)] = std::uint16_t((c.associated ? i * step / 2 : level) * 257);
                b[std::size_t(i)] = std::uint16_t((c.associated ? 0 : 255 - level) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            const std::uint16_t types[] = {
                std::uint16_t(c.associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA)};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
            TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
        };
        TWICImage image;
        load(image, writePackedTiff(dir, std::to_string(&c - cases),
                                    {w, h, 2, c.bits, PHOTOMETRIC_PALETTE, c.tile, value, tags}));
        EXPECT_EQ(image.Bitmap()->AlphaFormat(), afDefined);
        const bool transposed = c.orientation >= 5;
        ASSERT_EQ(image.Width(), transposed ? h : w);
        ASSERT_EQ(image.Height(), transposed ? w : h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Where stored pixel (x, y) shows.
                const int sx = c.orientation == 6 ? h - 1 - y : c.orientation == 2 ? w - 1 - x : x;
                const int sy = c.orientation == 6 ? x : y;
                const int i = index(x, y), a = alphaLevel(x, y) * step;
                const std::array<int, 4> want =
                    c.associated
                        ? std::array<int, 4>{i * step, i * step / 2, 0, a}
                        : std::array<int, 4>{premultiplied(255, a), premultiplied(i * step, a),
                                             premultiplied(255 - i * step, a), a};
                ASSERT_EQ(rgbaAt(image, sx, sy), want) << "stored " << x << "," << y;
            }
    }
}

TEST(TiffTags, SixteenBitPaletteAndFourBitGreyWithAlpha) {
    TempDir dir;
    // A 16-bit palette: index 1000x + 7y, its colour (index >> 8, index & 255, 0x80).
    {
        SampleFn value = [](int x, int y, int) { return std::uint16_t(1000 * x + 7 * y); };
        std::function<void(TIFF*)> tags = [](TIFF* tif) {
            std::vector<std::uint16_t> r(65536), g(65536), b(65536, 0x8080);
            for (std::size_t i = 0; i < r.size(); ++i) {
                r[i] = std::uint16_t((i >> 8) * 257);
                g[i] = std::uint16_t((i & 0xFF) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        };
        for (int tile : {0, 16}) {
            SCOPED_TRACE(tile);
            TWICImage image;
            load(image, writePackedTiff(dir, "palette16-" + std::to_string(tile),
                                        {20, 3, 1, 16, PHOTOMETRIC_PALETTE, tile, value, tags}));
            EXPECT_EQ(image.Bitmap()->AlphaFormat(), afIgnored);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int i = 1000 * x + 7 * y;
                    ASSERT_EQ(rgbaAt(image, x, y),
                              (std::array<int, 4>{i >> 8, i & 0xFF, 0x80, 255}))
                        << x << "," << y;
                }
        }
    }
    // Grey and alpha of 4 bits each: level (x + y) mod 16, alpha 3x mod 16;
    // white is 0 when the photometric says so.
    for (std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
        SCOPED_TRACE(photometric);
        SampleFn value = [](int x, int y, int s) {
            return std::uint16_t(s == 0 ? (x + y) % 16 : 3 * x % 16);
        };
        std::function<void(TIFF*)> tags = [](TIFF* tif) {
            const std::uint16_t types[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
        };
        TWICImage image;
        load(image, writePackedTiff(dir, "grey4-" + std::to_string(photometric),
                                    {7, 5, 2, 4, photometric, 0, value, tags}));
        EXPECT_EQ(image.Bitmap()->AlphaFormat(), afDefined);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const int stored = (x + y) % 16 * 17, a = 3 * x % 16 * 17;
                const int g =
                    premultiplied(photometric == PHOTOMETRIC_MINISWHITE ? 255 - stored : stored, a);
                ASSERT_EQ(rgbaAt(image, x, y), (std::array<int, 4>{g, g, g, a})) << x << "," << y;
            }
    }
}

TEST(TiffTags, DamagedTileFailsCleanly) {
    // A tiled palette image with alpha whose second tile's data is cut off.
    TempDir dir;
    SampleFn value = [](int x, int y, int s) { return std::uint16_t(s == 0 ? (x + y) % 4 : 255); };
    std::function<void(TIFF*)> tags = [](TIFF* tif) {
        std::vector<std::uint16_t> map(256, 0x4000);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        const std::uint16_t types[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
    };
    std::vector<std::uint8_t> bytes =
        writePackedTiff(dir, "cut", {20, 4, 2, 8, PHOTOMETRIC_PALETTE, 16, value, tags});
    TWICImage whole;
    load(whole, bytes);
    // The tile data follow the 8-byte header; flipping bits in the deflate
    // streams breaks at least one tile.
    for (std::size_t i = 8; i < 40 && i < bytes.size(); ++i)
        bytes[i] ^= 0x5A;
    TWICImage image;
    try {
        load(image, bytes);
        ADD_FAILURE() << "damaged tiles loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message().rfind("TIFF 画像は有効ではありません", 0), 0u) << e.Message();
    }
    EXPECT_TRUE(image.Empty());
}

} // namespace
