// TWICImage shows a TIFF as its tags say: all eight orientations, alpha on a
// palette, extra samples that are not alpha, signed samples, and the pages.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <array>
#include <functional>
#include <string>

#include "TestGraphics.h"

namespace {

// A w x h strip image of 8-bit samples, `samples` per pixel, sample s of
// pixel (x, y) given by `value`; `tags` sets what else the case needs.
std::vector<std::uint8_t> writeTiff(const TempDir& dir, const char* name, int w, int h,
                                    int samples, std::uint16_t photometric,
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
            case 2: return {w - 1 - c, r};
            case 3: return {w - 1 - c, h - 1 - r};
            case 4: return {c, h - 1 - r};
            case 5: return {r, c};
            case 6: return {h - 1 - r, c};
            case 7: return {h - 1 - r, w - 1 - c};
            case 8: return {r, w - 1 - c};
            default: return {c, r};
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

} // namespace
