// Builds GIF files for tests, benchmarks and fuzz seeds from readable
// recipes: blocks written one by one, pixels LZW-encoded by our own small
// encoder, or raw code sequences for damaged data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/rtl/Streams.h"

namespace giftest {

using Bytes = std::vector<std::uint8_t>;
struct Rgb {
    std::uint8_t r, g, b;
};

// Codes packed least significant bit first.
class CodeWriter {
public:
    // New bits go in above the pending ones, and full bytes leave from the bottom, so at most 7
    // bits wait between calls. Codes 4 and 5 at width 3 give 4 + (5 << 3) = 44 with 6 bits pending
    // and no byte out yet. `code` must fit in `width`, or its high bits mix into the code after
    // it.
    void put(int code, int width) {
        fAcc |= std::uint64_t(static_cast<unsigned>(code)) << fBits;
        fBits += width;
        while (fBits >= 8) {
            fOut.push_back(static_cast<std::uint8_t>(fAcc & 0xFF));
            fAcc >>= 8;
            fBits -= 8;
        }
    }
    // The last partial byte is filled up with zero bits. Both counters are reset and the output is
    // moved out, so the writer starts empty again.
    Bytes finish() {
        if (fBits > 0) {
            fOut.push_back(static_cast<std::uint8_t>(fAcc & 0xFF));
        }
        fAcc = 0;
        fBits = 0;
        return std::move(fOut);
    }

private:
    std::uint64_t fAcc = 0;
    int fBits = 0;
    Bytes fOut;
};

// A real LZW encoder whose code widths follow the decoder's table growth.
// A full table is cleared at once, or, with `codesWhenFull` above 0, goes on
// being used for that many codes first (a deferred clear).
inline Bytes lzwEncode(const std::uint8_t* px, std::size_t n, int minCodeSize,
                       std::size_t codesWhenFull = 0) {
    // Pixels must be below `clear`: a larger value would be read back as a control code or a table
    // entry.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    int next = clear + 2;
    int width = minCodeSize + 1;
    CodeWriter w;
    std::unordered_map<std::uint32_t, int> dict;
    dict.reserve(8192);
    w.put(clear, width);
    if (n == 0) {
        w.put(end, width);
        return w.finish();
    }
    // `prefix` is the code of the longest run matched so far and not yet written. It is written
    // when the next pixel no longer extends a known run.
    int prefix = px[0];
    std::size_t sinceFull = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const int c = px[i];
        // A prefix has at most 12 bits and a pixel 8, so the pair packs into one key without
        // collisions.
        const std::uint32_t key = (std::uint32_t(prefix) << 8) | std::uint32_t(c);
        auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        w.put(prefix, width);
        if (next < 4096) {
            dict.emplace(key, next);
            // The test runs before `next` is raised, because the decoder completes an entry one
            // code later than the encoder. With a minimum code size of 2, entries 6 and 7 keep
            // width 3 and entry 8 raises it to 4. Growing one step earlier would put the two sides
            // out of step.
            if (next == (1 << width) && width < 12) {
                ++width;
            }
            ++next;
        } else if (++sinceFull > codesWhenFull) {
            // The clear code still goes out at the full table's width; the width drops back after
            // it. With `codesWhenFull` at 2, the third code written on a full table is followed by
            // the clear.
            w.put(clear, width);
            dict.clear();
            next = clear + 2;
            width = minCodeSize + 1;
            sinceFull = 0;
        }
        prefix = c;
    }
    w.put(prefix, width);
    // The last prefix makes the decoder add one more entry although nothing is added here, so the
    // end code may need the wider width. With `next` at 8 and width 3, the end code takes 4 bits.
    if (next < 4096 && next == (1 << width) && width < 12) {
        ++width;
    }
    w.put(end, width);
    return w.finish();
}

// Data split into sub-blocks of `chunk` bytes, then the terminator.
inline Bytes subBlocks(const Bytes& data, std::size_t chunk = 255, bool terminate = true) {
    // `chunk` must lie in 1 to 255, since the length is stored in one byte and 0 would not
    // advance. 600 bytes give blocks of 255, 255 and 90. Empty data gives just the terminator, or
    // nothing when `terminate` is false.
    Bytes out;
    for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
        const std::size_t n = std::min(chunk, data.size() - pos);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    }
    if (terminate) {
        out.push_back(0);
    }
    return out;
}

// Smallest width that can number the colours, but not below 2, the least an image's code size may
// be: 2 colours give 2, 5 give 3, 256 give 8.
inline int minCodeSizeFor(std::size_t colors) {
    int bits = 1;
    while ((std::size_t(1) << bits) < colors) {
        ++bits;
    }
    return bits < 2 ? 2 : bits;
}

// Unlike minCodeSizeFor this may return 1. A colour table holds 2 to the power of this many
// entries, so 1 colour still takes a table of 2, and 3 colours take one of 4.
inline int tableBits(std::size_t colors) {
    int bits = 1;
    while ((std::size_t(1) << bits) < colors) {
        ++bits;
    }
    return bits;
}

// Calls append to one buffer in the order they are made, without checking it, so a recipe can
// leave out or misplace blocks. A regular file starts with header() and ends with trailer().
class GifBuilder {
public:
    GifBuilder& header(int width, int height, const std::vector<Rgb>& global = {},
                       int background = 0, const char* version = "89a") {
        put("GIF");
        put(version);
        word(width);
        word(height);
        std::uint8_t packed = 0;
        if (!global.empty()) {
            const int bits = tableBits(global.size());
            // The top bit announces a global table; the two 3-bit fields hold the colour
            // resolution and the table size, each as bits minus 1. Four colours give 0x80 + 0x10 +
            // 0x01 = 0x91.
            packed = static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1));
        }
        fOut.push_back(packed);
        fOut.push_back(static_cast<std::uint8_t>(background));
        fOut.push_back(0);
        table(global);
        return *this;
    }
    // Transparent index below 0: no transparency.
    GifBuilder& gce(int transparent = -1, int delay = 0, int disposal = 0) {
        // Disposal sits above the transparency flag: gce(3, 5, 2) packs to (2 << 2) + 1 = 9. The
        // index byte is written as 0 when there is no transparency, because the block has a fixed
        // length.
        const std::uint8_t packed =
            static_cast<std::uint8_t>(((disposal & 7) << 2) | (transparent >= 0 ? 1 : 0));
        raw({0x21, 0xF9, 4, packed});
        word(delay);
        raw({static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0), 0});
        return *this;
    }
    GifBuilder& comment(const std::string& text) {
        raw({0x21, 0xFE});
        Bytes data(text.begin(), text.end());
        append(subBlocks(data));
        return *this;
    }
    // The count is stored low byte first; 0 asks for endless looping.
    GifBuilder& loop(int loops) {
        raw({0x21, 0xFF, 11});
        put("NETSCAPE2.0");
        raw({3, 1, static_cast<std::uint8_t>(loops & 0xFF), static_cast<std::uint8_t>(loops >> 8),
             0});
        return *this;
    }
    // Writes the descriptor and local table but no image data, so pixels() or codes() has to
    // follow for a complete frame.
    GifBuilder& descriptor(int left, int top, int width, int height, const std::vector<Rgb>& local,
                           bool interlaced) {
        fOut.push_back(0x2C);
        word(left);
        word(top);
        word(width);
        word(height);
        std::uint8_t packed = interlaced ? 0x40 : 0;
        if (!local.empty()) {
            const int bits = tableBits(local.size());
            packed = static_cast<std::uint8_t>(packed | 0x80 | (bits - 1));
        }
        fOut.push_back(packed);
        table(local);
        return *this;
    }
    // Pixels in display order; interlaced frames are stored in pass order.
    GifBuilder& image(int left, int top, int width, int height, const Bytes& pixels,
                      const std::vector<Rgb>& local = {}, bool interlaced = false,
                      int colors = 256) {
        descriptor(left, top, width, height, local, interlaced);
        // The code size comes from the local table or from `colors`, not from the global table.
        // With the defaults it is 8 even if the global table has 4 entries.
        const int s =
            minCodeSizeFor(local.empty() ? static_cast<std::size_t>(colors) : local.size());
        Bytes order = pixels;
        if (interlaced) {
            order.clear();
            // First row and row step of the four passes. A height of 5 stores rows 0, 4, 2, 1, 3.
            // `pixels` must hold width times height values, as whole rows are copied from it.
            const int starts[4] = {0, 4, 2, 1};
            const int steps[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p) {
                for (int y = starts[p]; y < height; y += steps[p]) {
                    order.insert(order.end(), pixels.begin() + std::ptrdiff_t(y) * width,
                                 pixels.begin() + std::ptrdiff_t(y + 1) * width);
                }
            }
        }
        fOut.push_back(static_cast<std::uint8_t>(s));
        append(subBlocks(lzwEncode(order.data(), order.size(), s)));
        return *this;
    }
    // Image data of `px` in stored order at the given minimum code size.
    GifBuilder& pixels(const Bytes& px, int minCodeSize) {
        fOut.push_back(static_cast<std::uint8_t>(minCodeSize));
        append(subBlocks(lzwEncode(px.data(), px.size(), minCodeSize)));
        return *this;
    }
    // Image data given as codes of the stated widths.
    GifBuilder& codes(int minCodeSize, const std::vector<std::pair<int, int>>& codeWidths,
                      bool terminate = true) {
        fOut.push_back(static_cast<std::uint8_t>(minCodeSize));
        CodeWriter w;
        // No clear or end code is added here; the caller lists them where they are wanted.
        for (auto [code, width] : codeWidths) {
            w.put(code, width);
        }
        append(subBlocks(w.finish(), 255, terminate));
        return *this;
    }
    GifBuilder& trailer() {
        fOut.push_back(0x3B);
        return *this;
    }
    GifBuilder& raw(std::initializer_list<std::uint8_t> bytes) {
        fOut.insert(fOut.end(), bytes);
        return *this;
    }
    GifBuilder& append(const Bytes& bytes) {
        fOut.insert(fOut.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& put(const char* text) {
        fOut.insert(fOut.end(), text, text + std::strlen(text));
        return *this;
    }
    // Low byte first, and bits above 16 are dropped: 300 becomes 0x2C, 0x01.
    GifBuilder& word(int v) {
        fOut.push_back(static_cast<std::uint8_t>(v & 0xFF));
        fOut.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        return *this;
    }
    // The reference lasts as long as the builder. From a temporary builder it can be used within
    // the same expression, or copied.
    const Bytes& bytes() const { return fOut; }

private:
    void table(const std::vector<Rgb>& colors) {
        if (colors.empty()) {
            return;
        }
        // The table is filled up with black to the power of two stated in the packed byte; a
        // shorter one would make a reader take the following block for colours.
        const std::size_t total = std::size_t(1) << tableBits(colors.size());
        for (std::size_t i = 0; i < total; ++i) {
            const Rgb c = i < colors.size() ? colors[i] : Rgb{0, 0, 0};
            fOut.insert(fOut.end(), {c.r, c.g, c.b});
        }
    }
    Bytes fOut;
};

// A grey ramp of `n` colours.
inline std::vector<Rgb> grayRamp(int n) {
    std::vector<Rgb> out;
    for (int i = 0; i < n; ++i) {
        // The ends are exactly 0 and 255: 4 colours give 0, 85, 170, 255. A single colour is
        // black, which also avoids dividing by zero.
        const auto v = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        out.push_back({v, v, v});
    }
    return out;
}

// A stream over bytes that hands out at most `chunk` bytes per Read.
class ChunkedStream : public TStream {
public:
    // Keeps a reference, so the bytes must outlive the stream.
    ChunkedStream(const Bytes& data, std::size_t chunk) : fData(data), fChunk(chunk) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        // Seek may leave the position past the end. Clamping it here keeps the subtraction from
        // wrapping, and the read then yields 0 bytes.
        const std::size_t n =
            std::min({count, fChunk, fData.size() - std::min(fPos, fData.size())});
        std::memcpy(buffer, fData.data() + fPos, n);
        fPos += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        std::int64_t base = origin == soBeginning ? 0
                            : origin == soCurrent ? static_cast<std::int64_t>(fPos)
                                                  : static_cast<std::int64_t>(fData.size());
        // A target before the start becomes 0, while one past the end is kept as it is.
        std::int64_t p = base + offset;
        if (p < 0) {
            p = 0;
        }
        fPos = static_cast<std::size_t>(p);
        return p;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(fData.size()); }

private:
    const Bytes& fData;
    std::size_t fChunk;
    std::size_t fPos = 0;
};

} // namespace giftest
