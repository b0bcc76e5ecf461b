// The writer's row filters: Sub, Up, Average and Paeth of one row, and the
// choice among those the image allows.
#include "codecs/pngimage/RowFilters.h"

#include <algorithm>
#include <cstring>

#include "codecs/pngimage/PngPrivate.h"

namespace pngdetail {

RowFilterer::RowFilterer(TFilters filters, std::size_t rowBytes)
    : fFilters(filters), fRowBytes(rowBytes) {
    for (int i = 0; i < 6; ++i)
        if (i == 0 || i == 5 || filters.Contains(TFilter(i)))
            fBuf[i].assign(rowBytes + 1, 0);
    for (int i = 0; i < 6; ++i)
        if (!fBuf[i].empty())
            fBuf[i][0] = std::uint8_t(i == 5 ? 0 : i);
}

void RowFilterer::resetPrevious() {
    std::fill_n(fBuf[0].data() + 1, fRowBytes, 0);
}

const std::uint8_t* RowFilterer::filterRow(std::size_t n, std::size_t offset) {
    return fBuf[chooseFilter(n, offset)].data();
}

int RowFilterer::chooseFilter(std::size_t n, std::size_t offset) {
    const std::uint8_t* x = fBuf[5].data() + 1;
    std::uint8_t* y = fBuf[0].data() + 1;
    if (fFilters.Contains(pfSub)) {
        std::uint8_t* o = fBuf[1].data() + 1;
        for (std::size_t i = 0; i < n; ++i)
            o[i] = std::uint8_t(x[i] - (i >= offset ? x[i - offset] : 0));
    }
    if (fFilters.Contains(pfUp)) {
        std::uint8_t* o = fBuf[2].data() + 1;
        for (std::size_t i = 0; i < n; ++i)
            o[i] = std::uint8_t(x[i] - y[i]);
    }
    if (fFilters.Contains(pfAverage)) {
        std::uint8_t* o = fBuf[3].data() + 1;
        for (std::size_t i = 0; i < n; ++i)
            o[i] = std::uint8_t(x[i] - ((unsigned(i >= offset ? x[i - offset] : 0) + y[i]) >> 1));
    }
    if (fFilters.Contains(pfPaeth)) {
        std::uint8_t* o = fBuf[4].data() + 1;
        for (std::size_t i = 0; i < n; ++i) {
            int a = i >= offset ? x[i - offset] : 0, c = i >= offset ? y[i - offset] : 0;
            o[i] = std::uint8_t(x[i] - paeth(a, y[i], c));
        }
    }
    std::memcpy(y, x, n);
    std::uint8_t bits = fFilters.Bits();
    if (bits == 0 || bits == 1)
        return 0;
    if ((bits & (bits - 1)) == 0) {
        for (int f = 1; f <= 4; ++f)
            if (bits == (1u << f))
                return f;
    }
    int best = 0, bestScore = 0;
    for (int f = 0; f <= 4; ++f) {
        if (!fFilters.Contains(TFilter(f)))
            continue;
        const std::uint8_t* b = fBuf[f].data() + 1;
        int score = 0;
        for (std::size_t k = 2; k + 1 <= n - 0 && k < n; ++k)
            if (b[k] == b[k - 1] || b[k] == b[k - 2])
                ++score;
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

} // namespace pngdetail
