// Pieces of rows wider than a piece: every row is a piece of its own at the
// end of the image and the window before a piece starts inside a row, yet the
// stream holds the one-thread rows, passes its Adler-32 and decodes in libpng.
#include "codecs/pngimage/PieceDeflate.h"
#include "tests/png/LibpngOracle.h"
#include "tests/png/PngSampleImage.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

struct WriterThreads {
    explicit WriterThreads(unsigned n) { pngdetail::SetWriterThreads(n); }
    ~WriterThreads() { pngdetail::SetWriterThreads(0); }
};

} // namespace

TEST(PngPieces, RowsWiderThanAPieceJoinIntoTheOneThreadRows) {
    // 100 KB rows: large pieces of two rows, small ones of one.
    SampleImage img{25000, 36, 8, 6, {}};
    std::uint32_t seed = 5;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            for (unsigned c = 0; c < 4; ++c) {
                seed = seed * 1103515245u + 12345u;
                img.samples.push_back(
                    std::uint16_t(((x / 3 + y * 2) * (c + 1) + ((seed >> 16) & 1)) & 0xFF));
            }
    const std::size_t rowSize = std::size_t(img.width) * 4 + 1;
    ASSERT_EQ(pngdetail::kDeflatePieceBytes / rowSize, 2u);
    ASSERT_GT(rowSize, pngdetail::kDeflateEndPieceBytes);
    ASSERT_GT(rowSize * img.height,
              pngdetail::kDeflateEndBytes + 4 * pngdetail::kDeflatePieceBytes);
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    png.SetFilters({pfNone, pfSub, pfUp, pfAverage, pfPaeth});
    png.SetCompressionLevel(3);
    Bytes one, four;
    {
        WriterThreads t(1);
        one = saveBytes(png);
    }
    {
        WriterThreads t(4);
        four = saveBytes(png);
    }
    ASSERT_NE(four, one) << "the pieces were not used";
    EXPECT_EQ(inflatedImageData(four, rowSize * img.height),
              inflatedImageData(one, rowSize * img.height));
    EXPECT_LE(double(four.size()), double(one.size()) * 1.005);

    ReferenceImage ref;
    std::string error;
    ASSERT_TRUE(decodeWithLibpng(four.data(), four.size(), ref, error)) << error;
    Bytes want(img.samples.begin(), img.samples.end());
    EXPECT_EQ(ref.pixels, want);
}
