// Differential check against ImageMagick: the BMP and TIFF seed files that
// ImageMagick wrote must decode to the pixels its own reader gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "TestGraphics.h"

namespace {

bool haveConvert() {
    return std::system("convert -version > /dev/null 2>&1") == 0;
}

// ImageMagick's RGB bytes of `path` (first frame), or empty on failure.
std::vector<std::uint8_t> convertRgb(const std::string& path, const std::string& options) {
    const std::string cmd = "convert '" + path + "[0]' " + options + " -depth 8 rgb:- 2>/dev/null";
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
        const std::vector<std::uint8_t> want = convertRgb(path, options);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(bitmap->Width()) * bitmap->Height() * 3);
        const std::vector<std::uint32_t> got = bitmapPixels(*bitmap);
        const int tol = tolerance(*bitmap, baseTolerance);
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
                      // Alpha is not part of this comparison: show the colours as stored.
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

} // namespace
