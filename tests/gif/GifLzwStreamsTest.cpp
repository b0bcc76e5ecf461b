// Crafted LZW streams through the frame decoder, one row each: the plane,
// the warnings, the error, the frames after it and the progress it reports,
// as recorded from the decoder; where giflib reads the same codes the same
// way, its plane as well.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifConformance.h"

using namespace giftest;

namespace {

// Runs of one index, noise, short repeating patterns and ramps in turn:
// long strings, short ones and strings that repeat their own first pixel.
Bytes mixedPixels(std::size_t n, int colors, std::uint32_t seed) {
    Bytes px;
    px.reserve(n);
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    while (px.size() < n) {
        const std::size_t len = std::min<std::size_t>(1 + next() % 300, n - px.size());
        const unsigned kind = next() % 4;
        const unsigned base = next();
        const unsigned period = 2 + next() % 4;
        for (std::size_t i = 0; i < len; ++i) {
            unsigned v = base;
            if (kind == 1) {
                v = next();
            } else if (kind == 2) {
                v = base + static_cast<unsigned>(i % period);
            } else if (kind == 3) {
                v = base + static_cast<unsigned>(i / 7);
            }
            px.push_back(static_cast<std::uint8_t>(v % static_cast<unsigned>(colors)));
        }
    }
    return px;
}

// The minimum code size byte and the sub-blocks of an encoding.
Bytes encoded(const Bytes& px, int minCodeSize, std::size_t chunk = 255,
              std::size_t codesWhenFull = 0) {
    Bytes out{static_cast<std::uint8_t>(minCodeSize)};
    const Bytes sub = subBlocks(lzwEncode(px.data(), px.size(), minCodeSize, codesWhenFull), chunk);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

// The codes of an encoding cut after `keep` bytes, then the terminator.
Bytes cutEncoding(const Bytes& px, int minCodeSize, std::size_t keep) {
    Bytes codes = lzwEncode(px.data(), px.size(), minCodeSize);
    codes.resize(keep);
    Bytes out{static_cast<std::uint8_t>(minCodeSize)};
    const Bytes sub = subBlocks(codes);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

Bytes rawCodes(int minCodeSize, const std::vector<std::pair<int, int>>& codes) {
    CodeWriter w;
    for (auto [code, width] : codes) {
        w.put(code, width);
    }
    Bytes out{static_cast<std::uint8_t>(minCodeSize)};
    const Bytes sub = subBlocks(w.finish());
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

// Codes of one width, as at minimum code size 2 before the table grows.
std::vector<std::pair<int, int>> at(int width, std::initializer_list<int> codes) {
    std::vector<std::pair<int, int>> out;
    for (int c : codes) {
        out.push_back({c, width});
    }
    return out;
}

std::vector<std::pair<int, int>> operator+(std::vector<std::pair<int, int>> a,
                                           const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes interlacedOrder(const Bytes& px, int width, int height) {
    Bytes order;
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p) {
        for (int y = starts[p]; y < height; y += steps[p]) {
            order.insert(order.end(), px.begin() + std::ptrdiff_t(y) * width,
                         px.begin() + std::ptrdiff_t(y + 1) * width);
        }
    }
    return order;
}

struct Row {
    const char* name;
    int width;
    int height;
    bool interlaced;
    int transparent;             // below 0: none
    std::function<Bytes()> data; // from the minimum code size byte on
    bool giflib;                 // giflib's plane must be ours
    const char* expected;
    bool endsWithData = false; // no comment and trailer after the data
};

// A screen of the frame's size with 256 greys, the frame, then a comment
// (a second frame in the list when the reading goes on after the data) and
// the trailer; `tail` false leaves the file ending with the data.
Bytes fileOf(const Row& row, bool tail) {
    GifBuilder b;
    b.header(row.width, row.height, grayRamp(256));
    if (row.transparent >= 0) {
        b.gce(row.transparent);
    }
    b.descriptor(0, 0, row.width, row.height, {}, row.interlaced).append(row.data());
    if (tail) {
        b.comment("next").trailer();
    }
    return b.bytes();
}

std::string planeText(const Bytes& plane) {
    std::ostringstream out;
    if (plane.size() <= 24) {
        for (std::size_t i = 0; i < plane.size(); ++i) {
            out << (i ? " " : "") << int(plane[i]);
        }
    } else {
        out << plane.size() << " px crc " << std::hex << gifconf::crc(plane);
    }
    return out.str();
}

// "plane | warnings | error | frames | progress".
std::string outcome(const Bytes& file, Bytes& plane) {
    TGIFImage image;
    std::vector<std::string> warnings;
    std::vector<int> progress;
    image.SetOnWarning(
        [&](TObject*, TGIFSeverity, const std::string& msg) { warnings.push_back(msg); });
    image.SetOnProgress([&](TObject* sender, TProgressStage stage, std::uint8_t pct, bool,
                            const TRect&, const std::string&) {
        if (stage == psRunning && dynamic_cast<TGIFFrame*>(sender)) {
            progress.push_back(pct);
        }
    });
    std::string error;
    TReadOnlyMemoryStream stream(file.data(), file.size());
    try {
        image.LoadFromStream(stream);
    } catch (const Exception& e) {
        error = e.Message();
    }
    plane.clear();
    if (image.Images()->Count() > 0 && !image.Images()->FrameAt(0)->Empty()) {
        TGIFFrame* f = image.Images()->FrameAt(0);
        plane.assign(f->Data(), f->Data() + f->DataSize());
    }
    std::ostringstream out;
    out << (plane.empty() ? "none" : planeText(plane)) << " |";
    for (const std::string& w : warnings) {
        out << " " << w;
    }
    out << " | " << error << " | " << image.Images()->Count() << " |";
    for (int p : progress) {
        out << " " << p;
    }
    return out.str();
}

std::vector<Row> rows() {
    std::vector<Row> r;
    // Real encodings at every minimum code size giflib reads.
    static const char* const bySize[8] = {
        "12000 px crc cbee5164 | |  | 2 | 99", "12000 px crc 53de4b96 | |  | 2 | 99",
        "12000 px crc 3143bcf8 | |  | 2 | 99", "12000 px crc 27e9f417 | |  | 2 | 99",
        "12000 px crc 40791f77 | |  | 2 | 98", "12000 px crc 1ef454e2 | |  | 2 | 99",
        "12000 px crc f6d4dfd7 | |  | 2 | 99", "12000 px crc e88b1ac9 | |  | 2 | 99",
    };
    for (int s = 1; s <= 8; ++s) {
        r.push_back({"code size 1 to 8", 300, 40, false, -1,
                     [s] { return encoded(mixedPixels(12000, 1 << s, 7u + s), s); }, true,
                     bySize[s - 1]});
    }
    r.push_back({"interlaced", 300, 40, true, -1,
                 [] { return encoded(interlacedOrder(mixedPixels(12000, 256, 3), 300, 40), 8); },
                 true, "12000 px crc 919d0e33 | |  | 2 | 99"});
    // Beyond 16 M pixels an interlaced frame is decoded row by row in place.
    r.push_back({"interlaced, 4097 x 4097", 4097, 4097, true, -1,
                 [] { return encoded(mixedPixels(20000, 256, 5), 8); }, false,
                 "16785409 px crc f422bdaf | |  | 2 | 72"});
    r.push_back({"one-byte sub-blocks", 300, 40, false, -1,
                 [] { return encoded(mixedPixels(12000, 256, 4), 8, 1); }, true,
                 "12000 px crc 74e0e1c9 | |  | 2 | 99"});
    r.push_back({"one colour: strings of every length", 200, 100, false, -1,
                 [] { return encoded(Bytes(20000, 9), 8); }, true,
                 "20000 px crc 15e458a5 | |  | 2 | 99"});
    r.push_back({"noise: short strings", 256, 256, false, -1,
                 [] {
                     Bytes px(65536);
                     std::uint32_t seed = 99;
                     for (auto& p : px) {
                         seed = seed * 1103515245u + 12345u;
                         p = static_cast<std::uint8_t>(seed >> 16);
                     }
                     return encoded(px, 8);
                 },
                 true, "65536 px crc c44f18dc | |  | 2 | 18 32 50 63 77 95"});
    r.push_back({"full table without a clear, code size 8", 300, 100, false, -1,
                 [] { return encoded(mixedPixels(30000, 256, 5), 8, 255, 1u << 30); }, true,
                 "30000 px crc 7463e635 | |  | 2 | 29 69"});
    r.push_back({"full table without a clear, code size 2", 300, 100, false, -1,
                 [] { return encoded(mixedPixels(30000, 4, 6), 2, 255, 1u << 30); }, true,
                 "30000 px crc 9e18dd36 | |  | 2 | 99 99"});
    r.push_back({"deferred clear", 300, 100, false, -1,
                 [] { return encoded(mixedPixels(30000, 256, 8), 8, 255, 500); }, true,
                 "30000 px crc 54347f4c | |  | 2 | 50 74"});
    r.push_back(
        {"1 x 1", 1, 1, false, -1, [] { return encoded(Bytes{200}, 8); }, true, "200 | |  | 2 |"});
    r.push_back({"17 x 1 run", 17, 1, false, -1, [] { return encoded(Bytes(17, 3), 2); }, true,
                 "3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 | |  | 2 |"});
    r.push_back({"3 x 5", 3, 5, false, -1, [] { return encoded(mixedPixels(15, 4, 1), 2); }, true,
                 "1 2 3 0 1 1 2 3 0 1 1 2 3 0 1 | |  | 2 |"});
    r.push_back({"63 x 1 runs near the end of the plane", 63, 1, false, -1,
                 [] {
                     Bytes px(63, 1);
                     std::fill(px.begin() + 40, px.end(), 2);
                     return encoded(px, 2);
                 },
                 true, "63 px crc 81e30794 | |  | 2 |"});
    // Data that stops half way: one underrun, the rest reset (0 or the
    // transparent index), the next block read.
    r.push_back({"data stops half way", 300, 40, false, -1,
                 [] { return cutEncoding(mixedPixels(12000, 256, 3), 8, 6000); }, false,
                 "12000 px crc 9eefecb6 | デコーダーのビット バッファー アンダーランが発生しました "
                 "|  | 2 | 99"});
    r.push_back({"data stops half way, interlaced", 300, 40, true, -1,
                 [] { return cutEncoding(mixedPixels(12000, 256, 3), 8, 6000); }, false,
                 "12000 px crc f746a2 | デコーダーのビット バッファー アンダーランが発生しました | "
                 " | 2 |"});
    r.push_back({"data stops half way, transparent", 300, 40, false, 7,
                 [] { return cutEncoding(mixedPixels(12000, 256, 3), 8, 6000); }, false,
                 "12000 px crc 6e3a5a2c | デコーダーのビット バッファー アンダーランが発生しました "
                 "|  | 2 | 99"});
    // Hand-made codes on a transparent frame (index 3), so that pixels the
    // data leaves alone differ from decoded zeros.
    r.push_back({"data stops after the first code", 5, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 2}));
                 },
                 false,
                 "2 3 3 3 3 | デコーダーのビット バッファー アンダーランが発生しました |  | 2 |"});
    r.push_back({"no data at all", 4, 1, false, 3,
                 [] {
                     return Bytes{2, 0};
                 },
                 false,
                 "3 3 3 3 | デコーダーのビット バッファー アンダーランが発生しました |  | 2 |"});
    r.push_back({"end code before the last pixel", 6, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 1, 6, 5}));
                 },
                 false, "1 1 1 3 3 3 | |  | 2 |"});
    r.push_back({"more data than pixels", 300, 1, false, -1,
                 [] { return encoded(mixedPixels(400, 256, 2), 8); }, false,
                 "300 px crc b999109 | |  | 2 |"});
    // Strings of 1, 2, 3, 4 and 5 pixels: the last one is cut after 2.
    r.push_back({"string cut at the end of the plane", 12, 1, false, 3,
                 [] { return encoded(Bytes(30, 1), 2); }, false,
                 "1 1 1 1 1 1 1 1 1 1 1 1 | |  | 2 |"});
    // 7 is the code being defined ("0 0"); 10 lies beyond the next free
    // code 8, so it repeats the previous string and its first pixel, and
    // entry 9 is defined from it: its chain (9, 10, 2) is walked the
    // checked way, and 12 builds on 9 in turn.
    r.push_back({"codes beyond the next free one", 20, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 1, 0, 7}) + at(4, {10, 2, 10, 9, 11, 12, 5}));
                 },
                 false, "1 0 0 0 0 0 0 2 2 2 2 2 2 2 2 2 2 2 2 2 | |  | 2 |"});
    // 7 right after the clear is stored as a pixel; entry 6 (7, 1) then
    // reads entry 7 as it stands after the clear: prefix 0, suffix 7.
    r.push_back({"first code after a clear not a root", 8, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 7, 1, 6}) + at(4, {2, 7, 5}));
                 },
                 false, "7 1 0 7 1 2 1 0 | |  | 2 |"});
    // The same after a second clear: entry 7 keeps its suffix (1) from
    // before the clear.
    r.push_back(
        {"a clear keeps the suffixes above the roots", 9, 1, false, 3,
         [] {
             return rawCodes(2, at(3, {4, 1, 6, 1}) + at(4, {4}) + at(3, {7, 0, 6}) + at(4, {5}));
         },
         false, "1 1 1 1 7 0 0 1 0 | |  | 2 |"});
    r.push_back({"clears in a row, then the end", 3, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 4, 4, 2, 4, 5}));
                 },
                 false, "2 3 3 | |  | 2 |"});
    r.push_back({"a clear right before the end code", 3, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 5}));
                 },
                 false, "3 3 3 | |  | 2 |"});
    r.push_back({"a clear in the middle", 8, 1, false, 3,
                 [] {
                     return rawCodes(2, at(3, {4, 1, 6, 4, 2, 6, 1}) + at(4, {5}));
                 },
                 false, "1 1 1 2 2 2 1 3 | |  | 2 |"});
    // Minimum code size 12: roots above 255 keep their low byte; a code
    // beyond the table is damage.
    r.push_back({"code size 12", 4, 1, false, 3,
                 [] {
                     return rawCodes(12, at(13, {4096, 300, 4095, 258, 4097}));
                 },
                 false, "44 255 2 3 | |  | 2 |"});
    r.push_back({"code beyond the table at code size 12", 4, 1, false, 3,
                 [] {
                     return rawCodes(12, at(13, {4096, 7, 6000, 9, 4097}));
                 },
                 false, "7 3 3 3 | GIF データが無効です |  | 2 |"});
    // The reading goes on at what would have been the first sub-block.
    r.push_back({"code size 13", 4, 1, false, -1, [] { return rawCodes(13, at(14, {0})); }, false,
                 "none | GIF データが無効です GIF ブロック タイプが不明です イメージ "
                 "トレーラが無効です |  | 0 |"});
    // Minimum code size 0: one root; the width grows after the first code
    // and again after the second.
    r.push_back({"code size 0", 6, 1, false, 3,
                 [] {
                     return rawCodes(0, at(1, {1, 0}) + at(2, {0}) + at(3, {3, 4, 2}));
                 },
                 false, "0 0 0 0 0 0 | |  | 2 |"});
    for (int s : {9, 10, 11}) {
        r.push_back({"code sizes 9 to 11", 300, 40, false, -1,
                     [s] { return encoded(mixedPixels(12000, 256, 11u + s), s); }, false,
                     s == 9    ? "12000 px crc 6c44a01a | |  | 2 | 88"
                     : s == 10 ? "12000 px crc 63020887 | |  | 2 | 99"
                               : "12000 px crc 8af10cd9 | |  | 2 | 90"});
    }
    // A sub-block announced longer than the data that is left.
    r.push_back({"truncated sub-block", 300, 40, false, -1,
                 [] {
                     Bytes d = encoded(mixedPixels(12000, 256, 3), 8);
                     d.resize(500);
                     return d;
                 },
                 false,
                 "12000 px crc 87506ae5 | 途中でデータの終わりに達しました "
                 "デコーダーのビット バッファー アンダーランが発生しました |  | 1 |",
                 true});
    r.push_back({"no code size byte", 4, 1, false, -1, [] { return Bytes{}; }, false,
                 "none | 途中でデータの終わりに達しました |  | 0 |", true});
    return r;
}

} // namespace

TEST(GifLzw, CraftedStreamsAsRecorded) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const Bytes file = fileOf(row, !row.endsWithData);
        Bytes plane;
        EXPECT_EQ(outcome(file, plane), row.expected);
        if (row.giflib) {
            const gifconf::GiflibFrames g = gifconf::giflibDecode(file);
            ASSERT_TRUE(g.ok);
            ASSERT_FALSE(g.frames.empty());
            EXPECT_EQ(g.frames.front(), plane);
        }
        // The same file delivered a byte at a time decodes the same.
        ChunkedStream slow(file, 1);
        TGIFImage image;
        image.SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
        try {
            image.LoadFromStream(slow);
        } catch (const Exception&) {
        }
        if (!plane.empty()) {
            TGIFFrame* f = image.Images()->FrameAt(0);
            EXPECT_EQ(Bytes(f->Data(), f->Data() + f->DataSize()), plane);
        }
    }
}
