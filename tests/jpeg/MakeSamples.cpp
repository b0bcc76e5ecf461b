// Writes the project's own JPEG files: the sample image for samples/ and the
// fuzz seeds for fuzz/jpeg/seeds/, all made by our Compress except the CMYK
// and restart-marker seeds, which our compressor does not make.
// Usage: jpeg_make_files <repository root>
#include <cstdio>
#include <fstream>
#include <string>

#include "JpegTestSupport.h"

using namespace jpegtest;

namespace {

void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

// A sunset-like picture: sky gradient, a sun disc, a dark ground line.
std::uint32_t sunset(int x, int y) {
    const int dx = x - 200, dy = y - 130;
    if (dx * dx + dy * dy < 45 * 45)
        return 0xFFE070u;
    if (y > 190)
        return (std::uint32_t(40 + (x % 37)) << 16) | (std::uint32_t(30 + y % 11) << 8) | 40u;
    const std::uint32_t r = 255 - std::uint32_t(y / 2), g = 90 + std::uint32_t(y / 2),
                        b = 200 - std::uint32_t(y / 3);
    return (r << 16) | (g << 8) | b;
}

Bytes withRestarts() {
    unsigned char row[24 * 3];
    return libjpegCompress(
        24, 16, 3, JCS_RGB, [](jpeg_compress_struct& c) { c.restart_interval = 1; },
        [&row](int y) {
            for (int x = 0; x < 24 * 3; ++x)
                row[x] = static_cast<unsigned char>(x * 3 + y * 7);
            return row;
        });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <repository root>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    {
        auto bitmap = makeBitmap(320, 240, sunset);
        TJPEGImage image;
        image.Assign(bitmap.get());
        TMemoryStream out;
        image.SaveToStream(out);
        const auto* p = static_cast<const std::uint8_t*>(out.Memory());
        write(root + "/samples/sunset.jpg", Bytes(p, p + out.Size()));
    }
    const std::string seeds = root + "/fuzz/jpeg/seeds/";
    write(seeds + "baseline-20x12.jpg", compressGradient(20, 12));
    write(seeds + "progressive-17x9.jpg", compressGradient(17, 9, {.progressive = true}));
    write(seeds + "gray-9x7.jpg", compressGradient(9, 7, {.grayscale = true}));
    write(seeds + "one-pixel.jpg", compressGradient(1, 1, {.quality = 50}));
    Bytes cut = compressGradient(32, 32, {.progressive = true});
    cut.resize(cut.size() / 2);
    write(seeds + "truncated-progressive.jpg", cut);
    Bytes cmyk(8 * 8 * 4);
    for (std::size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = static_cast<std::uint8_t>(i * 37);
    write(seeds + "cmyk-8x8.jpg", writeCMYK(8, 8, cmyk));
    write(seeds + "restarts-24x16.jpg", withRestarts());
    return 0;
}
