// Faults found by decoding side by side with another decoder: palette
// transparency by index, a lone partial alpha, 16-bit colour keys, image data
// ending inside a row, a palette image without PLTE, and a grey image with a
// PLTE after its image data. Each fixture is named after its fault.
#include "tests/png/PngSampleImage.h"

#include "tests/png/PngDrawSupport.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

std::vector<TColor> drawnRow(TPngImage& png, int w, TColor background) {
    auto dst = surface(w, 1, background);
    png.Draw(dst->Canvas(), TRect{0, 0, w, 1});
    std::vector<TColor> row;
    for (int x = 0; x < w; ++x)
        row.push_back(at(*dst, x, 0));
    return row;
}

const TColor kGreen = TColor(RGB(0, 255, 0));
const TColor kRed = TColor(RGB(255, 0, 0));

// Index 0 transparent black, index 1 opaque black, index 2 opaque red.
Bytes transparentIndexBesideOpaqueSameColour() {
    SampleImage pal{3, 1, 8, 3, {0, 1, 2}};
    return fileOf(pal, false, 0, {{"PLTE", {0, 0, 0, 0, 0, 0, 255, 0, 0}}, {"tRNS", {0}}});
}

// Index 0 opaque black, index 1 red at alpha 128, nothing fully transparent.
Bytes lonePartialAlphaEntry() {
    SampleImage pal{2, 1, 8, 3, {0, 1}};
    return fileOf(pal, false, 0, {{"PLTE", {0, 0, 0, 255, 0, 0}}, {"tRNS", {255, 128}}});
}

// Pixels 0xFFFF and 0xFF00 with the key 0xFF00: only the second is transparent.
Bytes colourKeyDifferingInTheLowByte(unsigned colorType) {
    SampleImage img{2, 1, 16, colorType, {}};
    Bytes key;
    for (unsigned c = 0; c < img.channels(); ++c)
        key.insert(key.end(), {0xFF, 0x00});
    for (std::uint16_t v : {0xFFFF, 0xFF00})
        for (unsigned c = 0; c < img.channels(); ++c)
            img.samples.push_back(v);
    return fileOf(img, false, 0, {{"tRNS", key}});
}

// A 2 x 2 grey image whose zlib stream ends properly after `rawBytes` of its
// 6 filtered bytes (filter 0, 10, 20, filter 0, 30, 40).
Bytes imageDataEndingAfter(std::size_t rawBytes) {
    Bytes raw = {0, 10, 20, 0, 30, 40};
    FileRecipe r;
    r.width = 2;
    r.height = 2;
    r.raw = Bytes(raw.begin(), raw.begin() + std::ptrdiff_t(rawBytes));
    return buildFile(r);
}

// A palette image (colour type 3) whose only chunks are IHDR, IDAT and IEND.
Bytes paletteImageWithoutPlte() {
    FileRecipe r;
    r.colorType = 3;
    r.raw = {0, 0};
    return buildFile(r);
}

// A 3 x 1 grey image (0, 100, 255) with a PLTE of red and green after IDAT.
Bytes greyImageWithPlteAfterImageData() {
    SampleImage grey{3, 1, 8, 0, {0, 100, 255}};
    Bytes f = fileOf(grey, false, 0);
    Bytes out(f.begin(), f.end() - 12); // without IEND
    addChunk(out, "PLTE", {255, 0, 0, 0, 255, 0});
    addChunk(out, "IEND", {});
    return out;
}

// A 1 x 1 palette image of (128, 0, 128) with a second PLTE, of red, after IDAT.
Bytes paletteImageWithSecondPlteAfterImageData() {
    SampleImage pal{1, 1, 8, 3, {0}};
    Bytes f = fileOf(pal, false, 0, {{"PLTE", {128, 0, 128}}});
    Bytes out(f.begin(), f.end() - 12); // without IEND
    addChunk(out, "PLTE", {255, 0, 0});
    addChunk(out, "IEND", {});
    return out;
}

} // namespace

TEST(PngFaults, PlteAfterTheImageDataLeavesTheColours) {
    TPngImage png;
    loadBytes(png, paletteImageWithSecondPlteAfterImageData());
    EXPECT_EQ(drawnRow(png, 1, kGreen), (std::vector<TColor>{TColor(RGB(128, 0, 128))}));
}

TEST(PngFaults, GreyImageKeepsItsGreysWhenAPlteFollowsTheImageData) {
    TPngImage png;
    loadBytes(png, greyImageWithPlteAfterImageData());
    EXPECT_EQ(drawnRow(png, 3, kGreen),
              (std::vector<TColor>{TColor(0), TColor(RGB(100, 100, 100)), clWhite}));
}

TEST(PngFaults, PaletteTransparencyGoesByIndexNotByColour) {
    TPngImage png;
    loadBytes(png, transparentIndexBesideOpaqueSameColour());
    ASSERT_EQ(png.TransparencyMode(), ptmBit);
    EXPECT_EQ(drawnRow(png, 3, kGreen), (std::vector<TColor>{kGreen, TColor(0), kRed}));
}

TEST(PngFaults, LonePartialAlphaEntryDrawsWithItsAlpha) {
    TPngImage png;
    loadBytes(png, lonePartialAlphaEntry());
    EXPECT_FALSE(png.Chunks()->Find<TChunktRNS>()->BitTransparency());
    EXPECT_EQ(png.TransparencyMode(), ptmPartial);
    // Black stays (alpha 255); red at 128 over white: (128 x 255 + 127 x 255 + 255) >> 8 = 255
    // and (127 x 255 + 255) >> 8 = 127.
    EXPECT_EQ(drawnRow(png, 2, clWhite),
              (std::vector<TColor>{TColor(0), TColor(RGB(255, 127, 127))}));
}

TEST(PngFaults, SixteenBitColourKeyMatchesAllSixteenBits) {
    for (unsigned colorType : {0u, 2u}) {
        TPngImage png;
        loadBytes(png, colourKeyDifferingInTheLowByte(colorType));
        ASSERT_EQ(png.TransparencyMode(), ptmBit);
        EXPECT_EQ(drawnRow(png, 2, kGreen), (std::vector<TColor>{clWhite, kGreen}))
            << "colour type " << colorType;
    }
}

TEST(PngFaults, ImageDataEndingInsideTheLastRowFailsLikeDataEndingBeforeIt) {
    const auto beforeLastRow = loadOutcome(imageDataEndingAfter(3));
    EXPECT_EQ(beforeLastRow.first, "EPNGMissingMultipleIDAT");
    for (std::size_t rawBytes : {4u, 5u}) {
        EXPECT_EQ(loadOutcome(imageDataEndingAfter(rawBytes)), beforeLastRow) << rawBytes;
        // The unfinished row stays zero: nothing of an earlier row shows through.
        TPngImage png;
        EXPECT_THROW(loadBytes(png, imageDataEndingAfter(rawBytes)), EPNGMissingMultipleIDAT);
        const auto* bits = static_cast<const std::uint8_t*>(png.Header()->ImageData);
        const std::size_t bpr = std::size_t(png.Header()->BytesPerRow);
        EXPECT_EQ(Bytes(bits + bpr, bits + bpr + 2), (Bytes{10, 20})) << rawBytes; // row 0
        EXPECT_EQ(Bytes(bits, bits + 2), (Bytes{0, 0})) << rawBytes;               // row 1
    }
    EXPECT_EQ(loadOutcome(imageDataEndingAfter(6)).first, "");
}

TEST(PngFaults, PaletteImageWithoutPlteIsRefused) {
    EXPECT_EQ(loadOutcome(paletteImageWithoutPlte()),
              (std::pair<std::string, std::string>{"EPngError",
                                                   "対応するパレット エントリがありません。"}));
}
