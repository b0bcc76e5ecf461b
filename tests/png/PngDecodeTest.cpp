// Image data decoding: every colour type and bit depth, plain and Adam7, all
// filters, odd stream delivery, truncation, and damaged compressed data.
#include "tests/png/PngSampleImage.h"

#include <functional>

#include "base/rtl/AllocationLimit.h"
#include "codecs/pngimage/PngPrivate.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// ASSERT_EQ leaves this function at the first wrong sample, which keeps the output short. It does
// not end the calling test, which goes on with its next image.
void expectAllSamples(TPngImage& png, const SampleImage& img, const std::string& what) {
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            for (unsigned c = 0; c < img.channels(); ++c)
                ASSERT_EQ(decodedSample(png, x, y, c), expectedSample(img, x, y, c))
                    << what << " pixel " << x << "," << y << " channel " << c;
}
} // namespace

TEST(PngDecode, EveryColourTypeAndDepthPlainAndAdam7WithEveryFilter) {
    // At 1 x 1 only the first Adam7 pass holds a pixel. The odd widths leave unused bits at the
    // end of low-depth rows: 33 pixels of 1 bit take 5 bytes, 7 bits of them padding. 9 x 9
    // reaches past one 8 x 8 Adam7 tile.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1, 1}, {3, 2}, {5, 3}, {9, 9}, {33, 4}};
    for (const Combo& combo : kAllCombos)
        for (auto [w, h] : sizes)
            for (bool adam7 : {false, true})
                for (unsigned rotation : {0u, 3u}) {
                    SampleImage img =
                        makeSamples(w, h, combo.depth, combo.colorType, w * 31 + h + rotation);
                    Bytes file = fileOf(img, adam7, rotation);
                    TPngImage png;
                    std::string what = "ct" + std::to_string(combo.colorType) + " d" +
                                       std::to_string(combo.depth) + " " + std::to_string(w) + "x" +
                                       std::to_string(h) + (adam7 ? " adam7" : "");
                    ASSERT_NO_THROW(loadBytes(png, file)) << what;
                    expectAllSamples(png, img, what);
                }
}

TEST(PngDecode, ResultDoesNotDependOnHowTheStreamDeliversBytes) {
    for (const Combo& combo : kAllCombos) {
        SampleImage img = makeSamples(7, 5, combo.depth, combo.colorType, 99);
        Bytes file = fileOf(img, true, 1);
        // The load from one whole buffer is the reference. The test compares deliveries with each
        // other; the correctness of the samples is covered by the test above.
        TPngImage whole;
        loadBytes(whole, file);
        for (std::size_t step : {1u, 13u, 787u}) {
            TrickleStream s(file.data(), file.size(), step);
            TPngImage png;
            png.LoadFromStream(s);
            EXPECT_EQ(planesOf(png), planesOf(whole)) << "step " << step;
        }
    }
}

TEST(PngDecode, EveryPrefixOfAnInterlacedFileFailsCleanly) {
    SampleImage img = makeSamples(11, 7, 8, 6, 5);
    // The tEXt chunk, a keyword, its zero separator and a one-letter text, makes some of the cuts
    // fall inside an ancillary chunk.
    Bytes file = fileOf(img, true, 2, {{"tEXt", {'k', 0, 'v'}}});
    // The loop runs from the empty stream to a file lacking just its last byte, so cuts in the
    // signature, chunk headers, data and CRCs are all tried.
    for (std::size_t n = 0; n < file.size(); ++n) {
        Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
        auto [cls, message] = loadOutcome(prefix);
        EXPECT_FALSE(cls.empty()) << "prefix " << n << " loaded";
        // The failure has to be one of the codec's own classes; a general stream or memory
        // exception would not do.
        EXPECT_TRUE(cls.rfind("EPNG", 0) == 0 || cls.rfind("EPng", 0) == 0)
            << "prefix " << n << ": " << cls;
    }
    // The uncut file must load. Otherwise a file that is broken from the start would satisfy the
    // whole loop.
    EXPECT_EQ(loadOutcome(file).first, "");
}

TEST(PngDecode, GreyTwoBitShowsFourLevelsAndRgbIsStoredBgr) {
    SampleImage grey{4, 1, 2, 0, {0, 1, 2, 3}};
    for (bool adam7 : {false, true}) {
        TPngImage png;
        loadBytes(png, fileOf(grey, adam7, 0));
        // Two-bit samples are held in a 4-bit bitmap, and the colour table supplies their levels.
        EXPECT_EQ(png.Header()->BitmapInfo.bmiHeader.biBitCount, 4);
        // The four levels are spread evenly over 0 to 255 in steps of 255 / 3 = 85: 0, 85, 170,
        // 255.
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(png.ReadPixel(x, 0), TColor(RGB(85 * x, 85 * x, 85 * x))) << x;
    }
    SampleImage rgb{1, 1, 8, 2, {10, 20, 30}};
    TPngImage png;
    loadBytes(png, fileOf(rgb, false, 0));
    EXPECT_EQ(Bytes(png.BitmapRow(0), png.BitmapRow(0) + 3), (Bytes{30, 20, 10}));
}

TEST(PngDecode, UnknownFilterByteLeavesRowAsStored) {
    FileRecipe r;
    r.width = 3;
    // PNG defines filter types 0 to 4, so 7 is unknown. The three bytes after it are the row,
    // which must come through unfiltered.
    r.raw = {7, 5, 6, 7};
    TPngImage png;
    loadBytes(png, buildFile(r));
    EXPECT_EQ(Bytes(png.BitmapRow(0), png.BitmapRow(0) + 3), (Bytes{5, 6, 7}));
}

TEST(PngDecode, Adam7PaddingBitsDoNotReachBitmap) {
    // 1-bit, 3 wide: pass rows carry set bits after the last pixel.
    FileRecipe r;
    r.width = 3;
    r.height = 1;
    r.depth = 1;
    r.interlace = 1;
    // In a row of three pixels, pass 0 supplies x = 0, pass 3 supplies x = 2 and pass 5 supplies x
    // = 1. Each pass row is a filter byte and one data byte with a single real pixel, so seven of
    // its eight set bits are padding.
    r.raw = {0, 0xFF, 0, 0xFF, 0, 0xFF}; // passes 0, 3 and 5 (the others are empty)
    TPngImage png;
    loadBytes(png, buildFile(r));
    // 0xE0 is binary 11100000: three white pixels, and the five bits beyond the width still clear.
    EXPECT_EQ(png.BitmapRow(0)[0], 0xE0);
}

TEST(PngDecode, DamagedCompressedDataAndPresetDictionary) {
    FileRecipe r;
    r.width = 2;
    r.height = 2;
    Bytes z = zlibOf(plainRows({{1, 2}, {3, 4}}));
    // Byte 3 lies after the two-byte zlib header, so the header stays valid and the deflate data
    // is what breaks. The chunk is built from the damaged bytes, so its CRC matches and the error
    // comes from inflating.
    z[3] ^= 0xFF;
    Bytes bad = signature();
    addChunk(bad, "IHDR", ihdr(2, 2, 8, 0));
    addChunk(bad, "IDAT", z);
    addChunk(bad, "IEND", {});
    auto [cls, message] = loadOutcome(bad);
    EXPECT_EQ(cls, "EPNGZLIBError");
    // The expected ending is 15 characters long; -3 is zlib's Z_DATA_ERROR.
    EXPECT_EQ(message.substr(message.size() - 15), "data error (-3)");

    // A zlib header with FDICT set (and a dictionary id): cannot be decoded.
    Bytes dict = signature();
    addChunk(dict, "IHDR", ihdr(2, 2, 8, 0));
    // 0x78BB is 30907 = 997 x 31, so the header passes zlib's check, and bit 0x20 of 0xBB is
    // FDICT. The next four bytes are the dictionary id, after which zlib answers Z_NEED_DICT,
    // which is 2.
    addChunk(dict, "IDAT", {0x78, 0xBB, 0, 0, 0, 1, 0x63, 0, 0});
    addChunk(dict, "IEND", {});
    auto [dcls, dmessage] = loadOutcome(dict);
    EXPECT_EQ(dcls, "EPNGZLIBError");
    EXPECT_EQ(dmessage, std::string(pnglang::EPNGZLIBErrorText) + "need dictionary (2)");
}

TEST(PngDecode, StreamEndingEarlyLeavesRowsZeroAndFailsOnCrc) {
    SampleImage img = makeSamples(4, 4, 8, 0, 3);
    Bytes raw = encodeSamples(img, false, 0);
    Bytes z = zlibOf(raw);
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(4, 4, 8, 0));
    // The chunk is put together by hand because its length must promise the full stream while just
    // 8 bytes follow, with no CRC and no IEND.
    putBE32(f, std::uint32_t(z.size()));
    f.insert(f.end(), {'I', 'D', 'A', 'T'});
    f.insert(f.end(), z.begin(), z.begin() + 8);
    TPngImage png;
    // The missing data is reported as a CRC failure, not as a zlib error.
    EXPECT_THROW(loadBytes(png, f), EPngInvalidCRC);
}

TEST(PngDecode, IdatBombStopsAfterTheLastRow) {
    // A tiny image whose zlib stream inflates to 64 MiB: only the rows are taken.
    Bytes raw(64u << 20, 0);
    FileRecipe r;
    r.width = 2;
    r.height = 2;
    r.raw = raw;
    TPngImage png;
    // The load must succeed: image data left over after the last row is not an error.
    loadBytes(png, buildFile(r));
    EXPECT_EQ(png.Width(), 2);
}

namespace {
// A 16 x 16 RGB image: the IDAT sequence is `split` applied to its zlib stream.
struct EmptyIdatCase {
    const char* name;
    // Receives the complete zlib stream and returns the payload of each IDAT chunk in file order;
    // an empty payload becomes a chunk of length 0.
    std::function<std::vector<Bytes>(const Bytes& z)> split;
    const char* exceptionClass; // "" when it decodes whole
};
Bytes fileWithIdats(const std::vector<Bytes>& idats) {
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(16, 16, 8, 2));
    for (const Bytes& d : idats)
        addChunk(f, "IDAT", d);
    addChunk(f, "IEND", {});
    return f;
}
} // namespace

TEST(PngDecode, EmptyIdatChunksAreSkipped) {
    SampleImage img = makeSamples(16, 16, 8, 2, 5);
    const Bytes stream = zlibOf(encodeSamples(img, false, 0));
    auto half = [](const Bytes& z, bool first) {
        auto mid = z.begin() + std::ptrdiff_t(z.size() / 2);
        return first ? Bytes(z.begin(), mid) : Bytes(mid, z.end());
    };
    const EmptyIdatCase cases[] = {
        {"half, empty, rest",
         [half](const Bytes& z) {
             return std::vector<Bytes>{half(z, true), {}, half(z, false)};
         },
         ""},
        {"10000 empty, then the data",
         [](const Bytes& z) {
             std::vector<Bytes> idats(10000);
             idats.push_back(z);
             return idats;
         },
         ""},
        {"one empty, no data", [](const Bytes&) { return std::vector<Bytes>(1); },
         "EPNGMissingMultipleIDAT"},
        {"10000 empty, no data", [](const Bytes&) { return std::vector<Bytes>(10000); },
         "EPNGMissingMultipleIDAT"},
    };
    for (const auto& c : cases) {
        Bytes f = fileWithIdats(c.split(stream));
        EXPECT_EQ(loadOutcome(f).first, c.exceptionClass) << c.name;
        if (*c.exceptionClass == 0) {
            TPngImage png;
            loadBytes(png, f);
            expectAllSamples(png, img, c.name);
        }
    }
    // Each empty chunk is still checked: a bad CRC on one fails the load.
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(16, 16, 8, 2));
    addChunk(f, "IDAT", half(stream, true));
    addChunk(f, "IDAT", {}, true);
    addChunk(f, "IDAT", half(stream, false));
    addChunk(f, "IEND", {});
    EXPECT_EQ(loadOutcome(f).first, "EPngInvalidCRC");
}

TEST(PngDecode, SecondHeaderIsRefusedBeforeItTakesMemory) {
    // A valid 4 x 3 image, then an IHDR of 16000 x 16000 RGB (768 MB of planes).
    SampleImage img = makeSamples(4, 3, 8, 2, 1);
    Bytes f = fileOf(img, false, 0);
    Bytes twice(f.begin(), f.begin() + 33); // signature and the first IHDR
    addChunk(twice, "IHDR", ihdr(16000, 16000, 8, 2));
    twice.insert(twice.end(), f.begin() + 33, f.end());
    EXPECT_EQ(loadOutcome(twice), (std::pair<std::string, std::string>{
                                      "EPngInvalidIHDR", pnglang::EPNGInvalidIHDRText}));
}

namespace {
// The outcome and the planes of one load, with ISA-L first or with zlib alone.
std::pair<std::pair<std::string, std::string>, Bytes>
loadWith(pngdetail::ImageDataReader::Engine engine, const Bytes& file) {
    // The engine is a static setting shared by all loads, not a property of this image, so it has
    // to be set before loading and put back afterwards.
    pngdetail::ImageDataReader::SetFirstEngine(engine);
    TPngImage png;
    std::pair<std::string, std::string> outcome{"", ""};
    try {
        loadBytes(png, file);
    } catch (const Exception& e) {
        outcome = {e.ClassName(), e.Message()};
    }
    // Reached after a codec exception as well, because the catch above has already handled it.
    // Later tests thus start with isal again.
    pngdetail::ImageDataReader::SetFirstEngine(pngdetail::ImageDataReader::Engine::isal);
    // A failed load may leave a header and partly filled planes. They are returned too, so that
    // the engines can be compared on failures; without a header there are no planes to read.
    return {outcome, png.HasHeader() ? planesOf(png) : Bytes{}};
}

// The image is 8-bit grey, so the stream should inflate to h rows of w + 1 bytes unless a case
// wants it to fall short.
Bytes withStream(std::uint32_t w, std::uint32_t h, const std::vector<Bytes>& idats) {
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(w, h, 8, 0));
    for (const Bytes& d : idats)
        addChunk(f, "IDAT", d);
    addChunk(f, "IEND", {});
    return f;
}

// A zlib stream of `raw` whose header claims a window of 2^(8 + cinfo) bytes.
Bytes zlibClaimingWindow(const Bytes& raw, unsigned windowBits, unsigned cinfo) {
    z_stream z{};
    // windowBits limits the distances deflate really uses, while cinfo is just what the header
    // will say. Passing different values makes the claim untrue.
    deflateInit2(&z, 9, Z_DEFLATED, int(windowBits), 8, Z_DEFAULT_STRATEGY);
    // A single deflate call with Z_FINISH has to write the whole stream, so the buffer is sized
    // for it beforehand.
    Bytes out(compressBound(uLong(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // The low four bits, 8, mean deflate; the high four hold cinfo. A cinfo of 1 gives 0x18 and
    // claims 512 bytes, and 8 gives 0x88 and claims 64 KiB.
    out[0] = std::uint8_t(cinfo << 4 | 8);
    // Keeps the level and dictionary bits and clears the five check bits, which are worked out
    // anew in the next step.
    out[1] = std::uint8_t(out[1] & 0xE0);
    // The two header bytes, read as a big-endian number, must be a multiple of 31. For 0x18 and
    // 0xC0 that number is 6336, with remainder 12, so 19 is added and 0x18D3 = 6355 = 205 x 31.
    // The outer % 31 adds 0 instead of 31 when it already fits.
    out[1] = std::uint8_t(out[1] + (31 - (unsigned(out[0]) << 8 | out[1]) % 31) % 31);
    return out;
}
} // namespace

TEST(PngDecode, IsalGivesZlibsResultsOnEveryFallbackTrigger) {
    using Engine = pngdetail::ImageDataReader::Engine;
    // 300 x 200 grey with every filter: a stream of a few dozen KiB.
    SampleImage img = makeSamples(300, 200, 8, 0, 9);
    const Bytes raw = encodeSamples(img, false, 0);
    const Bytes z = zlibOf(raw, 9);
    auto flipped = [&](std::size_t at, std::uint8_t bits) {
        Bytes c = z;
        c[at] ^= bits;
        return c;
    };
    // Repeats 1,000 bytes apart, so a window of 512 bytes cannot reach them.
    Bytes repeating(raw.begin(), raw.begin() + 1000);
    repeating.insert(repeating.end(), raw.begin(), raw.end() - 1000);
    struct Case {
        const char* trigger;
        Bytes file;
        const char* zlibMessageEnd; // the end of the expected message, "" for a success
    };
    const Case cases[] = {
        {"sound stream", withStream(300, 200, {z}), ""},
        {"wrong Adler-32", withStream(300, 200, {flipped(z.size() - 1, 1)}), "data error (-3)"},
        {"corrupt data early", withStream(300, 200, {flipped(40, 0x5A)}), nullptr},
        {"corrupt data midway", withStream(300, 200, {flipped(z.size() / 2, 0x5A)}), nullptr},
        {"preset dictionary", withStream(2, 2, {{0x78, 0xBB, 0, 0, 0, 1, 0x63, 0, 0}}),
         "need dictionary (2)"},
        {"data ending early",
         withStream(300, 200, {zlibOf(Bytes(raw.begin(), raw.begin() + 9000))}), nullptr},
        {"stream cut short", withStream(300, 200, {Bytes(z.begin(), z.begin() + 5000)}), nullptr},
        {"small window, sound", withStream(300, 200, {zlibClaimingWindow(raw, 9, 1)}), ""},
        // zlib keeps its 32 KiB window whatever the header claims.
        {"small window claimed, far distances",
         withStream(300, 200, {zlibClaimingWindow(repeating, 15, 1)}), ""},
        {"window above 32 KiB claimed", withStream(300, 200, {zlibClaimingWindow(raw, 15, 8)}),
         nullptr},
        {"one-byte IDAT chunks",
         withStream(300, 200,
                    [&] {
                        std::vector<Bytes> parts;
                        for (std::uint8_t b : z)
                            parts.push_back({b});
                        return parts;
                    }()),
         ""},
        {"bad CRC in a later IDAT",
         [&] {
             Bytes f = signature();
             addChunk(f, "IHDR", ihdr(300, 200, 8, 0));
             addChunk(f, "IDAT", Bytes(z.begin(), z.begin() + 20000));
             addChunk(f, "IDAT", Bytes(z.begin() + 20000, z.end()), true);
             addChunk(f, "IEND", {});
             return f;
         }(),
         nullptr},
    };
    for (const auto& c : cases) {
        auto viaZlib = loadWith(Engine::zlib, c.file);
        auto viaIsal = loadWith(Engine::isal, c.file);
        EXPECT_EQ(viaIsal.first, viaZlib.first) << c.trigger;
        EXPECT_TRUE(viaIsal.second == viaZlib.second) << c.trigger << ": planes differ";
        if (c.zlibMessageEnd) {
            const std::string& message = viaZlib.first.second;
            std::string end = c.zlibMessageEnd;
            EXPECT_TRUE(message.size() >= end.size() &&
                        message.compare(message.size() - end.size(), end.size(), end) == 0)
                << c.trigger << ": " << message;
        }
    }
}
