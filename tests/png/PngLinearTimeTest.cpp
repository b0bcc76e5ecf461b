// Chunk lists of hostile length: loading and adding chunks take time in
// proportion to the number of chunks. Each case is timed at n and 8n chunks
// in the same run; the bound on the ratio is loose enough for a busy machine
// and far below the 64 that work per chunk over the whole list would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "PngTestSupport.h"
#include "base/rtl/Streams.h"
#include "codecs/pngimage/pngimage.h"
#include "tests/support/FastestTime.h"

namespace {

using namespace pngtest;

void expectLinear(const std::function<void(int)>& work, int n) {
    const double small = testsupport::FastestThreadSeconds([&] { work(n); });
    const double large = testsupport::FastestThreadSeconds([&] { work(8 * n); });
    EXPECT_LT(large, 24 * std::max(small, 1e-4)) << "n: " << small << " s, 8n: " << large << " s";
}

// A 1 x 1 RGB picture with `count` copies of one chunk before its image data.
Bytes manyChunks(const char* type, const Bytes& data, int count) {
    Bytes out = signature();
    addChunk(out, "IHDR", ihdr(1, 1, 8, 2));
    for (int i = 0; i < count; ++i)
        addChunk(out, type, data);
    addChunk(out, "IDAT", zlibOf({0, 0, 0, 0}));
    addChunk(out, "IEND", {});
    return out;
}

TEST(PngLinearTime, LoadingManyChunksOfOneKind) {
    struct Case {
        const char* type;
        Bytes data;
    };
    const Case cases[] = {{"PLTE", {0, 0, 0}}, {"prVt", {1}}, {"tEXt", {'k', 0, 'v'}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        expectLinear(
            [&](int count) {
                const Bytes file = manyChunks(c.type, c.data, count);
                TReadOnlyMemoryStream stream(file.data(), file.size());
                TPngImage png;
                png.LoadFromStream(stream);
                EXPECT_EQ(png.Chunks()->Count(), std::uint32_t(count) + 3);
            },
            5000);
    }
}

TEST(PngLinearTime, AddingManyTextChunks) {
    const Bytes file = manyChunks("prVt", {1}, 0);
    expectLinear(
        [&](int count) {
            TReadOnlyMemoryStream stream(file.data(), file.size());
            TPngImage png;
            png.LoadFromStream(stream);
            for (int i = 0; i < count; ++i)
                png.AddtEXt("k", "v");
            EXPECT_EQ(png.Chunks()->Count(), std::uint32_t(count) + 3);
            // Each went in before the end chunk.
            EXPECT_EQ(png.Chunks()->Item(png.Chunks()->Count() - 1)->Name(), "IEND");
        },
        5000);
}

} // namespace
