// Shrinks a picture fed row by row to a smaller size by averaging the
// source pixels each target pixel covers, so that a thumbnail keeps fine
// detail as shades instead of dropping it.
#pragma once

#include <cstdint>
#include <vector>

class BoxReducer {
public:
    // Rows of `sourceWidth` premultiplied BGRA pixels in; `targetWidth` x
    // `targetHeight` (each at most the source's, at least 1) out into `target`,
    // rows of targetWidth * 4 bytes, top-down.
    BoxReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
               std::uint8_t* target);
    // The next source row, top first: premultiplied BGRA, or opaque BGR.
    void AddRow(const std::uint8_t* bgra);
    void AddOpaqueRow(const std::uint8_t* bgr);

private:
    template <int Channels> void addRow(const std::uint8_t* row);
    void emitRow();

    int FSourceWidth, FSourceHeight, FTargetWidth, FTargetHeight;
    std::uint8_t* FTarget;
    std::vector<int> FColumnStart; // targetWidth + 1 source column bounds
    std::vector<std::uint64_t> FSums;
    int FRow = 0;       // source rows added
    int FTargetRow = 0; // target rows written
    int FRowEnd = 0;    // the source row after the current target row's box
};
