// Hostile files whose work grows with the square of their items when a list
// is searched or copied per item: many extensions before one frame, many
// frames. Each case is timed at n and at 8 n items in the same run; the
// larger may take at most 24 times as long (linear work gives about 8,
// work that grows with the square about 64).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"

using namespace giftest;

namespace {

constexpr int SmallCount = 2500;
constexpr int Scale = 8;
constexpr double Bound = 24.0;

enum class Work { Load, Save, Optimize };

struct HostileCase {
    const char* name;
    std::function<Bytes(int)> build;
};

Bytes withExtensions(int n, const std::function<void(GifBuilder&)>& extension) {
    GifBuilder b;
    b.header(1, 1, grayRamp(2));
    for (int i = 0; i < n; ++i) {
        extension(b);
    }
    return b.image(0, 0, 1, 1, {1}).trailer().bytes();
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
         [](int n) { return withFrames(n, [](GifBuilder& b, int) { b.image(0, 0, 1, 1, {1}); }); }},
        // Every frame widens the screen by one pixel.
        {"frames moving right",
         [](int n) {
             return withFrames(n, [](GifBuilder& b, int i) { b.image(i % 60000, 0, 1, 1, {1}); });
         }},
        // Each frame is merged with frame 0, across all the others.
        {"frames restoring the previous",
         [](int n) {
             return withFrames(n,
                               [](GifBuilder& b, int) { b.gce(-1, 5, 3).image(0, 0, 1, 1, {1}); });
         }},
        // Every other frame is fully transparent and is dropped by the crop.
        {"every other frame empty",
         [](int n) {
             return withFrames(n, [](GifBuilder& b, int i) {
                 if (i % 2) {
                     b.gce(0).image(0, 0, 1, 1, {0});
                 } else {
                     b.image(0, 0, 1, 1, {static_cast<std::uint8_t>(i / 2 % 2)});
                 }
             });
         }},
    };
    return all;
}

double secondsFor(const Bytes& bytes, Work work) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        TGIFImage image;
        TReadOnlyMemoryStream in(bytes.data(), bytes.size());
        const auto start = std::chrono::steady_clock::now();
        image.LoadFromStream(in);
        if (work == Work::Optimize) {
            image.Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
        }
        if (work != Work::Load) {
            TMemoryStream out;
            image.SaveToStream(out);
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count());
    }
    return best;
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
