// Differential target: whenever giflib reads an input completely (DGifSlurp),
// ours must give the same indices for every frame or refuse the file for one
// of the reasons listed in acceptedRefusal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GIFConsts.h"
#include "tests/gif/GifConformance.h"

namespace {

using gifconf::Bytes;

// Where the two decoders follow different rules for the same bytes, so their
// indices are not compared: a code beyond the next free one, or a code other
// than a root right after a clear (ours repeats the previous string, giflib
// takes a byte of its "no such code" marker), and code sizes outside 1..8;
// see also survey() for the extensions.
bool codesDiverge(const Bytes& data, unsigned codeSize, std::uint64_t pixels) {
    if (codeSize < 1 || codeSize > 8)
        return true;
    const unsigned clear = 1u << codeSize, end = clear + 1;
    unsigned width = codeSize + 1, limit = 2 * clear, next = clear + 2;
    // The width follows giflib's count of codes read since the clear, first
    // one included: at code size 1 it grows after the first code already.
    unsigned running = clear + 2;
    auto counted = [&] {
        if (running < 4097 && ++running > limit && width < 12)
            limit *= 2, ++width;
    };
    bool first = true;
    unsigned prevLength = 0;
    std::vector<unsigned> length(4096, 1);
    std::uint64_t filled = 0;
    std::size_t bit = 0;
    while (filled < pixels && bit + width <= data.size() * 8) {
        unsigned code = 0;
        for (unsigned k = 0; k < width; ++k, ++bit)
            code |= unsigned(data[bit / 8] >> (bit % 8) & 1) << k;
        if (code == clear) {
            width = codeSize + 1, limit = 2 * clear, next = clear + 2, first = true;
            running = clear + 2;
            continue;
        }
        if (code == end)
            break;
        if (first) {
            if (code > clear)
                return true;
            first = false;
            prevLength = 1;
            filled += 1;
            counted();
            continue;
        }
        if (code > next)
            return true;
        const unsigned codeLength = code == next ? prevLength + 1 : length[code];
        if (next <= 4095)
            length[next++] = prevLength + 1;
        counted();
        prevLength = codeLength;
        filled += codeLength;
    }
    return false;
}

struct Survey {
    std::uint64_t pixels = 0; // what giflib would allocate for all frames
    // giflib grows its array of extension sub-blocks one at a time (a
    // quadratic heap under the sanitizer): files with many are left to the
    // plain target.
    std::size_t blocks = 0;
    bool divergent = false;
};

unsigned readLE16(const Bytes& b, std::size_t p) {
    return unsigned(b[p]) | unsigned(b[p + 1]) << 8;
}

Survey survey(const Bytes& b) {
    Survey out;
    auto skipTable = [&](std::size_t& p, unsigned flags) {
        if (flags & 0x80)
            p += std::size_t(3) << ((flags & 7) + 1);
    };
    auto subBlocks = [&](std::size_t& p, Bytes* into) {
        std::size_t count = 0;
        while (p < b.size()) {
            const unsigned n = b[p++];
            if (n == 0)
                break;
            ++count;
            if (into)
                into->insert(into->end(), b.begin() + std::ptrdiff_t(std::min(p, b.size())),
                             b.begin() + std::ptrdiff_t(std::min(p + n, b.size())));
            p += n;
        }
        return count;
    };
    if (b.size() < 13)
        return out;
    std::size_t p = 13;
    skipTable(p, b[10]);
    while (p < b.size()) {
        const unsigned label = b[p++];
        if (label == 0x2C) {
            if (p + 10 > b.size())
                break;
            const std::uint64_t pixels = std::uint64_t(readLE16(b, p + 4)) * readLE16(b, p + 6);
            out.pixels += pixels;
            // Ours gives a frame with a zero side the screen's size; an edge
            // beyond 65535 wraps the side (a warning), giflib keeps it.
            const std::uint64_t right = std::uint64_t(readLE16(b, p)) + readLE16(b, p + 4);
            const std::uint64_t bottom = std::uint64_t(readLE16(b, p + 2)) + readLE16(b, p + 6);
            out.divergent = out.divergent || pixels == 0 || right > 65535 || bottom > 65535;
            const unsigned flags = b[p + 8];
            p += 9;
            skipTable(p, flags);
            if (p >= b.size())
                break;
            const unsigned codeSize = b[p++];
            Bytes codes;
            subBlocks(p, &codes);
            out.divergent = out.divergent || codesDiverge(codes, codeSize, pixels);
        } else if (label == 0x21) {
            if (p + 1 >= b.size())
                break;
            const unsigned kind = b[p++];
            const std::size_t start = p;
            Bytes body;
            out.blocks += subBlocks(p, &body);
            // Ours reads loop sub-blocks by their identifier and refuses short ones.
            if (kind == 0xFF && b[start] == 11 && start + 12 <= b.size() &&
                (std::memcmp(&b[start + 1], "NETSCAPE2.0", 11) == 0 ||
                 std::memcmp(&b[start + 1], "ANIMEXTS1.0", 11) == 0)) {
                for (std::size_t q = start + 12; q < b.size() && b[q] != 0; q += b[q] + 1) {
                    const unsigned n = b[q], id = q + 1 < b.size() ? b[q + 1] & 7 : 0;
                    if ((id == 1 && n < 3) || (id == 2 && n < 5))
                        out.divergent = true;
                }
            }
        } else {
            // A stray byte where a block should start: giflib skips ahead to
            // what it can read, ours stops with "GIF データが無効です".
            out.divergent = out.divergent || label != 0x3B;
            break;
        }
    }
    return out;
}

// Refusals our decoder makes by design where giflib reads on: extension
// labels it does not know, frames with an oversized side, and our allocation
// limit. Identification blocks of any length are read, so a refusal of one
// is a mismatch.
bool acceptedRefusal(const std::string& error) {
    const std::string gif = "GIFException: ";
    return error.rfind("EOutOfMemory:", 0) == 0 || error == gif + gifconsts::sUnknownExtension ||
           error == gif + gifconsts::sBadWidth;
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
    if (bytes.empty())
        return 0;
    const Survey shape = survey(bytes);
    if (shape.pixels > PICTOR_FUZZ_ALLOC_LIMIT || shape.blocks > 1000 || shape.divergent)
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
        if (mine.size() != peer.frames[i].size())
            mismatch("frame " + std::to_string(i) + ": ours " + std::to_string(mine.size()) +
                     " pixels, giflib " + std::to_string(peer.frames[i].size()));
        for (std::size_t k = 0; k < mine.size(); ++k)
            if (mine[k] != peer.frames[i][k])
                mismatch("frame " + std::to_string(i) + " (" + std::to_string(frames[i]->Width()) +
                         " x " + std::to_string(frames[i]->Height()) + ") pixel " +
                         std::to_string(k) + ": ours " + std::to_string(mine[k]) + ", giflib " +
                         std::to_string(peer.frames[i][k]) + "; " +
                         std::to_string(ours.warnings.size()) + " warnings" +
                         (ours.warnings.empty() ? "" : ", first: " + ours.warnings.front()));
    }
    return 0;
}
