// Text, time and physical-size chunks: reading, writing back, the zTXt caps,
// and drawing at the physical size.
#include "tests/png/PngSampleImage.h"

#include "graphics/Bitmap.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// The chunk is placed before IDAT of a 100 x 1 grey image whose pixels are all 9.
Bytes withChunk(const char* type, const Bytes& data) {
    SampleImage img{100, 1, 8, 0, std::vector<std::uint16_t>(100, 9)};
    return fileOf(img, false, 0, {{type, data}});
}

Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Layout of the chunk data: keyword, a zero byte, the compression method, then the zlib stream.
// The method is a parameter so that an unknown one can be tried.
Bytes ztxt(const std::string& keyword, std::uint8_t method, const Bytes& compressed) {
    Bytes d = textBytes(keyword);
    d.push_back(0);
    d.push_back(method);
    d.insert(d.end(), compressed.begin(), compressed.end());
    return d;
}

// The chunk returned belongs to the list inside `png`, so read it before loading into the same
// image again.
template <class T> T* loadChunk(TPngImage& png, const char* type, const Bytes& data) {
    loadBytes(png, withChunk(type, data));
    return png.Chunks()->template Find<T>();
}
} // namespace

TEST(PngMetadata, TextChunksReadAndWriteBack) {
    struct Case {
        Bytes data;
        const char* keyword;
        const char* text;
        Bytes written;
    };
    // Without a zero byte there is no text: four bytes become the keyword, two bytes give an empty
    // one. Writing puts the separator in, so "abcd" comes back as five bytes and the empty pair as
    // a single 0.
    const Case cases[] = {
        {{'T', 'i', 't', 'l', 'e', 0, 'a', 'b', 'c'},
         "Title",
         "abc",
         {'T', 'i', 't', 'l', 'e', 0, 'a', 'b', 'c'}},
        {{'a', 'b'}, "", "", {0}},
        {{'a', 'b', 'c', 'd'}, "abcd", "", {'a', 'b', 'c', 'd', 0}},
    };
    for (const auto& c : cases) {
        TPngImage png;
        auto* t = loadChunk<TChunktEXt>(png, "tEXt", c.data);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Keyword(), c.keyword);
        EXPECT_EQ(t->Text(), c.text);
        TPngImage back;
        loadBytes(back, saveBytes(png));
        auto* t2 = back.Chunks()->Find<TChunktEXt>();
        EXPECT_EQ(Bytes(t2->Data(), t2->Data() + t2->DataSize()), c.written);
    }
}

TEST(PngMetadata, CompressedTextAndItsFailures) {
    TPngImage png;
    auto* z = loadChunk<TChunkzTXt>(png, "zTXt", ztxt("Comment", 0, zlibOf(textBytes("hello"))));
    EXPECT_EQ(z->Keyword(), "Comment");
    EXPECT_EQ(z->Text(), "hello");

    TPngImage other;
    // The zlib stream is good here; method 1 alone must make the text empty, without failing the
    // load.
    EXPECT_EQ(loadChunk<TChunkzTXt>(other, "zTXt", ztxt("k", 1, zlibOf(textBytes("x"))))->Text(),
              "");
    Bytes broken = zlibOf(textBytes("hello world"));
    // Removes the 4-byte checksum at the end of the zlib stream and two bytes of the compressed
    // data before it.
    broken.resize(broken.size() - 6);
    EXPECT_EQ(loadChunk<TChunkzTXt>(other, "zTXt", ztxt("k", 0, broken))->Text(), "");

    std::string longText(5000, 'q');
    // Every seventh letter is replaced (a at 0, h at 7, o at 14), so lost or misplaced parts of
    // the long text would show in the comparison.
    for (std::size_t i = 0; i < longText.size(); i += 7)
        longText[i] = char('a' + i % 26);
    png.AddzTXt("Long", longText);
    png.AddzTXt("Empty", "");
    TPngImage back;
    loadBytes(back, saveBytes(png));
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < back.Chunks()->Count(); ++i)
        if (auto* c = dynamic_cast<TChunkzTXt*>(back.Chunks()->Item(i)))
            texts.push_back(c->Text());
    // The chunks come back in the order they were added, and an empty text is read back as one
    // space.
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", longText, " "}));
}

TEST(PngMetadata, CompressedTextBombIsCapped) {
    // 9 MiB of one letter compresses to a few KiB; over the 8 MiB cap per chunk
    // it loads with empty text, like any text that cannot be decompressed.
    Bytes bomb = zlibOf(Bytes(9u << 20, 'x'), 9);
    Bytes fits = zlibOf(Bytes(7u << 20, 'y'), 9);
    TPngImage png;
    EXPECT_EQ(loadChunk<TChunkzTXt>(png, "zTXt", ztxt("b", 0, bomb))->Text(), "");
    EXPECT_EQ(loadChunk<TChunkzTXt>(png, "zTXt", ztxt("f", 0, fits))->Text().size(), 7u << 20);

    // Five chunks of 7 MiB: the image total (32 MiB) stops the fifth.
    SampleImage img{1, 1, 8, 0, {0}};
    // Each chunk is under its own cap, but four make 28 MiB and a fifth would make 35.
    std::vector<std::pair<std::string, Bytes>> many(5, {"zTXt", ztxt("f", 0, fits)});
    // The same image already loaded a 7 MiB text above. The total must start again with each load,
    // or the fourth chunk here would be refused as well.
    loadBytes(png, fileOf(img, false, 0, many));
    std::vector<std::size_t> sizes;
    for (std::uint32_t i = 0; i < png.Chunks()->Count(); ++i)
        if (auto* c = dynamic_cast<TChunkzTXt*>(png.Chunks()->Item(i)))
            sizes.push_back(c->Text().size());
    // The refused chunk stays in the list with empty text.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{7u << 20, 7u << 20, 7u << 20, 7u << 20, 0}));
}

TEST(PngMetadata, TimeAndPhysicalSize) {
    TPngImage png;
    // The year takes two bytes, high byte first (0x07DD is 2013); the other fields take one each.
    auto* t = loadChunk<TChunktIME>(png, "tIME", {0x07, 0xDD, 0x05, 0x1C, 0x0C, 0x2C, 0x10});
    EXPECT_EQ(t->Year(), 2013);
    EXPECT_EQ(t->Month(), 5);
    EXPECT_EQ(t->Day(), 28);
    EXPECT_EQ(t->Hour(), 12);
    EXPECT_EQ(t->Minute(), 44);
    EXPECT_EQ(t->Second(), 16);
    // A tIME of the wrong length does not stop the load; its fields read as 0.
    EXPECT_EQ(loadChunk<TChunktIME>(png, "tIME", {1, 2, 3})->Year(), 0);
    auto* p = loadChunk<TChunkpHYs>(png, "pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
    EXPECT_EQ(p->PPUnitX(), 2835u);
    EXPECT_EQ(p->UnitType(), utMeter);
}

TEST(PngMetadata, PixelInformationIsAddedAfterHeaderAndDrivesPhysicalDrawing) {
    SampleImage img{100, 1, 8, 0, std::vector<std::uint16_t>(100, 9)};
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    EXPECT_FALSE(png.HasPixelInformation());
    // Asking for the information creates the chunk when there is none, directly behind IHDR at
    // index 0.
    TChunkpHYs* info = png.PixelInformation();
    EXPECT_EQ(info->Index(), 1);
    EXPECT_EQ(info->UnitType(), utMeter);

    TBitmap dst;
    dst.SetPixelFormat(pf24bit);
    dst.SetSize(200, 4);
    dst.Canvas()->Brush()->SetColor(clWhite);
    dst.Canvas()->FillRect(TRect{0, 0, 200, 4});
    // 100 pixels at 2835 per metre are 35.3 mm or 1.389 inches, which is 133.3 pixels at 96 per
    // inch. The image therefore covers columns 0 to 132.
    info->SetPPUnitX(2835);
    info->SetPPUnitY(2835);
    // Fixed so that the result does not depend on the machine's screen; ResetScreenSettings()
    // undoes it at the end.
    SetScreenPixelsPerInch(96);
    png.DrawUsingPixelInformation(dst.Canvas(), TPoint{0, 0});
    EXPECT_EQ(dst.Canvas()->Pixels(132, 0), TColor(RGB(9, 9, 9)));
    EXPECT_EQ(dst.Canvas()->Pixels(133, 0), TColor(RGB(255, 255, 255)));

    // Decision: a density of 0 has no scale and draws that direction at pixel size.
    info->SetPPUnitX(0);
    // The first drawing reached column 132, so without a fresh white background column 100 would
    // still be grey.
    dst.Canvas()->FillRect(TRect{0, 0, 200, 4});
    png.DrawUsingPixelInformation(dst.Canvas(), TPoint{0, 0});
    EXPECT_EQ(dst.Canvas()->Pixels(99, 0), TColor(RGB(9, 9, 9)));
    EXPECT_EQ(dst.Canvas()->Pixels(100, 0), TColor(RGB(255, 255, 255)));
    ResetScreenSettings();

    TPngImage back;
    loadBytes(back, saveBytes(png));
    EXPECT_TRUE(back.HasPixelInformation());
}
