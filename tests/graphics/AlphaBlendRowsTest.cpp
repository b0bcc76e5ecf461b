// The SIMD forms of the premultiplied blend against the scalar form: every
// width up to 70 and some past the vector steps, every alpha against every
// destination value, unaligned rows, and the pixel after the row untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/AlphaBlendRows.h"

using namespace bitmapdetail;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kGuard = 0x5A;
// 65536 pixels pair alpha i & 255 with destination value i >> 8 (the sweep).
constexpr int kSweep = 65536;

std::vector<int> widths() {
    std::vector<int> w;
    for (int n = 0; n <= 70; ++n)
        w.push_back(n);
    for (int n : {127, 128, 129, 1001, kSweep})
        w.push_back(n);
    return w;
}

} // namespace

TEST(AlphaBlendRows, SimdFormsMatchScalar) {
    const BlendPremultipliedRow scalar = blendPremultipliedRowFor(SimdLevel::Scalar);
    bool ran = false;
    for (SimdLevel isa : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
        if (!SimdLevelSupported(isa))
            continue;
        ran = true;
        const BlendPremultipliedRow simd = blendPremultipliedRowFor(isa);
        for (int n : widths())
            for (unsigned offset : {0u, 1u, 3u}) {
                SCOPED_TRACE("isa " + std::to_string(int(isa)) + " width " + std::to_string(n) +
                             " offset " + std::to_string(offset));
                std::mt19937 rng(unsigned(n) * 4 + offset);
                // The source ends where its pixels do, so an overread is an ASan fault.
                Bytes src(std::size_t(n) * 4 + offset);
                Bytes want(offset + std::size_t(n + 1) * 4);
                for (int i = 0; i < n; ++i) {
                    std::uint8_t* p = src.data() + offset + 4 * i;
                    // Premultiplied colour is at most alpha; larger values test the saturation.
                    const unsigned a = n == kSweep ? unsigned(i) & 255 : rng() % 256;
                    p[3] = std::uint8_t(a);
                    for (unsigned c = 0; c < 3; ++c) {
                        p[c] = std::uint8_t(rng() % 8 == 0 ? rng() : rng() % (a + 1));
                        want[offset + 4 * i + c] =
                            n == kSweep ? std::uint8_t((i >> 8) ^ (c * 85)) : std::uint8_t(rng());
                    }
                    want[offset + 4 * i + 3] = std::uint8_t(rng());
                }
                std::memset(want.data() + offset + std::size_t(n) * 4, kGuard, 4);
                Bytes got = want;
                scalar(want.data() + offset, src.data() + offset, n);
                simd(got.data() + offset, src.data() + offset, n);
                ASSERT_EQ(got, want);
                for (unsigned c = 0; c < 4; ++c)
                    ASSERT_EQ(got[offset + std::size_t(n) * 4 + c], kGuard);
            }
    }
    if (!ran)
        GTEST_SKIP() << "no SIMD form on this processor";
}
