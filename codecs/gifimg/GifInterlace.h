// The row order of an interlaced frame: four passes, each a start row and a
// step. Decoding fills the rows in this order and encoding writes them in it.
#pragma once

#include <array>
#include <cstddef>

namespace gifdetail {

struct InterlacePass {
    int Start;
    int Step;
};

inline constexpr std::array<InterlacePass, 4> InterlacePasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

// The row stored after `row` in a frame of `height` rows, moving `pass` on
// when a pass runs out (a pass may hold no row at all); -1 after the last.
inline int nextInterlacedRow(int& pass, int row, int height) {
    row += InterlacePasses[static_cast<std::size_t>(pass)].Step;
    while (row >= height) {
        if (pass + 1 >= static_cast<int>(InterlacePasses.size())) {
            return -1;
        }
        ++pass;
        row = InterlacePasses[static_cast<std::size_t>(pass)].Start;
    }
    return row;
}

} // namespace gifdetail
