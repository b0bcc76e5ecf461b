// The pixel allocation limit and checked size arithmetic.
#include "base/rtl/AllocationLimit.h"

#include <atomic>
#include <cstdlib>
#include <limits>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"

namespace {

// Computes bitmap sizes in checked 64-bit arithmetic and refuses those above one atomic,
// process-wide limit. An overflow travels as an empty optional from the multiplications to
// CheckPixelAllocation, which refuses it whatever the limit is. The environment is read once, when
// the limit is first used; SetPixelAllocationLimit replaces the value from then on.
std::uint64_t initialLimit() {
    constexpr std::uint64_t kDefault = std::uint64_t{1} << 30;
    const char* env = std::getenv("PICTOR_ALLOC_LIMIT");
    if (!env || !*env)
        return kDefault;
    char* end = nullptr;
    unsigned long long v = std::strtoull(env, &end, 10);
    // The whole string must be a non-zero number, or the default stands: "512M" stops at the M and
    // gives 1 GiB.
    return (end && *end == '\0' && v > 0) ? v : kDefault;
}

std::atomic<std::uint64_t>& limit() {
    static std::atomic<std::uint64_t> value{initialLimit()};
    return value;
}

} // namespace

std::uint64_t PixelAllocationLimit() {
    return limit().load();
}
void SetPixelAllocationLimit(std::uint64_t bytes) {
    limit().store(bytes);
}
bool FitsPixelAllocationLimit(std::uint64_t bytes) {
    return bytes <= PixelAllocationLimit();
}

namespace {

// 4294836225 -> "4,294,836,225": sizes this large are read at a glance.
std::string groupedDigits(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Working from the right keeps the remaining positions valid: 1234567 gets commas at 4, then
    // at 1, while a three-digit value starts at 0 and gets none.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

} // namespace

std::string PixelAllocationRefusedMessage(std::optional<std::uint64_t> bytes) {
    const std::string asked =
        bytes ? groupedDigits(*bytes) + " バイト" : "18,446,744,073,709,551,615 バイトを超える量";
    return "画像が大きすぎます: " + asked + "のメモリが必要ですが、上限は " +
           groupedDigits(PixelAllocationLimit()) +
           " バイトです (上限は環境変数 PICTOR_ALLOC_LIMIT で変えられます)";
}

void RaisePixelAllocationRefused(std::optional<std::uint64_t> bytes) {
    throw EOutOfMemory(PixelAllocationRefusedMessage(bytes));
}

void CheckPixelAllocation(std::uint64_t bytes) {
    if (!FitsPixelAllocationLimit(bytes))
        RaisePixelAllocationRefused(bytes);
}

void CheckPixelAllocation(std::optional<std::uint64_t> bytes) {
    // The empty case is tested first, since there is no value to compare with the limit.
    if (!bytes || !FitsPixelAllocationLimit(*bytes))
        RaisePixelAllocationRefused(bytes);
}

std::optional<std::uint64_t> CheckedMul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

std::optional<std::uint64_t> AlignedRowBytes(std::uint64_t width, unsigned bitsPerPixel) {
    auto bits = CheckedMul(width, bitsPerPixel);
    // Leaves room for the 31 added below, which could otherwise wrap round to a tiny row size.
    if (!bits || *bits > std::numeric_limits<std::uint64_t>::max() - 31)
        return std::nullopt;
    // Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 4 words or 16 bytes.
    return ((*bits + 31) / 32) * 4;
}

std::optional<std::uint64_t> AlignedImageBytes(std::uint64_t width, std::uint64_t height,
                                               unsigned bitsPerPixel) {
    auto row = AlignedRowBytes(width, bitsPerPixel);
    if (!row)
        return std::nullopt;
    return CheckedMul(*row, height);
}
