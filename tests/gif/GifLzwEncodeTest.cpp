// The frame encoder's codes against a plain encoder over the hash table
// (the longest match, a clear when no code is left or the string's probe
// cycle is full): the same bytes for made pixels and every corpus frame;
// and the count of strings per probe cycle against the table itself.
#include <gtest/gtest.h>

#include <set>

#include "codecs/gifimg/GifLzw.h"
#include "tests/gif/GifBuilder.h"
#include "tests/gif/GifConformance.h"

using namespace giftest;

namespace {

// The codes as the hash table gives them, for pixels in writing order.
Bytes referenceEncode(const Bytes& px, int bitsPerPixel) {
    const int clear = 1 << bitsPerPixel;
    const int eof = clear + 1;
    int width = bitsPerPixel + 1;
    int maxCode = (1 << width) - 1;
    int freeEntry = clear + 2;
    bool clearFlag = false;
    THashTable table;
    CodeWriter w;
    auto emit = [&](int code) {
        w.put(code, width);
        if (freeEntry > maxCode || clearFlag) {
            if (clearFlag) {
                width = bitsPerPixel + 1;
                maxCode = (1 << width) - 1;
                clearFlag = false;
            } else {
                ++width;
                maxCode = width == 12 ? 4096 : (1 << width) - 1;
            }
        }
    };
    auto emitClear = [&] {
        clearFlag = true;
        emit(clear);
        table.Clear();
        freeEntry = clear + 2;
    };
    emitClear();
    int prefix = px[0];
    for (std::size_t i = 1; i < px.size(); ++i) {
        const std::uint32_t key = (std::uint32_t(prefix) << 8) | px[i];
        const int code = table.Lookup(key);
        if (code != THashTable::Absent) {
            prefix = code;
            continue;
        }
        emit(prefix);
        if (freeEntry < 0xFFF && table.Insert(key, freeEntry)) {
            ++freeEntry;
        } else {
            emitClear();
        }
        prefix = px[i];
    }
    emit(prefix);
    emit(eof);
    Bytes out{static_cast<std::uint8_t>(bitsPerPixel)};
    const Bytes blocks = subBlocks(w.finish());
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

Bytes encoderBytes(const Bytes& px, int bitsPerPixel, int width, int height, bool interlace) {
    TMemoryStream out;
    TLZWEncoder encoder;
    encoder.Compress(out, bitsPerPixel, width, height, interlace, px.data(), 1 << bitsPerPixel);
    const auto* p = static_cast<const std::uint8_t*>(out.Memory());
    return Bytes(p, p + out.Size());
}

// The rows in the order the four interlace passes write them.
Bytes interlacedOrder(const Bytes& px, int width, int height) {
    Bytes out;
    for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = first; y < height; y += step) {
            out.insert(out.end(), px.begin() + std::ptrdiff_t(y) * width,
                       px.begin() + std::ptrdiff_t(y + 1) * width);
        }
    }
    return out;
}

Bytes noise(std::size_t n, int colors, std::uint32_t seed, int runs) {
    Bytes px(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % static_cast<std::size_t>(runs) == 0) {
            seed = seed * 1103515245u + 12345u;
        }
        px[i] = static_cast<std::uint8_t>((seed >> 16) % static_cast<unsigned>(colors));
    }
    return px;
}

} // namespace

TEST(GifLzwEncoder, TheHashTablesCodes) {
    struct Case {
        const char* name;
        int bits, width, height, runs;
        bool interlace;
    };
    // Noise clears the table often; runs make long strings; small code
    // sizes give more strings to a table before it is full.
    const Case cases[] = {
        {"noise, 8 bits", 8, 640, 480, 1, false}, {"runs, 8 bits", 8, 600, 400, 7, false},
        {"one pixel", 8, 1, 1, 1, false},         {"noise, 2 bits", 2, 500, 300, 1, false},
        {"runs, 4 bits", 4, 333, 211, 3, true},   {"noise, 6 bits", 6, 512, 512, 1, false},
        {"one row", 5, 4000, 1, 2, true},         {"noise, 7 bits", 7, 301, 77, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes px = noise(std::size_t(c.width) * c.height, 1 << c.bits, 99u, c.runs);
        const Bytes order = c.interlace ? interlacedOrder(px, c.width, c.height) : px;
        EXPECT_EQ(encoderBytes(px, c.bits, c.width, c.height, c.interlace),
                  referenceEncode(order, c.bits));
    }
}

TEST(GifLzwEncoder, TheHashTablesCodesForCorpusFrames) {
    const auto files = gifconf::corpusGifs();
    if (files.empty()) {
        GTEST_SKIP() << "GIF corpus not found at " << gifconf::gifDir()
                     << " (set PICTOR_CORPUS_DIR)";
    }
    int frames = 0;
    for (const std::string& rel : files) {
        SCOPED_TRACE(rel);
        gifconf::Decoded d = gifconf::decode(gifconf::readFile(gifconf::gifDir() + "/" + rel));
        if (!d.error.empty()) {
            continue;
        }
        for (TGIFFrame* f : gifconf::pictureFrames(*d.image)) {
            const Bytes px(f->Data(), f->Data() + f->DataSize());
            int bits = 2;
            while ((1 << bits) <= *std::max_element(px.begin(), px.end())) {
                ++bits;
            }
            const Bytes order = f->Interlaced() ? interlacedOrder(px, f->Width(), f->Height()) : px;
            ASSERT_EQ(encoderBytes(px, bits, f->Width(), f->Height(), f->Interlaced()),
                      referenceEncode(order, bits))
                << "frame of " << f->Width() << " x " << f->Height();
            ++frames;
        }
    }
    EXPECT_GT(frames, 0);
}

// Keys on the cycle of slot 1 until it is full, then on slot 0, which lies
// on no cycle and whose probe goes on along that one: the count says what
// the table does, and the table's probe from slot 0 ends too.
TEST(GifLzwEncoder, CycleCountFollowsTheHashTable) {
    std::set<int> cycle;
    for (int h = 1; cycle.insert(h).second; h = THashTable::NextHashSlot(h)) {
    }
    ASSERT_EQ(cycle.size(), 4004u);
    std::vector<std::uint32_t> onCycle, onOther, onZero;
    for (std::uint32_t key = 0; key < 0x100000u; ++key) {
        const int slot = THashTable::HashSlot(key);
        auto& list = slot == 0 ? onZero : cycle.count(slot) ? onCycle : onOther;
        list.push_back(key);
    }
    ASSERT_GE(onZero.size(), 3u);
    THashTable table;
    gifdetail::HashCycleCount count;
    std::vector<std::uint32_t> keys(onCycle.begin(), onCycle.begin() + 4003);
    keys.insert(keys.end(), {onZero[0], onZero[1], onCycle[4003], onZero[2], onOther[0]});
    for (int i = 0; i < 50; ++i) {
        keys.push_back(onOther[static_cast<std::size_t>(i + 1)]);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        const bool inserted = table.Insert(keys[i], static_cast<int>(i % 4096));
        EXPECT_EQ(count.Add(keys[i]), inserted);
    }
    // The cycle is full: the last key on slot 0 found no place.
    EXPECT_EQ(table.Lookup(onZero[2]), THashTable::Absent);
    EXPECT_EQ(table.Lookup(onZero[1]), 4004);
    EXPECT_EQ(table.Lookup(onOther[0]), 4007 % 4096);
}
