// Differential check against ImageMagick: the BMP and TIFF seed files that
// ImageMagick wrote must decode to the pixels its own reader gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "TestGraphics.h"

namespace {

bool haveConvert() {
    return std::system("convert -version > /dev/null 2>&1") == 0;
}

// ImageMagick's RGB (or RGBA) bytes of `path` (first frame), or empty on failure.
std::vector<std::uint8_t> convertRgb(const std::string& path, const std::string& options,
                                     const char* layout = "rgb") {
    const std::string cmd =
        "convert '" + path + "[0]' " + options + " -depth 8 " + layout + ":- 2>/dev/null";
    std::vector<std::uint8_t> bytes;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::uint8_t buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        pclose(p);
    }
    return bytes;
}

// Max channel difference allowed: 16-bit pixels widen 5 bits to 8 in more
// than one way, and 16-bit samples narrow to 8 by truncation or rounding.
int tolerance(TBitmap& b, int base) {
    return b.PixelFormat() == pf15bit || b.PixelFormat() == pf16bit ? 8 : base;
}

void compareFolder(const std::string& folder, int baseTolerance, const std::string& options,
                   const std::function<TBitmap*(const std::string&)>& decode) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() == ".sh")
            continue;
        SCOPED_TRACE(path);
        TBitmap* bitmap = decode(path);
        // A bitmap that kept the file's alpha holds premultiplied colours: what shows over black.
        const bool alpha = bitmap->AlphaFormat() != afIgnored && options.empty();
        const std::vector<std::uint8_t> want =
            convertRgb(path, alpha ? "-background black -alpha remove" : options);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(bitmap->Width()) * bitmap->Height() * 3);
        const std::vector<std::uint32_t> got = bitmapPixels(*bitmap);
        const int tol = tolerance(*bitmap, alpha ? std::max(baseTolerance, 1) : baseTolerance);
        for (std::size_t i = 0; i < got.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                const int g = static_cast<int>((got[i] >> (16 - 8 * c)) & 0xFF),
                          w = want[3 * i + c];
                ASSERT_LE(std::abs(g - w), tol) << "pixel " << i << " channel " << c;
            }
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(Oracle, BmpSeedsMatchImageMagick) {
    TBitmap bitmap;
    compareFolder(std::string(PICTOR_SOURCE_DIR) + "/fuzz/bmp/seeds", 0, "",
                  [&](const std::string& path) {
                      bitmap.LoadFromFile(path);
                      return &bitmap;
                  });
}

TEST(Oracle, TiffSeedsMatchImageMagick) {
    TWICImage image;
    TBitmap flat;
    compareFolder(std::string(PICTOR_SOURCE_DIR) + "/fuzz/tiff/seeds", 1,
                  // Decoded TIFFs hold premultiplied colours: what shows over black.
                  "-background black -alpha remove", [&](const std::string& path) {
                      image.LoadFromFile(path);
                      flat.Assign(image.Bitmap());
                      return &flat;
                  });
}

std::uint8_t premultiplied(int c, int a) {
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// A BMP with alpha that ImageMagick wrote, and one we wrote, read the same
// here and there: straight colours in the file, premultiplied in the bitmap.
TEST(Oracle, AlphaBmpsReadTheSameHereAndInImageMagick) {
    if (!haveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    const int width = 64, height = 16;
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i)
        for (int v : {i * 7 % 256, i * 13 % 256, 255 - i % 256, i % 2 ? i % 256 : 255 - i / 4})
            rgba.push_back(static_cast<std::uint8_t>(v));
    const std::string raw = dir.file("in.rgba"), theirs = dir.file("theirs.bmp"),
                      ours = dir.file("ours.bmp");
    {
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(rgba.data(), 1, rgba.size(), f);
        std::fclose(f);
    }
    const std::string make = "convert -size " + std::to_string(width) + "x" +
                             std::to_string(height) + " -depth 8 rgba:'" + raw + "' '" + theirs +
                             "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);

    TBitmap bitmap;
    bitmap.LoadFromFile(theirs);
    ASSERT_EQ(bitmap.AlphaFormat(), afDefined);
    auto expectPremultipliedOf = [&](TBitmap& b, const std::vector<std::uint8_t>& straight) {
        ASSERT_EQ(straight.size(), rgba.size());
        for (int y = 0; y < height; ++y) {
            const auto* p = static_cast<const std::uint8_t*>(b.ScanLine(y));
            for (int x = 0; x < width; ++x, p += 4) {
                const std::uint8_t* s = &straight[4 * (static_cast<std::size_t>(y) * width + x)];
                const int a = s[3];
                ASSERT_EQ(p[3], a) << x << "," << y;
                ASSERT_EQ(p[2], premultiplied(s[0], a)) << x << "," << y;
                ASSERT_EQ(p[1], premultiplied(s[1], a)) << x << "," << y;
                ASSERT_EQ(p[0], premultiplied(s[2], a)) << x << "," << y;
            }
        }
    };
    expectPremultipliedOf(bitmap, rgba);

    bitmap.SaveToFile(ours);
    expectPremultipliedOf(bitmap, convertRgb(ours, "", "rgba"));
}

} // namespace
