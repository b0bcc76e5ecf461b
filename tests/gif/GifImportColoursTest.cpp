// Frames made from deep bitmaps keep what a GIF can hold: a picture of at
// most 256 colours keeps exactly its colours, one of more is reduced as
// before, and alpha becomes one transparent index for the pixels under half
// alpha, also in a fully transparent picture and in one whose opaque pixels
// fill a whole table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "codecs/pngimage/pngimage.h"
#include "tests/gif/GifOracle.h"

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A 24-bit bitmap (alpha ignored) or a 32-bit one with premultiplied alpha.
std::unique_ptr<TBitmap> bitmapOf(int w, int h, bool alpha, const std::function<Rgba(int)>& at) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(alpha ? pf32bit : pf24bit);
    if (alpha) {
        bmp->SetAlphaFormat(afDefined);
    }
    bmp->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const Rgba c = at(y * w + x);
            auto premultiplied = [&](std::uint8_t v) {
                return alpha ? static_cast<std::uint8_t>((v * c.a + 127) / 255) : v;
            };
            std::uint8_t* p = row + x * (alpha ? 4 : 3);
            p[0] = premultiplied(c.b);
            p[1] = premultiplied(c.g);
            p[2] = premultiplied(c.r);
            if (alpha) {
                p[3] = c.a;
            }
        }
    }
    return bmp;
}

// The colour a frame shows at pixel i, or alpha 0 where it is transparent.
Rgba shown(TGIFFrame* f, int i) {
    const std::uint8_t index = f->Data()[i];
    if (f->Transparent() && index == f->GraphicControlExtension()->TransparentColorIndex()) {
        return {0, 0, 0, 0};
    }
    const TGIFColor c = f->ActiveColorMap()->Data()[index];
    return {c.Red, c.Green, c.Blue, 255};
}

// Pixels that differ from what the source holds (straight colours of the
// pixels at half alpha or more, transparency for the rest).
int mismatches(TGIFFrame* f, int n, const std::function<Rgba(int)>& at) {
    int bad = 0;
    for (int i = 0; i < n; ++i) {
        const Rgba want = at(i);
        const Rgba got = shown(f, i);
        if (want.a < 128 ? got.a != 0
                         : (got.a == 0 || got.r != want.r || got.g != want.g || got.b != want.b)) {
            ++bad;
        }
    }
    return bad;
}

} // namespace

TEST(GifImportColours, PicturesOfAtMost256ColoursKeepThemExactly) {
    struct Case {
        const char* name;
        int w, h;
        bool alpha;
        std::function<Rgba(int)> at;
        int colors;       // in the frame's table
        bool transparent; // the frame has a transparent index
    };
    const std::vector<Case> cases = {
        {"256 greys", 32, 32, false,
         [](int i) {
             const auto v = static_cast<std::uint8_t>(i % 256);
             return Rgba{v, v, v, 255};
         },
         256, false},
        {"3 near colours", 8, 8, false,
         [](int i) {
             return Rgba{static_cast<std::uint8_t>(100 + i % 3), 50, 51, 255};
         },
         3, false},
        // Under half alpha (8, 127) transparent, from half alpha on opaque;
        // at half alpha the premultiplied bitmap keeps only colours like 0
        // and 255 exact.
        {"alpha", 16, 16, true,
         [](int i) {
             const std::uint8_t alphas[4] = {8, 127, 128, 255};
             return alphas[i % 4] == 128
                        ? Rgba{255, 0, 255, 128}
                        : Rgba{255, static_cast<std::uint8_t>(i % 5 * 60), 53, alphas[i % 4]};
         },
         7, true},
        {"fully transparent", 10, 5, true,
         [](int) {
             return Rgba{0, 0, 0, 0};
         },
         2, true},
    };
    for (const Case& c : cases) {
        auto source = bitmapOf(c.w, c.h, c.alpha, c.at);
        TGIFImage image;
        image.Assign(source.get());
        ASSERT_EQ(image.Images()->Count(), 1) << c.name;
        TGIFFrame* f = image.Images()->FrameAt(0);
        EXPECT_EQ(f->ActiveColorMap()->Count(), c.colors) << c.name;
        EXPECT_EQ(f->Transparent(), c.transparent) << c.name;
        EXPECT_EQ(mismatches(f, c.w * c.h, c.at), 0) << c.name;
        // Written, it is a GIF89a when it has transparency.
        const giforacle::Bytes saved = giforacle::saveToBytes(image);
        EXPECT_EQ(saved[4], c.transparent ? '9' : '7') << c.name;
    }
}

TEST(GifImportColours, ThroughAPngWithAlpha) {
    auto png = TPngImage::CreateBlank(6, 8, 4, 1);
    const std::uint8_t rgba[4][4] = {
        {255, 0, 53, 8}, {255, 0, 53, 255}, {0, 9, 0, 200}, {1, 2, 3, 0}};
    for (int x = 0; x < 4; ++x) {
        auto* row = static_cast<std::uint8_t*>(png->BitmapRow(0));
        row[3 * x] = rgba[x][2];
        row[3 * x + 1] = rgba[x][1];
        row[3 * x + 2] = rgba[x][0];
        png->AlphaRow(0)[x] = rgba[x][3];
    }
    TGIFImage image;
    image.Assign(png.get());
    TGIFFrame* f = image.Images()->FrameAt(0);
    ASSERT_TRUE(f->Transparent());
    EXPECT_EQ(mismatches(f, 4,
                         [&](int i) {
                             return Rgba{rgba[i][0], rgba[i][1], rgba[i][2], rgba[i][3]};
                         }),
              0);
}

TEST(GifImportColours, MoreColoursAreReducedAndAFullTableStillGetsTransparency) {
    // 300 colours: the quantizer's reduction, as ReduceBitmapColors gives it.
    auto many = [](int i) {
        return Rgba{static_cast<std::uint8_t>(i % 300), static_cast<std::uint8_t>(i % 300 / 2),
                    static_cast<std::uint8_t>(i * 7), 255};
    };
    {
        auto source = bitmapOf(30, 20, false, many);
        TGIFImage image;
        image.Assign(source.get());
        auto copy = bitmapOf(30, 20, false, many);
        std::unique_ptr<TBitmap> reduced(
            ReduceBitmapColors(copy.get(), rmQuantize, dmFloydSteinberg, 8, nullptr));
        TGIFFrame* f = image.Images()->FrameAt(0);
        for (int y = 0; y < 20; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
            ASSERT_EQ(giforacle::Bytes(row, row + 30),
                      giforacle::Bytes(f->Data() + y * 30, f->Data() + (y + 1) * 30))
                << "row " << y;
        }
    }
    // 256 opaque colours and transparent pixels: one colour gives way to its
    // nearest so that the table can hold the transparent index.
    auto full = [](int i) {
        return i >= 256
                   ? Rgba{0, 0, 0, 0}
                   : Rgba{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 9, 255};
    };
    auto source = bitmapOf(16, 17, true, full);
    TGIFImage image;
    image.Assign(source.get());
    TGIFFrame* f = image.Images()->FrameAt(0);
    ASSERT_TRUE(f->Transparent());
    EXPECT_EQ(f->ActiveColorMap()->Count(), 256);
    EXPECT_EQ(mismatches(f, 16 * 17, full), 1);
}
