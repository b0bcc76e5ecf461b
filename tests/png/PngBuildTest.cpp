// Building and converting: blank images, copies between PNG images and
// platform bitmaps, resizing, transparency kinds, pixels.
#include "tests/png/PngSampleImage.h"

#include "graphics/Bitmap.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// The names come back in list order, so comparing the result with a literal vector checks a
// chunk's position as well as its presence.
std::vector<std::string> chunkNames(TPngImage& png) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < png.Chunks()->Count(); ++i)
        names.push_back(png.Chunks()->Item(i)->Name());
    return names;
}
} // namespace

TEST(PngBuild, CreateBlankAcceptsOnlyValidKinds) {
    // Each pair breaks the table of colour types and depths: RGB and grey with alpha need 8 or 16
    // bits, a palette stops at 8, type 5 does not exist and 3 is no grey depth.
    const Combo invalid[] = {{2, 4}, {4, 2}, {3, 16}, {5, 8}, {0, 3}};
    for (const auto& c : invalid)
        EXPECT_THROW(TPngImage::CreateBlank(c.colorType, c.depth, 10, 10), EPNGInvalidSpec)
            << c.colorType << "/" << c.depth;
    // Platform bitmaps have no 2-bit format, so a blank grey image asked for at depth 2 reports
    // depth 4 in its header.
    auto grey = TPngImage::CreateBlank(0, 2, 10, 10);
    EXPECT_EQ(grey->Header()->BitDepth(), 4);
    // A grey image holds a palette but gets no PLTE chunk (not allowed there).
    EXPECT_EQ(chunkNames(*grey), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    auto pal = TPngImage::CreateBlank(3, 8, 4, 4);
    EXPECT_EQ(chunkNames(*pal), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    // The palette is sized by the depth, 2^8 = 256 entries, and not by the 16 pixels of the image.
    EXPECT_EQ(pal->Chunks()->Find<TChunkPLTE>()->Count(), 256);
    auto rgba = TPngImage::CreateBlank(6, 8, 2, 2);
    // A blank image with an alpha plane starts fully transparent, unlike the columns that Resize
    // adds, which are opaque.
    EXPECT_EQ(rgba->AlphaRow(1)[1], 0);
    // Valid kinds are also saved and loaded again, so a blank image has to be complete enough to
    // write without further setup.
    for (const Combo& c : kAllCombos) {
        auto img = TPngImage::CreateBlank(c.colorType, c.depth, 5, 3);
        TPngImage back;
        ASSERT_NO_THROW(loadBytes(back, saveBytes(*img))) << c.colorType << "/" << c.depth;
        EXPECT_EQ(back.Width(), 5);
    }
}

TEST(PngBuild, ResizeKeepsTopLeftAndFillsOpaqueBlack) {
    SampleImage img = makeSamples(10, 10, 8, 6, 12);
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    TPngImage original;
    // Resize works in place, so the old pixels are kept in a copy to compare against.
    original.Assign(&png);
    png.Resize(20, 5);
    EXPECT_EQ(png.Width(), 20);
    EXPECT_EQ(png.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x) {
            // The width grows from 10 to 20 while the height shrinks from 10 to 5. Columns 0 to 9
            // keep their pixels, columns 10 to 19 read as colour 0, and the lower five rows are
            // gone.
            ASSERT_EQ(png.ReadPixel(x, y), x < 10 ? original.ReadPixel(x, y) : 0) << x << "," << y;
            ASSERT_EQ(png.AlphaRow(y)[x], x < 10 ? original.AlphaRow(y)[x] : 255) << x << "," << y;
        }
    // A zero width is refused by exception. The same image is saved and reloaded right after, so
    // the refused call has to leave it usable.
    EXPECT_THROW(png.Resize(0, 5), EPNGInvalidNewSize);
    TPngImage back;
    loadBytes(back, saveBytes(png));
    EXPECT_EQ(planesOf(back), planesOf(png));
}

TEST(PngBuild, AlphaAddedAndRemoved) {
    SampleImage img = makeSamples(3, 3, 8, 2, 2);
    TPngImage png;
    loadBytes(png, fileOf(img, false, 0));
    // RGB (type 2) becomes RGB with alpha (type 6), with a plane of 255 so the picture looks the
    // same. Removing it brings type 2 back, and AlphaRow then returns null instead of a row.
    png.CreateAlpha();
    EXPECT_EQ(png.Header()->ColorType(), 6);
    EXPECT_EQ(png.AlphaRow(2)[2], 255);
    png.RemoveTransparency();
    EXPECT_EQ(png.Header()->ColorType(), 2);
    EXPECT_EQ(png.AlphaRow(0), nullptr);

    // Grey below 8 bits is widened: grey with alpha exists only at 8 and 16 bits.
    SampleImage grey{5, 2, 2, 0, {0, 1, 2, 3, 1, 3, 2, 1, 0, 0}};
    TPngImage g;
    loadBytes(g, fileOf(grey, false, 0));
    // CreateAlpha rewrites the samples, so the colours are compared with a copy made beforehand.
    // Widening must scale and not just copy: the 2-bit sample 1 stands for 85 of 255 and has to
    // read as 85 afterwards.
    TPngImage before;
    before.Assign(&g);
    g.CreateAlpha();
    EXPECT_EQ(g.Header()->ColorType(), 4);
    EXPECT_EQ(g.Header()->BitDepth(), 8);
    TPngImage written;
    loadBytes(written, saveBytes(g));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(written.ReadPixel(x, y), before.ReadPixel(x, y)) << x << "," << y;
            ASSERT_EQ(written.AlphaRow(y)[x], 255);
        }

    SampleImage pal{2, 1, 4, 3, {1, 2}};
    TPngImage p;
    loadBytes(p, fileOf(pal, false, 0));
    // A paletted image gets no alpha plane. Its alpha lives in a tRNS chunk with one byte per
    // palette entry, hence 2^4 = 16 bytes at depth 4.
    p.CreateAlpha();
    auto* trns = p.Chunks()->Find<TChunktRNS>();
    ASSERT_NE(trns, nullptr);
    EXPECT_EQ(trns->DataSize(), 16u);
    EXPECT_EQ(p.TransparencyMode(), ptmPartial);
    p.RemoveTransparency();
    EXPECT_EQ(p.Chunks()->Find<TChunktRNS>(), nullptr);
}

TEST(PngBuild, PixelsReadAndWritten) {
    SampleImage grey{4, 1, 2, 0, {0, 1, 2, 3}};
    TPngImage g;
    loadBytes(g, fileOf(grey, false, 0));
    // A 2-bit sample is spread over the full range in steps of 85, so 3 reads as 255. The 170
    // written below is 2 * 85, a level the format holds exactly, and so it reads back unchanged.
    EXPECT_EQ(g.ReadPixel(3, 0), TColor(RGB(255, 255, 255)));
    // A read outside the image gives 0, which is also black, so the value alone does not tell a
    // caller that the position was wrong.
    EXPECT_EQ(g.ReadPixel(-1, 0), 0);
    g.WritePixel(0, 0, TColor(RGB(170, 170, 170)));
    EXPECT_EQ(g.ReadPixel(0, 0), TColor(RGB(170, 170, 170)));
    // A write past the right edge must return quietly; an exception here would fail the test.
    g.WritePixel(9, 0, clWhite);

    SampleImage rgb{2, 2, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    TPngImage r;
    loadBytes(r, fileOf(rgb, false, 0));
    // Pixel (1, 1) starts at sample (1 * 2 + 1) * 3 = 9, which gives the values 10, 11 and 12.
    EXPECT_EQ(r.ReadPixel(1, 1), TColor(RGB(10, 11, 12)));
    r.WritePixel(0, 1, TColor(RGB(99, 98, 97)));
    EXPECT_EQ(r.ReadPixel(0, 1), TColor(RGB(99, 98, 97)));

    SampleImage pal{2, 1, 8, 3, {0, 2}};
    TPngImage p;
    loadBytes(p, fileOf(pal, false, 0, {{"PLTE", {10, 20, 30, 40, 50, 60}}}));
    EXPECT_EQ(p.ReadPixel(0, 0), TColor(RGB(10, 20, 30)));
    EXPECT_THROW(p.ReadPixel(1, 0), EPngError); // index 2, two entries
}

TEST(PngBuild, CopiesToAndFromBitmapsAndImages) {
    SampleImage img = makeSamples(4, 3, 8, 6, 21);
    TPngImage png;
    // The gAMA value is 0x000186A0 = 100000, a gamma of 1.0. The extra chunk shows whether Assign
    // carries chunks over along with the pixels.
    loadBytes(png, fileOf(img, false, 0, {{"gAMA", {0, 1, 0x86, 0xA0}}}));
    TPngImage copy;
    copy.Assign(&png);
    EXPECT_EQ(chunkNames(copy), chunkNames(png));
    EXPECT_EQ(saveBytes(copy), saveBytes(png));

    TBitmap bmp;
    bmp.Assign(&png);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.AlphaFormat(), afDefined);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* q = static_cast<const std::uint8_t*>(bmp.ScanLine(y)) + 4 * x;
            const std::uint8_t* s = png.BitmapRow(y) + 3 * x;
            unsigned a = png.AlphaRow(y)[x];
            ASSERT_EQ(q[3], a);
            // Colours in the 32-bit bitmap are multiplied by alpha with rounding: 200 at alpha 128
            // gives (25600 + 127) / 255 = 100. The ends 0 and 255 are left out of this comparison.
            if (a != 0 && a != 255) {
                ASSERT_EQ(q[0], (s[0] * a + 127) / 255);
            }
        }

    SampleImage rgb = makeSamples(5, 4, 8, 2, 8);
    TPngImage opaque;
    loadBytes(opaque, fileOf(rgb, false, 0));
    TBitmap b24;
    // Without an alpha plane the bitmap is 24-bit, and the way back gives type 2 again, so no
    // alpha appears on the trip.
    b24.Assign(&opaque);
    EXPECT_EQ(b24.PixelFormat(), pf24bit);
    TPngImage fromBitmap;
    fromBitmap.Assign(&b24);
    EXPECT_EQ(fromBitmap.Header()->ColorType(), 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(fromBitmap.ReadPixel(x, y), opaque.ReadPixel(x, y));

    TBitmap b8;
    b8.SetPixelFormat(pf8bit);
    b8.SetSize(3, 2);
    b8.Canvas()->SetPixels(1, 1, TColor(RGB(255, 0, 0)));
    TPngImage paletted;
    paletted.Assign(&b8);
    EXPECT_EQ(chunkNames(paletted), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(paletted.ReadPixel(1, 1), TColor(RGB(255, 0, 0)));

    // Assigning null is the way to clear an image; it raises nothing.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}
