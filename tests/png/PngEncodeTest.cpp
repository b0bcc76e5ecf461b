// Encoding: round trips of every colour type and depth, the filter choice,
// IDAT sizes, interlaced writing, inverse gamma and 16-bit low bytes, and
// large images deflated in pieces on several threads.
#include "codecs/pngimage/PieceDeflate.h"
#include "tests/png/LibpngOracle.h"
#include "tests/png/PngSampleImage.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// One chunk of a written file; data is a copy of the payload without length, type or CRC.
struct ChunkView {
    std::string type;
    Bytes data;
};

// Meant for files the codec has just written: the lengths are trusted, not checked against the
// file size, and CRCs are not verified.
std::vector<ChunkView> chunksOf(const Bytes& file) {
    std::vector<ChunkView> out;
    for (std::size_t p = 8; p + 12 <= file.size();) {
        std::uint32_t n =
            std::uint32_t(file[p]) << 24 | file[p + 1] << 16 | file[p + 2] << 8 | file[p + 3];
        out.push_back({std::string(file.begin() + std::ptrdiff_t(p) + 4,
                                   file.begin() + std::ptrdiff_t(p) + 8),
                       Bytes(file.begin() + std::ptrdiff_t(p) + 8,
                             file.begin() + std::ptrdiff_t(p + 8 + n))});
        // Skips length, type and CRC, 4 bytes each, and the payload.
        p += 12 + n;
    }
    return out;
}

} // namespace

TEST(PngEncode, RoundTripOfEveryColourTypeAndDepthPlainAndAdam7) {
    for (const Combo& combo : kAllCombos)
        for (bool adam7 : {false, true})
            for (bool writeAdam7 : {false, true}) {
                SampleImage img = makeSamples(9, 6, combo.depth, combo.colorType, 7);
                TPngImage png;
                loadBytes(png, fileOf(img, adam7, 1));
                png.SetInterlaceMethod(writeAdam7 ? imAdam7 : imNone);
                Bytes saved = saveBytes(png);
                // Offset 28 is the interlace byte: 8 bytes of signature, 8 of chunk length and
                // type, then the last of IHDR's 13 data bytes.
                EXPECT_EQ(saved[8 + 8 + 12], writeAdam7 ? 1 : 0);
                TPngImage back;
                loadBytes(back, saved);
                // The writer zeroes low bytes of 16-bit samples.
                for (std::uint32_t y = 0; y < img.height; ++y)
                    for (std::uint32_t x = 0; x < img.width; ++x)
                        for (unsigned c = 0; c < img.channels(); ++c) {
                            std::uint16_t want = expectedSample(img, x, y, c);
                            if (combo.depth == 16)
                                want &= 0xFF00;
                            ASSERT_EQ(decodedSample(back, x, y, c), want)
                                << combo.colorType << "/" << combo.depth << " " << x << "," << y
                                << "," << c;
                        }
            }
}

TEST(PngEncode, DefaultsWriteSubAtLevelSevenInOneIdat) {
    SampleImage img = makeSamples(8, 4, 8, 2, 1);
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    EXPECT_EQ(png.Filters(), (TFilters{pfSub}));
    EXPECT_EQ(png.CompressionLevel(), 7);
    Bytes saved = saveBytes(png);
    Bytes raw = inflatedImageData(saved);
    ASSERT_EQ(raw.size(), 4u * 25);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(raw[std::size_t(r) * 25], 1);
    auto chunks = chunksOf(saved);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
}

TEST(PngEncode, FilterChoiceScoresRepeatsAndPrefersEarlierOnTies) {
    // Rows: constant bytes (None scores n - 2, nothing beats it), a ramp (Sub
    // turns it constant), noise, and the same noise again (Up turns it to zeros).
    const std::uint16_t noise[12] = {3, 141, 59, 26, 53, 58, 97, 93, 238, 46, 26, 43};
    SampleImage img{12, 4, 8, 0, {}};
    for (int x = 0; x < 12; ++x)
        img.samples.push_back(40);
    for (int x = 0; x < 12; ++x)
        img.samples.push_back(std::uint16_t(x * 17));
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 12; ++x)
            img.samples.push_back(noise[x]);
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    png.SetFilters({pfNone, pfSub, pfUp, pfAverage, pfPaeth});
    Bytes raw = inflatedImageData(saveBytes(png));
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[13], 1);
    EXPECT_EQ(raw[39], 2);

    // Two data bytes: no position can score, so None unless one filter alone.
    SampleImage tiny{2, 2, 8, 0, {1, 9, 1, 9}};
    TPngImage t;
    loadBytes(t, fileOf(tiny, false, 0));
    t.SetFilters({pfSub, pfPaeth});
    Bytes tr = inflatedImageData(saveBytes(t));
    EXPECT_EQ(tr[0], 0);
    EXPECT_EQ(tr[3], 0);
    t.SetFilters({pfPaeth});
    tr = inflatedImageData(saveBytes(t));
    EXPECT_EQ(tr[0], 4);
}

TEST(PngEncode, IdatChunksAreMaxIdatSizeExceptTheLast) {
    SampleImage img = makeSamples(300, 200, 8, 6, 77); // noise: barely compresses
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    // Level 0 stores the data uncompressed: 200 rows of 1,201 bytes make at least 240,200 bytes,
    // enough for several chunks at both sizes below.
    png.SetCompressionLevel(0);
    for (std::int32_t max : {65535, 100000}) {
        png.SetMaxIdatSize(max);
        Bytes saved = saveBytes(png);
        std::vector<std::size_t> sizes;
        for (const auto& c : chunksOf(saved))
            if (c.type == "IDAT")
                sizes.push_back(c.data.size());
        ASSERT_GE(sizes.size(), 2u);
        // The last chunk takes the remainder and is left out here; writing i + 1 < size also
        // avoids subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], std::size_t(max));
        EXPECT_LE(sizes.back(), std::size_t(max));
    }
}

TEST(PngEncode, InverseGammaRestoresFileSamples) {
    SampleImage img{3, 1, 8, 2, {0, 128, 255, 10, 20, 30, 200, 100, 50}};
    Bytes f = fileOf(img, false, 0, {{"gAMA", {0, 1, 0x86, 0xA0}}});
    TPngImage png;
    loadBytes(png, f);
    EXPECT_NE(png.ReadPixel(1, 0), TColor(RGB(10, 20, 30))); // displayed through the table
    Bytes raw = inflatedImageData(saveBytes(png));
    // The written sample is InverseGamma of the displayed one (Sub undone here).
    Bytes row(raw.begin() + 1, raw.end());
    for (std::size_t i = 3; i < row.size(); ++i)
        row[i] = std::uint8_t(row[i] + row[i - 3]);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(row[i], png.InverseGamma[png.GammaTable[img.samples[i]]]) << i;
}

namespace {

// The writer's thread count for one scope.
struct WriterThreadsFor {
    explicit WriterThreadsFor(unsigned n) { pngdetail::SetWriterThreads(n); }
    ~WriterThreadsFor() { pngdetail::SetWriterThreads(0); }
};

} // namespace

TEST(PngEncode, LargeImagesDeflatedInPiecesGiveTheSameRowsAsOneThread) {
    // A smooth picture with some noise, so that each piece leans on the
    // window primed from the one before it.
    for (unsigned colorType : {2u, 6u}) {
        SampleImage img{1500, 800, 8, colorType, {}};
        std::uint32_t seed = 7;
        for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = 0; x < img.width; ++x)
                for (unsigned c = 0; c < img.channels(); ++c) {
                    seed = seed * 1103515245u + 12345u;
                    img.samples.push_back(
                        std::uint16_t(((x * 3 + y) / 7 + c * 40 + ((seed >> 16) & 3)) & 0xFF));
                }
        TPngImage png;
        loadBytes(png, fileOf(img, false, 0));
        png.SetFilters({pfNone, pfSub, pfUp, pfAverage, pfPaeth});
        png.SetCompressionLevel(3);
        const std::size_t rowSize = std::size_t(img.width) * img.channels() + 1;
        ASSERT_GT(rowSize * img.height, 3 * pngdetail::kDeflatePieceBytes);

        Bytes one, two, eight;
        {
            WriterThreadsFor t(1);
            one = saveBytes(png);
        }
        {
            WriterThreadsFor t(2);
            two = saveBytes(png);
        }
        {
            WriterThreadsFor t(8);
            eight = saveBytes(png);
        }
        EXPECT_NE(two, one) << "the pieces were not used";
        EXPECT_EQ(eight, two) << "the stream must not depend on the number of threads";
        // The same filtered rows, a valid stream, and hardly larger.
        EXPECT_EQ(inflatedImageData(two, rowSize * img.height),
                  inflatedImageData(one, rowSize * img.height));
        EXPECT_LE(double(two.size()), double(one.size()) * 1.005);
        for (const auto& c : chunksOf(two)) {
            if (c.type == "IDAT") {
                EXPECT_LE(c.data.size(), std::size_t(png.MaxIdatSize()));
            }
        }

        ReferenceImage ref;
        std::string error;
        ASSERT_TRUE(decodeWithLibpng(two.data(), two.size(), ref, error)) << error;
        Bytes want;
        for (std::uint16_t v : img.samples)
            want.push_back(std::uint8_t(v));
        EXPECT_EQ(ref.pixels, want);
    }
}
