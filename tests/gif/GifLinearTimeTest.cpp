// Hostile files whose work grows with the square of their items when a list
// is searched or copied per item: many extensions before one frame, many
// frames. Each case is timed at n and at 8 n items in the same run; the
// larger may take at most 24 times as long (linear work gives about 8,
// work that grows with the square about 64).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/support/FastestTime.h"

using namespace giftest;

namespace {

constexpr int SmallCount = 2000;
constexpr int Scale = 8;
constexpr double Bound = 24.0;

enum class Work { Load, Save, Optimize };

struct HostileCase {
    const char* name;
    std::function<Bytes(int)> build;
};

// A 1 x 1 frame of index 0 or 1: code size 2, the codes clear, the index
// and end at 3 bits.
GifBuilder& tinyFrame(GifBuilder& b, int left, int index) {
    return b.descriptor(left, 0, 1, 1, {}, false)
        .raw({2, 2, static_cast<std::uint8_t>(index ? 0x4C : 0x44), 1, 0});
}

Bytes withExtensions(int n, const std::function<void(GifBuilder&)>& extension) {
    GifBuilder b;
    b.header(1, 1, grayRamp(2));
    for (int i = 0; i < n; ++i) {
        extension(b);
    }
    return tinyFrame(b, 0, 1).trailer().bytes();
}

// `n` 1 x 1 frames; `frame`(builder, i) writes frame i.
Bytes withFrames(int n, const std::function<void(GifBuilder&, int)>& frame) {
    GifBuilder b;
    b.header(1, 1, grayRamp(2));
    for (int i = 0; i < n; ++i) {
        frame(b, i);
    }
    return b.trailer().bytes();
}

const std::vector<HostileCase>& cases() {
    static const std::vector<HostileCase> all = {
        {"comments",
         [](int n) { return withExtensions(n, [](GifBuilder& b) { b.comment("a"); }); }},
        {"graphic controls",
         [](int n) { return withExtensions(n, [](GifBuilder& b) { b.gce(); }); }},
        {"application blocks",
         [](int n) {
             return withExtensions(n, [](GifBuilder& b) {
                 b.raw({0x21, 0xFF, 11}).put("XXXXXXXX1.0").raw({1, 'a', 0});
             });
         }},
        {"frames",
         [](int n) { return withFrames(n, [](GifBuilder& b, int) { tinyFrame(b, 0, 1); }); }},
        // Every frame widens the screen by one pixel.
        {"frames moving right",
         [](int n) {
             return withFrames(n, [](GifBuilder& b, int i) { tinyFrame(b, i % 60000, 1); });
         }},
        // Each frame is merged with frame 0, across all the others.
        {"frames restoring the previous",
         [](int n) {
             return withFrames(n, [](GifBuilder& b, int) { tinyFrame(b.gce(-1, 5, 3), 0, 1); });
         }},
        // Every other frame is fully transparent and is dropped by the crop.
        {"every other frame empty",
         [](int n) {
             return withFrames(n, [](GifBuilder& b, int i) {
                 if (i % 2) {
                     tinyFrame(b.gce(0), 0, 0);
                 } else {
                     tinyFrame(b, 0, i / 2 % 2);
                 }
             });
         }},
    };
    return all;
}

double secondsFor(const Bytes& bytes, Work work) {
    return testsupport::FastestThreadSeconds(
        [&] {
            TGIFImage image;
            TReadOnlyMemoryStream in(bytes.data(), bytes.size());
            image.LoadFromStream(in);
            if (work == Work::Optimize) {
                image.Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
            }
            if (work != Work::Load) {
                TMemoryStream out;
                image.SaveToStream(out);
            }
        },
        2);
}

} // namespace

TEST(GifLinearTime, LoadingSavingAndOptimizingGrowWithTheItems) {
    for (const HostileCase& c : cases()) {
        const Bytes small = c.build(SmallCount);
        const Bytes large = c.build(SmallCount * Scale);
        for (Work work : {Work::Load, Work::Save, Work::Optimize}) {
            const double a = secondsFor(small, work);
            const double b = secondsFor(large, work);
            EXPECT_LT(b, Bound * a + 0.002) << c.name << ", "
                                            << (work == Work::Load   ? "load"
                                                : work == Work::Save ? "save"
                                                                     : "optimize")
                                            << ": " << a << " s for " << SmallCount << " items, "
                                            << b << " s for " << SmallCount * Scale;
        }
    }
}
