// The SIMD forms of the alpha blending rows against the scalar form: every
// width up to 70 and some past the vector steps, every alpha against every
// destination value, unaligned rows, and the pixel after the row untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/pngimage/AlphaRows.h"

using namespace pngdetail;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kGuard = 0xA5;
// 65536 pixels pair alpha i & 255 with destination value i >> 8 (the sweep).
constexpr std::uint32_t kSweep = 65536;

std::vector<std::uint32_t> widths() {
    std::vector<std::uint32_t> w;
    for (std::uint32_t n = 0; n <= 70; ++n)
        w.push_back(n);
    for (std::uint32_t n : {127u, 128u, 129u, 1001u, kSweep})
        w.push_back(n);
    return w;
}

// A source of `n` pixels of `bytes` bytes at `offset` into its own
// allocation, which ends where the pixels do (an overread is an ASan fault).
struct Plane {
    Bytes storage;
    std::uint8_t* p;
    Plane(std::uint32_t n, unsigned bytes, unsigned offset)
        : storage(std::size_t(n) * bytes + offset), p(storage.data() + offset) {}
};

// The destination row at `offset`, seeded, with one guard pixel after it.
Bytes destination(std::uint32_t n, unsigned offset, std::mt19937& rng) {
    Bytes d(offset + std::size_t(n + 1) * 4);
    for (std::uint32_t i = 0; i < n; ++i)
        for (unsigned c = 0; c < 4; ++c)
            d[offset + 4 * i + c] =
                n == kSweep ? std::uint8_t((i >> 8) ^ (c * 85)) : std::uint8_t(rng());
    std::memset(d.data() + offset + std::size_t(n) * 4, kGuard, 4);
    return d;
}

std::uint8_t alphaAt(std::uint32_t n, std::uint32_t i, std::mt19937& rng) {
    if (n == kSweep)
        return std::uint8_t(i);
    // Half the pixels take the ends, where the scalar colour form takes shortcuts.
    switch (rng() % 4) {
    case 0:
        return 0;
    case 1:
        return 255;
    default:
        return std::uint8_t(rng());
    }
}

using Blend = std::function<void(std::uint8_t* dst, std::uint32_t n, AlphaRowSet rows)>;
using MakeBlend = std::function<Blend(std::uint32_t n, unsigned offset, std::mt19937& rng)>;

Blend colourRow(std::uint32_t n, unsigned offset, std::mt19937& rng) {
    auto bgr = std::make_shared<Plane>(n, 3, offset), alpha = std::make_shared<Plane>(n, 1, offset);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (unsigned c = 0; c < 3; ++c)
            bgr->p[3 * i + c] = std::uint8_t(rng());
        alpha->p[i] = alphaAt(n, i, rng);
    }
    return [bgr, alpha](std::uint8_t* d, std::uint32_t m, AlphaRowSet r) {
        r.color(d, bgr->p, alpha->p, m);
    };
}

Blend grayRow(std::uint32_t n, unsigned offset, std::mt19937& rng) {
    auto gray = std::make_shared<Plane>(n, 1, offset),
         alpha = std::make_shared<Plane>(n, 1, offset);
    for (std::uint32_t i = 0; i < n; ++i) {
        gray->p[i] = std::uint8_t(rng());
        alpha->p[i] = alphaAt(n, i, rng);
    }
    return [gray, alpha](std::uint8_t* d, std::uint32_t m, AlphaRowSet r) {
        r.gray(d, gray->p, alpha->p, m);
    };
}

Blend paletteRow(std::uint32_t n, unsigned offset, std::mt19937& rng) {
    auto index = std::make_shared<Plane>(n, 1, offset);
    auto palette = std::make_shared<PaletteBlend>();
    // Index k has alpha k in the sweep, so it too meets every destination value.
    for (unsigned k = 0; k < 256; ++k) {
        for (unsigned c = 0; c < 3; ++c)
            palette->rgb[k][c] = std::uint8_t(rng());
        palette->alpha[k] = n == kSweep ? std::uint8_t(k) : alphaAt(n, k, rng);
    }
    fillPaletteTerms(*palette);
    for (std::uint32_t i = 0; i < n; ++i)
        index->p[i] = n == kSweep ? std::uint8_t(i) : std::uint8_t(rng());
    return [index, palette](std::uint8_t* d, std::uint32_t m, AlphaRowSet r) {
        r.palette(d, index->p, m, *palette);
    };
}

struct RowCase {
    const char* name;
    MakeBlend make;
};

const RowCase kRows[] = {{"colour", colourRow}, {"grey", grayRow}, {"palette", paletteRow}};
const SimdLevel kSimd[] = {SimdLevel::Ssse3, SimdLevel::Avx2};

} // namespace

TEST(PngAlphaRows, SimdFormsMatchScalar) {
    const AlphaRowSet scalar = alphaRowsFor(SimdLevel::Scalar);
    bool ran = false;
    for (SimdLevel isa : kSimd) {
        if (!SimdLevelSupported(isa))
            continue;
        ran = true;
        const AlphaRowSet simd = alphaRowsFor(isa);
        for (const RowCase& row : kRows)
            for (std::uint32_t n : widths())
                for (unsigned offset : {0u, 1u, 3u}) {
                    SCOPED_TRACE(std::string(row.name) + " isa " + std::to_string(int(isa)) +
                                 " width " + std::to_string(n) + " offset " +
                                 std::to_string(offset));
                    std::mt19937 rng(n * 4 + offset);
                    Blend blend = row.make(n, offset, rng);
                    Bytes want = destination(n, offset, rng), got = want;
                    blend(want.data() + offset, n, scalar);
                    blend(got.data() + offset, n, simd);
                    ASSERT_EQ(got, want);
                    for (unsigned c = 0; c < 4; ++c)
                        ASSERT_EQ(got[offset + std::size_t(n) * 4 + c], kGuard);
                }
    }
    if (!ran)
        GTEST_SKIP() << "no SIMD form on this processor";
}
