// Reading GIF data: the block loop and its tolerance, colour tables,
// extensions and their registries, the LZW decoder on damaged data,
// interlace, geometry repairs, allocation budgets and stream independence.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifConformance.h"

using namespace giftest;
using namespace gifconsts;

namespace {

struct Loaded {
    std::unique_ptr<TGIFImage> image = std::make_unique<TGIFImage>();
    std::vector<std::string> warnings;
};

Loaded loadWith(TStream& stream) {
    Loaded l;
    l.image->SetOnWarning(
        [&w = l.warnings](TObject*, TGIFSeverity, const std::string& msg) { w.push_back(msg); });
    l.image->LoadFromStream(stream);
    return l;
}

Loaded load(const Bytes& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    return loadWith(stream);
}

std::string loadError(const Bytes& bytes) {
    try {
        load(bytes);
    } catch (const GIFException& e) {
        return e.Message();
    }
    return "(loaded)";
}

Bytes pixelsOf(TGIFFrame* f) {
    return Bytes(f->Data(), f->Data() + f->DataSize());
}

// One 2 x 2 frame of four colours: the smallest complete file.
Bytes tinyGif() {
    return GifBuilder()
        .header(2, 2, grayRamp(4))
        .image(0, 0, 2, 2, {0, 1, 2, 3}, {}, false, 4)
        .trailer()
        .bytes();
}

// Three frames with a loop block, a comment, transparency and interlace.
Bytes smallAnimation() {
    GifBuilder b;
    b.header(8, 6, grayRamp(16)).loop(0).comment("hello");
    Bytes px(8 * 6);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<std::uint8_t>(i % 16);
    }
    b.gce(3, 10, 1).image(0, 0, 8, 6, px, {}, false, 16);
    b.gce(-1, 10, 2).image(2, 1, 4, 4, Bytes(16, 5), grayRamp(8), true);
    b.gce(0, 10, 3).image(0, 0, 8, 6, px, {}, true, 16);
    return b.trailer().bytes();
}

} // namespace

TEST(GifStructure, SignaturePrefixVersionAndShortData) {
    const Bytes good = tinyGif();
    Bytes prefixed = {'x', 'y', 'z', 'w'};
    prefixed.insert(prefixed.end(), good.begin(), good.end());
    Bytes lower = good;
    lower[0] = 'g', lower[1] = 'i', lower[2] = 'f';
    Bytes oddVersion = good;
    oddVersion[3] = '9', oddVersion[4] = '9', oddVersion[5] = 'z';
    for (const Bytes& b : {good, prefixed, lower, oddVersion}) {
        Loaded l = load(b);
        ASSERT_EQ(l.image->Images()->Count(), 1);
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), (Bytes{0, 1, 2, 3}));
        EXPECT_TRUE(l.warnings.empty());
    }
    Bytes badSignature = good;
    badSignature[0] = 'X';
    EXPECT_EQ(loadError(badSignature), sBadSignature);
    EXPECT_EQ(loadError(Bytes(good.begin(), good.begin() + 5)), sOutOfData);
    // Cut inside the global table.
    EXPECT_EQ(loadError(Bytes(good.begin(), good.begin() + 15)), sOutOfData);
}

TEST(GifStructure, GlobalTableSizeBits) {
    // Size bits 7: 256 entries; size bits 0: 2.
    for (auto [colors, expected] : {std::pair{256, 256}, std::pair{2, 2}}) {
        const Bytes b =
            GifBuilder().header(1, 1, grayRamp(colors)).image(0, 0, 1, 1, {1}).trailer().bytes();
        EXPECT_EQ(load(b).image->GlobalColorMap()->Count(), expected);
    }
}

TEST(GifStructure, BlockLoopTolerance) {
    // Zero bytes between blocks: skipped without a warning.
    {
        GifBuilder b;
        b.header(2, 2, grayRamp(4)).raw({0, 0});
        b.image(0, 0, 2, 2, {0, 1, 2, 3}, {}, false, 4).raw({0, 0, 0}).trailer();
        Loaded l = load(b.bytes());
        EXPECT_EQ(l.image->Images()->Count(), 1);
        EXPECT_TRUE(l.warnings.empty());
    }
    // A stray byte after the last block: unknown block, then bad trailer; frames kept.
    {
        Bytes b = tinyGif();
        b.back() = 0x01;
        Loaded l = load(b);
        EXPECT_EQ(l.image->Images()->Count(), 1);
        EXPECT_EQ(l.warnings, (std::vector<std::string>{sBadBlock, sBadTrailer}));
        // Without a handler the same file loads silently.
        TGIFImage silent;
        TReadOnlyMemoryStream s(b.data(), b.size());
        EXPECT_NO_THROW(silent.LoadFromStream(s));
    }
    // No trailer at all: no warning.
    {
        Bytes b = tinyGif();
        b.pop_back();
        Loaded l = load(b);
        EXPECT_EQ(l.image->Images()->Count(), 1);
        EXPECT_TRUE(l.warnings.empty());
    }
    // A comment after the only picture makes a second, empty frame.
    {
        GifBuilder b;
        b.header(2, 2, grayRamp(4)).image(0, 0, 2, 2, {0, 1, 2, 3}, {}, false, 4);
        b.comment("after").trailer();
        Loaded l = load(b.bytes());
        ASSERT_EQ(l.image->Images()->Count(), 2);
        EXPECT_TRUE(l.image->Images()->FrameAt(1)->Empty());
        EXPECT_EQ(l.image->Images()->FrameAt(1)->Extensions()->Count(), 1);
    }
}

TEST(GifColorMap, LookupAddOptimizeAndSave) {
    TGIFImage image;
    TGIFColorMap* map = image.GlobalColorMap();
    map->Add(clRed);
    map->Add(clBlue);
    map->Add(clRed);
    EXPECT_EQ(map->IndexOf(clRed), 2);
    map->SetOptimized(true);
    EXPECT_EQ(map->IndexOf(clRed), 0);

    TMemoryStream out;
    map->SaveToStream(out);
    EXPECT_EQ(out.Size(), 12); // 3 entries and one zero entry
    EXPECT_EQ(static_cast<const std::uint8_t*>(out.Memory())[11], 0);

    map->Clear();
    for (int i = 0; i < 256; ++i) {
        map->Add(static_cast<TColor>(i));
    }
    try {
        map->Add(clWhite);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), sTooManyColors);
    }
    EXPECT_THROW(map->Delete(256), GIFException);
}

TEST(GifColorMap, OptimizeSortsByUseAndDropsUnused) {
    // Local table (a, b, c, d); pixels use c three times, a once, d never.
    const std::vector<Rgb> local = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    const Bytes b =
        GifBuilder().header(4, 1).gce(1).image(0, 0, 4, 1, {2, 2, 0, 2}, local).trailer().bytes();
    Loaded l = load(b);
    TGIFFrame* f = l.image->Images()->FrameAt(0);
    ASSERT_TRUE(f->ColorMap()->Optimize());
    EXPECT_TRUE(f->ColorMap()->Optimized());
    EXPECT_EQ(pixelsOf(f), (Bytes{0, 0, 1, 0}));
    // The table ends before the first colour without use.
    EXPECT_EQ(f->ColorMap()->Count(), 2);
    EXPECT_EQ(f->ColorMap()->ColorAt(0), RGBToColor(30, 0, 0));
    EXPECT_GE(f->GraphicControlExtension()->TransparentColorIndex(), 2);

    // Use counts already decreasing: unchanged, but marked sorted.
    const std::vector<Rgb> two = {{10, 0, 0}, {20, 0, 0}};
    Loaded sorted =
        load(GifBuilder().header(3, 1).image(0, 0, 3, 1, {0, 0, 1}, two).trailer().bytes());
    TGIFFrame* g = sorted.image->Images()->FrameAt(0);
    ASSERT_TRUE(g->ColorMap()->Optimize());
    EXPECT_TRUE(g->ColorMap()->Optimized());
    EXPECT_EQ(g->ColorMap()->Count(), 2);
    EXPECT_EQ(pixelsOf(g), (Bytes{0, 0, 1}));
}

TEST(GifExtensions, LoopBlocksAndApplicationIdentifiers) {
    struct Case {
        const char* name;
        const char* ident;
        Bytes subBlocks;
        const TClass* cls;
        int loops;
    };
    const std::vector<Case> cases = {
        {"loop-zero", "NETSCAPE2.0", {3, 1, 0, 0, 0}, TGIFAppExtNSLoop::ClassInfo(), 0},
        {"loop-five", "NETSCAPE2.0", {3, 1, 5, 0, 0}, TGIFAppExtNSLoop::ClassInfo(), 5},
        {"loop-long-subblock", "NETSCAPE2.0", {4, 1, 2, 0, 9, 0}, TGIFAppExtNSLoop::ClassInfo(), 2},
        {"animexts", "ANIMEXTS1.0", {3, 1, 7, 0, 0}, TGIFAppExtNSLoop::ClassInfo(), 7},
        {"lower-case-ident",
         "netscape2.0",
         {3, 1, 5, 0, 0},
         TGIFUnknownAppExtension::ClassInfo(),
         -1},
        // The end of the data inside a loop block ends it like a terminator.
        {"loop-at-end-of-data", "NETSCAPE2.0", {3}, TGIFAppExtNSLoop::ClassInfo(), -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0xFF, 11}).put(c.ident).append(c.subBlocks);
        if (c.loops != -2) {
            b.image(0, 0, 1, 1, {1}).trailer();
        }
        Loaded l = load(b.bytes());
        ASSERT_GE(l.image->Images()->Count(), 1);
        TGIFExtension* ext = l.image->Images()->FrameAt(0)->Extensions()->ExtensionAt(0);
        EXPECT_EQ(ext->ClassType(), c.cls);
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext); loop && c.loops >= 0) {
            EXPECT_EQ(loop->Loops(), c.loops);
        }
        if (auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(ext)) {
            ASSERT_EQ(unknown->Blocks().size(), 1u);
            EXPECT_EQ(unknown->Blocks()[0]->Size(), 3);
        }
    }
}

TEST(GifExtensions, RegistriesAddFindAndRemove) {
    auto loadIdent = [](const char* ident) {
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0xFF, 11}).put(ident).raw({3, 1, 9, 0, 0});
        Loaded l = load(b.image(0, 0, 1, 1, {1}).trailer().bytes());
        return l.image->Images()->FrameAt(0)->Extensions()->ExtensionAt(0)->ClassType();
    };
    TGIFApplicationRec ident;
    std::memcpy(&ident, "PICTORxx1.0", 11);
    TGIFApplicationExtension::RegisterExtension(ident, TGIFAppExtNSLoop::ClassRef());
    EXPECT_EQ(loadIdent("PICTORxx1.0"), TGIFAppExtNSLoop::ClassInfo());
    // Removing the class drops every identifier registered for it.
    TGIFApplicationExtension::UnregisterExtension(TGIFAppExtNSLoop::ClassRef());
    EXPECT_EQ(loadIdent("NETSCAPE2.0"), TGIFUnknownAppExtension::ClassInfo());
    // A later label registration wins; without the comment class its label is unknown.
    TGIFExtension::UnregisterExtension(TGIFCommentExtension::ClassRef());
    GifBuilder c;
    c.header(1, 1, grayRamp(2)).comment("x").image(0, 0, 1, 1, {1}).trailer();
    EXPECT_EQ(loadError(c.bytes()), sUnknownExtension);
    TGIFExtension::RegisterExtension(0xFE, TGIFCommentExtension::ClassRef());
    EXPECT_EQ(load(c.bytes()).image->Images()->Count(), 1);
    // Back to the initial entries.
    FreeExtensionRegistries();
    EXPECT_EQ(loadIdent("NETSCAPE2.0"), TGIFAppExtNSLoop::ClassInfo());
}

TEST(GifExtensions, IdentificationBlocksOfOtherSizes) {
    // 10 bytes: unknown, third authentication character 0.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0xFF, 10}).put("ABCDEFGH12").raw({2, 7, 7, 0});
        Loaded l = load(b.image(0, 0, 1, 1, {1}).trailer().bytes());
        auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(
            l.image->Images()->FrameAt(0)->Extensions()->ExtensionAt(0));
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext->Identifier(), "ABCDEFGH");
        EXPECT_EQ(ext->Authentication(), "12");
        EXPECT_EQ(ext->Ident().Authentication[2], 0);
    }
    // 14 bytes: kept as an unknown extension with its sub-blocks, and the
    // picture after it is read.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0xFF, 14}).put("XMP DataXMPabc").raw({2, 1, 2, 0});
        Loaded l = load(b.image(0, 0, 1, 1, {1}).trailer().bytes());
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(f->Extensions()->ExtensionAt(0));
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext->Blocks().size(), 1u);
        EXPECT_EQ(pixelsOf(f), Bytes{1});
        EXPECT_TRUE(l.warnings.empty());
    }
    // Shorter ones are kept the same way, down to an empty identification.
    for (const char* id : {"ABCD", ""}) {
        GifBuilder b;
        b.header(1, 1, grayRamp(2))
            .raw({0x21, 0xFF, static_cast<std::uint8_t>(std::strlen(id))})
            .put(id)
            .raw({2, 7, 7, 0});
        Loaded l = load(b.image(0, 0, 1, 1, {1}).trailer().bytes());
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(f->Extensions()->ExtensionAt(0));
        ASSERT_NE(ext, nullptr) << id;
        EXPECT_EQ(ext->Identifier(), id);
        EXPECT_EQ(ext->Authentication(), "");
        EXPECT_EQ(ext->Blocks().size(), 1u);
        EXPECT_EQ(pixelsOf(f), Bytes{1});
        EXPECT_TRUE(l.warnings.empty());
    }
}

TEST(GifExtensions, PlainTextAndBaseApplicationBlocks) {
    // Plain text before a frame that uses the global table: both colours
    // come from the active table.
    GifBuilder b;
    b.header(4, 1, grayRamp(4)).raw({0x21, 0x01, 12, 0, 0, 0, 0, 4, 0, 1, 0, 8, 8, 3, 1});
    b.raw({2, 'h', 'i', 0}).image(0, 0, 4, 1, {0, 1, 2, 3}, {}, false, 4).trailer();
    Loaded l = load(b.bytes());
    auto* text = dynamic_cast<TGIFTextExtension*>(
        l.image->Images()->FrameAt(0)->Extensions()->ExtensionAt(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text()[0], "hi");
    EXPECT_EQ(text->ForegroundColor(), clWhite);
    EXPECT_EQ(text->BackgroundColor(), RGBToColor(85, 85, 85));
    // The base application class writes its terminator, so its stream form
    // reads back as one block and leaves what follows intact.
    TGIFApplicationExtension app(nullptr);
    app.SetIdentifier("ABC");
    app.SetAuthentication("1");
    TMemoryStream out;
    app.SaveToStream(out);
    EXPECT_EQ(out.Size(), 2 + 1 + 11 + 1);
    EXPECT_EQ(static_cast<const std::uint8_t*>(out.Memory())[out.Size() - 1], 0);
    EXPECT_EQ(app.Identifier(), "ABC     ");
}

TEST(GifExtensions, GraphicControlRules) {
    // Two graphic controls before one image: one warning, the first governs,
    // both are kept.
    {
        GifBuilder b;
        b.header(2, 1, grayRamp(4)).gce(1, 7, 5).gce(-1, 9, 2);
        Loaded l = load(b.image(0, 0, 2, 1, {0, 1}, {}, false, 4).trailer().bytes());
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        EXPECT_EQ(l.warnings, std::vector<std::string>{sMultipleGCE});
        EXPECT_EQ(f->Extensions()->Count(), 2);
        ASSERT_TRUE(f->Transparent());
        EXPECT_EQ(f->GraphicControlExtension()->Delay(), 7);
        EXPECT_EQ(static_cast<int>(f->GraphicControlExtension()->Disposal()), 5);
        // Freeing the governing one leaves the frame without any.
        delete f->GraphicControlExtension();
        EXPECT_EQ(f->GraphicControlExtension(), nullptr);
        EXPECT_EQ(f->Extensions()->Count(), 1);
    }
    // A graphic control block cut short by the end of the data: a warning,
    // the bytes that arrived are kept.
    {
        GifBuilder b;
        b.header(2, 1, grayRamp(4)).raw({0x21, 0xF9, 4, 0x01, 3});
        Loaded l = load(b.bytes());
        EXPECT_EQ(l.warnings, std::vector<std::string>{sOutOfData});
        auto* gce = l.image->Images()->FrameAt(0)->GraphicControlExtension();
        ASSERT_NE(gce, nullptr);
        EXPECT_EQ(gce->Record().PackedFields, 1);
        EXPECT_EQ(gce->Delay(), 3);
    }
    // Setting a transparent index equal to the table size extends the table.
    {
        Loaded l = load(GifBuilder()
                            .header(2, 1, grayRamp(2))
                            .gce(0)
                            .image(0, 0, 2, 1, {0, 1})
                            .trailer()
                            .bytes());
        auto* gce = l.image->Images()->FrameAt(0)->GraphicControlExtension();
        gce->SetTransparentColorIndex(2);
        EXPECT_EQ(l.warnings, std::vector<std::string>{sBadColorIndexExtended});
        EXPECT_EQ(l.image->GlobalColorMap()->Count(), 3);
        gce->SetTransparentColorIndex(9);
        EXPECT_EQ(gce->TransparentColorIndex(), 0);
    }
}

TEST(GifExtensions, TextBlocksAndUnknownLabels) {
    // "a" CR LF "b" spread over sub-blocks gives two lines.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0xFE, 2, 'a', '\r', 2, '\n', 'b', 0});
        Loaded l = load(b.image(0, 0, 1, 1, {0}).trailer().bytes());
        auto* c = dynamic_cast<TGIFCommentExtension*>(
            l.image->Images()->FrameAt(0)->Extensions()->ExtensionAt(0));
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->Text().Count(), 2);
        EXPECT_EQ(c->Text()[1], "b");
        // 300 characters and the line break: sub-blocks of 255 and 47.
        TGIFCommentExtension copy(nullptr);
        copy.Text().Add(std::string(300, 'x'));
        TMemoryStream out;
        copy.SaveToStream(out);
        const auto* p = static_cast<const std::uint8_t*>(out.Memory());
        EXPECT_EQ(p[2], 255);
        EXPECT_EQ(p[3 + 255], 47);
        EXPECT_EQ(out.Size(), 2 + 1 + 255 + 1 + 47 + 1);
    }
    // An unregistered label fails the whole load.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0x2A, 1, 0, 0});
        EXPECT_EQ(loadError(b.image(0, 0, 1, 1, {0}).trailer().bytes()), sUnknownExtension);
    }
    // Assign of an extension goes through its stream form.
    {
        Loaded l = load(smallAnimation());
        TGIFFrame* f0 = l.image->Images()->FrameAt(0);
        auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(f0->Extensions()->ExtensionAt(0));
        ASSERT_NE(loop, nullptr);
        loop->SetLoops(42);
        TGIFAppExtNSLoop copy(nullptr);
        copy.Assign(loop);
        EXPECT_EQ(copy.Loops(), 42);
        EXPECT_EQ(copy.Identifier(), "NETSCAPE");
    }
}

namespace {
// Codes at a fixed width with minimum code size 2: clear 4, end 5.
std::vector<std::pair<int, int>> w3(std::initializer_list<int> codes) {
    std::vector<std::pair<int, int>> out;
    for (int c : codes) {
        out.push_back({c, 3});
    }
    return out;
}
Loaded loadCodes(int width, int height, int minCodeSize,
                 const std::vector<std::pair<int, int>>& codes, int transparent = -1) {
    GifBuilder b;
    b.header(width, height, grayRamp(4));
    if (transparent >= 0) {
        b.gce(transparent);
    }
    b.descriptor(0, 0, width, height, {}, false)
        .codes(minCodeSize, codes)
        .comment("next")
        .trailer();
    return load(b.bytes());
}
} // namespace

TEST(GifLzw, WellFormedEdgeCases) {
    // 1 x 1 with clear, 0, end.
    {
        Loaded l = loadCodes(1, 1, 2, w3({4, 0, 5}));
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), Bytes{0});
        EXPECT_TRUE(l.warnings.empty());
    }
    // The code being defined (6 right after 1) is the previous string plus its first pixel.
    {
        Loaded l = loadCodes(5, 1, 2, w3({4, 1, 6, 5}));
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), (Bytes{1, 1, 1, 0, 0}));
    }
    // A full table keeps decoding 12-bit codes without adding entries.
    {
        Bytes px(5000);
        for (std::size_t i = 0; i < px.size(); ++i) {
            px[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % 4);
        }
        // Literal codes only: the table fills at 4096 and the encoder goes on at 12 bits.
        std::vector<std::pair<int, int>> codes = {{4, 3}};
        int next = 6, width = 3;
        for (std::size_t i = 0; i < px.size(); ++i) {
            codes.push_back({px[i], width});
            if (i > 0 && next <= 4095) {
                ++next;
                if (next >= (1 << width) && width < 12) {
                    ++width;
                }
            }
        }
        codes.push_back({5, width});
        Loaded l = loadCodes(5000, 1, 2, codes);
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), px);
        EXPECT_TRUE(l.warnings.empty());
    }
    // An end code before the last pixel: the rest stays reset, reading goes on.
    {
        Loaded l = loadCodes(4, 1, 2, w3({4, 3, 5}));
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), (Bytes{3, 0, 0, 0}));
        EXPECT_EQ(l.image->Images()->Count(), 2);
    }
}

TEST(GifLzw, DamagedData) {
    // Minimum code size 12 is accepted (13-bit codes); 13 is refused with a warning.
    {
        Loaded l = loadCodes(2, 1, 12, {{4096, 13}, {7, 13}, {9, 13}, {4097, 13}});
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), (Bytes{7, 9}));
        Loaded refused = loadCodes(2, 1, 13, {{0, 8}});
        EXPECT_EQ(refused.warnings.front(), sInvalidData);
        // The frame without pixels and extensions is dropped.
        EXPECT_EQ(refused.image->Images()->Count(), 0);
    }
    // code-beyond-table-at-size-12: codes above 4095 would index past the
    // 4096-entry tables; they end the frame as damage and keep its pixels.
    {
        Loaded l = loadCodes(4, 1, 12, {{4096, 13}, {7, 13}, {5000, 13}, {5000, 13}, {4097, 13}});
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        EXPECT_EQ(pixelsOf(f), (Bytes{7, 0, 0, 0}));
        EXPECT_EQ(l.warnings, std::vector<std::string>{sInvalidData});
        EXPECT_EQ(l.image->Images()->Count(), 2);
    }
    // self-referencing-entry: 7 (above the next free 6) becomes the previous
    // code, so entry 7 gets itself as prefix; using 7 then is the decoder's error.
    {
        GifBuilder b;
        b.header(8, 1, grayRamp(4)).descriptor(0, 0, 8, 1, {}, false);
        b.codes(2, {{4, 3}, {1, 3}, {7, 3}, {0, 3}, {7, 4}, {5, 4}}).trailer();
        EXPECT_EQ(loadError(b.bytes()), sDecodeCircular);
    }
    // Data that stops half way: one underrun warning, the rest keeps the
    // transparent index, and the next block is read.
    {
        // Codes end on a byte boundary: clear, 1, 2, 1 at 3 bits, 0 at 4 bits.
        Loaded l = loadCodes(6, 1, 2, {{4, 3}, {1, 3}, {2, 3}, {1, 3}, {0, 4}}, 3);
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        EXPECT_EQ(pixelsOf(f), (Bytes{1, 2, 1, 0, 3, 3}));
        EXPECT_EQ(l.warnings, std::vector<std::string>{sDecodeTooFewBits});
        EXPECT_EQ(l.image->Images()->Count(), 2);
    }
    // Sub-blocks shorter than announced: a warning and a partial frame.
    {
        GifBuilder b;
        b.header(4, 1, grayRamp(4)).descriptor(0, 0, 4, 1, {}, false).raw({2, 9, 0x0C});
        Loaded l = load(b.bytes());
        ASSERT_EQ(l.image->Images()->Count(), 1);
        EXPECT_FALSE(l.warnings.empty());
        EXPECT_EQ(l.warnings.front(), sOutOfData);
    }
}

// Minimum code size 1 (two colours): clear 2, end 3, codes start 2 bits wide,
// read exactly as giflib reads it.
TEST(GifLzw, MinimumCodeSizeOne) {
    // Hand-made: clear and 1 at 2 bits; the first free code (4) needs 3 bits,
    // so 0, 4 (= "1 0") and the end code follow at 3 bits.
    {
        Loaded l = loadCodes(5, 1, 1, {{2, 2}, {1, 2}, {0, 3}, {4, 3}, {3, 3}});
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), (Bytes{1, 0, 1, 0, 0}));
        EXPECT_TRUE(l.warnings.empty());
    }
    // A longer two-colour picture, long enough to reach 12-bit codes.
    Bytes px(64 * 64);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<std::uint8_t>(((i * 7) ^ (i / 5)) & 1);
    }
    GifBuilder b;
    b.header(64, 64, grayRamp(2)).descriptor(0, 0, 64, 64, {}, false).pixels(px, 1).trailer();
    Loaded l = load(b.bytes());
    EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), px);
    EXPECT_TRUE(l.warnings.empty());
    const gifconf::GiflibFrames g = gifconf::giflibDecode(b.bytes());
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.frames.at(0), px);
}

// two-entry-loop: a first code of 7 and a code 6 above the next free one
// leave prefix[6] = 7 and prefix[7] = 6; following the chain fills the stack.
TEST(GifLzw, StackOverflowOnLoopingTable) {
    GifBuilder b;
    b.header(64, 64, grayRamp(4)).descriptor(0, 0, 64, 64, {}, false);
    b.codes(2, {{4, 3}, {7, 3}, {6, 3}, {0, 3}, {6, 4}, {5, 4}}).trailer();
    EXPECT_EQ(loadError(b.bytes()), sInvalidData);
}

// The bit reader over a sub-block chain: codes least significant bit first
// across sub-blocks and its refills of 254 bytes, a request for exactly the
// bits left, then -1 with the underrun warning; SkipData ends past the
// terminator.
TEST(GifLzw, BitReaderTakesCodesAcrossSubBlocks) {
    Bytes payload(300);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    Bytes chain{255};
    chain.insert(chain.end(), payload.begin(), payload.begin() + 255);
    chain.push_back(45);
    chain.insert(chain.end(), payload.begin() + 255, payload.end());
    chain.push_back(0);
    chain.push_back(0x3B);
    TReadOnlyMemoryStream stream(chain.data(), chain.size());
    TGIFBitReader reader(stream);
    std::vector<std::string> warnings;
    reader.SetOnWarning(
        [&](TObject*, TGIFSeverity, const std::string& msg) { warnings.push_back(msg); });
    auto bitsAt = [&](std::size_t bit, int count) {
        int v = 0;
        for (int k = 0; k < count; ++k, ++bit) {
            v |= ((payload[bit / 8] >> (bit % 8)) & 1) << k;
        }
        return v;
    };
    std::size_t bit = 0;
    // 2400 bits: 184 codes of 13 bits leave 8.
    for (int i = 0; i < 184; ++i, bit += 13) {
        ASSERT_EQ(reader.ReadBits(13), bitsAt(bit, 13)) << "code " << i;
    }
    EXPECT_EQ(reader.ReadBits(8), bitsAt(bit, 8));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(reader.ReadBits(1), -1);
    EXPECT_EQ(warnings, std::vector<std::string>{sDecodeTooFewBits});
    EXPECT_TRUE(reader.Eof());

    TReadOnlyMemoryStream again(chain.data(), chain.size());
    TGIFBitReader skipping(again);
    EXPECT_EQ(skipping.ReadBits(5), bitsAt(0, 5));
    skipping.SkipData();
    EXPECT_TRUE(skipping.Eof());
    EXPECT_EQ(again.Position(), std::int64_t(chain.size()) - 1);
}

TEST(GifFrame, InterlacedRowOrder) {
    for (int height : {1, 3, 8, 13}) {
        SCOPED_TRACE(height);
        Bytes px(static_cast<std::size_t>(height) * 2);
        for (int y = 0; y < height; ++y) {
            px[std::size_t(y) * 2] = px[std::size_t(y) * 2 + 1] = static_cast<std::uint8_t>(y);
        }
        Loaded l = load(GifBuilder()
                            .header(2, height)
                            .image(0, 0, 2, height, px, grayRamp(16), true)
                            .trailer()
                            .bytes());
        EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), px);
    }
    // Stopping half way through the passes keeps the rows decoded so far.
    GifBuilder b;
    b.header(1, 3)
        .descriptor(0, 0, 1, 3, grayRamp(4), true)
        .codes(2, w3({4, 1, 2}), true)
        .comment("x")
        .trailer();
    Loaded l = load(b.bytes());
    EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(0)), (Bytes{1, 0, 2})); // rows 0 and 2
    EXPECT_EQ(l.image->Images()->Count(), 2);
}

TEST(GifFrame, GeometryRepairs) {
    // Left 65000 + Width 1000 wraps to Width 464.
    {
        Loaded l = load(GifBuilder()
                            .header(1, 1, grayRamp(2))
                            .image(65000, 0, 1000, 1, Bytes(1000, 1))
                            .trailer()
                            .bytes());
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        EXPECT_EQ(f->Width(), 464);
        EXPECT_EQ(l.warnings.front(), sBadWidth);
    }
    // Width 0 takes the logical screen's size.
    {
        GifBuilder b;
        b.header(3, 2, grayRamp(2)).descriptor(0, 0, 0, 5, {}, false);
        b.pixels(Bytes(6, 1), 2).trailer();
        Loaded l = load(b.bytes());
        TGIFFrame* f = l.image->Images()->FrameAt(0);
        EXPECT_EQ(f->Width(), 3);
        EXPECT_EQ(f->Height(), 2);
        EXPECT_EQ(l.warnings.front(), sScreenSizeExceeded);
    }
    // A frame beyond the screen widens it; the warning only when it had a size.
    for (int screen : {0, 4}) {
        SCOPED_TRACE(screen);
        Loaded l = load(GifBuilder()
                            .header(screen, 1, grayRamp(2))
                            .image(3, 0, 5, 1, Bytes(5, 1))
                            .trailer()
                            .bytes());
        EXPECT_EQ(l.image->Width(), 8);
        EXPECT_EQ(l.warnings.empty(), screen == 0);
    }
    // BoundsRect is written inclusive and read exclusive.
    TGIFImage image;
    auto* frame = new TGIFFrame(&image);
    frame->SetBoundsRect(Rect(0, 0, 9, 9));
    EXPECT_EQ(frame->Width(), 10);
    EXPECT_EQ(frame->BoundsRect(), Rect(0, 0, 10, 10));
    EXPECT_THROW(frame->SetWidth(70000), GIFException);
    EXPECT_THROW(frame->PixelAt(10, 0), GIFException);
}

TEST(GifFrame, FramesAreCountedAgainstOneBudget) {
    const std::uint64_t saved = PixelAllocationLimit();
    SetPixelAllocationLimit(64u << 20);
    struct Restore {
        std::uint64_t v;
        ~Restore() { SetPixelAllocationLimit(v); }
    } restore{saved};
    // A 65535 x 65535 frame with three bytes of data: the refusal names the
    // real request, 65535 * 65535 bytes.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2))
            .descriptor(0, 0, 65535, 65535, {}, false)
            .raw({2, 1, 0x44, 0})
            .trailer();
        try {
            load(b.bytes());
            ADD_FAILURE() << "loaded";
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(e.Message(), PixelAllocationRefusedMessage(4294836225u));
        }
    }
    // A thousand 4000 x 4000 frames of three bytes each: fails once their
    // sum passes the limit, not at the machine's memory.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2));
        for (int i = 0; i < 1000; ++i) {
            b.descriptor(0, 0, 4000, 4000, {}, false).raw({2, 1, 0x44, 0});
        }
        b.trailer();
        EXPECT_THROW(load(b.bytes()), EOutOfMemory);
    }
    // Thousands of frames without data end quickly and hold one byte each
    // (a zero size takes the 1 x 1 screen).
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2));
        for (int i = 0; i < 5000; ++i) {
            b.raw({0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0}).raw({2, 0});
        }
        Loaded l = load(b.trailer().bytes());
        EXPECT_LE(l.image->Images()->Count(), 5000);
        EXPECT_EQ(l.image->PixelBudgetUsed(), std::uint64_t(l.image->Images()->Count()));
    }
}

TEST(GifStream, DecodingIsIndependentOfDelivery) {
    const Bytes b = smallAnimation();
    Loaded whole = load(b);
    ASSERT_EQ(whole.image->Images()->Count(), 3);
    for (std::size_t chunk : {1u, 13u, 787u, 4096u}) {
        SCOPED_TRACE(chunk);
        ChunkedStream s(b, chunk);
        Loaded l = loadWith(s);
        ASSERT_EQ(l.image->Images()->Count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pixelsOf(l.image->Images()->FrameAt(i)),
                      pixelsOf(whole.image->Images()->FrameAt(i)));
        }
        EXPECT_EQ(l.warnings, whole.warnings);
    }
}

// Every prefix of a small animation ends, with frames or with one of the
// codec's errors; a loop that spins on the end of the data would hang here.
TEST(GifStream, EveryPrefixEnds) {
    const Bytes b = smallAnimation();
    for (std::size_t n = 0; n <= b.size(); ++n) {
        Bytes prefix(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            Loaded l = load(prefix);
            for (int i = 0; i < l.image->Images()->Count(); ++i) {
                TGIFFrame* f = l.image->Images()->FrameAt(i);
                EXPECT_LE(f->Left() + f->Width(), l.image->Width());
            }
        } catch (const GIFException&) {
        }
    }
}

TEST(GifStream, FailedLoadRestoresPositionAndReportsEnd) {
    Bytes b = tinyGif();
    b[0] = 'X';
    TReadOnlyMemoryStream s(b.data(), b.size());
    TGIFImage image;
    std::vector<std::pair<TProgressStage, int>> reports;
    image.SetOnProgress([&](TObject*, TProgressStage stage, std::uint8_t pct, bool, const TRect&,
                            const std::string& msg) {
        EXPECT_EQ(msg, sProgressLoading);
        reports.push_back({stage, pct});
    });
    EXPECT_THROW(image.LoadFromStream(s), GIFException);
    EXPECT_EQ(s.Position(), 0);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), std::make_pair(psStarting, 0));
    EXPECT_EQ(reports.back(), std::make_pair(psEnding, 0));
}
