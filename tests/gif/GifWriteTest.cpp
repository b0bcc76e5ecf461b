// Writing GIF data: sub-block packing, the LZW code stream (widths, the
// clear at 4095, interlaced row order), descriptors, extensions, versions,
// the errors, progress and the clipboard; giflib reads back what we write.
#include <gtest/gtest.h>

#include <cstring>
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
using giforacle::saveToBytes;

namespace {

std::unique_ptr<TGIFImage> loadBuilt(const GifBuilder& b) {
    return loadFromBytes(b.bytes());
}

Bytes noise(std::size_t n, int colors, std::uint32_t seed) {
    Bytes px(n);
    for (auto& p : px) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>((seed >> 24) % static_cast<std::uint32_t>(colors));
    }
    return px;
}

// The frame's image data as written: minimum code size and the payload of
// its sub-blocks, with the sizes of those blocks.
struct ImageData {
    int minCodeSize = 0;
    Bytes payload;
    std::vector<int> blockSizes;
};

ImageData imageDataOf(const Bytes& file) {
    // Walks header, table and extensions to the first descriptor.
    std::size_t i = 13;
    if (file[10] & 0x80) {
        i += 3u * (2u << (file[10] & 7));
    }
    while (file[i] == 0x21) {
        i += 2;
        while (file[i] != 0) {
            i += file[i] + 1u;
        }
        ++i;
    }
    EXPECT_EQ(file[i], 0x2C);
    const std::uint8_t packed = file[i + 9];
    i += 10;
    if (packed & 0x80) {
        i += 3u * (2u << (packed & 7));
    }
    ImageData d;
    d.minCodeSize = file[i++];
    while (file[i] != 0) {
        d.blockSizes.push_back(file[i]);
        d.payload.insert(d.payload.end(), file.begin() + std::ptrdiff_t(i + 1),
                         file.begin() + std::ptrdiff_t(i + 1 + file[i]));
        i += file[i] + 1u;
    }
    return d;
}

struct Code {
    int code;
    int width;
    int nextFree; // the decoder's next free entry when the code was read
};

// Reads codes as a decoder does, following its table growth.
std::vector<Code> readCodes(const ImageData& d) {
    const int clear = 1 << d.minCodeSize;
    int width = d.minCodeSize + 1;
    int nextFree = clear + 2;
    bool first = true;
    std::vector<Code> out;
    std::size_t bit = 0;
    while (bit + static_cast<std::size_t>(width) <= d.payload.size() * 8) {
        int code = 0;
        for (int k = 0; k < width; ++k, ++bit) {
            code |= ((d.payload[bit / 8] >> (bit % 8)) & 1) << k;
        }
        out.push_back({code, width, nextFree});
        if (code == clear) {
            width = d.minCodeSize + 1;
            nextFree = clear + 2;
            first = true;
            continue;
        }
        if (code == clear + 1) {
            break;
        }
        if (!first && nextFree < 4096) {
            ++nextFree;
            if (nextFree >= (1 << width) && width < 12) {
                ++width;
            }
        }
        first = false;
    }
    return out;
}

} // namespace

TEST(GifWriter, SubBlockPacking) {
    for (std::size_t n :
         {std::size_t(0), std::size_t(1), std::size_t(255), std::size_t(256), std::size_t(600)}) {
        TMemoryStream out;
        {
            TGIFWriter writer(out);
            Bytes data(n);
            for (std::size_t k = 0; k < n; ++k) {
                data[k] = static_cast<std::uint8_t>(k);
            }
            writer.Write(data.data(), data.size());
            writer.FlushBlock();
        }
        const auto* p = static_cast<const std::uint8_t*>(out.Memory());
        Bytes written(p, p + out.Size());
        Bytes expected;
        for (std::size_t pos = 0; pos < n; pos += 255) {
            const std::size_t len = std::min<std::size_t>(255, n - pos);
            expected.push_back(static_cast<std::uint8_t>(len));
            for (std::size_t k = pos; k < pos + len; ++k) {
                expected.push_back(static_cast<std::uint8_t>(k));
            }
        }
        EXPECT_EQ(written, expected) << n;
    }
}

TEST(GifWriter, SmallestImageByteForByte) {
    GifBuilder b;
    b.header(1, 1, grayRamp(2)).image(0, 0, 1, 1, {0}).trailer();
    auto image = loadBuilt(b);
    const Bytes written = saveToBytes(*image);
    const Bytes expected = {'G',  'I', 'F',  '8',  '7', 'a', 1,   0,   1,   0,
                            0x80, 0,   0,    0,    0,   0,   255, 255, 255,    // two grey entries
                            0x2C, 0,   0,    0,    0,   1,   0,   1,   0,   0, // descriptor
                            2,    2,   0x44, 0x01, 0,                          // codes 4, 0, 5
                            0x3B};
    EXPECT_EQ(written, expected);
}

TEST(GifWriter, CodeWidthsAndTheClearAt4095) {
    // Four colours of noise: the table fills many times.
    const Bytes px = noise(300 * 200, 4, 7);
    GifBuilder b;
    b.header(300, 200, grayRamp(4)).image(0, 0, 300, 200, px, {}, false, 4).trailer();
    auto image = loadBuilt(b);
    const Bytes written = saveToBytes(*image);
    const ImageData d = imageDataOf(written);
    EXPECT_EQ(d.minCodeSize, 2);
    for (std::size_t k = 0; k + 1 < d.blockSizes.size(); ++k) {
        ASSERT_EQ(d.blockSizes[k], 255);
    }
    const std::vector<Code> codes = readCodes(d);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.front().code, 4);
    EXPECT_EQ(codes.front().width, 3);
    EXPECT_EQ(codes.back().code, 5);
    int clears = 0;
    for (std::size_t k = 1; k < codes.size(); ++k) {
        // No code refers to an entry the decoder does not have yet.
        if (codes[k].code != 4 && codes[k].code != 5) {
            EXPECT_LE(codes[k].code, codes[k].nextFree) << k;
        }
        if (codes[k].code == 4) {
            ++clears;
            // Written at 12 bits right after the string that got 4094 (the
            // decoder's last entry); the next code is 3 bits wide.
            EXPECT_EQ(codes[k].width, 12);
            EXPECT_EQ(codes[k].nextFree, 4095);
            ASSERT_LT(k + 1, codes.size());
            EXPECT_EQ(codes[k + 1].width, 3);
        }
    }
    EXPECT_GE(clears, 3);
    EXPECT_EQ(giforacle::ourFrames(*loadFromBytes(written)).at(0).indices, px);
    const auto g = giforacle::giflibFrames(written);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->at(0).indices, px);
}

TEST(GifWriter, InterlacedRowsInPassOrder) {
    for (auto [height, order] :
         {std::pair{3, Bytes{0, 2, 1}}, std::pair{5, Bytes{0, 4, 2, 1, 3}}, std::pair{1, Bytes{0}},
          std::pair{2, Bytes{0, 1}}, std::pair{10, Bytes{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}}) {
        Bytes rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            rows[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(y);
        }
        GifBuilder b;
        b.header(1, height, grayRamp(16)).image(0, 0, 1, height, rows, {}, true, 16).trailer();
        auto image = loadBuilt(b);
        Bytes written = saveToBytes(*image);
        // giflib puts the rows back in place.
        const auto g = giforacle::giflibFrames(written);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->at(0).indices, rows) << height;
        // Read as if not interlaced, the rows come in the order stored.
        const std::size_t packedAt = 13 + 48 + 9;
        ASSERT_EQ(written[packedAt] & 0x40, 0x40);
        written[packedAt] &= static_cast<std::uint8_t>(~0x40);
        EXPECT_EQ(giforacle::ourFrames(*loadFromBytes(written)).at(0).indices, order) << height;
    }
}

TEST(GifWriter, VersionsTablesAndColourChecks) {
    // No extensions and no sorted local table: 87a, even with a sorted global table.
    {
        GifBuilder b;
        b.header(2, 1, grayRamp(4)).image(0, 0, 2, 1, {0, 3}, {}, false, 4).trailer();
        auto image = loadBuilt(b);
        image->GlobalColorMap()->SetOptimized(true);
        EXPECT_EQ(image->Version(), gv87a);
        const Bytes written = saveToBytes(*image);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "GIF87a");
        EXPECT_EQ(written[10] & 0x08, 0x08); // the sort flag is still written
    }
    // One graphic control block anywhere: 89a.
    {
        GifBuilder b;
        b.header(2, 1, grayRamp(4)).image(0, 0, 2, 1, {0, 3}, {}, false, 4);
        b.gce(-1, 5).image(0, 0, 2, 1, {1, 2}, {}, false, 4).trailer();
        auto image = loadBuilt(b);
        const Bytes written = saveToBytes(*image);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "GIF89a");
    }
    // A local table of 3 colours is written as 4 entries (code size 2) and
    // refuses a pixel of 3.
    {
        GifBuilder b;
        b.header(2, 1).image(0, 0, 2, 1, {0, 2}, grayRamp(3)).trailer();
        auto image = loadBuilt(b);
        image->Images()->FrameAt(0)->ColorMap()->Delete(3);
        ASSERT_EQ(image->Images()->FrameAt(0)->ColorMap()->Count(), 3);
        const Bytes written = saveToBytes(*image);
        EXPECT_EQ(written[13 + 9] & 0x87, 0x81);
        EXPECT_EQ(imageDataOf(written).minCodeSize, 2);
        image->Images()->FrameAt(0)->Data()[1] = 3;
        TMemoryStream out;
        try {
            image->SaveToStream(out);
            ADD_FAILURE() << "saved";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), sInvalidColor);
        }
    }
    // Without a local table a global table of 5 entries gives code size 3:
    // pixel values up to 7 are written.
    {
        GifBuilder b;
        b.header(2, 1, grayRamp(5)).image(0, 0, 2, 1, {0, 4}, {}, false, 8).trailer();
        auto image = loadBuilt(b);
        image->Images()->FrameAt(0)->Data()[1] = 7;
        const Bytes written = saveToBytes(*image);
        EXPECT_EQ(imageDataOf(written).minCodeSize, 3);
        EXPECT_EQ(giforacle::giflibFrames(written)->at(0).indices, (Bytes{0, 7}));
    }
    // No frames: nothing is written.
    {
        TGIFImage image;
        TMemoryStream out;
        try {
            image.SaveToStream(out);
            ADD_FAILURE() << "saved";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), sEmptyGIF);
        }
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST(GifWriter, ExtensionsAsStored) {
    // The loop block with no buffer size, and a frame holding only a comment
    // (its text is a list of lines, each written with its line break).
    GifBuilder b;
    b.header(1, 1, grayRamp(2)).loop(0).image(0, 0, 1, 1, {1}).comment("hi").trailer();
    auto image = loadBuilt(b);
    ASSERT_EQ(image->Images()->Count(), 2);
    const Bytes written = saveToBytes(*image);
    const Bytes loopBlock = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                             'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    EXPECT_EQ(Bytes(written.begin() + 19, written.begin() + 19 + 19), loopBlock);
    const Bytes tail = {0x21, 0xFE, 4, 'h', 'i', '\r', '\n', 0, 0x3B};
    EXPECT_EQ(Bytes(written.end() - 9, written.end()), tail);
}

TEST(GifWriter, ProgressReports) {
    GifBuilder b;
    b.header(1, 1, grayRamp(2));
    for (int i = 0; i < 3; ++i) {
        b.image(0, 0, 1, 1, {1});
    }
    auto image = loadBuilt(b.trailer());
    std::vector<std::pair<int, int>> reports;
    image->SetOnProgress([&reports](TObject*, TProgressStage stage, std::uint8_t percent, bool,
                                    const TRect&, const std::string& msg) {
        EXPECT_EQ(msg, sProgressSaving);
        reports.push_back({stage, percent});
    });
    saveToBytes(*image);
    const std::vector<std::pair<int, int>> expected = {
        {psStarting, 0}, {psRunning, 33}, {psRunning, 67}, {psRunning, 100}, {psEnding, 100}};
    EXPECT_EQ(reports, expected);
    EXPECT_FALSE(image->Modified());
    // A failure still ends the report, at 0.
    reports.clear();
    image->Images()->FrameAt(1)->Data()[0] = 9;
    EXPECT_THROW(saveToBytes(*image), GIFException);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (std::pair<int, int>{psEnding, 0}));
}

TEST(GifWriter, ClipboardExport) {
    std::uint16_t format = 1;
    HANDLE data = reinterpret_cast<HANDLE>(1);
    HPALETTE palette = reinterpret_cast<HPALETTE>(1);
    TGIFImage empty;
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(palette, nullptr);

    GifImageInitialize();
    GifBuilder b;
    b.header(2, 1, grayRamp(4)).gce(1, 7).image(0, 0, 2, 1, {1, 3}, {}, false, 4).trailer();
    auto image = loadBuilt(b);
    image->SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_GIF);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(palette, nullptr);
    TGIFImage copy;
    copy.LoadFromClipboardFormat(format, data, nullptr);
    GlobalFree(data);
    EXPECT_EQ(giforacle::ourFrames(copy), giforacle::ourFrames(*image));
    GifImageFinalize();
}

// Images with every feature the writer handles; giflib must read each
// exactly as we hold it, and so must we after a reload.
TEST(GifWriter, GiflibReadsWhatWeWrite) {
    std::vector<Bytes> files;
    {
        GifBuilder b;
        b.header(40, 30, grayRamp(256), 3).loop(2).comment("made here");
        b.gce(7, 10, 1).image(0, 0, 40, 30, noise(1200, 256, 1));
        b.gce(-1, 0, 2).image(5, 4, 10, 9, noise(90, 16, 2), grayRamp(16), true);
        b.gce(3, 65535, 3).image(39, 29, 1, 1, {3});
        b.gce(0, 20, 0).image(0, 0, 40, 30, Bytes(1200, 0));
        files.push_back(b.trailer().bytes());
    }
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(1)).image(0, 0, 1, 1, {0}, {}, false, 1);
        files.push_back(b.trailer().bytes());
    }
    {
        GifBuilder b;
        b.header(257, 3).image(0, 0, 257, 3, noise(771, 2, 5), grayRamp(2), true).trailer();
        files.push_back(b.bytes());
    }
    {
        // Long runs: strings grow to thousands of pixels.
        GifBuilder b;
        b.header(1000, 100, grayRamp(8)).image(0, 0, 1000, 100, Bytes(100000, 5), {}, false, 8);
        files.push_back(b.trailer().bytes());
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        auto image = loadFromBytes(files[k]);
        const auto ours = giforacle::ourFrames(*image);
        const Bytes written = saveToBytes(*image);
        const auto g = giforacle::giflibFrames(written);
        ASSERT_TRUE(g) << k;
        EXPECT_EQ(giforacle::difference(*g, ours), "") << k;
        EXPECT_EQ(giforacle::difference(giforacle::ourFrames(*loadFromBytes(written)), ours), "")
            << k;
    }
}

// The probe doubles the slot modulo 8009, which visits only 4004 slots; with
// low code sizes more strings than that can land on one such cycle. A full
// cycle must end the probe instead of spinning.
TEST(GifWriter, HashProbeEndsOnAFullCycle) {
    std::set<int> cycle;
    for (int h = 1; cycle.insert(h).second; h = 2 * h % THashTable::HashSize) {
    }
    ASSERT_EQ(cycle.size(), 4004u);
    std::vector<std::uint32_t> keys;
    for (std::uint32_t key = 0; key < 0x100000u && keys.size() < 4006; ++key) {
        if (cycle.count(static_cast<int>(((key >> 4) ^ key) % THashTable::HashSize))) {
            keys.push_back(key);
        }
    }
    ASSERT_EQ(keys.size(), 4006u);
    THashTable table;
    for (std::size_t i = 0; i < 4004; ++i) {
        ASSERT_TRUE(table.Insert(keys[i], static_cast<int>(i % 4096)));
    }
    EXPECT_FALSE(table.Insert(keys[4004], 1));
    EXPECT_EQ(table.Lookup(keys[4005]), THashTable::Absent);
    EXPECT_EQ(table.Lookup(keys[17]), 17);
}

TEST(GifWriter, WhatReadsBackTheSame) {
    // An identification block longer than 11 bytes is written whole: cut to
    // "NETSCAPE2.0" it would read back as a loop block.
    {
        GifBuilder b;
        b.header(1, 1, grayRamp(2)).raw({0x21, 0xFF, 14}).put("NETSCAPE2.0abc").raw({2, 1, 2, 0});
        b.image(0, 0, 1, 1, {1}).trailer();
        auto image = loadBuilt(b);
        auto again = loadFromBytes(saveToBytes(*image));
        auto* ext = dynamic_cast<TGIFUnknownAppExtension*>(
            again->Images()->FrameAt(0)->Extensions()->ExtensionAt(0));
        ASSERT_NE(ext, nullptr);
        ASSERT_EQ(ext->Blocks().size(), 1u);
        EXPECT_EQ(ext->Blocks()[0]->Size(), 2);
        EXPECT_EQ(saveToBytes(*again), saveToBytes(*image));
    }
    // A frame without pixels keeps its comment but not its graphic control
    // block, which would govern the next picture.
    {
        GifBuilder b;
        b.header(2, 1, grayRamp(4))
            .gce(-1, 50)
            .comment("c")
            .image(0, 0, 2, 1, {0, 0}, {}, false, 4);
        b.gce(1, 7).image(0, 0, 2, 1, {1, 2}, {}, false, 4).trailer();
        auto image = loadBuilt(b);
        image->Images()->FrameAt(0)->ReleasePixels();
        ASSERT_TRUE(image->Images()->FrameAt(0)->Empty());
        const auto ours = giforacle::ourFrames(*image);
        ASSERT_EQ(ours.at(0).delay, 7);
        const Bytes written = saveToBytes(*image);
        EXPECT_EQ(giforacle::difference(giforacle::ourFrames(*loadFromBytes(written)), ours), "");
        EXPECT_EQ(giforacle::difference(*giforacle::giflibFrames(written), ours), "");
    }
}
