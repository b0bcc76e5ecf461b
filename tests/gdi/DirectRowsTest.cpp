// The 24 -> 32 and 8 -> 32 row routines: every processor form against the
// scalar one, and the 1:1 transfers that use them against pixel-by-pixel
// expectations in both row orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/gdi/GdiPrivate.h"
#include "tests/gdi/GdiFixtures.h"

using namespace gdidetail;

namespace {

// Verifies the row converters in two stages: alone, then through StretchDIBits. The scalar form is
// first pinned to literal bytes and serves as the reference for the forms listed here, which must
// produce identical buffers. The transfer test works out each destination pixel independently from
// the source bytes, so it also covers row order, offsets and stride. Both stages draw their source
// data from patternByte, which keeps failures repeatable.
constexpr SimdLevel kIsas[] = {SimdLevel::Ssse3, SimdLevel::Avx2};

// Every width from 0 to 70 covers empty rows, rows shorter than a vector and the leftovers after
// whole vectors; the larger ones add long runs and the edges around 128.
std::vector<int> widths() {
    std::vector<int> w;
    for (int n = 0; n <= 70; ++n)
        w.push_back(n);
    for (int n : {127, 128, 129, 1001, 4000})
        w.push_back(n);
    return w;
}

// The multiplier is odd, so 256 consecutive indexes give 256 different bytes (7, 158, 53 and so
// on), and a shifted or swapped byte shows up.
std::uint8_t patternByte(std::size_t i) {
    return std::uint8_t(i * 151u + 7u);
}

TEST(DirectRows, EveryFormMatchesScalarAtEveryWidthAndAlignment) {
    // Entry 1 is 0x01030507. Its top byte is not zero, so a form that clears or alters the fourth
    // byte of an entry is caught as well.
    std::vector<std::uint32_t> lut(256);
    for (std::size_t i = 0; i < lut.size(); ++i)
        lut[i] = std::uint32_t(i * 0x01030507u);
    const Expand24Row expandScalar = Expand24RowFor(SimdLevel::Scalar);
    const Lookup8Row lookupScalar = Lookup8RowFor(SimdLevel::Scalar);
    for (SimdLevel isa : kIsas) {
        // Running a form the processor lacks would stop the whole test program, so it is skipped,
        // with a printed note of what was not covered.
        if (!SimdLevelSupported(isa)) {
            std::printf("row form %d: not on this processor\n", int(isa));
            continue;
        }
        const Expand24Row expand = Expand24RowFor(isa);
        const Lookup8Row lookup = Lookup8RowFor(isa);
        for (int n : widths()) {
            for (std::size_t srcOffset = 0; srcOffset < 4; ++srcOffset) {
                for (std::size_t dstOffset : {0, 4, 12, 28}) {
                    // Sources end exactly at the last pixel: a read past it is an ASan finding.
                    std::vector<std::uint8_t> src24(srcOffset + std::size_t(n) * 3);
                    std::vector<std::uint8_t> src8(srcOffset + std::size_t(n));
                    for (std::size_t i = 0; i < src24.size(); ++i)
                        src24[i] = patternByte(i);
                    for (std::size_t i = 0; i < src8.size(); ++i)
                        src8[i] = patternByte(i * 3);
                    // One guard pixel after the row must stay untouched.
                    const std::size_t dstBytes = dstOffset + std::size_t(n) * 4 + 4;
                    // Both buffers start as 0xEE and are compared whole, so a write before
                    // dstOffset or into the guard pixel counts as a mismatch.
                    std::vector<std::uint8_t> want(dstBytes, 0xEE), got(dstBytes, 0xEE);
                    expandScalar(src24.data() + srcOffset, want.data() + dstOffset, n);
                    expand(src24.data() + srcOffset, got.data() + dstOffset, n);
                    ASSERT_EQ(got, want) << "24 bits, form " << int(isa) << ", width " << n
                                         << ", offsets " << srcOffset << "/" << dstOffset;
                    // The buffers are reused. A pixel the tested form skips would keep its 24-bit
                    // result while the scalar form has overwritten it.
                    lookupScalar(src8.data() + srcOffset, want.data() + dstOffset, n, lut.data());
                    lookup(src8.data() + srcOffset, got.data() + dstOffset, n, lut.data());
                    ASSERT_EQ(got, want) << "8 bits, form " << int(isa) << ", width " << n
                                         << ", offsets " << srcOffset << "/" << dstOffset;
                }
            }
        }
    }
}

TEST(DirectRows, ScalarFormWritesBgrZeroAndTableValues) {
    const std::uint8_t src24[] = {1, 2, 3, 250, 251, 252};
    std::uint8_t out[8];
    Expand24RowFor(SimdLevel::Scalar)(src24, out, 2);
    const std::uint8_t want24[] = {1, 2, 3, 0, 250, 251, 252, 0};
    EXPECT_EQ(0, std::memcmp(out, want24, 8));
    std::vector<std::uint32_t> lut(256, 0);
    lut[7] = 0x00112233u;
    lut[255] = 0x00445566u;
    const std::uint8_t src8[] = {7, 255};
    Lookup8RowFor(SimdLevel::Scalar)(src8, out, 2, lut.data());
    // Entries are stored low byte first, so 0x00112233 becomes 33 22 11 00: blue, green, red,
    // zero.
    const std::uint8_t want8[] = {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0};
    EXPECT_EQ(0, std::memcmp(out, want8, 8));
}

// A 1:1 StretchDIBits of a sub-rectangle (odd offsets and width) into a
// 32-bit DIB section, for each row order of source and destination.
TEST(DirectRows, OneToOneTransfersInto32BitsInBothRowOrders) {
    constexpr int kSrcW = 77, kSrcH = 9, kDstW = 83, kDstH = 11;
    constexpr int kX = 3, kY = 1, kW = 69, kH = 6, kXSrc = 5, kYSrc = 2;
    for (int bpp : {24, 8}) {
        for (bool srcTopDown : {false, true}) {
            for (bool dstTopDown : {false, true}) {
                BitmapInfo256 srcInfo(kSrcW, srcTopDown ? -kSrcH : kSrcH, bpp);
                for (int i = 0; i < 256; ++i)
                    srcInfo.bmiColors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 3), 0};
                const std::size_t stride = (std::size_t(kSrcW) * std::size_t(bpp) + 31) / 32 * 4;
                std::vector<BYTE> pixels(stride * kSrcH);
                for (std::size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = patternByte(i);
                BitmapInfo256 dstInfo(kDstW, dstTopDown ? -kDstH : kDstH, 32);
                SelectedBitmap dst(dstInfo);
                Fill(dst.dc(), 0, 0, kDstW, kDstH, RGB(9, 8, 7));
                // Source rows from the top of the picture: ySrc counts from the bottom of a
                // bottom-up DIB, so the same call picks the same picture rows either way.
                const int ySrcArg = srcTopDown ? kYSrc : kSrcH - kYSrc - kH;
                ASSERT_EQ(kH, StretchDIBits(dst.dc(), kX, kY, kW, kH, kXSrc, ySrcArg, kW, kH,
                                            pixels.data(), srcInfo.get(), DIB_RGB_COLORS, SRCCOPY));
                for (int y = 0; y < kDstH; ++y) {
                    const int memRow = dstTopDown ? y : kDstH - 1 - y;
                    const BYTE* row = dst.bits() + std::size_t(memRow) * kDstW * 4;
                    for (int x = 0; x < kDstW; ++x) {
                        BYTE want[4] = {7, 8, 9, 0};
                        if (x >= kX && x < kX + kW && y >= kY && y < kY + kH) {
                            const int sy = kYSrc + (y - kY), sx = kXSrc + (x - kX);
                            const int srcMemRow = srcTopDown ? sy : kSrcH - 1 - sy;
                            const BYTE* s = pixels.data() + std::size_t(srcMemRow) * stride;
                            if (bpp == 24) {
                                want[0] = s[sx * 3];
                                want[1] = s[sx * 3 + 1];
                                want[2] = s[sx * 3 + 2];
                            } else {
                                const RGBQUAD& q = srcInfo.bmiColors[s[sx]];
                                want[0] = q.rgbBlue;
                                want[1] = q.rgbGreen;
                                want[2] = q.rgbRed;
                            }
                        }
                        ASSERT_EQ(0, std::memcmp(row + x * 4, want, 4))
                            << bpp << " bits, source " << (srcTopDown ? "top-down" : "bottom-up")
                            << ", destination " << (dstTopDown ? "top-down" : "bottom-up")
                            << ", at " << x << "," << y;
                    }
                }
            }
        }
    }
}

} // namespace
