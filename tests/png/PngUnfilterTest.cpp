// The unfilter routines the decoder chooses at each vector level the
// processor runs (SSE2 and AVX2-level forms for three- and four-byte pixels,
// 16-byte steps for Up) give what the four filter definitions give, written
// here byte by byte, at odd widths around the vector steps and on bytes of
// three values, where Paeth's ties are common; and they write nothing past
// the row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes past the row that the routines may read (a three-byte pixel is
// loaded as four) but must not change.
constexpr std::size_t kPadding = 16;
constexpr std::uint8_t kGuard = 0xA5;

// The filter definitions: x is the row being restored, y the row above;
// a byte's left neighbour is `bpp` bytes back, 0 before the row starts.
void unfilterByDefinition(int type, std::uint8_t* x, const std::uint8_t* y, std::size_t n,
                          std::size_t bpp) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? x[i - bpp] : 0;
        const int b = y[i];
        const int c = i >= bpp ? y[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) / 2;
            break;
        default: {
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
        }
        }
        x[i] = static_cast<std::uint8_t>(x[i] + predicted);
    }
}

} // namespace

TEST(PngUnfilter, ChosenRoutinesMatchTheFilterDefinitionsAtOddWidths) {
    static const char* const names[] = {"Sub", "Up", "Average", "Paeth"};
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2}) {
        if (!SimdLevelSupported(level))
            continue;
        for (std::uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
            const UnfilterSet set = chooseUnfilters(bpp, level);
            for (int type = 1; type <= 4; ++type) {
                for (std::size_t pixels : {1, 2, 3, 5, 7, 15, 16, 17, 31, 33, 63, 65, 127})
                    for (unsigned values : {256u, 3u}) {
                        SCOPED_TRACE(std::string(names[type - 1]) + ", " + std::to_string(bpp) +
                                     " bytes a pixel, " + std::to_string(pixels) +
                                     " pixels, level " + std::to_string(int(level)) + ", " +
                                     std::to_string(values) + " values");
                        const std::size_t n = pixels * bpp;
                        std::mt19937 rng(static_cast<unsigned>(n * 8 + bpp * 4 + type));
                        Bytes prev(n + kPadding), row(n + kPadding, kGuard);
                        for (std::size_t i = 0; i < n; ++i) {
                            prev[i] = static_cast<std::uint8_t>(rng() % values);
                            row[i] = static_cast<std::uint8_t>(rng() % values);
                        }
                        Bytes want = row;
                        unfilterByDefinition(type, want.data(), prev.data(), n, bpp);
                        set.f[type - 1](row.data(), prev.data(), n);
                        ASSERT_EQ(row, want);
                    }
            }
        }
    }
}
