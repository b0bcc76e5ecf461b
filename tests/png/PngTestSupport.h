// Builders for small PNG fixtures (chunks with their CRC, zlib streams of raw
// rows), streams that deliver bytes in odd ways, and load helpers.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/pngimage/pngimage.h"
#include "codecs/pngimage/pnglang.h"

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;

inline void putBE32(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

inline Bytes signature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// One chunk: length, type, data, CRC (optionally spoiled).
inline void addChunk(Bytes& out, const char* type, const Bytes& data, bool badCrc = false) {
    putBE32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty())
        c = crc32(c, data.data(), uInt(data.size()));
    putBE32(out, std::uint32_t(c) ^ (badCrc ? 1u : 0u));
}

inline Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType,
                  std::uint8_t interlace = 0, std::uint8_t compression = 0,
                  std::uint8_t filter = 0) {
    Bytes d;
    putBE32(d, w);
    putBE32(d, h);
    d.insert(d.end(), {depth, colorType, compression, filter, interlace});
    return d;
}

inline Bytes zlibOf(const Bytes& raw, int level = 6) {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), level), Z_OK);
    out.resize(n);
    return out;
}

// The image data of a file: its IDAT chunks joined and inflated by zlib,
// which checks the stream's Adler-32; at most `limit` bytes.
inline Bytes inflatedImageData(const Bytes& file, std::size_t limit = std::size_t(1) << 20) {
    Bytes z;
    for (std::size_t p = 8; p + 12 <= file.size();) {
        const std::uint32_t n =
            std::uint32_t(file[p]) << 24 | file[p + 1] << 16 | file[p + 2] << 8 | file[p + 3];
        if (p + 12 + n > file.size())
            break;
        if (std::memcmp(&file[p + 4], "IDAT", 4) == 0)
            z.insert(z.end(), file.begin() + std::ptrdiff_t(p + 8),
                     file.begin() + std::ptrdiff_t(p + 8 + n));
        p += 12 + n;
    }
    Bytes out(limit + 1);
    uLongf n = out.size();
    EXPECT_EQ(uncompress(out.data(), &n, z.data(), uLong(z.size())), Z_OK);
    out.resize(n);
    return out;
}

inline unsigned channelsOf(unsigned colorType) {
    switch (colorType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Bytes of one unfiltered row of `w` pixels.
inline std::size_t rowBytesOf(std::uint32_t w, unsigned depth, unsigned colorType) {
    return (std::size_t(w) * depth * channelsOf(colorType) + 7) / 8;
}

// Raw filtered-with-None rows for a plain image from packed row data.
inline Bytes plainRows(const std::vector<Bytes>& rows) {
    Bytes raw;
    for (const Bytes& r : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    return raw;
}

// A whole file from header fields, extra chunks before IDAT and the raw
// (already filter-prefixed) image data.
struct FileRecipe {
    std::uint32_t width = 1, height = 1;
    std::uint8_t depth = 8, colorType = 0, interlace = 0;
    std::vector<std::pair<std::string, Bytes>> before; // chunks between IHDR and IDAT
    Bytes raw;                                         // filter-prefixed rows
};

inline Bytes buildFile(const FileRecipe& r) {
    Bytes f = signature();
    addChunk(f, "IHDR", ihdr(r.width, r.height, r.depth, r.colorType, r.interlace));
    for (const auto& [type, data] : r.before)
        addChunk(f, type.c_str(), data);
    addChunk(f, "IDAT", zlibOf(r.raw));
    addChunk(f, "IEND", {});
    return f;
}

// Delivers at most `step` bytes per Read.
class TrickleStream : public TReadOnlyMemoryStream {
public:
    TrickleStream(const void* p, std::size_t n, std::size_t step)
        : TReadOnlyMemoryStream(p, n), fStep(step) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        return TReadOnlyMemoryStream::Read(buffer, count < fStep ? count : fStep);
    }

private:
    std::size_t fStep;
};

inline void loadBytes(TPngImage& png, const Bytes& file) {
    TReadOnlyMemoryStream s(file.data(), file.size());
    png.LoadFromStream(s);
}

inline Bytes saveBytes(TPngImage& png) {
    TMemoryStream m;
    png.SaveToStream(m);
    const auto* p = static_cast<const std::uint8_t*>(m.Memory());
    return Bytes(p, p + m.Size());
}

// The exception class name and message a load ends with ("" when it loads).
inline std::pair<std::string, std::string> loadOutcome(const Bytes& file) {
    TPngImage png;
    try {
        loadBytes(png, file);
    } catch (const Exception& e) {
        return {e.ClassName(), e.Message()};
    }
    return {"", ""};
}

// Every plane of a decoded image as one byte string: bitmap rows, alpha rows,
// low-byte rows and the used colour table.
inline Bytes planesOf(TPngImage& png) {
    Bytes out;
    TChunkIHDR* h = png.Header();
    const auto* bits = static_cast<const std::uint8_t*>(h->ImageData);
    std::size_t bpr = std::size_t(h->BytesPerRow);
    out.insert(out.end(), bits, bits + bpr * h->Height());
    if (h->ImageAlpha)
        out.insert(out.end(), h->ImageAlpha.get(),
                   h->ImageAlpha.get() + std::size_t(h->Width()) * h->Height());
    if (h->ExtraImageData)
        out.insert(out.end(), h->ExtraImageData.get(), h->ExtraImageData.get() + bpr * h->Height());
    for (DWORD i = 0; i < h->BitmapInfo.bmiHeader.biClrUsed && i < 256; ++i) {
        const RGBQUAD& q = h->BitmapInfo.bmiColors[i];
        out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
    }
    return out;
}

// Registers the codec once per test binary.
class PngEnvironment : public ::testing::Environment {
public:
    void SetUp() override { PngImageInitialize(); }
    void TearDown() override { PngImageFinalize(); }
};

} // namespace pngtest
