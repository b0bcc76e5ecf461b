// Optimize's choices between frames, written with the smallest coding: Merge
// keeps its transparency only where that codes smaller, a frame is cut to
// the box of what it changes, and a global table is not widened for it;
// every frame shows what it showed before.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifOracle.h"

using namespace giftest;
using giforacle::loadFromBytes;
using giforacle::saveToBytes;

namespace {

// The screen after each frame, for frames that leave what they draw.
std::vector<std::vector<TGIFColor>> screens(TGIFImage& image) {
    std::vector<std::vector<TGIFColor>> out;
    std::vector<TGIFColor> screen(static_cast<std::size_t>(image.Width()) * image.Height());
    for (int i = 0; i < image.Images()->Count(); ++i) {
        TGIFFrame* f = image.Images()->FrameAt(i);
        if (f->Empty()) {
            continue;
        }
        const int t = f->Transparent() ? f->GraphicControlExtension()->TransparentColorIndex() : -1;
        TGIFColorMap* map = f->ActiveColorMap();
        for (int y = 0; y < f->Height(); ++y) {
            for (int x = 0; x < f->Width(); ++x) {
                const int index = f->Data()[static_cast<std::size_t>(y) * f->Width() + x];
                if (index != t) {
                    screen[static_cast<std::size_t>(f->Top() + y) * image.Width() + f->Left() + x] =
                        map->Data()[index];
                }
            }
        }
        out.push_back(screen);
    }
    return out;
}

Bytes noise(std::size_t n, int colors, std::uint32_t seed) {
    Bytes px(n);
    for (auto& p : px) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>((seed >> 16) % static_cast<unsigned>(colors));
    }
    return px;
}

const std::vector<Rgb> kFour = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

struct Optimized {
    std::unique_ptr<TGIFImage> image; // as read back from what was written
    std::size_t size;
};

Optimized optimize(const Bytes& file, TGIFOptimizeOptions options) {
    auto image = loadFromBytes(file);
    image->SetCompression(gcSmallest);
    image->Optimize(options, rmNone, dmNearest, 8);
    const Bytes saved = saveToBytes(*image);
    return {loadFromBytes(saved), saved.size()};
}

} // namespace

TEST(GifOptimizeChoice, MergeOnlyWhereItCodesSmaller) {
    // Frame 1 is one colour: made transparent where frame 0 had it, it
    // would become noise. The transparent index fits in the table as it is.
    GifBuilder b;
    b.header(120, 80, kFour).loop(0);
    // Frame 1 has no graphic control block: Merge's goes again with it.
    b.gce(-1, 10).image(0, 0, 120, 80, noise(120 * 80, 3, 5u));
    b.image(0, 0, 120, 80, Bytes(120 * 80, 0));
    const Bytes file = b.trailer().bytes();
    const auto before = screens(*loadFromBytes(file));
    const Optimized all = optimize(file, AllOptimizeOptions);
    const Optimized unmerged = optimize(file, AllOptimizeOptions & ~OptimizeOptionBit(ooMerge));
    EXPECT_EQ(screens(*all.image), before);
    EXPECT_LE(all.size, unmerged.size);
    EXPECT_EQ(all.image->Images()->FrameAt(1)->GraphicControlExtension(), nullptr);
}

TEST(GifOptimizeChoice, FrameCutToWhatItChanges) {
    // Frame 1 changes a 10 x 6 block of frame 0's noise, to other noise of
    // the same colours: whether merged or not, only that block is written.
    Bytes second = noise(100 * 100, 4, 7u);
    const Bytes block = noise(60, 4, 99u);
    Bytes first = second;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            second[static_cast<std::size_t>(40 + y) * 100 + 30 + x] =
                static_cast<std::uint8_t>((first[static_cast<std::size_t>(40 + y) * 100 + 30 + x] +
                                           1 + block[static_cast<std::size_t>(y) * 10 + x] % 3) %
                                          4);
        }
    }
    // Played once: the last frame is not cleared for a replay.
    GifBuilder b;
    b.header(100, 100, kFour);
    b.gce(-1, 10).image(0, 0, 100, 100, first);
    b.gce(-1, 10).image(0, 0, 100, 100, second);
    const Bytes file = b.trailer().bytes();
    const auto before = screens(*loadFromBytes(file));
    const Optimized all = optimize(file, AllOptimizeOptions);
    EXPECT_EQ(screens(*all.image), before);
    ASSERT_EQ(all.image->Images()->Count(), 2);
    TGIFFrame* f = all.image->Images()->FrameAt(1);
    EXPECT_EQ((std::vector<int>{f->Left(), f->Top(), f->Width(), f->Height()}),
              (std::vector<int>{30, 40, 10, 6}));
}

TEST(GifOptimizeChoice, NoWiderGlobalTableForTransparency) {
    // Two colours fill the global table: a transparent index would make
    // it four entries and every frame's codes a bit wider.
    const std::vector<Rgb> two = {{0, 0, 0}, {255, 255, 255}};
    Bytes second = noise(64 * 64, 2, 3u);
    Bytes first = second;
    for (std::size_t i = 0; i < first.size(); i += 7) {
        first[i] = static_cast<std::uint8_t>(1 - first[i]);
    }
    GifBuilder b;
    b.header(64, 64, two).loop(0);
    b.gce(-1, 10).image(0, 0, 64, 64, first, {}, false, 2);
    b.gce(-1, 10).image(0, 0, 64, 64, second, {}, false, 2);
    const Bytes file = b.trailer().bytes();
    const auto before = screens(*loadFromBytes(file));
    const Optimized all = optimize(file, OptimizeOptionBit(ooMerge) | OptimizeOptionBit(ooCrop));
    EXPECT_EQ(screens(*all.image), before);
    EXPECT_EQ(all.image->GlobalColorMap()->Count(), 2);
}
