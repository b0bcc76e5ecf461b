// Differential target: whenever giflib reads an input completely (DGifSlurp),
// ours must give the same indices for every frame or refuse the file for one
// of the reasons listed in acceptedRefusal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GIFConsts.h"
#include "tests/gif/GifConformance.h"

namespace {

using gifconf::Bytes;

unsigned readLE16(const Bytes& b, std::size_t p) {
    return unsigned(b[p]) | unsigned(b[p + 1]) << 8;
}

// The pixels giflib would allocate for all frames; it has no limit of ours,
// so files past our budget are left to the plain target.
std::uint64_t framePixels(const Bytes& b) {
    std::uint64_t total = 0;
    auto skipTable = [&](std::size_t& p, unsigned flags) {
        if (flags & 0x80)
            p += std::size_t(3) << ((flags & 7) + 1);
    };
    auto skipSubBlocks = [&](std::size_t& p) {
        while (p < b.size()) {
            const unsigned n = b[p++];
            if (n == 0)
                break;
            p += n;
        }
    };
    if (b.size() < 13)
        return 0;
    std::size_t p = 13;
    skipTable(p, b[10]);
    while (p < b.size()) {
        const unsigned label = b[p++];
        if (label == 0x2C) {
            if (p + 9 > b.size())
                break;
            total += std::uint64_t(readLE16(b, p + 4)) * readLE16(b, p + 6);
            const unsigned flags = b[p + 8];
            p += 9;
            skipTable(p, flags);
            ++p; // LZW code size
            skipSubBlocks(p);
        } else if (label == 0x21) {
            ++p;
            skipSubBlocks(p);
        } else {
            break;
        }
    }
    return total;
}

// Refusals our decoder makes by design where giflib reads on: extension
// labels it does not know, frames with a zero or oversized side, and our
// allocation limit.
bool acceptedRefusal(const std::string& error) {
    return error.rfind("EOutOfMemory:", 0) == 0 ||
           error == std::string("GIFException: ") + gifconsts::sUnknownExtension ||
           error == std::string("GIFException: ") + gifconsts::sBadWidth;
}

[[noreturn]] void mismatch(const std::string& what) {
    std::fprintf(stderr, "gif_diff: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT), true);
    (void)limited;
    const Bytes bytes(data, data + size);
    // giflib's reader is not given an empty buffer (it would copy from null).
    if (bytes.empty() || framePixels(bytes) > PICTOR_FUZZ_ALLOC_LIMIT)
        return 0;
    const gifconf::GiflibFrames peer = gifconf::giflibDecode(bytes);
    if (!peer.ok)
        return 0;
    gifconf::Decoded ours = gifconf::decode(bytes);
    if (!ours.error.empty()) {
        if (acceptedRefusal(ours.error))
            return 0;
        mismatch("giflib reads " + std::to_string(peer.frames.size()) +
                 " frames, ours fails: " + ours.error);
    }
    const auto frames = gifconf::pictureFrames(*ours.image);
    if (frames.size() != peer.frames.size())
        mismatch("frames: ours " + std::to_string(frames.size()) + ", giflib " +
                 std::to_string(peer.frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes mine(frames[i]->Data(), frames[i]->Data() + frames[i]->DataSize());
        if (mine != peer.frames[i])
            mismatch("indices of frame " + std::to_string(i) + " differ (ours " +
                     std::to_string(mine.size()) + " pixels, giflib " +
                     std::to_string(peer.frames[i].size()) + ")");
    }
    return 0;
}
