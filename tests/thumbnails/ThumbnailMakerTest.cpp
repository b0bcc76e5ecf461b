// Thumbnails drawn by our picture classes: every format, the fitted size, a
// JPEG's reduced decode, transparency, reduction by averaging, and files
// that must give none.
#include "tests/thumbnails/ThumbnailTestSupport.h"

#include <cstdio>
#include <fstream>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "tests/limits/HostileFiles.h"
#include "tests/thumbnails/ThumbnailSamples.h"
#include "thumbnails/BoxReducer.h"

namespace {

::testing::Environment* const codecs = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ThumbnailMaker, EveryFormatTheRegistryReadsGivesItsPictureAtTheFittedSize) {
    ScratchFolder folder;
    for (int size : {128, 256}) {
        for (const ThumbnailSample& s : WriteThumbnailSamples(folder.Path(), size)) {
            SCOPED_TRACE(s.name + " at " + std::to_string(size));
            const ThumbnailPixels t = MakeThumbnail(folder.File(s.name), size);
            ASSERT_EQ(t.Width, s.width);
            ASSERT_EQ(t.Height, s.height);
            const std::uint32_t left = ThumbnailPixel(t, t.Width / 4, t.Height / 2);
            const std::uint32_t right = ThumbnailPixel(t, t.Width * 3 / 4, t.Height / 2);
            EXPECT_TRUE(SameColour(left, s.left, s.tolerance)) << std::hex << left;
            EXPECT_TRUE(SameColour(right, s.right, s.tolerance)) << std::hex << right;
            EXPECT_EQ(t.Opaque, (s.left >> 24) == 0xFF && (s.right >> 24) == 0xFF);
        }
    }
}

TEST(ThumbnailMaker, TheTopOfThePictureStaysOnTop) {
    // Top half red, bottom half blue, through each way rows are stored.
    const int w = 300, h = 200;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(w, h);
    bitmap.Canvas()->Brush()->SetColor(clRed);
    bitmap.Canvas()->FillRect(Rect(0, 0, w, h / 2));
    bitmap.Canvas()->Brush()->SetColor(clBlue);
    bitmap.Canvas()->FillRect(Rect(0, h / 2, w, h));
    ScratchFolder folder;
    bitmap.SaveToFile(folder.File("up.bmp"));
    for (const char* ext : {"png", "jpg", "gif"}) {
        std::unique_ptr<TGraphic> g(CreateGraphic(GetFileFormats().FindExt(ext)));
        g->Assign(&bitmap);
        g->SaveToFile(folder.File(std::string("up.") + ext));
    }
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), y < h / 2 ? std::initializer_list<std::uint8_t>{255, 0, 0}
                                            : std::initializer_list<std::uint8_t>{0, 0, 255});
    writeBytes(folder.File("up.tif"), limits::tiffFile(w, h, rgb));
    for (const char* name : {"up.bmp", "up.png", "up.jpg", "up.gif", "up.tif"}) {
        const ThumbnailPixels t = MakeThumbnail(folder.File(name), 128);
        EXPECT_TRUE(SameColour(ThumbnailPixel(t, t.Width / 2, t.Height / 4), 0xFFFF0000, 40))
            << name;
        EXPECT_TRUE(SameColour(ThumbnailPixel(t, t.Width / 2, t.Height * 3 / 4), 0xFF0000FF, 40))
            << name;
    }
}

TEST(ThumbnailMaker, AJpegDecodesAtTheLargestReductionThatStillCoversTheThumbnail) {
    struct Case {
        int width, height, size;
        TJPEGScale scale;
    };
    const Case cases[] = {
        {2048, 1536, 256, jsEighth},  // 256 x 192 is exactly the thumbnail
        {2040, 1536, 256, jsQuarter}, // an eighth would be 255 wide
        {1000, 750, 256, jsHalf},     {400, 300, 256, jsFullSize},
        {200, 100, 256, jsFullSize}, // smaller than the thumbnail: as it is
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(c.width, c.height);
        TJPEGImage written;
        written.Assign(&bitmap);
        TMemoryStream bytes;
        written.SaveToStream(bytes);
        bytes.SetPosition(0);
        TJPEGImage jpeg;
        jpeg.LoadFromStream(bytes);
        const ThumbnailPixels t = MakeThumbnail(jpeg, c.size);
        EXPECT_EQ(jpeg.Scale(), c.scale) << c.width << " x " << c.height;
        int w = 0, h = 0;
        FitThumbnail(c.width, c.height, c.size, false, w, h);
        EXPECT_EQ(t.Width, w);
        EXPECT_EQ(t.Height, h);
    }
}

TEST(ThumbnailMaker, FittingKeepsTheAspectRatioAndOnlyVectorPicturesGrow) {
    struct Case {
        int width, height, size;
        bool enlarge;
        int fitWidth, fitHeight;
    };
    const Case cases[] = {
        {4000, 3000, 256, false, 256, 192}, {3000, 4000, 256, false, 192, 256},
        {10000, 10, 128, false, 128, 1},    {50, 20, 128, false, 50, 20},
        {50, 20, 128, true, 128, 51},       {128, 128, 128, false, 128, 128},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        FitThumbnail(c.width, c.height, c.size, c.enlarge, w, h);
        EXPECT_EQ(w, c.fitWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.fitHeight) << c.width << " x " << c.height;
    }
}

TEST(ThumbnailMaker, ReductionAveragesEveryPixelTheTargetCovers) {
    // 3 x 2 grey levels into 2 x 1: columns 0 and 1-2 (the bounds are x * 3 / 2).
    const std::uint8_t levels[2][3] = {{0, 90, 30}, {60, 150, 90}};
    std::vector<std::uint8_t> out(2 * 4);
    BoxReducer reducer(3, 2, 2, 1, 4, out.data());
    for (const auto& rowLevels : levels) {
        std::vector<std::uint8_t> row;
        for (std::uint8_t v : rowLevels)
            row.insert(row.end(), {v, v, v, 255});
        reducer.AddRow(row.data());
    }
    EXPECT_EQ(out[0], 30); // (0 + 60) / 2
    EXPECT_EQ(out[4], 90); // (90 + 30 + 150 + 90) / 4
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[7], 255);

    // Opaque BGR rows come out with full alpha, each channel on its own.
    std::vector<std::uint8_t> opaque(4);
    BoxReducer bgr(2, 1, 1, 1, 3, opaque.data());
    const std::uint8_t row[] = {10, 20, 30, 30, 40, 50};
    bgr.AddRow(row);
    EXPECT_EQ(opaque, (std::vector<std::uint8_t>{20, 30, 40, 255}));

    // A column taller than 32-bit sums of bytes can hold still averages right.
    std::vector<std::uint8_t> tall(4);
    const int rows = int(0xFFFFFFFFu / 255) + 1000;
    BoxReducer column(1, rows, 1, 1, 3, tall.data());
    const std::uint8_t white[] = {255, 255, 255};
    for (int y = 0; y < rows; ++y)
        column.AddRow(white);
    EXPECT_EQ(tall, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(ThumbnailMaker, TheThumbnailPngIsRgbWhenOpaqueAndKeepsAlphaOtherwise) {
    ScratchFolder folder;
    WriteThumbnailSamples(folder.Path(), 64);
    for (const char* name : {"halves.png", "alpha.png", "drawing.emf"}) {
        const ThumbnailPixels t = MakeThumbnail(folder.File(name), 64);
        std::unique_ptr<TPngImage> png = ThumbnailPng(t, {{"Thumb::URI", "file:///x"}});
        TMemoryStream bytes;
        png->SaveToStream(bytes);
        bytes.SetPosition(0);
        TPngImage back;
        back.LoadFromStream(bytes);
        EXPECT_EQ(back.Header()->ColorType(), t.Opaque ? COLOR_RGB : COLOR_RGBALPHA) << name;
        for (int y = 0; y < t.Height; y += 7)
            for (int x = 0; x < t.Width; x += 5) {
                const std::uint32_t want = ThumbnailPixel(t, x, y);
                const std::uint8_t* bgr = back.BitmapRow(y) + 3 * x;
                const std::uint32_t alpha = t.Opaque ? 255u : back.AlphaRow(y)[x];
                const std::uint32_t got =
                    alpha << 24 | std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0];
                ASSERT_TRUE(SameColour(got, want, 1)) << name << " " << x << "," << y;
            }
    }
}

TEST(ThumbnailMaker, DamagedAndHostileFilesGiveNoThumbnail) {
    ScratchFolder folder;
    const limits::Bytes goodPng = limits::pngFile(64, 64, 8, 2, limits::pngGradientRows(64, 64, 3));
    const limits::Bytes truncatedPng(goodPng.begin(), goodPng.begin() + goodPng.size() / 2);
    struct Case {
        const char* name;
        limits::Bytes bytes;
    };
    const Case cases[] = {
        {"empty.png", {}},
        {"truncated.png", truncatedPng},
        {"huge-header.png", limits::pngFile(60000, 60000, 8, 2, {})},
        {"no-frame.gif",
         [] {
             limits::Bytes gif = limits::gifScreen(10, 10);
             gif.push_back(0x3B);
             return gif;
         }()},
        {"rubbish.emf", limits::Bytes(200, 0x41)},
        {"rubbish.tif", limits::Bytes(200, 0x42)},
        {"rubbish.ico", limits::Bytes(200, 0x43)},
    };
    for (const Case& c : cases) {
        writeBytes(folder.File(c.name), c.bytes);
        EXPECT_THROW(MakeThumbnail(folder.File(c.name), 128), Exception) << c.name;
    }
    // A picture larger than the allocation limit is refused before it is drawn.
    writeBytes(folder.File("large.bmp"),
               limits::bmpFile(2000, 2000, 24, 0, limits::dibGradient24(2000, 2000)));
    const std::uint64_t limit = PixelAllocationLimit();
    SetPixelAllocationLimit(1 << 20);
    EXPECT_THROW(MakeThumbnail(folder.File("large.bmp"), 128), Exception);
    SetPixelAllocationLimit(limit);
    EXPECT_NO_THROW(MakeThumbnail(folder.File("large.bmp"), 128));
}

} // namespace
