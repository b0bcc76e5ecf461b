// Shrinks a picture fed row by row to a smaller size by averaging the
// source pixels each target pixel covers, so that a thumbnail keeps fine
// detail as shades instead of dropping it.
#pragma once

#include <cstdint>
#include <vector>

class BoxReducer {
public:
    // Rows of `sourceWidth` pixels of `channels` bytes in: 4 for premultiplied
    // BGRA, 3 for opaque BGR. `targetWidth` x `targetHeight` (each at most the
    // source's, at least 1) BGRA out into `target`, rows of targetWidth * 4
    // bytes, top-down.
    BoxReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, int channels,
               std::uint8_t* target);
    // The next source row, top first.
    void AddRow(const std::uint8_t* row);

private:
    void foldIntoWide();
    void emitRow();

    int FSourceHeight, FTargetWidth, FTargetHeight, FChannels;
    std::uint8_t* FTarget;
    std::vector<int> FColumnStart; // targetWidth + 1 source column bounds
    // Column sums of the rows of the current target row: narrow while they
    // cannot overflow, folded into the wide ones before they could.
    std::vector<std::uint16_t> FSums;
    std::vector<std::uint64_t> FWide;
    int FNarrowRows = 0;
    int FRow = 0;       // source rows added
    int FTargetRow = 0; // target rows written
    int FRowEnd = 0;    // the source row after the current target row's box
};
