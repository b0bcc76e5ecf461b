// The writer's row filters: each row filtered with the allowed filters and
// the one whose bytes repeat most chosen, as one object per writing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/pngimage/pngimage.h"

namespace pngdetail {

// Buffers: [5] the current row, [0] the previous row (and the output of
// None), [1]..[4] the outputs of Sub, Up, Average and Paeth. Each holds the
// filter byte in front, so a filtered row goes to the deflater in one piece.
class RowFilterer {
public:
    RowFilterer(TFilters filters, std::size_t rowBytes);

    std::uint8_t* currentRow() { return fBuf[5].data() + 1; }
    // The next row is the first of a pass: it has no previous row.
    void resetPrevious();
    // Filters the current row of `n` bytes with `offset` bytes per pixel and
    // returns its filter byte followed by the n filtered bytes. The current
    // row becomes the previous one.
    const std::uint8_t* filterRow(std::size_t n, std::size_t offset);

private:
    int chooseFilter(std::size_t n, std::size_t offset);

    TFilters fFilters;
    std::size_t fRowBytes;
    std::vector<std::uint8_t> fBuf[6];
};

} // namespace pngdetail
