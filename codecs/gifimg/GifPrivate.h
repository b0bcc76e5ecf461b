// Helpers shared by the stages of the GIF codec: whole reads that do not
// depend on how the stream delivers its bytes, and one-byte peeks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/gifimg/GIFImg.h"

namespace gifdetail {

// Reads until `count` bytes arrived or the stream has no more; returns how many.
std::size_t readUpTo(TStream& stream, void* buffer, std::size_t count);
// One byte into `value`; false at the end of the data.
bool readByte(TStream& stream, std::uint8_t& value);
// Reads a byte, skipping zero bytes; false at the end of the data.
bool readNonZeroByte(TStream& stream, std::uint8_t& value);
void stepBack(TStream& stream, std::int64_t bytes = 1);

} // namespace gifdetail
