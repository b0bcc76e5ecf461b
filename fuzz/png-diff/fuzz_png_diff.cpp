// Differential target: whenever libpng decodes an input completely, ours must
// give the same pixels (after our gamma tables, 16-bit samples by their high
// byte) or refuse it for one of the reasons listed in acceptedRefusal.
// Chunk CRCs are made valid first, so both decoders see the same chunks
// whether or not this build checks them (see prepare).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Streams.h"
#include "tests/png/PngCorpus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t readBE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The input as both decoders get it: every chunk that lies wholly inside it
// with a valid CRC, and only the first gAMA (libpng ignores the others; ours
// lets each act on what follows it, which one set of tables cannot show).
// False when a chunk before IEND claims more bytes than there are (libpng
// takes the claimed length before reading, and cannot finish such a file).
bool prepare(const Bytes& in, Bytes& out) {
    std::size_t p = 8;
    out.assign(in.begin(), in.begin() + std::ptrdiff_t(std::min<std::size_t>(8, in.size())));
    bool gamma = false;
    while (p + 12 <= in.size()) {
        const std::uint64_t length = readBE32(&in[p]);
        if (length > in.size() - p - 12)
            return false;
        const bool isGamma = std::memcmp(&in[p + 4], "gAMA", 4) == 0;
        if (!isGamma || !gamma) {
            out.insert(out.end(), in.begin() + std::ptrdiff_t(p),
                       in.begin() + std::ptrdiff_t(p + 8 + length));
            const uLong c = crc32(0, &in[p + 4], uInt(4 + length));
            out.insert(out.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16),
                                   std::uint8_t(c >> 8), std::uint8_t(c)});
        }
        gamma = gamma || isGamma;
        if (std::memcmp(&in[p + 4], "IEND", 4) == 0)
            return true;
        p += 12 + length;
    }
    out.insert(out.end(), in.begin() + std::ptrdiff_t(std::min(p, in.size())), in.end());
    return p >= in.size();
}

// libpng is given no limit of ours, so images whose reference would be large
// are left to the plain target.
bool smallEnoughForTheOracle(const Bytes& file) {
    if (file.size() < 24 || std::memcmp(&file[12], "IHDR", 4) != 0)
        return true; // libpng refuses it at once
    const std::uint64_t pixels = std::uint64_t(readBE32(&file[16])) * readBE32(&file[20]);
    return pixels <= (1u << 20);
}

// Refusals our decoder makes by design where libpng is lenient: our
// allocation limit, sides above 65535 pixels, a CRC of a chunk that runs past
// the end of the input (libpng drops such ancillary data), an unknown critical
// chunk anywhere (libpng lets one after the image data pass), and a PLTE or
// tRNS of an impossible length (libpng ignores them where they are optional).
bool acceptedRefusal(const Exception& e) {
    const std::string cls = e.ClassName();
    return cls == "EOutOfMemory" || cls == "EPNGSizeExceeds" || cls == "EPngInvalidCRC" ||
           cls == "EPNGUnknownCriticalChunk" || cls == "EPNGInvalidPalette";
}

[[noreturn]] void mismatch(const std::string& what) {
    std::fprintf(stderr, "png_diff: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        PngImageInitialize();
        SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
        return true;
    }();
    (void)ready;
    Bytes file;
    if (!prepare(Bytes(data, data + size), file) || !smallEnoughForTheOracle(file))
        return 0;
    pngtest::ReferenceImage ref;
    std::string peerError;
    if (!pngtest::decodeWithLibpng(file.data(), file.size(), ref, peerError))
        return 0;
    TPngImage png;
    try {
        TReadOnlyMemoryStream in(file.data(), file.size());
        png.LoadFromStream(in);
    } catch (const Exception& e) {
        if (acceptedRefusal(e))
            return 0;
        mismatch(std::string("libpng decodes, ours fails: ") + e.ClassName() + " " + e.Message());
    }
    pngtest::ReferenceImage ours = pngtest::normalizedOf(png);
    pngtest::applyOurGamma(ref, png, file);
    // A palette image's tRNS is taken wherever it stands and however long it
    // is; libpng drops one before PLTE, after IDAT, empty or longer than the
    // palette. Then only the colours compare.
    if (ours.colorType == 3 && ours.channels == 4 && ref.channels == 3) {
        pngtest::ReferenceImage colours = ours;
        colours.channels = 3;
        colours.pixels.clear();
        for (std::size_t i = 0; i < ours.pixels.size(); i += 4)
            colours.pixels.insert(colours.pixels.end(), &ours.pixels[i], &ours.pixels[i] + 3);
        ours = colours;
    }
    if (ours.width != ref.width || ours.height != ref.height || ours.channels != ref.channels)
        mismatch("shape " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + "x" +
                 std::to_string(ours.channels) + " vs libpng " + std::to_string(ref.width) + "x" +
                 std::to_string(ref.height) + "x" + std::to_string(ref.channels));
    for (std::size_t i = 0; i < ours.pixels.size(); ++i)
        if (ours.pixels[i] != ref.pixels[i]) {
            const std::size_t pixel = i / ours.channels;
            mismatch("pixel " + std::to_string(pixel % ours.width) + "," +
                     std::to_string(pixel / ours.width) + " channel " +
                     std::to_string(i % ours.channels) + ": ours " +
                     std::to_string(ours.pixels[i]) + ", libpng " + std::to_string(ref.pixels[i]));
        }
    return 0;
}
