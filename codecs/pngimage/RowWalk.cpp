// The row walk: row geometry, the passes of plain and Adam7 order, and the
// moves of an Adam7 pass row's pixels into and out of their image columns.
#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

// Works out how many bytes a PNG row takes and moves the pixels of Adam7 pass rows into and out of
// full image rows. rowPasses builds one RowPass for plain order, or one per kAdam7 entry, and
// sizes each through RowLayout, which needs a header and otherwise gives zeros. The two choosers
// pick a mover by bits per pixel, so that choice need not be made again for each row.
void TPngImage::RowLayout(std::uint32_t width, std::int32_t& rowBytes,
                          std::uint32_t& offset) const {
    rowBytes = 0;
    offset = 0;
    if (!HasHeader())
        return;
    const TIHDRData& h = Header()->IHDRData;
    std::uint64_t w = width, d = h.BitDepth;
    switch (h.ColorType) {
    case COLOR_GRAYSCALE:
        // Rounds up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2.
        rowBytes = std::int32_t((w * d + 7) / 8);
        offset = d == 16 ? 2 : 1;
        break;
    case COLOR_PALETTE:
        rowBytes = std::int32_t((w * d + 7) / 8);
        offset = 1;
        break;
    case COLOR_RGB:
        rowBytes = std::int32_t(w * d * 3 / 8);
        offset = std::uint32_t(d * 3 / 8);
        break;
    case COLOR_GRAYSCALEALPHA:
        rowBytes = std::int32_t(w * d * 2 / 8);
        offset = std::uint32_t(d / 4);
        break;
    case COLOR_RGBALPHA:
        rowBytes = std::int32_t(w * d * 4 / 8);
        offset = std::uint32_t(d / 2);
        break;
    }
    // Several samples at a depth under 8 can divide down to 0, as 2 * 3 / 8 does; a row with data
    // gets a distance of at least one byte.
    if (offset == 0 && rowBytes != 0)
        offset = 1;
}

namespace {

RowPass passOf(const TPngImage& image, const Adam7Pass& geometry, std::uint32_t width) {
    std::int32_t rowBytes = 0;
    std::uint32_t offset = 0;
    image.RowLayout(width, rowBytes, offset);
    return RowPass{geometry, width, rowBytes > 0 ? std::size_t(rowBytes) : 0};
}

// The leftmost pixel sits in the highest bits. With 4 bits, k = 3 reads byte 1 with shift 8 - 4 -
// 4 = 0, the low nibble.
template <unsigned Bits> inline unsigned packedValue(const std::uint8_t* row, std::uint32_t k) {
    constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
    return (row[k / perByte] >> (8 - Bits - Bits * (k % perByte))) & mask;
}
// Can only set bits, so the target pixel must be zero beforehand.
template <unsigned Bits> inline void orPackedValue(std::uint8_t* row, std::uint32_t k, unsigned v) {
    constexpr unsigned perByte = 8 / Bits;
    row[k / perByte] = std::uint8_t(row[k / perByte] | (v << (8 - Bits - Bits * (k % perByte))));
}

// Placing: packed pixel k to image column c; gathering: the other way.
template <unsigned Bits, bool Place>
void movePassRow(const std::uint8_t* from, std::uint8_t* to, std::uint32_t pixels,
                 const Adam7Pass& pass) {
    // Gathering clears its packed row here. Placing must not, because other passes' pixels share
    // the row, so for depths below 8 the caller supplies a row whose target pixels are zero.
    if constexpr (Bits < 8 && !Place)
        std::memset(to, 0, (std::size_t(pixels) * Bits + 7) / 8);
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::uint32_t c = pass.startCol + k * pass.colStep;
        std::uint32_t src = Place ? k : c, dst = Place ? c : k;
        if constexpr (Bits < 8)
            orPackedValue<Bits>(to, dst, packedValue<Bits>(from, src));
        else
            std::memcpy(to + std::size_t(dst) * (Bits / 8), from + std::size_t(src) * (Bits / 8),
                        Bits / 8);
    }
}

template <bool Place> PassRowMover moverFor(unsigned bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
        return movePassRow<1, Place>;
    case 4:
        return movePassRow<4, Place>;
    case 8:
        return movePassRow<8, Place>;
    case 24:
        return movePassRow<24, Place>;
    }
    // Two bits have no case because RowConversion.cpp widens such samples to 4-bit indices.
    // Callers must check for null.
    return nullptr;
}

} // namespace

namespace pngdetail {

std::vector<RowPass> rowPasses(const TPngImage& image, std::uint32_t width, bool interlaced) {
    std::vector<RowPass> passes;
    if (!interlaced) {
        passes.push_back(passOf(image, Adam7Pass{0, 0, 1, 1}, width));
        return passes;
    }
    // A pass of width 0 is added too, so index i matches kAdam7[i].
    for (const Adam7Pass& p : kAdam7)
        passes.push_back(passOf(image, p, adam7PassWidth(width, p)));
    return passes;
}

PassRowMover choosePassRowPlacer(unsigned bitsPerPixel) {
    return moverFor<true>(bitsPerPixel);
}

PassRowMover choosePassRowGatherer(unsigned bitsPerPixel) {
    return moverFor<false>(bitsPerPixel);
}

} // namespace pngdetail
