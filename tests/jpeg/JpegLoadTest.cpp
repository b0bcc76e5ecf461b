// Loading: header-only reads, the errors of bad data, sizes at every scale
// without decoding, the shared data holder, stored data and registration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "JpegTestSupport.h"
#include "codecs/jpeg/JConsts.h"
#include "graphics/Canvas.h"
#include "graphics/FileFormats.h"
#include "graphics/Picture.h"

using namespace jpegtest;

namespace {

std::string raisedMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "nothing raised";
}

// A PNG signature and the start of its header chunk: not a JPEG at all.
const Bytes pngNamedJpg = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A,
                           0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R'};

} // namespace

TEST(JpegLoad, BadDataFailsWithTheLibraryCodeAtTheDesignedMoment) {
    // Not JPEG data: the header read fails while loading (no SOI: 53).
    TJPEGImage png;
    EXPECT_EQ(raisedMessage([&] { loadBytes(png, pngNamedJpg); }), "EJPEG: JPEG エラー #53");

    // Zero bytes load quietly, size 0 x 0 and not empty; the first draw
    // fails with empty input (42), once; afterwards there is nothing to draw.
    TJPEGImage empty;
    loadBytes(empty, {});
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_FALSE(empty.Empty());
    EXPECT_EQ(raisedMessage([&] { empty.DIBNeeded(); }), "EJPEG: JPEG エラー #42");
    EXPECT_EQ(raisedMessage([&] { empty.DIBNeeded(); }), "nothing raised");
    ASSERT_NE(empty.Bitmap(), nullptr);
    EXPECT_TRUE(empty.Bitmap()->Empty());

    // Cut in the middle of its scan: loads and decodes without an error.
    Bytes cut = compressGradient(64, 64);
    cut.resize(cut.size() * 2 / 3);
    TJPEGImage truncated;
    loadBytes(truncated, cut);
    EXPECT_EQ(raisedMessage([&] { truncated.DIBNeeded(); }), "nothing raised");
    EXPECT_EQ(truncated.Bitmap()->Width(), 64);

    // The header itself cut short: the library's fatal error, at loading.
    Bytes headerOnly = compressGradient(16, 16);
    headerOnly.resize(findMarker(headerOnly, 0xC0) + 4);
    TJPEGImage noFrame;
    EXPECT_TRUE(raisedMessage([&] { loadBytes(noFrame, headerOnly); }).starts_with("EJPEG: "));
}

TEST(JpegLoad, SizeAtEveryScaleWithoutDecoding) {
    struct Case {
        int width, height;
        TJPEGScale scale;
        int scaledWidth, scaledHeight;
    };
    // Any fraction of a pixel counts as a whole one.
    const Case cases[] = {
        {101, 51, jsFullSize, 101, 51}, {101, 51, jsHalf, 51, 26}, {101, 51, jsQuarter, 26, 13},
        {100, 75, jsEighth, 13, 10},    {1, 1, jsEighth, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " scale " +
                     std::to_string(c.scale));
        TJPEGImage image;
        loadBytes(image, compressGradient(c.width, c.height));
        image.SetScale(c.scale);
        EXPECT_EQ(image.Width(), c.scaledWidth);
        EXPECT_EQ(image.Height(), c.scaledHeight);
        // The same numbers once decoded.
        image.DIBNeeded();
        EXPECT_EQ(image.Bitmap()->Width(), c.scaledWidth);
        EXPECT_EQ(image.Bitmap()->Height(), c.scaledHeight);
    }
    // A scale chosen before loading applies to the data loaded later.
    TJPEGImage early;
    early.SetScale(jsHalf);
    loadBytes(early, compressGradient(40, 40));
    EXPECT_EQ(early.Width(), 20);
    loadBytes(early, compressGradient(80, 80));
    EXPECT_EQ(early.Width(), 40);
}

TEST(JpegLoad, LoadingSetsProgressiveEncodingFromTheData) {
    const Bytes progressive = compressGradient(32, 32, {.progressive = true});
    const Bytes baseline = compressGradient(32, 32);
    TJPEGImage image;
    image.SetProgressiveEncoding(false);
    loadBytes(image, progressive);
    EXPECT_TRUE(image.ProgressiveEncoding());
    loadBytes(image, baseline);
    EXPECT_FALSE(image.ProgressiveEncoding());
}

TEST(JpegLoad, SizeCannotBeWritten) {
    TJPEGImage image;
    loadBytes(image, compressGradient(8, 8));
    const std::string expected =
        std::string("EInvalidGraphicOperation: ") + jconsts::sChangeJPGSize;
    EXPECT_EQ(raisedMessage([&] { image.SetWidth(8); }), expected);
    EXPECT_EQ(raisedMessage([&] { image.SetHeight(3); }), expected);
    EXPECT_EQ(raisedMessage([&] { image.SetSize(8, 8); }), expected);
}

TEST(JpegLoad, AssignSharesTheDataButNotTheOptionsOrBitmap) {
    TJPEGImage a;
    loadBytes(a, compressGradient(40, 20));
    a.SetScale(jsHalf);
    a.DIBNeeded();

    TJPEGImage b;
    int changes = 0;
    b.SetOnChange([&](TObject*) { ++changes; });
    b.Assign(&a);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(&b.ImageData(), &a.ImageData());
    EXPECT_EQ(b.ImageData().RefCount(), 2);
    EXPECT_EQ(b.Scale(), jsFullSize);
    // The decoded bitmap is copied, not shared.
    ASSERT_NE(b.Bitmap(), nullptr);
    EXPECT_NE(b.Bitmap(), a.Bitmap());
    EXPECT_EQ(b.Width(), 20);
    EXPECT_TRUE(b.Equals(&a));

    // New data in one leaves the other as it was.
    loadBytes(b, compressGradient(10, 10));
    EXPECT_EQ(a.ImageData().RefCount(), 1);
    EXPECT_EQ(a.ImageData().Width(), 40);
    EXPECT_FALSE(b.Equals(&a));

    // From a bitmap: no bytes yet, the bitmap's size, not empty.
    auto bitmap = makeBitmap(7, 3, gradient);
    TJPEGImage c;
    c.Assign(bitmap.get());
    EXPECT_EQ(c.ImageData().Data(), nullptr);
    EXPECT_EQ(c.Width(), 7);
    EXPECT_FALSE(c.Empty());

    // Anything else: the conversion error.
    TPicture picture;
    EXPECT_TRUE(raisedMessage([&] { c.Assign(&picture); }).starts_with("EConvertError"));
}

TEST(JpegLoad, EqualsComparesBytesOrTheSharedHolder) {
    const Bytes bytes = compressGradient(12, 12);
    TJPEGImage a, b, fresh1, fresh2;
    loadBytes(a, bytes);
    loadBytes(b, bytes);
    EXPECT_TRUE(a.Equals(&b));
    EXPECT_FALSE(fresh1.Equals(&fresh2)); // two empty holders
    fresh2.Assign(&fresh1);
    EXPECT_TRUE(fresh1.Equals(&fresh2));
    TBitmap other;
    EXPECT_FALSE(a.Equals(&other));
}

TEST(JpegLoad, StoredDataIsACountThenTheBytes) {
    const Bytes bytes = compressGradient(9, 9);
    TJPEGImage image;
    loadBytes(image, bytes);
    TMemoryStream stored;
    image.WriteStoredData(stored);
    ASSERT_EQ(stored.Size(), std::int64_t(bytes.size() + 4));
    const auto* p = static_cast<const std::uint8_t*>(stored.Memory());
    EXPECT_EQ(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24), int(bytes.size()));

    stored.SetPosition(0);
    TJPEGImage back;
    back.ReadStoredData(stored);
    EXPECT_TRUE(back.Equals(&image));

    // A count far beyond the stream fails as a short read, before the
    // memory for it is taken.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xD8};
    TReadOnlyMemoryStream lying(huge, sizeof huge);
    EXPECT_EQ(raisedMessage([&] { back.ReadStoredData(lying); }),
              "EReadError: ストリームからの読み取りエラー");

    // An image that never had bytes stores a zero count.
    TJPEGImage none;
    TMemoryStream zero;
    none.WriteStoredData(zero);
    EXPECT_EQ(zero.Size(), 4);
}

TEST(JpegLoad, RegistersJpegAndJpgAndUnregisters) {
    const TJPEGOptionDefaults saved = JPEGOptionDefaults;
    JpegImageInitialize();
    for (const char* ext : {"jpeg", "jpg", "JPG", "Jpg"})
        EXPECT_EQ(GetFileFormats().FindExt(ext), TJPEGImage::ClassInfo()) << ext;
    bool described = false;
    for (int i = 0; i < GetFileFormats().Count(); ++i)
        described |= GetFileFormats().Items(i).Extension == "jpg" &&
                     GetFileFormats().Items(i).Description == "JPEG イメージファイル";
    EXPECT_TRUE(described);
    JpegImageFinalize();
    EXPECT_EQ(GetFileFormats().FindExt("jpg"), nullptr);
    JPEGOptionDefaults = saved;
}

TEST(JpegLoad, DefaultPixelFormatFollowsTheScreenDepth) {
    const TJPEGOptionDefaults saved = JPEGOptionDefaults;
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SetScreenBitsPerPixel(bpp);
        ChooseDefaultPixelFormat();
        EXPECT_EQ(JPEGOptionDefaults.PixelFormat, bpp <= 8 ? jf8Bit : jf24Bit) << bpp;
        EXPECT_EQ(TJPEGImage().PixelFormat(), JPEGOptionDefaults.PixelFormat);
    }
    ResetScreenSettings();
    JPEGOptionDefaults = saved;
}

TEST(JpegLoad, BitmapsInAndOutThroughAssignAndTheClipboard) {
    TJPEGImage image;
    image.SetPixelFormat(jf24Bit);
    loadBytes(image, compressGradient(30, 20));

    // AssignTo a bitmap: the decoded pixels.
    TBitmap copy;
    copy.Assign(&image);
    EXPECT_EQ(packedPixels(copy), packedPixels(*image.Bitmap()));

    // Clipboard out and in: a bitmap-only image of the same picture.
    std::uint16_t format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    image.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    TJPEGImage pasted;
    pasted.LoadFromClipboardFormat(format, data, palette);
    DeleteObject(data);
    EXPECT_EQ(pasted.ImageData().Data(), nullptr);
    EXPECT_EQ(packedPixels(*pasted.Bitmap()), packedPixels(*image.Bitmap()));

    // A bitmap-only image keeps its picture through option changes: there
    // are no bytes to decode it again from.
    pasted.SetScale(jsHalf);
    pasted.SetGrayscale(true);
    ASSERT_NE(pasted.Bitmap(), nullptr);
    EXPECT_EQ(pasted.Width(), 30);
    TMemoryStream out;
    pasted.SaveToStream(out);
    EXPECT_GT(out.Size(), 0);
    EXPECT_TRUE(pasted.ImageData().Grayscale());

    // To anything but a bitmap: the conversion error.
    TPicture picture;
    EXPECT_TRUE(raisedMessage([&] { image.AssignTo(&picture); }).starts_with("EConvertError"));
}

TEST(JpegLoad, ThroughThePictureHolderAsTheViewerLoads) {
    const TJPEGOptionDefaults saved = JPEGOptionDefaults;
    JpegImageInitialize();
    const auto dir =
        std::filesystem::temp_directory_path() / ("jpeg-picture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto writeFile = [&](const char* name, const Bytes& bytes) {
        std::ofstream((dir / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (dir / name).string();
    };

    // PNG data named .jpg: refused while loading, the picture stays empty.
    TPicture picture;
    EXPECT_EQ(raisedMessage([&] { picture.LoadFromFile(writeFile("png.JPG", pngNamedJpg)); }),
              "EJPEG: JPEG エラー #53");
    EXPECT_EQ(picture.Graphic(), nullptr);

    // A zero-length .jpeg loads; the first paint fails once, later paints
    // draw nothing.
    picture.LoadFromFile(writeFile("empty.jpeg", {}));
    ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
    TBitmap screen;
    screen.SetPixelFormat(pf24bit);
    screen.SetSize(4, 4);
    EXPECT_EQ(raisedMessage([&] { screen.Canvas()->Draw(0, 0, picture.Graphic()); }),
              "EJPEG: JPEG エラー #42");
    EXPECT_EQ(raisedMessage([&] { screen.Canvas()->Draw(0, 0, picture.Graphic()); }),
              "nothing raised");

    picture.LoadFromFile(writeFile("photo.jpg", compressGradient(5, 4)));
    EXPECT_EQ(picture.Width(), 5);
    std::filesystem::remove_all(dir);
    JpegImageFinalize();
    JPEGOptionDefaults = saved;
}
