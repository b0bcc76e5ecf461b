// Box-average reduction: each source row is added into column sums (one
// straight loop over the row's bytes), and the columns are summed across
// only once per target row.
#include "thumbnails/BoxReducer.h"

#include <algorithm>
#include <limits>

namespace {

int boundOf(int index, int sourceLength, int targetLength) {
    return int(std::int64_t(index) * sourceLength / targetLength);
}

// Rows the narrow sums take before a byte more could overflow them: 16 bits
// hold a thumbnail box of a large picture's rows, at half the traffic of 32.
constexpr int kNarrowRows = int(std::numeric_limits<std::uint16_t>::max() / 255);

template <int Channels>
void emitColumns(const std::uint16_t* sums, const std::uint64_t* wide, const int* start,
                 int targetWidth, std::int64_t rows, std::uint8_t* out) {
    for (int t = 0; t < targetWidth; ++t, out += 4) {
        std::uint64_t total[Channels] = {};
        for (int i = start[t] * Channels; i < start[t + 1] * Channels; i += Channels)
            for (int c = 0; c < Channels; ++c)
                total[c] += std::uint64_t(sums[i + c]) + (wide ? wide[i + c] : 0);
        const std::uint64_t area = std::uint64_t(rows) * std::uint64_t(start[t + 1] - start[t]);
        for (int c = 0; c < Channels; ++c)
            out[c] = area ? std::uint8_t((total[c] + area / 2) / area) : 0;
        if constexpr (Channels == 3)
            out[3] = 255;
    }
}

} // namespace

BoxReducer::BoxReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                       int channels, std::uint8_t* target)
    : FSourceHeight(sourceHeight), FTargetWidth(targetWidth), FTargetHeight(targetHeight),
      FChannels(channels == 3 ? 3 : 4), FTarget(target), FColumnStart(std::size_t(targetWidth) + 1),
      FSums(std::size_t(sourceWidth) * std::size_t(FChannels)) {
    for (int i = 0; i <= targetWidth; ++i)
        FColumnStart[std::size_t(i)] = boundOf(i, sourceWidth, targetWidth);
    FRowEnd = boundOf(1, sourceHeight, targetHeight);
}

void BoxReducer::AddRow(const std::uint8_t* row) {
    if (FTargetRow >= FTargetHeight)
        return;
    if (FNarrowRows == kNarrowRows)
        foldIntoWide();
    std::uint16_t* sums = FSums.data();
    const std::size_t n = FSums.size();
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = std::uint16_t(sums[i] + row[i]);
    ++FNarrowRows;
    if (++FRow == FRowEnd)
        emitRow();
}

void BoxReducer::foldIntoWide() {
    FWide.resize(FSums.size());
    for (std::size_t i = 0; i < FSums.size(); ++i)
        FWide[i] += FSums[i];
    std::fill(FSums.begin(), FSums.end(), std::uint16_t(0));
    FNarrowRows = 0;
}

void BoxReducer::emitRow() {
    const std::int64_t rows = FRowEnd - boundOf(FTargetRow, FSourceHeight, FTargetHeight);
    std::uint8_t* out = FTarget + std::size_t(FTargetRow) * std::size_t(FTargetWidth) * 4;
    const std::uint64_t* wide = FWide.empty() ? nullptr : FWide.data();
    if (FChannels == 3)
        emitColumns<3>(FSums.data(), wide, FColumnStart.data(), FTargetWidth, rows, out);
    else
        emitColumns<4>(FSums.data(), wide, FColumnStart.data(), FTargetWidth, rows, out);
    std::fill(FSums.begin(), FSums.end(), std::uint16_t(0));
    FWide.clear();
    FNarrowRows = 0;
    ++FTargetRow;
    FRowEnd = boundOf(FTargetRow + 1, FSourceHeight, FTargetHeight);
}
