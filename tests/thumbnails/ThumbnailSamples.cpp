// Builds the sample pictures with our writers where a format has one and
// byte by byte where it has not.
#include "tests/thumbnails/ThumbnailSamples.h"

#include <fstream>
#include <memory>

#include "codecs/gifimg/GIFImg.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "tests/limits/HostileFiles.h"
#include "tests/metafile/MetafileBuilders.h"

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0x00000000;

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Left half red, right half blue.
std::unique_ptr<TBitmap> halves(int w, int h) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(w, h);
    TCanvas* c = bitmap->Canvas();
    c->Brush()->SetColor(clRed);
    c->FillRect(Rect(0, 0, w / 2, h));
    c->Brush()->SetColor(clBlue);
    c->FillRect(Rect(w / 2, 0, w, h));
    return bitmap;
}

std::vector<std::uint8_t> rgbHalves(int w, int h) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), x < w / 2 ? std::initializer_list<std::uint8_t>{255, 0, 0}
                                            : std::initializer_list<std::uint8_t>{0, 0, 255});
    return rgb;
}

void saveThrough(TGraphic& target, TBitmap& bitmap, const std::string& path) {
    target.Assign(&bitmap);
    target.SaveToFile(path);
}

} // namespace

std::vector<ThumbnailSample> WriteThumbnailSamples(const std::string& folder, int size) {
    const std::string at = folder + "/";
    std::vector<ThumbnailSample> samples;

    // Raster pictures larger than the thumbnail shrink to it.
    {
        TPngImage png;
        saveThrough(png, *halves(4 * size, 2 * size), at + "halves.png");
        samples.push_back({"halves.png", size, size / 2, kRed, kBlue, 0});
    }
    {
        // Left half see-through, right half blue at full alpha.
        std::unique_ptr<TPngImage> png = TPngImage::CreateBlank(COLOR_RGBALPHA, 8, 2 * size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < 2 * size; ++x) {
                std::uint8_t* p = png->BitmapRow(y) + 3 * x;
                p[0] = 255; // blue
                p[1] = p[2] = 0;
                png->AlphaRow(y)[x] = x < size ? 0 : 255;
            }
        png->SaveToFile(at + "alpha.png");
        samples.push_back({"alpha.png", size, size / 2, kClear, kBlue, 0});
    }
    {
        // 8 times the thumbnail: decoded at an eighth of its size.
        TJPEGImage jpeg;
        saveThrough(jpeg, *halves(8 * size, 6 * size), at + "photo.jpg");
        samples.push_back({"photo.jpg", size, size * 3 / 4, kRed, kBlue, 48});
    }
    {
        // Two frames: the first is the thumbnail, the second (all index 128) is not.
        const unsigned w = 2 * size, h = size;
        limits::Bytes first, second(std::size_t(w) * h, 128);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                first.push_back(x < w / 2 ? 255 : 0); // (255, 0, 127) and (0, 255, 0)
        limits::Bytes gif = limits::gifScreen(w, h);
        for (const limits::Bytes& frame :
             {limits::gifFrame(0, 0, w, h, first), limits::gifFrame(0, 0, w, h, second)})
            gif.insert(gif.end(), frame.begin(), frame.end());
        gif.push_back(0x3B);
        writeBytes(at + "frames.gif", gif);
        samples.push_back({"frames.gif", size, size / 2, 0xFFFF007F, 0xFF00FF00, 0});
    }
    {
        halves(3 * size, 3 * size)->SaveToFile(at + "halves.bmp");
        samples.push_back({"halves.bmp", size, size, kRed, kBlue, 0});
    }
    writeBytes(at + "halves.tif", limits::tiffFile(std::uint32_t(2 * size), std::uint32_t(size),
                                                   rgbHalves(2 * size, size)));
    samples.push_back({"halves.tif", size, size / 2, kRed, kBlue, 0});
    {
        // A 16 x 16 and a 48 x 48 entry: the larger is the better one; its
        // pixels are (x, y, 0x80) with full alpha.
        const limits::Bytes small = limits::icoDibEntry32(16, 16);
        const limits::Bytes large = limits::icoDibEntry32(48, 48);
        limits::Bytes ico = {0, 0, 1, 0, 2, 0};
        const std::uint32_t offsets[] = {6 + 32, 6 + 32 + std::uint32_t(small.size())};
        const limits::Bytes* images[] = {&small, &large};
        const std::uint8_t sides[] = {16, 48};
        for (int i = 0; i < 2; ++i) {
            ico.insert(ico.end(), {sides[i], sides[i], 0, 0, 1, 0, 32, 0});
            Put32(ico, std::uint32_t(images[i]->size()));
            Put32(ico, offsets[i]);
        }
        ico.insert(ico.end(), small.begin(), small.end());
        ico.insert(ico.end(), large.begin(), large.end());
        writeBytes(at + "entries.ico", ico);
        // Never enlarged: 48 x 48. Rows are stored bottom-up, so the middle
        // row, 24, holds green 23; the probe columns 12 and 36 are the blue.
        samples.push_back({"entries.ico", 48, 48, 0xFF80170C, 0xFF801724, 1});
    }

    // Metafiles are drawn at the thumbnail's size, however small they are:
    // a red rectangle over the left half, nothing on the right.
    {
        WmfBuilder wmf;
        wmf.Record(0x020B, {0, 0}).Record(0x020C, {20, 40});     // extent y, x
        wmf.Record(0x02FC, {0, 0xFF, 0, 0}).Record(0x012D, {0}); // red brush
        wmf.Record(0x041B, {20, 20, 0, 0});                      // Rectangle
        writeBytes(at + "drawing.wmf", wmf.Placeable(40, 20, 96));
        samples.push_back({"drawing.wmf", size, size / 2, kRed, kClear, 0});
    }
    {
        EmfBuilder emf;
        emf.Record(39, {1, 0, 0x0000FF, 0}).Record(37, {1}); // red brush
        emf.Record(37, {0x80000000LL | 8});                  // stock null pen
        emf.Record(43, {0, 0, 20, 20});                      // Rectangle
        writeBytes(at + "drawing.emf", emf.File(40, 20));
        samples.push_back({"drawing.emf", size, size / 2, kRed, kClear, 0});
    }
    return samples;
}
