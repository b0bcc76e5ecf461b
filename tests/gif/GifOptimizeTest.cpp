// Optimization: the merged colour table, Crop, Merge, and the steps of
// Optimize with its progress; each checked on what the frames hold after.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifOracle.h"

using namespace giftest;
using namespace gifconsts;
using giforacle::loadFromBytes;

namespace {

std::unique_ptr<TGIFImage> loadBuilt(GifBuilder& b) {
    return loadFromBytes(b.trailer().bytes());
}

Bytes pixelsOf(TGIFFrame* f) {
    return Bytes(f->Data(), f->Data() + f->DataSize());
}

TGIFColor colorOf(TGIFColorMap* map, int index) {
    return map->Data()[index];
}

const std::vector<Rgb> kRGBY = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

// 16 distinct colours.
std::vector<Rgb> sixteen(int shift) {
    std::vector<Rgb> out;
    for (int i = 0; i < 16; ++i) {
        out.push_back({static_cast<std::uint8_t>(i * 16 + shift), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(200 - i)});
    }
    return out;
}

} // namespace

TEST(GifOptimizeColorMap, OneTableSortedByUse) {
    // One frame using colours 0 and 3 of four: two entries, the more used first.
    {
        GifBuilder b;
        b.header(4, 1, kRGBY).image(0, 0, 4, 1, {0, 3, 3, 3}, {}, false, 4);
        auto image = loadBuilt(b);
        image->OptimizeColorMap();
        TGIFColorMap* map = image->GlobalColorMap();
        ASSERT_EQ(map->Count(), 2);
        EXPECT_TRUE(map->Optimized());
        EXPECT_EQ(colorOf(map, 0), (TGIFColor{255, 255, 0}));
        EXPECT_EQ(colorOf(map, 1), (TGIFColor{255, 0, 0}));
        EXPECT_EQ(pixelsOf(image->Images()->FrameAt(0)), (Bytes{1, 0, 0, 0}));
    }
    // Two local tables that both hold red: one red entry, the same index in
    // both frames, its counts added; the local tables go.
    {
        GifBuilder b;
        b.header(2, 1);
        b.image(0, 0, 2, 1, {0, 1}, {{255, 0, 0}, {0, 0, 9}});
        b.image(0, 0, 2, 1, {1, 1}, {{0, 9, 0}, {255, 0, 0}});
        auto image = loadBuilt(b);
        image->OptimizeColorMap();
        TGIFColorMap* map = image->GlobalColorMap();
        // (0, 9, 0) is not used.
        ASSERT_EQ(map->Count(), 2);
        EXPECT_EQ(colorOf(map, 0), (TGIFColor{255, 0, 0})); // three uses
        TGIFFrame* a = image->Images()->FrameAt(0);
        TGIFFrame* c = image->Images()->FrameAt(1);
        EXPECT_EQ(a->ColorMap()->Count(), 0);
        EXPECT_EQ(c->ColorMap()->Count(), 0);
        EXPECT_EQ(pixelsOf(c), (Bytes{0, 0}));
        EXPECT_EQ(a->Data()[0], 0);
        EXPECT_EQ(colorOf(map, a->Data()[1]), (TGIFColor{0, 0, 9}));
    }
}

TEST(GifOptimizeColorMap, MoreThan256ColoursAndTransparency) {
    // 300 distinct greens over three frames; the 44 least used map to the
    // nearest kept colour.
    GifBuilder b;
    b.header(100, 1);
    for (int f = 0; f < 3; ++f) {
        std::vector<Rgb> local;
        Bytes px(100);
        for (int i = 0; i < 100; ++i) {
            local.push_back({0, static_cast<std::uint8_t>(f * 85 + i % 85),
                             static_cast<std::uint8_t>(f * 100 + i)});
            px[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        local.resize(128, Rgb{0, 0, 0});
        // Frame 0's colours are used twice as often, so they are all kept.
        if (f == 0) {
            for (int i = 0; i < 100; ++i) {
                px.push_back(static_cast<std::uint8_t>(i));
            }
            b.image(0, 0, 100, 2, px, local);
        } else {
            b.image(0, 0, 100, 1, px, local);
        }
    }
    auto image = loadBuilt(b);
    const auto before = giforacle::ourFrames(*image);
    image->OptimizeColorMap();
    TGIFColorMap* map = image->GlobalColorMap();
    EXPECT_EQ(map->Count(), 256);
    for (int f = 0; f < 3; ++f) {
        TGIFFrame* frame = image->Images()->FrameAt(f);
        for (int i = 0; i < frame->DataSize(); ++i) {
            const std::uint8_t* was = &before[static_cast<std::size_t>(f)]
                                           .colors[3u * before[static_cast<std::size_t>(f)]
                                                            .indices[static_cast<std::size_t>(i)]];
            const TGIFColor now = colorOf(map, frame->Data()[i]);
            if (f == 0) {
                ASSERT_EQ(now, (TGIFColor{was[0], was[1], was[2]})) << i;
            } else {
                // Within the distance of neighbouring colours.
                ASSERT_LE(std::abs(int(now.Blue) - was[2]) + std::abs(int(now.Green) - was[1]),
                          200);
            }
        }
    }

    // With transparent pixels the merged table ends with black as the
    // transparent colour; a transparent frame without a transparent pixel
    // loses its transparency.
    GifBuilder t;
    t.header(2, 1, kRGBY).gce(2).image(0, 0, 2, 1, {2, 1}, {}, false, 4);
    t.gce(3).image(0, 0, 2, 1, {0, 1}, {}, false, 4);
    t.gce(1).image(0, 0, 2, 1, {1, 0}, {{9, 9, 9}, {8, 8, 8}});
    auto image2 = loadBuilt(t);
    image2->OptimizeColorMap();
    TGIFColorMap* m2 = image2->GlobalColorMap();
    const int last = m2->Count() - 1;
    EXPECT_EQ(colorOf(m2, last), (TGIFColor{0, 0, 0}));
    TGIFFrame* f0 = image2->Images()->FrameAt(0);
    TGIFFrame* f1 = image2->Images()->FrameAt(1);
    TGIFFrame* f2 = image2->Images()->FrameAt(2);
    EXPECT_TRUE(f0->Transparent());
    EXPECT_EQ(f0->GraphicControlExtension()->TransparentColorIndex(), last);
    EXPECT_EQ(f0->Data()[0], last);
    EXPECT_FALSE(f1->Transparent());
    EXPECT_EQ(f2->GraphicControlExtension()->TransparentColorIndex(), last);
    EXPECT_EQ(f2->Data()[0], last);
    EXPECT_EQ(colorOf(m2, f2->Data()[1]), (TGIFColor{9, 9, 9}));
}

TEST(GifOptimizeColorMap, BackgroundColourFollowsItsEntry) {
    // The background colour (yellow, index 3) is used by no pixel.
    GifBuilder b;
    b.header(3, 1, kRGBY, 3).image(0, 0, 3, 1, {1, 1, 2}, {}, false, 4);
    for (bool merged : {false, true}) {
        auto image = loadFromBytes(b.bytes());
        if (merged) {
            image->OptimizeColorMap();
        } else {
            image->Optimize(OptimizeOptionBit(ooColorMap), rmNone, dmNearest, 8);
        }
        EXPECT_EQ(colorOf(image->GlobalColorMap(), image->BackgroundColorIndex()),
                  (TGIFColor{255, 255, 0}))
            << merged;
        EXPECT_EQ(colorOf(image->GlobalColorMap(), image->Images()->FrameAt(0)->Data()[0]),
                  (TGIFColor{0, 255, 0}));
    }
}

TEST(GifOptimize, SortingKeepsIndicesBeyondTheTable) {
    // A transparent index (5) beyond a table of 4: sorting the table by use
    // must not turn it into one of the table's colours.
    GifBuilder b;
    b.header(3, 1, kRGBY).gce(5).image(0, 0, 3, 1, {5, 0, 1}, {}, false, 8);
    auto image = loadBuilt(b);
    image->Optimize(OptimizeOptionBit(ooColorMap), rmNone, dmNearest, 8);
    TGIFFrame* f = image->Images()->FrameAt(0);
    ASSERT_TRUE(f->Transparent());
    EXPECT_EQ(f->GraphicControlExtension()->TransparentColorIndex(), 5);
    EXPECT_EQ(f->Data()[0], 5);
    EXPECT_EQ(colorOf(image->GlobalColorMap(), f->Data()[1]), (TGIFColor{255, 0, 0}));
}

TEST(GifFrameCrop, BoxFullyTransparentAndSingle) {
    // The only opaque pixel at column 3, row 7 of a 10 x 10 frame at 2,1.
    {
        Bytes px(100, 1);
        px[7 * 10 + 3] = 2;
        GifBuilder b;
        b.header(20, 20, kRGBY).gce(1).image(0, 0, 1, 1, {0}, {}, false, 4);
        b.gce(1).image(2, 1, 10, 10, px, {}, false, 4);
        auto image = loadBuilt(b);
        TGIFFrame* f = image->Images()->FrameAt(1);
        f->Crop();
        EXPECT_EQ(f->BoundsRect(), (TRect{5, 8, 6, 9}));
        EXPECT_EQ(pixelsOf(f), Bytes{2});
    }
    // Fully transparent, in a 3-frame image: delay 0 empties it and Optimize
    // drops it; delay 20 leaves one transparent pixel at 0,0.
    for (int delay : {0, 20}) {
        GifBuilder b;
        b.header(4, 4, kRGBY).gce(1, 5).image(0, 0, 4, 4, Bytes(16, 0), {}, false, 4);
        b.gce(1, delay).image(1, 1, 2, 2, Bytes(4, 1), {}, false, 4);
        b.gce(-1, 5).image(0, 0, 4, 4, Bytes(16, 2), {}, false, 4);
        auto image = loadBuilt(b);
        TGIFFrame* f = image->Images()->FrameAt(1);
        f->Crop();
        if (delay == 0) {
            EXPECT_TRUE(f->Empty());
            auto again = loadFromBytes(b.bytes());
            again->Optimize(OptimizeOptionBit(ooCrop), rmNone, dmNearest, 8);
            EXPECT_EQ(again->Images()->Count(), 2);
            EXPECT_EQ(again->Images()->FrameAt(0)->GraphicControlExtension()->Delay(), 5);
        } else {
            EXPECT_EQ(f->BoundsRect(), (TRect{0, 0, 1, 1}));
            EXPECT_EQ(pixelsOf(f), Bytes{1});
        }
    }
}

TEST(GifFrameMerge, RepeatedPixelsBecomeTransparent) {
    // Two identical opaque frames with their own 16-colour tables: the second
    // becomes all transparent, its table gains black as a 17th colour.
    {
        Bytes px(16);
        for (int i = 0; i < 16; ++i) {
            px[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
        GifBuilder b;
        b.header(4, 4).gce(-1, 10, 0).image(0, 0, 4, 4, px, sixteen(0));
        b.gce(-1, 10, 0).image(0, 0, 4, 4, px, sixteen(0));
        auto image = loadBuilt(b);
        TGIFFrame* second = image->Images()->FrameAt(1);
        second->Merge(image->Images()->FrameAt(0));
        ASSERT_TRUE(second->Transparent());
        EXPECT_EQ(second->ColorMap()->Count(), 17);
        EXPECT_EQ(colorOf(second->ColorMap(), 16), (TGIFColor{0, 0, 0}));
        EXPECT_EQ(second->GraphicControlExtension()->TransparentColorIndex(), 16);
        EXPECT_EQ(pixelsOf(second), Bytes(16, 16));
    }
    // Without a local table another frame's transparent index is taken only
    // when this frame does not use it as a colour.
    {
        GifBuilder b;
        b.header(2, 1, sixteen(0)).gce(3).image(0, 0, 2, 1, {3, 3}, {}, false, 16);
        b.gce(-1, 10, 1).image(0, 0, 2, 1, {1, 2}, {}, false, 16);
        b.gce(-1, 10, 1).image(0, 0, 2, 1, {1, 3}, {}, false, 16);
        auto image = loadBuilt(b);
        TGIFFrame* last = image->Images()->FrameAt(2);
        last->Merge(image->Images()->FrameAt(1));
        ASSERT_TRUE(last->Transparent());
        EXPECT_EQ(last->GraphicControlExtension()->TransparentColorIndex(), 16);
        EXPECT_EQ(pixelsOf(last), (Bytes{16, 3}));
        // Without the 3 it takes frame 0's transparent index.
        auto copy = loadFromBytes(b.bytes());
        TGIFFrame* middle = copy->Images()->FrameAt(1);
        copy->Images()->FrameAt(2)->Data()[1] = 2;
        copy->Images()->FrameAt(2)->Merge(middle);
        EXPECT_EQ(copy->Images()->FrameAt(2)->GraphicControlExtension()->TransparentColorIndex(),
                  3);
    }
    // A previous frame disposed to the background leaves nothing to repeat.
    {
        GifBuilder b;
        b.header(2, 1, kRGBY).gce(-1, 10, 2).image(0, 0, 2, 1, {1, 2}, {}, false, 4);
        b.gce(-1, 10, 0).image(0, 0, 2, 1, {1, 2}, {}, false, 4);
        auto image = loadBuilt(b);
        image->Images()->FrameAt(1)->Merge(image->Images()->FrameAt(0));
        EXPECT_FALSE(image->Images()->FrameAt(1)->Transparent());
    }
}

TEST(GifOptimize, CleanupBlocksAndDisposal) {
    // One frame: the comment and a graphic control block that neither makes
    // transparent nor waits go; the loop block stays, as the file says it.
    {
        GifBuilder b;
        b.header(1, 1, kRGBY)
            .loop(0)
            .comment("c")
            .gce(-1, 10, 1)
            .image(0, 0, 1, 1, {1}, {}, false, 4);
        auto image = loadBuilt(b);
        image->Optimize(OptimizeOptionBit(ooCleanup), rmNone, dmNearest, 8);
        ASSERT_EQ(image->Images()->Count(), 1);
        TGIFExtensionList* extensions = image->Images()->FrameAt(0)->Extensions();
        ASSERT_EQ(extensions->Count(), 1);
        EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(0)), nullptr);
    }
    // Three frames: the first frame's loop block stays; a transparent frame
    // that has no transparent pixel stops being transparent.
    {
        GifBuilder b;
        b.header(2, 1, kRGBY).loop(0).gce(-1, 10).image(0, 0, 2, 1, {1, 1}, {}, false, 4);
        b.gce(3, 10).image(0, 0, 2, 1, {1, 2}, {}, false, 4);
        b.comment("x").gce(-1, 10).image(0, 0, 2, 1, {0, 2}, {}, false, 4);
        auto image = loadBuilt(b);
        image->Optimize(OptimizeOptionBit(ooCleanup), rmNone, dmNearest, 8);
        ASSERT_EQ(image->Images()->Count(), 3);
        TGIFExtensionList* first = image->Images()->FrameAt(0)->Extensions();
        EXPECT_EQ(first->Count(), 2);
        EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(first->ExtensionAt(0)), nullptr);
        EXPECT_FALSE(image->Images()->FrameAt(1)->Transparent());
        EXPECT_EQ(image->Images()->FrameAt(2)->Extensions()->Count(), 1);
    }
    // Disposal of frame 0 (to the background) is dropped only when the next
    // frame covers it whole and does not restore what was under it.
    struct Case {
        int left, top, width, height, nextDisposal;
        TDisposalMethod expected;
    };
    for (const Case& c : {Case{0, 0, 4, 4, 0, dmNone}, Case{1, 1, 2, 2, 0, dmBackground},
                          Case{0, 0, 4, 4, 3, dmBackground}}) {
        GifBuilder b;
        b.header(4, 4, kRGBY).gce(-1, 10, 2).image(0, 0, 4, 4, Bytes(16, 1), {}, false, 4);
        b.gce(-1, 10, c.nextDisposal)
            .image(c.left, c.top, c.width, c.height, Bytes(std::size_t(c.width) * c.height, 2), {},
                   false, 4);
        auto image = loadBuilt(b);
        image->Optimize(OptimizeOptionBit(ooCleanup), rmNone, dmNearest, 8);
        EXPECT_EQ(image->Images()->FrameAt(0)->GraphicControlExtension()->Disposal(), c.expected)
            << c.width << " " << c.nextDisposal;
    }
}

TEST(GifOptimize, ProgressAndStoredData) {
    GifBuilder b;
    b.header(2, 1, kRGBY).gce(-1, 10).image(0, 0, 2, 1, {1, 1}, {}, false, 4);
    b.gce(-1, 10).image(0, 0, 2, 1, {1, 2}, {}, false, 4);
    auto image = loadBuilt(b);
    std::vector<std::pair<int, int>> reports;
    image->SetOnProgress([&reports](TObject*, TProgressStage stage, std::uint8_t percent, bool,
                                    const TRect&, const std::string& msg) {
        EXPECT_EQ(msg, sProgressOptimizing);
        reports.push_back({stage, percent});
    });
    image->Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (std::pair<int, int>{psStarting, 0}));
    EXPECT_EQ(reports.back(), (std::pair<int, int>{psEnding, 100}));
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, psRunning);
        EXPECT_GE(reports[i].second, reports[i - 1].second);
        EXPECT_LE(reports[i].second, 100);
    }
    // Merge made the repeated pixel of frame 1 transparent.
    EXPECT_TRUE(image->Images()->FrameAt(1)->Transparent());

    // Stored data: optimized first only when asked to.
    for (bool optimize : {false, true}) {
        auto fresh = loadFromBytes(b.bytes());
        OptimizeWhenStreamed = optimize;
        TMemoryStream out;
        fresh->WriteStoredData(out);
        OptimizeWhenStreamed = false;
        EXPECT_EQ(fresh->Images()->FrameAt(1)->Transparent(), optimize);
        EXPECT_GT(out.Size(), 0);
    }
}
