// Header, palette, transparency and gamma chunks: validation, the in-memory
// layout, the gamma tables' rounding, and transparent colours.
#include "tests/png/PngSampleImage.h"

#include "base/rtl/AllocationLimit.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// Zero rows for every row the header claims (a few bytes for headers that
// fail before their image data is read).
Bytes zeroRowsFor(const Bytes& ihdrData) {
    // The fields below are read at fixed offsets (width at 0, height at 4, depth at 8, colour type
    // at 9), so a header cut short gets two filler bytes instead of being parsed.
    if (ihdrData.size() < 13)
        return {0, 0};
    // Each byte is widened before its shift: the top byte of 3000000000 is 0xB2, which would
    // otherwise be shifted into the sign bit of an int.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(ihdrData[at]) << 24 | std::uint32_t(ihdrData[at + 1]) << 16 |
               std::uint32_t(ihdrData[at + 2]) << 8 | ihdrData[at + 3];
    };
    std::uint32_t w = be32(0), h = be32(4);
    // Each row has one filter byte in front of its packed pixels: 3 x 2 pixels of 16-bit RGB need
    // (18 + 1) x 2 = 38 bytes. The product is taken in 64 bits because the 65535 x 65535 headers
    // go far beyond 32.
    std::uint64_t bytes = std::uint64_t(rowBytesOf(w, ihdrData[8], ihdrData[9]) + 1) * h;
    // Over 1 MiB the claimed rows are not built, or the huge cases would allocate gigabytes in the
    // test itself. Such a header can only be used where the load fails before it needs whole rows.
    return bytes <= (1u << 20) ? Bytes(std::size_t(bytes), 0) : Bytes{0, 0};
}

// Takes the IHDR data as raw bytes, so that a wrong length, compression or filter method can be
// put into the file; buildFile() can only write a 13-byte header with both methods 0. The chunks
// in `before` go between IHDR and IDAT, in the order given.
Bytes withIhdr(const Bytes& ihdrData, std::vector<std::pair<std::string, Bytes>> before = {}) {
    Bytes f = signature();
    addChunk(f, "IHDR", ihdrData);
    for (const auto& [t, d] : before)
        addChunk(f, t.c_str(), d);
    addChunk(f, "IDAT", zlibOf(zeroRowsFor(ihdrData)));
    addChunk(f, "IEND", {});
    return f;
}

// An empty exceptionClass means that the file must load, since loadOutcome() returns empty strings
// when nothing is thrown.
struct HeaderCase {
    const char* fault;
    Bytes ihdrData;
    const char* exceptionClass;
};
} // namespace

TEST(PngHeader, HeaderValuesAreValidatedBeforeAnyPixelMemory) {
    // ihdr() builds 13 bytes; without the last one, the interlace method, the length alone is
    // wrong.
    Bytes twelve = ihdr(1, 1, 8, 0);
    twelve.pop_back();
    const HeaderCase cases[] = {
        {"width-65535", ihdr(65535, 1, 1, 0), ""},
        {"filter-method-5", ihdr(1, 1, 8, 0, 0, 0, 5), ""},
        {"width-65536", ihdr(65536, 1, 8, 0), "EPNGSizeExceeds"},
        {"width-top-bit", ihdr(3000000000u, 1, 8, 0), "EPNGSizeExceeds"},
        {"ihdr-12-bytes", twelve, "EPngInvalidIHDR"},
        {"compression-1", ihdr(1, 1, 8, 0, 0, 1), "EPNGUnknownCompression"},
        {"interlace-2", ihdr(1, 1, 8, 0, 2), "EPNGUnknownInterlace"},
        // Decisions: what the decoder cannot convert is a damaged header.
        {"rgb-depth-4", ihdr(1, 1, 4, 2), "EPngInvalidIHDR"},
        {"colour-type-7", ihdr(1, 1, 8, 7), "EPngInvalidIHDR"},
        {"depth-3", ihdr(1, 1, 3, 0), "EPngInvalidIHDR"},
        {"palette-depth-16", ihdr(1, 1, 16, 3), "EPngInvalidIHDR"},
        {"zero-width", ihdr(0, 1, 8, 0), "EPngInvalidIHDR"},
        {"zero-height", ihdr(1, 0, 8, 0), "EPngInvalidIHDR"},
        // 65535 x 65535 claims gigabytes: refused by the allocation limit.
        {"huge-rgba", ihdr(65535, 65535, 16, 6), "EOutOfMemory"},
        {"huge-rgb", ihdr(65535, 65535, 8, 2), "EOutOfMemory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadOutcome(withIhdr(c.ihdrData)).first, c.exceptionClass) << c.fault;
    // The refusal names every plane together: bitmap and low bytes of 196,608-byte
    // rows, and one alpha byte per pixel.
    EXPECT_EQ(loadOutcome(withIhdr(ihdr(65535, 65535, 16, 6))).second,
              PixelAllocationRefusedMessage(196608ull * 65535 * 2 + 65535ull * 65535));

    // The limit outlives this test, so the old value is kept and put back. Under 64 MiB even one
    // bit per pixel is too much: 65535 pixels take 8192 bytes a row, and 65535 such rows come to
    // about 512 MiB.
    std::uint64_t limit = PixelAllocationLimit();
    SetPixelAllocationLimit(64u << 20);
    EXPECT_EQ(loadOutcome(withIhdr(ihdr(65535, 65535, 1, 0))).first, "EOutOfMemory");
    SetPixelAllocationLimit(limit);
}

TEST(PngHeader, FilterMethodWrittenBackAndTwoBitGreyWrittenAtFour) {
    TPngImage png;
    loadBytes(png, withIhdr(ihdr(1, 1, 8, 0, 0, 0, 5)));
    Bytes saved = saveBytes(png);
    // 8 bytes of signature and 8 of chunk length and type come before the IHDR data, where byte 11
    // is the filter method and byte 8 the depth.
    EXPECT_EQ(saved[8 + 8 + 11], 5);

    SampleImage grey{3, 1, 2, 0, {0, 3, 1}};
    TPngImage two;
    loadBytes(two, fileOf(grey, false, 0));
    Bytes out = saveBytes(two);
    EXPECT_EQ(out[8 + 8 + 8], 4);
    TPngImage back;
    loadBytes(back, out);
    EXPECT_EQ(back.Header()->BitDepth(), 4);
    // The colours survive the change of depth because 2-bit samples are held as 5 x s: 0, 3, 1
    // become 0, 15, 5, and 5 of 15 is the same grey as 1 of 3.
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(back.ReadPixel(x, 0), two.ReadPixel(x, 0));
}

TEST(PngHeader, PlaneLayout) {
    struct Layout {
        std::uint32_t w;
        std::uint8_t depth, colorType;
        int bytesPerRow;
        bool alpha, low;
    };
    // Rows are padded to a multiple of 4 bytes, counted at the depth held in memory. 3 pixels of
    // RGB take 9 bytes, so 12; 33 one-bit pixels take 5, so 8; 5 pixels of 2-bit grey are held at
    // 4 bits and take 3, so 4. Alpha and the low bytes of 16-bit samples lie in planes of their
    // own and do not widen the row.
    const Layout cases[] = {{3, 16, 2, 12, false, true},
                            {33, 1, 3, 8, false, false},
                            {5, 2, 0, 4, false, false},
                            {5, 8, 4, 8, true, false},
                            {2, 16, 6, 8, true, true}};
    for (const auto& c : cases) {
        // Colour type 3 needs a PLTE or the load is refused; 6 bytes make two entries.
        Bytes f = withIhdr(ihdr(c.w, 2, c.depth, c.colorType),
                           c.colorType == 3
                               ? std::vector<std::pair<std::string, Bytes>>{{"PLTE", Bytes(6, 1)}}
                               : std::vector<std::pair<std::string, Bytes>>{});
        TPngImage png;
        loadBytes(png, f); // whole rows of zeros: the file loads
        ASSERT_TRUE(png.HasHeader());
        TChunkIHDR* h = png.Header();
        EXPECT_EQ(h->BytesPerRow, c.bytesPerRow) << int(c.colorType) << "/" << int(c.depth);
        EXPECT_EQ(h->ImageAlpha != nullptr, c.alpha);
        EXPECT_EQ(h->ExtraImageData != nullptr, c.low);
    }
}

TEST(PngHeader, PaletteAndTransparencyLengths) {
    // A tRNS length of 0 leaves the chunk out altogether, so that the palette length is tested by
    // itself.
    auto outcome = [](std::size_t plte, std::size_t trns) {
        std::vector<std::pair<std::string, Bytes>> extra{{"PLTE", Bytes(plte, 9)}};
        if (trns)
            extra.push_back({"tRNS", Bytes(trns, 255)});
        return loadOutcome(withIhdr(ihdr(1, 1, 8, 3), extra)).first;
    };
    // 769 is not a multiple of 3; 771 is, but makes 257 entries, one more than the 256 that 768
    // bytes give. A tRNS of 257 alphas is likewise one too long.
    EXPECT_EQ(outcome(769, 0), "EPNGInvalidPalette");
    EXPECT_EQ(outcome(771, 0), "EPNGInvalidPalette");
    EXPECT_EQ(outcome(768, 0), "");
    EXPECT_EQ(outcome(768, 257), "EPNGInvalidPalette");

    TPngImage png;
    loadBytes(png, withIhdr(ihdr(1, 1, 8, 3), {{"PLTE", Bytes(768, 9)}, {"tRNS", {10, 20, 30}}}));
    EXPECT_EQ(png.Chunks()->Find<TChunkPLTE>()->Count(), 256);
    auto* trns = png.Chunks()->Find<TChunktRNS>();
    EXPECT_EQ(trns->PaletteValues[2], 30);
    // Entries beyond the end of a short tRNS are opaque, here from index 3 to 255.
    EXPECT_EQ(trns->PaletteValues[3], 255);
    EXPECT_EQ(trns->PaletteValues[255], 255);
}

TEST(PngHeader, BitTransparencyMeansOneFullyTransparentEntry) {
    struct Case {
        Bytes alphas;
        bool bit;
    };
    const Case cases[] = {{{255, 0, 255}, true},
                          // A lone partial entry is drawn with its alpha, not as all-or-nothing.
                          {{255, 128, 255}, false},
                          {{0, 0}, false},
                          {{255, 255}, false}};
    for (const auto& c : cases) {
        TPngImage png;
        loadBytes(png, withIhdr(ihdr(1, 1, 8, 3), {{"PLTE", Bytes(9, 1)}, {"tRNS", c.alphas}}));
        EXPECT_EQ(png.Chunks()->Find<TChunktRNS>()->BitTransparency(), c.bit);
        EXPECT_EQ(png.TransparencyMode(), c.bit ? ptmBit : ptmPartial);
    }
}

TEST(PngHeader, GammaTablesFollowTheFormula) {
    auto gammaOf = [](Bytes value) {
        auto png = std::make_unique<TPngImage>();
        loadBytes(*png, withIhdr(ihdr(1, 1, 8, 2), {{"gAMA", value}}));
        return png;
    };
    // The four bytes are big-endian: 0x000186A0 is 100000, a gamma of 1.0.
    auto g100000 = gammaOf({0, 1, 0x86, 0xA0});
    // The values fit 255 x (i / 255)^(1 / 2.2), rounded to nearest: 1 gives 20.5 and so 21, 128
    // gives 186.4 and so 186.
    EXPECT_EQ(g100000->GammaTable[1], 21);
    EXPECT_EQ(g100000->GammaTable[128], 186);
    EXPECT_EQ(g100000->GammaTable[255], 255);
    // 0x0000B18F is 45455, or 0.45455, which times 2.2 is almost exactly 1, so both tables must be
    // the identity. A gAMA of 0 has no usable exponent and must leave the identity too.
    auto g45455 = gammaOf({0, 0, 0xB1, 0x8F});
    auto g0 = gammaOf({0, 0, 0, 0});
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(g45455->GammaTable[i], i);
        EXPECT_EQ(g45455->InverseGamma[i], i);
        EXPECT_EQ(g0->GammaTable[i], i);
    }
    // A gAMA of another length than 4 is ignored, also after a valid one.
    for (const Bytes& bad : {Bytes{}, Bytes{0, 1}, Bytes{0, 0, 1}, Bytes{0, 0, 0, 1, 0, 0, 0, 1}}) {
        auto png = std::make_unique<TPngImage>();
        loadBytes(*png, withIhdr(ihdr(1, 1, 8, 2), {{"gAMA", {0, 1, 0x86, 0xA0}}, {"gAMA", bad}}));
        EXPECT_EQ(png->GammaTable[1], 21) << bad.size();
        EXPECT_EQ(png->GammaTable[128], 186) << bad.size();
        // Without a valid chunk before it, the bad one must leave the identity table. The 8-byte
        // value shows that its first four bytes are not taken as a gamma.
        auto alone = gammaOf(bad);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(alone->GammaTable[i], i) << bad.size();
    }
}

TEST(PngHeader, GammaAfterImageDataHasNoEffect) {
    SampleImage rgb{1, 1, 8, 2, {100, 150, 200}};
    FileRecipe r;
    Bytes f = fileOf(rgb, false, 0);
    // IEND has no data and takes 12 bytes: length, type and CRC, 4 each. Cutting it off lets the
    // gAMA be added behind IDAT.
    Bytes withLateGamma(f.begin(), f.end() - 12);
    addChunk(withLateGamma, "gAMA", {0, 1, 0x86, 0xA0});
    addChunk(withLateGamma, "IEND", {});
    TPngImage png;
    loadBytes(png, withLateGamma);
    // The table for a gamma of 100000 is far from the identity, so unchanged samples show that the
    // late chunk was not applied.
    EXPECT_EQ(png.ReadPixel(0, 0), TColor(RGB(100, 150, 200)));
}

TEST(PngHeader, TransparentColourOfAPaletteImage) {
    Bytes plte;
    // Only entry 5 is (255, 0, 0); the others have their own index as red.
    for (int i = 0; i < 8; ++i)
        plte.insert(plte.end(), {std::uint8_t(i == 5 ? 255 : i), 0, 0});
    TPngImage png;
    loadBytes(png, withIhdr(ihdr(1, 1, 8, 3), {{"PLTE", plte}}));
    png.SetTransparentColor(TColor(RGB(255, 0, 0)));
    auto* trns = png.Chunks()->Find<TChunktRNS>();
    ASSERT_NE(trns, nullptr);
    // The colour is found at index 5, so the tRNS holds six alphas, with 255 for the entries
    // before it and 0 for the match.
    EXPECT_EQ(trns->DataSize(), 6u);
    EXPECT_EQ(Bytes(trns->PaletteValues.begin(), trns->PaletteValues.begin() + 6),
              (Bytes{255, 255, 255, 255, 255, 0}));
    EXPECT_EQ(png.TransparentColor(), TColor(RGB(255, 0, 0)));

    // Decision: a colour missing from a palette of 256 would need a 257th entry.
    TPngImage full;
    loadBytes(full, withIhdr(ihdr(1, 1, 8, 3), {{"PLTE", Bytes(768, 1)}}));
    // Caught by hand because the message is checked as well as the class.
    try {
        full.SetTransparentColor(TColor(RGB(200, 0, 0)));
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), pnglang::EPNGUnknownPalEntryText);
    }
}

TEST(PngHeader, TransparentColourOfGreyAndRgb) {
    TPngImage rgb;
    loadBytes(rgb, withIhdr(ihdr(1, 1, 8, 2)));
    rgb.SetTransparentColor(TColor(RGB(1, 2, 3)));
    // The key is stored as three samples of two bytes each, whatever the image's depth; here that
    // is 6 bytes for an 8-bit image.
    EXPECT_EQ(rgb.Chunks()->Find<TChunktRNS>()->DataSize(), 6u);
    EXPECT_EQ(rgb.Chunks()->Find<TChunktRNS>()->Index(), 1);
    EXPECT_EQ(rgb.TransparentColor(), TColor(RGB(1, 2, 3)));
    EXPECT_EQ(rgb.TransparencyMode(), ptmBit);

    // 2-bit grey: the colour is the one pixels with that sample are shown in.
    TPngImage grey;
    loadBytes(grey, withIhdr(ihdr(1, 1, 2, 0), {{"tRNS", {0, 2}}}));
    // Sample 2 of the range 0 to 3 is shown as 2 x 85 = 170.
    EXPECT_EQ(grey.TransparentColor(), TColor(RGB(170, 170, 170)));

    TPngImage rgba;
    loadBytes(rgba, withIhdr(ihdr(1, 1, 8, 6)));
    // Colour type 6 has an alpha for every pixel, so setting a single transparent colour is
    // refused.
    EXPECT_THROW(rgba.SetTransparentColor(0), EPNGCannotChangeTransparent);
}
