// Extension blocks of other lengths than the usual: each is read by its own
// length and its sub-blocks, so the data after it stays in step, and what
// loads is what giflib reads (giflib serves as an oracle only). Each
// fixture hides the bytes of a second picture inside the odd block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifOracle.h"

using namespace giftest;

namespace {

const std::vector<Rgb> kRedAndWhite = {{255, 0, 0}, {255, 255, 255}};

// A 1 x 1 picture of index 1 as a block would carry it.
const Bytes kHiddenPicture = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0};

} // namespace

TEST(GifBlockLength, BlocksOfOtherLengthsKeepTheDataInStep) {
    struct Case {
        const char* name;
        Bytes block;
    };
    // 17 bytes: no fields set, then 13 bytes of the hidden picture.
    Bytes gce17 = {0x21, 0xF9, 17, 0, 0, 0, 0};
    gce17.insert(gce17.end(), kHiddenPicture.begin(), kHiddenPicture.begin() + 13);
    gce17.push_back(0);
    // A block of 2 bytes carries no fields; the sub-block after it is the
    // hidden picture.
    Bytes gce2 = {0x21, 0xF9, 2, 0x01, 0x05, 15};
    gce2.insert(gce2.end(), kHiddenPicture.begin(), kHiddenPicture.end());
    gce2.push_back(0);
    // Plain text whose header block holds 3 bytes more than its 12.
    Bytes text15 = {0x21, 0x01, 15, 0, 0, 0, 0, 1, 0, 1, 0, 8, 8, 1, 0, 0x2C, 0, 0};
    text15.insert(text15.end(), {2, 'h', 'i', 0});
    for (const Case& c : std::vector<Case>{{"graphic control of 17 bytes", gce17},
                                           {"graphic control of 2 bytes", gce2},
                                           {"plain text header of 15 bytes", text15}}) {
        GifBuilder b;
        b.header(1, 1, kRedAndWhite).append(c.block).image(0, 0, 1, 1, {0}).trailer();
        const auto theirs = giforacle::giflibFrames(b.bytes());
        ASSERT_TRUE(theirs.has_value()) << c.name;
        ASSERT_EQ(theirs->size(), 1u) << c.name;
        auto image = giforacle::loadFromBytes(b.bytes());
        EXPECT_EQ(giforacle::difference(*theirs, giforacle::ourFrames(*image)), "") << c.name;
        EXPECT_EQ(image->Images()->Count(), 1) << c.name;
        // Written back, the block is one giflib reads the same way.
        const Bytes saved = giforacle::saveToBytes(*image);
        const auto again = giforacle::giflibFrames(saved);
        ASSERT_TRUE(again.has_value()) << c.name;
        EXPECT_EQ(giforacle::difference(*theirs, *again), "") << c.name;
    }
}

TEST(GifBlockLength, AGraphicControlOfMoreThanFourBytesTakesItsFirstFour) {
    // Transparent index 1, delay 0x0203, disposal 2; then 4 more bytes.
    GifBuilder b;
    b.header(2, 1, kRedAndWhite)
        .raw({0x21, 0xF9, 8, 0x09, 0x03, 0x02, 1, 9, 9, 9, 9, 0})
        .image(0, 0, 2, 1, {0, 1});
    auto image = giforacle::loadFromBytes(b.trailer().bytes());
    ASSERT_EQ(image->Images()->Count(), 1);
    TGIFGraphicControlExtension* gce = image->Images()->FrameAt(0)->GraphicControlExtension();
    ASSERT_NE(gce, nullptr);
    EXPECT_TRUE(gce->Transparent());
    EXPECT_EQ(gce->TransparentColorIndex(), 1);
    EXPECT_EQ(gce->Delay(), 0x0203);
    EXPECT_EQ(gce->Disposal(), dmBackground);
    EXPECT_EQ(gce->Record().BlockSize, 4);
}
