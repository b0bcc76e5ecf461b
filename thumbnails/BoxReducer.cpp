// Box-average reduction, one source row at a time.
#include "thumbnails/BoxReducer.h"

namespace {

int boundOf(int index, int sourceLength, int targetLength) {
    return int(std::int64_t(index) * sourceLength / targetLength);
}

} // namespace

BoxReducer::BoxReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                       std::uint8_t* target)
    : FSourceWidth(sourceWidth), FSourceHeight(sourceHeight), FTargetWidth(targetWidth),
      FTargetHeight(targetHeight), FTarget(target), FColumnStart(std::size_t(targetWidth) + 1),
      FSums(std::size_t(targetWidth) * 4) {
    for (int i = 0; i <= targetWidth; ++i)
        FColumnStart[std::size_t(i)] = boundOf(i, sourceWidth, targetWidth);
    FRowEnd = boundOf(1, sourceHeight, targetHeight);
}

void BoxReducer::AddRow(const std::uint8_t* bgra) {
    addRow<4>(bgra);
}

void BoxReducer::AddOpaqueRow(const std::uint8_t* bgr) {
    addRow<3>(bgr);
}

template <int Channels> void BoxReducer::addRow(const std::uint8_t* row) {
    if (FTargetRow >= FTargetHeight)
        return;
    std::uint64_t* sums = FSums.data();
    const int* start = FColumnStart.data();
    for (int t = 0; t < FTargetWidth; ++t, sums += 4) {
        std::uint32_t b = 0, g = 0, r = 0, a = 0;
        const std::uint8_t* p = row + std::size_t(start[t]) * Channels;
        const std::uint8_t* end = row + std::size_t(start[t + 1]) * Channels;
        for (; p < end; p += Channels) {
            b += p[0];
            g += p[1];
            r += p[2];
            if constexpr (Channels == 4)
                a += p[3];
        }
        sums[0] += b;
        sums[1] += g;
        sums[2] += r;
        if constexpr (Channels == 4)
            sums[3] += a;
        else
            sums[3] += 255u * std::uint32_t(start[t + 1] - start[t]);
    }
    if (++FRow == FRowEnd)
        emitRow();
}

void BoxReducer::emitRow() {
    const std::int64_t rows = FRowEnd - boundOf(FTargetRow, FSourceHeight, FTargetHeight);
    std::uint8_t* out = FTarget + std::size_t(FTargetRow) * std::size_t(FTargetWidth) * 4;
    for (int t = 0; t < FTargetWidth; ++t) {
        const std::uint64_t area =
            std::uint64_t(rows) *
            std::uint64_t(FColumnStart[std::size_t(t) + 1] - FColumnStart[std::size_t(t)]);
        for (int c = 0; c < 4; ++c) {
            std::uint64_t& sum = FSums[std::size_t(t) * 4 + std::size_t(c)];
            out[std::size_t(t) * 4 + std::size_t(c)] =
                area ? std::uint8_t((sum + area / 2) / area) : 0;
            sum = 0;
        }
    }
    ++FTargetRow;
    FRowEnd = boundOf(FTargetRow + 1, FSourceHeight, FTargetHeight);
}
