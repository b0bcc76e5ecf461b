// The row sink: a plain image's rows reach it once each, top first, holding
// exactly what a normal load puts in the planes, which then stay blank;
// interlaced images, and a sink that declines, fill the planes as before.
#include "tests/png/PngSampleImage.h"

#include <algorithm>

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

struct SunkRow {
    std::uint32_t y;
    Bytes bitmap, lowBytes, alpha;
};

class RecordingSink : public PngRowSink {
public:
    explicit RecordingSink(bool takes) : fTakes(takes) {}
    bool TakeRows(TPngImage& image) override {
        ++offers;
        fBitmapBytes = std::size_t(image.Header()->BytesPerRow);
        fWidth = image.Header()->Width();
        return fTakes;
    }
    void Row(std::uint32_t y, const std::uint8_t* bitmap, const std::uint8_t* lowBytes,
             const std::uint8_t* alpha) override {
        rows.push_back({y, Bytes(bitmap, bitmap + fBitmapBytes),
                        lowBytes ? Bytes(lowBytes, lowBytes + fBitmapBytes) : Bytes(),
                        alpha ? Bytes(alpha, alpha + fWidth) : Bytes()});
    }
    int offers = 0;
    std::vector<SunkRow> rows;

private:
    bool fTakes;
    std::size_t fBitmapBytes = 0;
    std::uint32_t fWidth = 0;
};

Bytes rowOf(const std::uint8_t* p, std::size_t n) {
    return p ? Bytes(p, p + n) : Bytes();
}

bool blank(const std::uint8_t* plane, std::size_t n) {
    return !plane || std::all_of(plane, plane + n, [](std::uint8_t b) { return b == 0; });
}

// Loads `file` with `sink` and checks what the sink got against a load without one.
void expectRowsAsPlanes(const Bytes& file, RecordingSink& sink, const std::string& what) {
    SCOPED_TRACE(what);
    TPngImage whole;
    loadBytes(whole, file);
    TPngImage sunk;
    sunk.SetRowSink(&sink);
    loadBytes(sunk, file);
    const std::uint32_t height = whole.Header()->Height();
    const std::size_t bpr = std::size_t(whole.Header()->BytesPerRow);
    const std::size_t width = whole.Header()->Width();
    EXPECT_EQ(sink.offers, 1);
    if (sink.rows.empty()) {
        EXPECT_EQ(planesOf(sunk), planesOf(whole));
        return;
    }
    for (std::size_t i = 0; i < sink.rows.size(); ++i) {
        const SunkRow& r = sink.rows[i];
        ASSERT_EQ(r.y, i);
        const int y = int(r.y);
        EXPECT_EQ(r.bitmap, rowOf(whole.BitmapRow(y), bpr)) << "row " << y;
        EXPECT_EQ(r.lowBytes, rowOf(whole.LowByteRow(y), bpr)) << "row " << y;
        EXPECT_EQ(r.alpha, rowOf(whole.AlphaRow(y), width)) << "row " << y;
    }
    // Rows the data does not reach are blank in a normal load, and come not at all.
    for (std::uint32_t y = std::uint32_t(sink.rows.size()); y < height; ++y)
        EXPECT_EQ(whole.BitmapRow(int(y))[0], 0) << "row " << y;
    TChunkIHDR* h = sunk.Header();
    EXPECT_TRUE(blank(static_cast<const std::uint8_t*>(h->ImageData), bpr * height));
    EXPECT_TRUE(blank(h->ImageAlpha.get(), width * height));
    EXPECT_TRUE(blank(h->ExtraImageData.get(), bpr * height));
}

} // namespace

TEST(PngRowSink, PlainRowsOfEveryColourTypeAndDepthComeAsThePlanesHoldThem) {
    for (const Combo& combo : kAllCombos)
        for (auto [w, h] : {std::pair{1u, 1u}, {13u, 7u}, {33u, 4u}}) {
            SampleImage img = makeSamples(w, h, combo.depth, combo.colorType, w * 7 + h);
            RecordingSink sink(true);
            expectRowsAsPlanes(fileOf(img, false, 1, {}), sink,
                               "ct" + std::to_string(combo.colorType) + " d" +
                                   std::to_string(combo.depth) + " " + std::to_string(w) + "x" +
                                   std::to_string(h));
            EXPECT_EQ(sink.rows.size(), h);
        }
}

TEST(PngRowSink, DataThatEndsEarlyGivesTheRowsItHolds) {
    // A sound stream of six rows of ten, bytes after it in the chunk: the load
    // succeeds with four rows blank. ISA-L stops at the end, and zlib decodes
    // again from the start without a row coming twice.
    SampleImage img = makeSamples(20, 10, 8, 2, 3);
    Bytes raw = encodeSamples(img, false, 0);
    raw.resize(raw.size() / 10 * 6);
    Bytes data = zlibOf(raw);
    data.insert(data.end(), {1, 2, 3, 4});
    Bytes file = signature();
    addChunk(file, "IHDR", ihdr(20, 10, 8, 2));
    addChunk(file, "IDAT", data);
    addChunk(file, "IEND", {});
    RecordingSink sink(true);
    expectRowsAsPlanes(file, sink, "six rows of ten");
    EXPECT_EQ(sink.rows.size(), 6u);
}

TEST(PngRowSink, InterlacedImagesAndADecliningSinkFillThePlanes) {
    SampleImage img = makeSamples(17, 9, 8, 6, 4);
    RecordingSink interlacedSink(true);
    TPngImage interlaced;
    interlaced.SetRowSink(&interlacedSink);
    loadBytes(interlaced, fileOf(img, true, 2));
    TPngImage whole;
    loadBytes(whole, fileOf(img, true, 2));
    EXPECT_EQ(interlacedSink.offers, 0);
    EXPECT_EQ(planesOf(interlaced), planesOf(whole));

    RecordingSink declining(false);
    expectRowsAsPlanes(fileOf(img, false, 2), declining, "declined");
    EXPECT_TRUE(declining.rows.empty());
}
