// rmQuantizeRefined: closer colours than the octree on a photo-like picture,
// the same GIF bytes on every run, a file giflib reads as we do, and a
// picture of few colours kept exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "graphics/GdiObjects.h"
#include "tests/gif/GifOracle.h"

namespace {

using Pixel = std::function<void(int x, int y, std::uint8_t* bgr)>;

std::unique_ptr<TBitmap> picture(int w, int h, const Pixel& pixel) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            pixel(x, y, p + 3 * x);
        }
    }
    return bmp;
}

// Smooth colour fields, a soft bright disc and a little grain: the mix of
// gradients and texture a photograph has.
std::unique_ptr<TBitmap> photoLike(int w = 192, int h = 128) {
    std::uint32_t grain = 12345;
    return picture(w, h, [&](int x, int y, std::uint8_t* bgr) {
        grain = grain * 1103515245u + 12345u;
        const double n = static_cast<double>((grain >> 16) % 7) - 3;
        const double dx = x - 0.6 * w, dy = y - 0.4 * h;
        const double disc = 90 * std::exp(-(dx * dx + dy * dy) / (0.02 * w * w));
        const double c[3] = {110 + 70 * std::sin(x * 0.021) + disc * 0.4 + n,
                             100 + 60 * std::cos(y * 0.033 + x * 0.007) + disc * 0.8 + n,
                             120 + 80 * std::sin((x + 2 * y) * 0.011) + disc + n};
        for (int k = 0; k < 3; ++k) {
            bgr[2 - k] = static_cast<std::uint8_t>(std::lround(std::clamp(c[k], 0.0, 255.0)));
        }
    });
}

double psnr(TBitmap& a, TBitmap& reduced) {
    TBitmap b;
    b.Assign(&reduced);
    b.SetPixelFormat(pf24bit);
    double squares = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const auto* p = static_cast<const std::uint8_t*>(a.ScanLine(y));
        const auto* q = static_cast<const std::uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < 3 * a.Width(); ++x) {
            squares += (double(p[x]) - q[x]) * (double(p[x]) - q[x]);
        }
    }
    return 10 * std::log10(255.0 * 255.0 * 3 * a.Width() * a.Height() / squares);
}

double reducedPsnr(TColorReduction reduction, TDitherMode dither) {
    auto source = photoLike();
    auto copy = photoLike();
    std::unique_ptr<TBitmap> reduced(ReduceBitmapColors(copy.get(), reduction, dither, 8, nullptr));
    EXPECT_EQ(reduced->PixelFormat(), pf8bit);
    return psnr(*source, *reduced);
}

giforacle::Bytes savedGif(TBitmap* source) {
    TGIFImage image;
    image.SetColorReduction(rmQuantizeRefined);
    image.Assign(source);
    TMemoryStream stream;
    image.SaveToStream(stream);
    const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
    return giforacle::Bytes(p, p + stream.Size());
}

// Each pixel's colour as the frame shows it, red in the low byte.
std::vector<TColor> shownColours(TGIFFrame* frame) {
    std::vector<TColor> colours;
    for (int y = 0; y < frame->Height(); ++y) {
        for (int x = 0; x < frame->Width(); ++x) {
            colours.push_back(frame->ActiveColorMap()->ColorAt(frame->PixelAt(x, y)));
        }
    }
    return colours;
}

} // namespace

TEST(GifRefinedPalette, APhotoLikePictureComesCloserThanWithTheOctree) {
    for (TDitherMode dither : {dmFloydSteinberg, dmNearest}) {
        const double octree = reducedPsnr(rmQuantize, dither);
        const double refined = reducedPsnr(rmQuantizeRefined, dither);
        EXPECT_GT(refined, octree + 2)
            << "dither " << dither << ": " << refined << " dB against " << octree;
    }
}

TEST(GifRefinedPalette, EveryRunWritesTheSameFileAndGiflibReadsItAsWeDo) {
    auto first = photoLike();
    auto second = photoLike();
    const giforacle::Bytes bytes = savedGif(first.get());
    EXPECT_EQ(savedGif(second.get()), bytes);

    TGIFImage loaded;
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.Images()->Count(), 1);
    EXPECT_EQ(loaded.Width(), 192);
    EXPECT_EQ(loaded.Height(), 128);
    const auto giflib = giforacle::giflibFrames(bytes);
    ASSERT_TRUE(giflib.has_value());
    EXPECT_EQ(*giflib, giforacle::ourFrames(loaded));
    // A palette of the picture's own colours, not a fixed one.
    std::set<TColor> used;
    for (TColor c : shownColours(loaded.Images()->FrameAt(0))) {
        used.insert(c);
    }
    EXPECT_GT(used.size(), 200u);
}

TEST(GifRefinedPalette, TheNumberOfThreadsChangesNothing) {
    // Large enough for several chunks of rows and of colours.
    std::vector<giforacle::Bytes> files;
    for (unsigned threads : {1u, 3u, 8u}) {
        SetRefinedPaletteThreads(threads);
        auto source = photoLike(720, 560);
        files.push_back(savedGif(source.get()));
    }
    SetRefinedPaletteThreads(0);
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
}

TEST(GifRefinedPalette, APictureOfFewEnoughColoursKeepsThemExactly) {
    // Colours one step apart, which bins of several values would merge.
    struct Case {
        int colours;
        int bits;
    };
    for (const Case c : {Case{256, 8}, Case{200, 8}, Case{16, 4}, Case{1, 8}}) {
        const Pixel pixel = [&](int x, int y, std::uint8_t* bgr) {
            const int i = (x * 7 + y * 3) % c.colours;
            bgr[0] = static_cast<std::uint8_t>(100 + i % 2);
            bgr[1] = static_cast<std::uint8_t>(50 + i / 2 % 8);
            bgr[2] = static_cast<std::uint8_t>(i / 16 * 3);
        };
        auto source = picture(40, 30, pixel);
        auto copy = picture(40, 30, pixel);
        std::unique_ptr<TBitmap> reduced(
            ReduceBitmapColors(copy.get(), rmQuantizeRefined, dmFloydSteinberg, c.bits, nullptr));
        EXPECT_TRUE(std::isinf(psnr(*source, *reduced))) << c.colours << " colours";

        TGIFImage image;
        image.SetColorReduction(rmQuantizeRefined);
        image.SetReductionBits(c.bits);
        image.Assign(source.get());
        const std::vector<TColor> shown = shownColours(image.Images()->FrameAt(0));
        for (int y = 0, i = 0; y < 30; ++y) {
            const auto* p = static_cast<const std::uint8_t*>(source->ScanLine(y));
            for (int x = 0; x < 40; ++x, ++i) {
                ASSERT_EQ(shown[static_cast<std::size_t>(i)],
                          RGBToColor(p[3 * x + 2], p[3 * x + 1], p[3 * x]))
                    << c.colours << " colours, pixel " << x << ", " << y;
            }
        }
    }
}

TEST(GifRefinedPalette, ReductionBitsBoundThePaletteOfAManyColouredPicture) {
    for (int bits : {1, 3, 8}) {
        auto copy = photoLike(64, 48);
        std::unique_ptr<TBitmap> reduced(
            ReduceBitmapColors(copy.get(), rmQuantizeRefined, dmFloydSteinberg, bits, nullptr));
        std::set<int> used;
        for (int y = 0; y < reduced->Height(); ++y) {
            const auto* p = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
            used.insert(p, p + reduced->Width());
        }
        EXPECT_LE(used.size(), std::size_t(1) << bits) << bits;
        EXPECT_GE(used.size(), std::size_t(1) << (bits - 1)) << bits;
    }
}
