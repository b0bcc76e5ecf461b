// The writer's row filters: each row filtered with the allowed filters and
// the one whose bytes repeat most chosen, as one object per writing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/pngimage/pngimage.h"

namespace pngdetail {

// Rows: the current one, the previous one (which after filtering holds the
// current row and is the output of None), and the outputs of the allowed
// filters among Sub, Up, Average and Paeth. Each has its filter byte in
// front, so a filtered row goes to the deflater in one piece, and zeros and
// slack around it, so the filters read and write whole vectors without
// testing for the row's ends.
class RowFilterer {
public:
    RowFilterer(TFilters filters, std::size_t rowBytes);

    std::uint8_t* currentRow() { return fCurrent; }
    // The next row is the first of a pass: it has no previous row.
    void resetPrevious();
    // Filters the current row of `n` bytes with `offset` bytes per pixel and
    // returns its filter byte followed by the n filtered bytes. The current
    // row becomes the previous one.
    const std::uint8_t* filterRow(std::size_t n, std::size_t offset);

    // Filters row x of `n` bytes against the previous row y into out[1..4]
    // and returns the filter chosen.
    using Routine = int (*)(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* const* out,
                            std::size_t n, std::size_t offset);

private:
    std::size_t fRowBytes;
    Routine fRoutine;
    std::unique_ptr<std::uint8_t[]> fStorage;
    std::uint8_t* fCurrent;
    std::uint8_t* fPrevious;
    std::uint8_t* fOut[5] = {};
};

} // namespace pngdetail
