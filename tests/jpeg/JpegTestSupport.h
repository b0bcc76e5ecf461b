// Helpers of the JPEG tests: images made from recipes, decoded pixels as
// bytes, JPEG files written straight through libjpeg for the cases our own
// compressor does not make (CMYK).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/rtl/Streams.h"
#include "codecs/jpeg/jpeg.h"
#include "graphics/Bitmap.h"
#include "tests/jpeg/LibjpegMemoryWriter.h"

namespace jpegtest {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit bitmap whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
inline std::unique_ptr<TBitmap> makeBitmap(int width, int height,
                                           const std::function<std::uint32_t(int, int)>& colour) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            row[3 * x] = std::uint8_t(c);
            row[3 * x + 1] = std::uint8_t(c >> 8);
            row[3 * x + 2] = std::uint8_t(c >> 16);
        }
    }
    return bitmap;
}

// A smooth colour field that survives compression recognisably.
inline std::uint32_t gradient(int x, int y) {
    return (std::uint32_t((x * 7) & 255) << 16) | (std::uint32_t((y * 5) & 255) << 8) |
           std::uint32_t((x + y) & 255);
}

struct CompressOptions {
    bool grayscale = false;
    bool progressive = false;
    int quality = 90;
};

// The bytes our Compress makes of a gradient of that size.
inline Bytes compressGradient(int width, int height, CompressOptions o = {}) {
    auto bitmap = makeBitmap(width, height, gradient);
    TJPEGImage image;
    image.Assign(bitmap.get());
    image.SetGrayscale(o.grayscale);
    image.SetProgressiveEncoding(o.progressive);
    image.SetCompressionQuality(o.quality);
    TMemoryStream out;
    image.SaveToStream(out);
    const auto* p = static_cast<const std::uint8_t*>(out.Memory());
    return Bytes(p, p + out.Size());
}

inline void loadBytes(TJPEGImage& image, const Bytes& bytes) {
    TReadOnlyMemoryStream in(bytes.data(), bytes.size());
    image.LoadFromStream(in);
}

// The pixels of a bitmap, top row first, rows packed without padding; 8-bit
// bitmaps are given as their palette's red values when `gray`, else indices.
inline Bytes packedPixels(TBitmap& bitmap) {
    const int bpp = bitmap.PixelFormat() == pf8bit ? 1 : bitmap.PixelFormat() == pf24bit ? 3 : 4;
    Bytes out;
    out.reserve(std::size_t(bitmap.Width()) * bitmap.Height() * bpp);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        out.insert(out.end(), row, row + std::size_t(bitmap.Width()) * bpp);
    }
    return out;
}

// 8-bit pixels through the bitmap's palette: one byte per pixel (grey) or
// B, G, R.
inline Bytes paletteExpanded(TBitmap& bitmap, bool gray) {
    PALETTEENTRY entries[256] = {};
    GetPaletteEntries(bitmap.Palette(), 0, 256, entries);
    Bytes indices = packedPixels(bitmap);
    Bytes out;
    for (std::uint8_t i : indices) {
        if (gray) {
            out.push_back(entries[i].peRed);
        } else {
            out.push_back(entries[i].peBlue);
            out.push_back(entries[i].peGreen);
            out.push_back(entries[i].peRed);
        }
    }
    return out;
}

// libjpeg straight: a file of `components` samples per pixel in `space`
// (CMYK: C, M, Y, K, stored as libjpeg stores them).
inline Bytes writeComponents(int width, int height, int components, J_COLOR_SPACE space,
                             const Bytes& samples) {
    return libjpegCompress(
        width, height, components, space,
        [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 100, TRUE); },
        [&](int y) { return samples.data() + std::size_t(y) * width * components; });
}

inline Bytes writeCMYK(int width, int height, const Bytes& samples) {
    return writeComponents(width, height, 4, JCS_CMYK, samples);
}

// Offsets of every marker (0xFF followed by a marker code) outside entropy data.
inline std::size_t findMarker(const Bytes& b, std::uint8_t code, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code)
            return i;
    return b.size();
}

inline std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t v : bytes) {
        crc ^= v;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace jpegtest
