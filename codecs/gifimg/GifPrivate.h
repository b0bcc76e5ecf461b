// Helpers shared by the stages of the GIF codec: one-byte reads and peeks,
// and the LZW decoder that the frames run.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>

#include "codecs/gifimg/GIFImg.h"

namespace gifdetail {

// One byte into `value`; false at the end of the data.
bool readByte(TStream& stream, std::uint8_t& value);
// Reads a byte, skipping zero bytes; false at the end of the data.
bool readNonZeroByte(TStream& stream, std::uint8_t& value);
void stepBack(TStream& stream, std::int64_t bytes = 1);

// The LZW decoding state of one frame. Strings are pushed onto the stack in
// reverse and popped into the output in runs.
class LzwDecoder {
public:
    static constexpr int TableSize = 4096;
    static constexpr int StackSize = 8192;

    LzwDecoder(TGIFBitReader& reader, int minCodeSize, TGIFFrame& frame);
    // Fills up to `count` pixels; fewer when the data ends.
    std::size_t fill(std::uint8_t* __restrict out, std::size_t count);

private:
    void push(int value);
    void reset();
    bool damaged();
    bool decodeCode();

    TGIFBitReader& FReader;
    TGIFFrame& FFrame;
    int FMinCodeSize;
    int FClear;
    int FEnd;
    int FWidth = 0;
    int FLimit = 0;
    int FNextFree = 0;
    int FPrev = 0;
    int FFirstPixel = 0;
    bool FFirst = true;
    bool FEnded = false;
    int FSp = 0;
    std::array<std::uint16_t, TableSize> FPrefix;
    std::array<std::uint8_t, TableSize> FSuffix;
    std::array<std::uint8_t, StackSize> FStack;
};

} // namespace gifdetail
