// A PNG thumbnail made from the rows as they are decoded equals, within
// rounding, the image decoded whole and drawn as the viewer draws it, then
// averaged: every colour type, 16 bits, gamma, transparency kept to the
// drawn route, the interlaced fallback, data that ends early, and sizes
// smaller and larger than the thumbnail.
#include "tests/thumbnails/ThumbnailTestSupport.h"

#include <algorithm>
#include <fstream>
#include <random>

#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "tests/limits/HostileFiles.h"

namespace {

using limits::Bytes;

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

unsigned channelsOf(unsigned colorType) {
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Filter-prefixed rows of noise over smooth shades, every filter type in turn
// (any bytes are valid filtered data), `rows` of the image's `h`.
Bytes rowsOf(std::uint32_t w, std::uint32_t h, unsigned depth, unsigned colorType,
             std::uint32_t rows, unsigned seed) {
    std::mt19937 rng(seed);
    const std::size_t rowBytes = (std::size_t(w) * depth * channelsOf(colorType) + 7) / 8;
    Bytes raw;
    for (std::uint32_t y = 0; y < std::min(rows, h); ++y) {
        raw.push_back(std::uint8_t(y % 5));
        for (std::size_t i = 0; i < rowBytes; ++i)
            raw.push_back(std::uint8_t(rng() % 7 + i + y));
    }
    return raw;
}

Bytes paletteChunk(unsigned entries) {
    Bytes plte;
    for (unsigned i = 0; i < entries; ++i)
        plte.insert(plte.end(), {std::uint8_t(i * 255 / std::max(1u, entries - 1)),
                                 std::uint8_t(255 - i), std::uint8_t(i * 7)});
    return limits::pngChunk("PLTE", plte);
}

struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t depth, colorType;
    Bytes middle; // chunks before the image data
    Bytes tail;   // and after it
    bool interlaced = false;
    std::uint32_t rows = ~0u; // rows the image data holds; fewer end early
};

// A file for the case: its image data, with bytes after the compressed
// stream when it ends early, so that the load succeeds with the rest blank.
Bytes fileOf(const Case& c, unsigned seed) {
    Bytes data = limits::zlibOf(rowsOf(c.width, c.height, c.depth, c.colorType, c.rows, seed));
    if (c.rows < c.height)
        data.insert(data.end(), {1, 2, 3, 4});
    Bytes file = limits::pngSignature();
    const Bytes header = limits::pngHeader(c.width, c.height, c.depth, c.colorType);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), c.middle.begin(), c.middle.end());
    const Bytes idat = limits::pngChunk("IDAT", data);
    file.insert(file.end(), idat.begin(), idat.end());
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    const Bytes iend = limits::pngChunk("IEND", {});
    file.insert(file.end(), iend.begin(), iend.end());
    return file;
}

std::unique_ptr<TBitmap> drawnOn(TGraphic& graphic, TColor background) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(graphic.Width(), graphic.Height());
    bitmap->Canvas()->Brush()->SetColor(background);
    bitmap->Canvas()->FillRect(Rect(0, 0, graphic.Width(), graphic.Height()));
    bitmap->Canvas()->Draw(0, 0, &graphic);
    return bitmap;
}

// The image decoded whole, drawn on black and on white (how far the two
// differ is what shows through), and each thumbnail pixel the rounded mean
// of the premultiplied pixels of its box, the box bounds being i * n / m.
ThumbnailPixels drawnAndAveraged(const std::string& path, int size) {
    TPngImage png;
    png.LoadFromFile(path);
    const int w = png.Width(), h = png.Height();
    ThumbnailPixels t;
    FitThumbnail(w, h, size, false, t.Width, t.Height);
    std::unique_ptr<TBitmap> black = drawnOn(png, clBlack), white = drawnOn(png, clWhite);
    t.Bgra.resize(std::size_t(t.Width) * t.Height * 4);
    for (int ty = 0; ty < t.Height; ++ty)
        for (int tx = 0; tx < t.Width; ++tx) {
            std::uint64_t sum[4] = {}, n = 0;
            for (int y = ty * h / t.Height; y < (ty + 1) * h / t.Height; ++y) {
                const auto* b = static_cast<const std::uint8_t*>(black->ScanLine(y));
                const auto* wh = static_cast<const std::uint8_t*>(white->ScanLine(y));
                for (int x = tx * w / t.Width; x < (tx + 1) * w / t.Width; ++x, ++n) {
                    const int alpha = 255 - std::clamp(wh[3 * x + 1] - b[3 * x + 1], 0, 255);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += std::uint64_t(std::min<int>(b[3 * x + c], alpha));
                    sum[3] += std::uint64_t(alpha);
                }
            }
            for (int c = 0; c < 4; ++c)
                t.Bgra[(std::size_t(ty) * t.Width + tx) * 4 + c] =
                    std::uint8_t((sum[c] + n / 2) / n);
        }
    return t;
}

} // namespace

TEST(PngRowThumbnail, RowsReducedAsDecodedEqualTheWholeImageDrawnAndAveraged) {
    const Bytes gamma = limits::pngChunk("gAMA", {0, 1, 0x86, 0xA0}); // 1.0
    const Bytes grey4 = limits::pngChunk("tRNS", {0, 3});
    const Bytes rgbTransparentColour = limits::pngChunk("tRNS", {0, 9, 0, 9, 0, 9});
    Bytes paletteWithAlphas = paletteChunk(256), alphas(256);
    for (unsigned i = 0; i < 256; ++i)
        alphas[i] = std::uint8_t(255 - i);
    const Bytes alphaChunk = limits::pngChunk("tRNS", alphas);
    paletteWithAlphas.insert(paletteWithAlphas.end(), alphaChunk.begin(), alphaChunk.end());
    const Case cases[] = {
        {"grey-1", 300, 200, 1, 0, {}, {}},
        {"grey-2", 301, 199, 2, 0, {}, {}},
        {"grey-4-gamma", 257, 130, 4, 0, gamma, {}},
        {"grey-8", 97, 61, 8, 0, {}, {}},
        {"grey-16", 300, 200, 16, 0, {}, {}},
        {"palette-1", 130, 300, 1, 3, paletteChunk(2), {}},
        {"palette-2", 300, 200, 2, 3, paletteChunk(4), {}},
        {"palette-4", 129, 129, 4, 3, paletteChunk(16), {}},
        {"palette-4-gamma",
         129,
         129,
         4,
         3,
         [&] {
             Bytes b = gamma;
             const Bytes plte = paletteChunk(16);
             b.insert(b.end(), plte.begin(), plte.end());
             return b;
         }(),
         {}},
        {"palette-8-short-table", 300, 200, 8, 3, paletteChunk(200), {}},
        {"rgb-8", 300, 200, 8, 2, {}, {}},
        {"rgb-8-gamma", 300, 200, 8, 2, gamma, {}},
        {"rgb-16", 203, 301, 16, 2, {}, {}},
        {"rgba-8", 300, 200, 8, 6, {}, {}},
        {"rgba-16", 300, 200, 16, 6, {}, {}},
        {"grey-alpha-8", 300, 200, 8, 4, {}, {}},
        {"grey-alpha-8-gamma", 300, 200, 8, 4, gamma, {}},
        {"grey-alpha-16", 100, 90, 16, 4, {}, {}},
        {"one-row", 1000, 1, 8, 2, {}, {}},
        {"one-column", 1, 1000, 8, 6, {}, {}},
        {"one-pixel", 1, 1, 8, 2, {}, {}},
        // Drawn: a transparent colour, or one only known after the image data.
        {"grey-4-transparent-colour", 300, 200, 4, 0, grey4, {}},
        {"rgb-8-transparent-colour-after-the-data", 300, 200, 8, 2, {}, rgbTransparentColour},
        {"palette-8-alpha", 300, 200, 8, 3, paletteWithAlphas, {}},
        {"rgb-8-interlaced", 300, 200, 8, 2, {}, {}, true},
        {"palette-4-interlaced", 131, 77, 4, 3, paletteChunk(16), {}, true},
        {"rgba-8-ends-early", 300, 200, 8, 6, {}, {}, false, 123},
        {"palette-4-ends-early", 300, 200, 4, 3, paletteChunk(16), {}, false, 50},
    };
    ScratchFolder folder;
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(std::string(c.name) + ".png");
        writeBytes(path, fileOf(c, seed++));
        if (c.interlaced) {
            TPngImage plain;
            plain.LoadFromFile(path);
            plain.SetInterlaceMethod(imAdam7);
            plain.SaveToFile(path);
        }
        for (int size : {128, 256}) {
            SCOPED_TRACE(size);
            const ThumbnailPixels made = MakeThumbnail(path, size);
            const ThumbnailPixels want = drawnAndAveraged(path, size);
            ASSERT_EQ(made.Width, want.Width);
            ASSERT_EQ(made.Height, want.Height);
            EXPECT_EQ(made.SourceWidth, int(c.width));
            EXPECT_EQ(made.SourceHeight, int(c.height));
            bool opaque = true;
            for (std::size_t i = 0; i < want.Bgra.size(); ++i) {
                ASSERT_NEAR(made.Bgra[i], want.Bgra[i], 2)
                    << "pixel " << i / 4 % want.Width << "," << i / 4 / want.Width;
                opaque = opaque && (i % 4 != 3 || want.Bgra[i] == 255);
            }
            EXPECT_EQ(made.Opaque, opaque);
        }
    }
}
