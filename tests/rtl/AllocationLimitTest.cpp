#include <gtest/gtest.h>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"

namespace {

TEST(AllocationLimit, RefusesHugeRequestsBeforeAllocating) {
    // About 17 GB, which still fits in 64 bits. It is only computed here and never requested from
    // the system.
    auto huge = AlignedImageBytes(65535, 65535, 32);
    ASSERT_TRUE(huge);
    EXPECT_EQ(*huge, 65535ull * 65535ull * 4ull);
    EXPECT_THROW(CheckPixelAllocation(*huge), EOutOfMemory);
    EXPECT_NO_THROW(CheckPixelAllocation(4000ull * 3000ull * 4ull));
}

TEST(AllocationLimit, IsSettable) {
    auto saved = PixelAllocationLimit();
    SetPixelAllocationLimit(1000);
    // The limit is inclusive: 1000 bytes pass and 1001 are refused.
    EXPECT_THROW(CheckPixelAllocation(1001), EOutOfMemory);
    EXPECT_NO_THROW(CheckPixelAllocation(1000));
    SetPixelAllocationLimit(saved);
}

TEST(AllocationLimit, RefusalNamesTheRequestTheLimitAndTheSetting) {
    auto saved = PixelAllocationLimit();
    SetPixelAllocationLimit(1u << 30);
    try {
        CheckPixelAllocation(std::uint64_t{65535} * 65535);
        ADD_FAILURE() << "no refusal";
    } catch (const EOutOfMemory& e) {
        EXPECT_STREQ(e.what(),
                     "画像が大きすぎます: 4,294,836,225 バイトのメモリが必要ですが、上限は "
                     "1,073,741,824 バイトです (上限は環境変数 PICTOR_ALLOC_LIMIT "
                     "で変えられます)");
    }
    // A size that overflowed is said to be beyond 64 bits, never a wrapped number.
    EXPECT_THROW(CheckPixelAllocation(CheckedMul(~0ull, 3)), EOutOfMemory);
    EXPECT_NE(PixelAllocationRefusedMessage(std::nullopt).find("を超える量"), std::string::npos);
    SetPixelAllocationLimit(saved);
}

TEST(AllocationLimit, CheckedArithmetic) {
    EXPECT_FALSE(CheckedMul(~0ull, 2));
    EXPECT_FALSE(CheckedAdd(~0ull, 1));
    EXPECT_FALSE(AlignedImageBytes(~0ull / 2, 2, 32));
    struct Case {
        std::uint64_t width;
        unsigned bpp;
        std::uint64_t row;
    } rows[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {3, 8, 4}, {5, 24, 16}, {1, 32, 4}, {7, 4, 4}};
    // Rows are padded to whole 4-byte units: 33 pixels at 1 bit need 33 bits and take 8 bytes, and
    // 5 pixels at 24 bits need 15 bytes and take 16.
    for (const auto& r : rows)
        EXPECT_EQ(AlignedRowBytes(r.width, r.bpp), r.row) << r.width << "x" << r.bpp;
}

} // namespace
