// One process-wide limit for a single pixel allocation whose size comes from a
// file, checked before the memory is taken so that a tiny file cannot claim
// gigabytes. Also the checked arithmetic that computes such sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Default 1 GiB; PICTOR_ALLOC_LIMIT (bytes) in the environment overrides it at start.
std::uint64_t PixelAllocationLimit();
void SetPixelAllocationLimit(std::uint64_t bytes);

bool FitsPixelAllocationLimit(std::uint64_t bytes);
// Raises EOutOfMemory naming the request and the limit when `bytes` is over it.
void CheckPixelAllocation(std::uint64_t bytes);
// The same check for a size that may have overflowed (empty: beyond 64 bits).
void CheckPixelAllocation(std::optional<std::uint64_t> bytes);
// The refusal itself: every codec and format reports our limit with this one
// message (the size asked for, the limit, and how to change it), so that it
// is never mistaken for the system running out of memory.
[[noreturn]] void RaisePixelAllocationRefused(std::optional<std::uint64_t> bytes);
// The message text of that refusal.
std::string PixelAllocationRefusedMessage(std::optional<std::uint64_t> bytes);

// Checked arithmetic: empty on overflow of 64 bits.
std::optional<std::uint64_t> CheckedMul(std::uint64_t a, std::uint64_t b);
std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b);

// Bytes of one DWORD-aligned bitmap row of `width` pixels at `bitsPerPixel`.
std::optional<std::uint64_t> AlignedRowBytes(std::uint64_t width, unsigned bitsPerPixel);
// Bytes of a whole DWORD-aligned bitmap; empty on overflow.
std::optional<std::uint64_t> AlignedImageBytes(std::uint64_t width, std::uint64_t height,
                                               unsigned bitsPerPixel);
