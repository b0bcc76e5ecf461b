// The container: signature, chunk framing and CRC, the chunk registry, the
// reading loop's errors and the chunk list's placement rules.
#include "tests/png/PngTestSupport.h"

#include <algorithm>

#include "graphics/FileFormats.h"

using namespace pngtest;

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// A valid 1x1 grey image: the base most fixtures spoil in one place.
Bytes grey1x1(const std::vector<std::pair<std::string, Bytes>>& extra = {},
              bool extraAfterIdat = false) {
    // The IDAT body is one row: filter byte 0 and then the sample 0x80. Extra chunks go in the
    // given order either between IHDR and IDAT or between IDAT and IEND, but one call cannot do
    // both.
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(1, 1, 8, 0));
    if (!extraAfterIdat)
        for (const auto& [t, d] : extra)
            addChunk(f, t.c_str(), d);
    addChunk(f, "IDAT", zlibOf({0, 0x80}));
    if (extraAfterIdat)
        for (const auto& [t, d] : extra)
            addChunk(f, t.c_str(), d);
    addChunk(f, "IEND", {});
    return f;
}

// This also works after a failed load, where the list shows how far the reader got.
std::vector<std::string> chunkNames(TPngImage& png) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < png.Chunks()->Count(); ++i)
        names.push_back(png.Chunks()->Item(i)->Name());
    return names;
}

// Both the class name and the message are expected exactly. The fault text just labels a failing
// case.
struct BadFile {
    const char* fault;
    Bytes file;
    const char* exceptionClass;
    const char* message;
};

// Puts a well-formed chunk where IHDR belongs. Its data is a proper zlib stream, so the order is
// what the reader has to object to.
Bytes withFirstChunk(const char* type) {
    Bytes f = signature();
    addChunk(f, type, zlibOf({0, 0}));
    addChunk(f, "IEND", {});
    return f;
}

Bytes idatInterruptedByText() {
    Bytes z = zlibOf(plainRows({{1}, {2}, {3}, {4}}));
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(1, 4, 8, 0));
    // Four bytes hold the two-byte zlib header and barely any data, so the reader still needs more
    // image data when it meets the tEXt chunk. With the whole stream in the first IDAT, the text
    // would be an ordinary later chunk.
    addChunk(f, "IDAT", Bytes(z.begin(), z.begin() + 4));
    addChunk(f, "tEXt", {'a', 0, 'b'});
    addChunk(f, "IDAT", Bytes(z.begin() + 4, z.end()));
    addChunk(f, "IEND", {});
    return f;
}

Bytes hugeLength(std::uint32_t length) {
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(1, 1, 8, 0));
    // The length field promises up to 4 GB, but just the type and three data bytes follow, with no
    // CRC. A reader that allocated by the field would ask for that much memory.
    putBE32(f, length);
    f.insert(f.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
    return f;
}

} // namespace

TEST(PngChunkStream, BrokenContainersRaiseTheirException) {
    Bytes badSig = grey1x1();
    // One flipped bit turns the 'G' of the signature into 'g' (0x47 ^ 0x20 = 0x67).
    badSig[3] ^= 0x20;
    Bytes badTextCrc = signature();
    addChunk(badTextCrc, "IHDR", ihdr(1, 1, 8, 0));
    // The last argument spoils the CRC. tEXt is ancillary, yet a wrong CRC in it still fails the
    // load.
    addChunk(badTextCrc, "tEXt", {'a', 0, 'b'}, true);
    addChunk(badTextCrc, "IDAT", zlibOf({0, 0}));
    addChunk(badTextCrc, "IEND", {});
    Bytes noIdat = signature();
    addChunk(noIdat, "IHDR", ihdr(1, 1, 8, 0));
    addChunk(noIdat, "IEND", {});
    // An upper-case first letter marks a chunk as critical, so a reader that does not know ABCD
    // may not skip it.
    Bytes unknownCritical = grey1x1({{"ABCD", {1, 2}}});

    const BadFile cases[] = {
        {"short-signature", Bytes{0x89, 'P', 'N'}, "EPNGInvalidFileHeader",
         pnglang::EPNGInvalidFileHeaderText},
        {"signature-bit-flip", badSig, "EPNGInvalidFileHeader", pnglang::EPNGInvalidFileHeaderText},
        {"signature-only", signature(), "EPngUnexpectedEnd", pnglang::EPNGUnexpectedEndText},
        {"idat-first", withFirstChunk("IDAT"), "EPNGIHDRNotFirst", pnglang::EPNGIHDRNotFirstText},
        {"text-crc-spoiled", badTextCrc, "EPngInvalidCRC", pnglang::EPngInvalidCRCText},
        {"no-idat", noIdat, "EPNGNoImageData", pnglang::EPNGNoImageDataText},
        {"unknown-critical", unknownCritical, "EPNGUnknownCriticalChunk",
         pnglang::EPNGUnknownCriticalChunkText},
        {"idat-interrupted-by-text", idatInterruptedByText(), "EPNGMissingMultipleIDAT",
         pnglang::EPNGMissingMultipleIDATText},
        // Lengths of 2^31 and more are refused before anything is read for them.
        {"length-2^31", hugeLength(0x80000000u), "EPngUnexpectedEnd",
         pnglang::EPNGUnexpectedEndText},
        // A length far past the end: the buffer follows the bytes that arrive.
        {"length-past-end", hugeLength(0x7FFFFFF0u), "EPngInvalidCRC", pnglang::EPngInvalidCRCText},
    };
    // EXPECT is used instead of ASSERT so that one wrong case does not hide those after it.
    // Comparing class names also catches a related exception class that EXPECT_THROW would accept
    // as a derived one.
    for (const auto& c : cases) {
        auto [cls, message] = loadOutcome(c.file);
        EXPECT_EQ(cls, c.exceptionClass) << c.fault;
        EXPECT_EQ(message, c.message) << c.fault;
    }
}

TEST(PngChunkStream, ListAfterFailureKeepsWhatWasRead) {
    // One object goes through three failing loads, so a load must not depend on what the previous
    // one left behind.
    TPngImage png;
    EXPECT_THROW(loadBytes(png, signature()), EPngUnexpectedEnd);
    EXPECT_TRUE(png.Empty());
    EXPECT_THROW(loadBytes(png, withFirstChunk("IDAT")), EPNGIHDRNotFirst);
    EXPECT_TRUE(png.Empty());
    EXPECT_THROW(loadBytes(png, grey1x1({{"ABCD", {}}})), EPNGUnknownCriticalChunk);
    // The unknown critical chunk is in the list although it caused the exception: it was added
    // first and refused afterwards. An IDAT in first place, by contrast, leaves the image empty.
    EXPECT_EQ(chunkNames(png), (std::vector<std::string>{"IHDR", "ABCD"}));
}

TEST(PngChunkStream, UnknownAncillaryKeptCHRMDroppedTrailingIgnored) {
    Bytes file = grey1x1({{"vpAg", {9, 8, 7}}, {"cHRM", Bytes(32, 1)}});
    // Five stray bytes after IEND. Reading has to stop at IEND, or they would be taken for a
    // truncated chunk header.
    file.insert(file.end(), {1, 2, 3, 4, 5});
    TPngImage png;
    loadBytes(png, file);
    EXPECT_EQ(chunkNames(png), (std::vector<std::string>{"IHDR", "vpAg", "IDAT", "IEND"}));
    // A chunk type without a class of its own is held by the base class TChunk, which keeps its
    // name and data for writing.
    EXPECT_EQ(png.Chunks()->Item(1)->ClassType(), TChunk::ClassInfo());
    Bytes saved = saveBytes(png);
    // The expected bytes are built with length, type, data and CRC, so finding them in the saved
    // file shows that the whole chunk was written back unchanged.
    Bytes vpag;
    addChunk(vpag, "vpAg", {9, 8, 7});
    EXPECT_NE(std::search(saved.begin(), saved.end(), vpag.begin(), vpag.end()), saved.end());
    const std::string chrm = "cHRM";
    EXPECT_EQ(std::search(saved.begin(), saved.end(), chrm.begin(), chrm.end()), saved.end());
}

TEST(PngChunkStream, FurtherIdatChunksBecomeOneAndUnneededOneIsNotVerified) {
    Bytes z = zlibOf(plainRows({{10}, {20}}));
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(1, 2, 8, 0));
    // The first piece is a single byte, which cuts even the two-byte zlib header in half.
    // Decompression therefore has to carry its state across chunk borders: bytes 0, 1 to 5, and 6
    // to the end.
    addChunk(f, "IDAT", Bytes(z.begin(), z.begin() + 1));
    addChunk(f, "IDAT", Bytes(z.begin() + 1, z.begin() + 6));
    addChunk(f, "IDAT", Bytes(z.begin() + 6, z.end()));
    addChunk(f, "IDAT", {1, 2, 3}, true); // never needed: its CRC is not checked
    addChunk(f, "IEND", {});
    TPngImage png;
    loadBytes(png, f);
    EXPECT_EQ(chunkNames(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.BitmapRow(0)[0], 10);
    EXPECT_EQ(png.BitmapRow(1)[0], 20);
}

TEST(PngChunkStream, CrcOfBareIendAndRegistryOrder) {
    Bytes f;
    addChunk(f, "IEND", {});
    // With no data the CRC covers just the four type letters, so an IEND chunk has this one value
    // in all PNG files. It ties the framing helper used by these tests to a known result.
    EXPECT_EQ(Bytes(f.end() - 4, f.end()), (Bytes{0xAE, 0x42, 0x60, 0x82}));
    EXPECT_EQ(TChunk::ChunkTypeName(TChunkzTXt::ClassInfo()), "zTXt");
    // The base class stands for unknown types, so it has no type name to look up.
    EXPECT_EQ(TChunk::ChunkTypeName(TChunk::ClassInfo()), "");
}

TEST(PngChunkStream, AddPlacesChunksAndRefusesDuplicates) {
    TPngImage png;
    loadBytes(png, grey1x1({}));
    TPNGList* list = png.Chunks();
    list->Add(TChunkgAMA::ClassInfo());
    // Add chooses the position itself: gAMA must come before the image data and so lands ahead of
    // IDAT.
    EXPECT_EQ(chunkNames(png), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    try {
        list->Add(TChunkgAMA::ClassInfo());
        // FAIL returns from the test and raises no EPngError, so the catch block below cannot
        // swallow it.
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), pnglang::EPNGCannotAddChunkText);
    }
    // A second IDAT is refused like the second gAMA, since the image data is held in one chunk.
    EXPECT_THROW(list->Add(TChunkIDAT::ClassInfo()), EPngError);
    list->Add(TChunktEXt::ClassInfo());
    list->Add(TChunktRNS::ClassInfo()); // no PLTE: right before IDAT
    EXPECT_EQ(chunkNames(png),
              (std::vector<std::string>{"IHDR", "gAMA", "tRNS", "IDAT", "tEXt", "IEND"}));

    // An image without a header offers no place to add to, and the message differs from the one
    // for a duplicate.
    TPngImage empty;
    try {
        empty.Chunks()->Add(TChunktEXt::ClassInfo());
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), pnglang::EPNGCannotAddInvalidImageText);
    }
}

TEST(PngChunkStream, ItemFromClassFindsDerivedClassesAndMaxIdatSizeClamps) {
    TPngImage png;
    // The data is the keyword 'k', its terminator, compression method 0 and then a complete zlib
    // stream of an empty text: header 78 9C, an empty block 03 00 and the checksum 1.
    loadBytes(png, grey1x1({{"zTXt", {'k', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}}}, true));
    TChunk* text = png.Chunks()->ItemFromClass(TChunktEXt::ClassInfo());
    ASSERT_NE(text, nullptr);
    // Asking for TChunktEXt finds a zTXt chunk, so a caller that needs the plain kind has to check
    // ClassType itself.
    EXPECT_EQ(text->ClassType(), TChunkzTXt::ClassInfo());
    png.SetMaxIdatSize(1000);
    // Values below 65535 are raised to it, so 1000 does not take effect, while 100000 is kept as
    // given.
    EXPECT_EQ(png.MaxIdatSize(), 65535);
    png.SetMaxIdatSize(100000);
    EXPECT_EQ(png.MaxIdatSize(), 100000);
}

TEST(PngChunkStream, AssignFromAnotherChunkClassRaisesAndKeepsTheChunk) {
    TPngImage png;
    loadBytes(png, grey1x1({{"gAMA", {0, 0, 0xB1, 0x8F}},
                            {"tRNS", {0, 7}},
                            {"tEXt", {'k', 0, 'v'}},
                            {"tIME", {0x07, 0xEA, 12, 21, 14, 0, 0}},
                            {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}}}));
    // IEND serves as the source because its class matches none of the chunks tried in the loop.
    TChunk* iend = png.Chunks()->ItemFromClass(TChunkIEND::ClassInfo());
    ASSERT_NE(iend, nullptr);
    for (std::uint32_t i = 0; i < png.Chunks()->Count(); ++i) {
        TChunk* chunk = png.Chunks()->Item(i);
        if (chunk->ClassType() == TChunk::ClassInfo() || chunk == iend ||
            chunk->ClassType() == TChunkIDAT::ClassInfo())
            continue;
        std::string name = chunk->Name();
        // Name and data are copied out before the attempt, because a pointer into the chunk would
        // show changed data on both sides of the comparison.
        std::string before(reinterpret_cast<const char*>(chunk->Data()), chunk->DataSize());
        try {
            chunk->Assign(iend);
            // ADD_FAILURE does not return, so the remaining chunks are still tried.
            ADD_FAILURE() << chunk->Name() << " took an IEND chunk";
        } catch (const EPngError& e) {
            EXPECT_EQ(e.Message(), "チャンクは割り当て対象と互換性が必要です。") << chunk->Name();
        }
        EXPECT_EQ(chunk->Name(), name);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->Data()), chunk->DataSize()),
                  before)
            << chunk->Name();
    }
}

TEST(PngChunkStream, RegistryRowIsRegistered) {
    // The start-up row: extension "png", read back through the registry.
    TGraphicClass cls = GetFileFormats().FindExt("PNG");
    // The name was looked up in capitals, so the match with the lower-case "png" row also shows
    // that letter case is ignored.
    EXPECT_EQ(cls, TPngImage::ClassInfo());
}
