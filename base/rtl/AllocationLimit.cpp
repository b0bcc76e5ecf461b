// The pixel allocation limit and checked size arithmetic.
#include "base/rtl/AllocationLimit.h"

#include <atomic>
#include <cstdlib>
#include <limits>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"

namespace {

std::uint64_t initialLimit() {
    constexpr std::uint64_t kDefault = std::uint64_t{1} << 30;
    const char* env = std::getenv("PICTOR_ALLOC_LIMIT");
    if (!env || !*env)
        return kDefault;
    char* end = nullptr;
    unsigned long long v = std::strtoull(env, &end, 10);
    return (end && *end == '\0' && v > 0) ? v : kDefault;
}

std::atomic<std::uint64_t>& limit() {
    static std::atomic<std::uint64_t> value{initialLimit()};
    return value;
}

} // namespace

std::uint64_t PixelAllocationLimit() { return limit().load(); }
void SetPixelAllocationLimit(std::uint64_t bytes) { limit().store(bytes); }
bool FitsPixelAllocationLimit(std::uint64_t bytes) { return bytes <= PixelAllocationLimit(); }

void CheckPixelAllocation(std::uint64_t bytes) {
    if (!FitsPixelAllocationLimit(bytes))
        throw EOutOfMemory(Format("%s (%u バイトの確保は上限 %u バイトを超えます)",
                                  {rtlmsg::OutOfMemory, bytes, PixelAllocationLimit()}));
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
    if (!bits || *bits > std::numeric_limits<std::uint64_t>::max() - 31)
        return std::nullopt;
    return ((*bits + 31) / 32) * 4;
}

std::optional<std::uint64_t> AlignedImageBytes(std::uint64_t width, std::uint64_t height,
                                               unsigned bitsPerPixel) {
    auto row = AlignedRowBytes(width, bitsPerPixel);
    if (!row)
        return std::nullopt;
    return CheckedMul(*row, height);
}
