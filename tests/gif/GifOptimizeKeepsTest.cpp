// Optimize keeps what a file shows and says: the pictures of a pass under
// both readings of "restore background" (the background colour, and
// transparent as browsers read it), every loop block, and, once the tables
// grow to them, pixels beyond their colour table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/gdi/TimerService.h"
#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifOracle.h"

using namespace giftest;

namespace {

const std::vector<Rgb> kColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
const TColor kUnder = RGBToColor(200, 0, 200); // what the target shows before the picture

// One step of a pass: the composed picture and how long it stays.
struct Step {
    std::vector<std::uint8_t> pixels;
    int delay;
    friend bool operator==(const Step&, const Step&) = default;
};

// The animation as shown, two passes of it when it loops (so that what the
// wrap clears is seen), with steps that show the same picture joined. `transparent`: the image's
// Transparent, so that restoring the background shows what lay under the picture; else the
// background colour.
std::vector<Step> played(TGIFImage& image, bool transparent) {
    ManualTimerService clock;
    ScopedTimerService installed(clock);
    image.SetAnimate(true);
    image.SetTransparent(transparent);
    const int w = image.Width();
    const int h = image.Height();
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(w, h);
    target.Canvas()->Brush()->SetColor(kUnder);
    target.Canvas()->FillRect(Rect(0, 0, w, h));
    std::vector<Step> steps;
    for (int i = 0; i < 64; ++i) {
        image.Draw(target.Canvas(), Rect(0, 0, w, h));
        Step step;
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(target.ScanLine(y));
            step.pixels.insert(step.pixels.end(), row, row + 3 * w);
        }
        step.delay = dynamic_cast<TGIFRenderer*>(image.Renderer())->FrameDelay();
        if (!steps.empty() && steps.back().pixels == step.pixels) {
            steps.back().delay += step.delay;
        } else {
            steps.push_back(step);
        }
        if (!clock.FireNext() || image.Renderer()->LoopCount() > 1) {
            break;
        }
    }
    image.SetAnimate(false);
    return steps;
}

std::vector<int> loopCounts(TGIFImage& image) {
    std::vector<int> out;
    for (int i = 0; i < image.Images()->Count(); ++i) {
        TGIFExtensionList* list = image.Images()->FrameAt(i)->Extensions();
        for (int k = 0; k < list->Count(); ++k) {
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list->ExtensionAt(k))) {
                out.push_back(loop->Loops());
            }
        }
    }
    return out;
}

// Optimized, written and read again.
std::unique_ptr<TGIFImage> optimized(const Bytes& bytes) {
    auto image = giforacle::loadFromBytes(bytes);
    image->Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
    return giforacle::loadFromBytes(giforacle::saveToBytes(*image));
}

} // namespace

TEST(GifOptimizeKeeps, WhatIsShownUnderBothReadingsOfRestoreBackground) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes dot(16, 3); // a 4 x 4 transparent frame with one blue pixel
    dot[5] = 2;
    // The dot clears its whole 4 x 4 area when it goes; cropped to the dot,
    // it would clear only that pixel and leave red around the last frame.
    GifBuilder restoring;
    restoring.header(4, 4, kColors, 3).gce(-1, 10).image(0, 0, 4, 4, Bytes(16, 0));
    restoring.gce(3, 10, 2).image(0, 0, 4, 4, dot).gce(-1, 10).image(2, 2, 2, 2, Bytes(4, 1));
    // The same dot as the last frame of an endless loop: playback clears its
    // area when it wraps, and the first frame has a hole where the second
    // one painted green.
    Bytes holed(16, 0);
    holed[15] = 3;
    GifBuilder wrapping;
    wrapping.header(4, 4, kColors, 3).loop(0).gce(3, 10).image(0, 0, 4, 4, holed);
    wrapping.gce(-1, 10).image(0, 0, 4, 4, Bytes(16, 1)).gce(3, 10).image(0, 0, 4, 4, dot);
    // A fully transparent frame that restores the background does work
    // although it shows nothing.
    GifBuilder empty;
    empty.header(4, 4, kColors, 3).gce(-1, 10).image(0, 0, 4, 4, Bytes(16, 0));
    empty.gce(3, 0, 2).image(0, 0, 4, 4, Bytes(16, 3)).gce(3, 10).image(1, 1, 2, 2, {1, 3, 3, 1});
    for (const Case& c : std::vector<Case>{{"restoring", restoring.trailer().bytes()},
                                           {"wrapping", wrapping.trailer().bytes()},
                                           {"empty restoring", empty.trailer().bytes()}}) {
        for (bool transparent : {false, true}) {
            auto before = giforacle::loadFromBytes(c.bytes);
            auto after = optimized(c.bytes);
            EXPECT_EQ(played(*before, transparent), played(*after, transparent))
                << c.name << (transparent ? ", transparent" : ", background colour");
        }
    }
}

TEST(GifOptimizeKeeps, EveryLoopBlockWhereTheFileHasIt) {
    // One picture with a loop count; four same pictures whose loop blocks sit
    // before the last three, which the merge and the crop take away.
    GifBuilder single;
    single.header(1, 1, kColors).loop(2).image(0, 0, 1, 1, {1});
    GifBuilder several;
    several.header(1, 1, kColors).image(0, 0, 1, 1, {1});
    for (int loops : {50, 30, 40}) {
        several.loop(loops).gce(-1, 5).image(0, 0, 1, 1, {1});
    }
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> loops;
    };
    for (const Case& c : std::vector<Case>{{"single", single.trailer().bytes(), {2}},
                                           {"several", several.trailer().bytes(), {50, 30, 40}}}) {
        auto before = giforacle::loadFromBytes(c.bytes);
        ASSERT_EQ(loopCounts(*before), c.loops) << c.name;
        auto after = optimized(c.bytes);
        EXPECT_EQ(loopCounts(*after), c.loops) << c.name;
    }
}

TEST(GifOptimizeKeeps, PixelsBeyondTheTableOnceTheTablesGrow) {
    // A 2-colour global table and pixels 1 and 3 (code size 2): drawing shows
    // index 3 black.
    GifBuilder b;
    b.header(2, 1, {{255, 0, 0}, {255, 255, 255}}).descriptor(0, 0, 2, 1, {}, false);
    b.codes(2, {{4, 3}, {1, 3}, {3, 3}, {5, 3}});
    auto image = giforacle::loadFromBytes(b.trailer().bytes());
    // The writer refuses the image as it is, as for any image built so.
    TMemoryStream refused;
    EXPECT_THROW(image->SaveToStream(refused), GIFException);
    TBitmap drawn;
    drawn.Assign(image->Images()->FrameAt(0)->Bitmap());
    image->ExtendTablesToPixels();
    EXPECT_EQ(image->GlobalColorMap()->Count(), 4);
    auto again = giforacle::loadFromBytes(giforacle::saveToBytes(*image));
    TBitmap redrawn;
    redrawn.Assign(again->Images()->FrameAt(0)->Bitmap());
    drawn.SetPixelFormat(pf24bit);
    redrawn.SetPixelFormat(pf24bit);
    const auto* a = static_cast<const std::uint8_t*>(drawn.ScanLine(0));
    const auto* z = static_cast<const std::uint8_t*>(redrawn.ScanLine(0));
    EXPECT_EQ(Bytes(a, a + 6), Bytes({255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(Bytes(a, a + 6), Bytes(z, z + 6));
}
