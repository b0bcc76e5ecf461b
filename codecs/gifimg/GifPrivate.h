// Helpers shared by the stages of the GIF codec: one-byte reads and peeks,
// and the LZW decoder that the frames run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/gifimg/GIFImg.h"

namespace gifdetail {

// One byte into `value`; false at the end of the data.
bool readByte(TStream& stream, std::uint8_t& value);
// Reads a byte, skipping zero bytes; false at the end of the data.
bool readNonZeroByte(TStream& stream, std::uint8_t& value);
void stepBack(TStream& stream, std::int64_t bytes = 1);

// Reads another stream through a buffer: the block loops read a byte at a
// time and step back, which on a file would be a system call each. Its
// positions are the other stream's; Release moves that one to where
// reading has come.
class BufferedInput : public TStream {
public:
    explicit BufferedInput(TStream& source);
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FSize; }
    void Release() { FSource.SetPosition(FPosition); }

private:
    TStream& FSource;
    std::vector<std::uint8_t> FBuffer;
    std::int64_t FSize;
    std::int64_t FPosition;
    std::int64_t FBufferStart = 0;
    std::size_t FBufferCount = 0;
};

// The LZW decoding state of one frame: the bit reader over the data
// sub-blocks and the string table. A string is written backwards straight
// into the output; one that does not fit waits in the pending buffer. When
// the output is one plane, each entry also knows where its string was
// written, and the string is copied from there.
class LzwDecoder {
public:
    static constexpr int TableSize = 4096;
    static constexpr int StackSize = 8192;

    LzwDecoder(TStream& stream, int minCodeSize, TGIFFrame& frame);
    // Fills up to `count` pixels; fewer when the data ends.
    std::size_t fill(std::uint8_t* __restrict out, std::size_t count);
    // Declares that every fill continues the plane [base, base + size):
    // strings are then copied from where they were written before.
    void setPlane(std::uint8_t* base, std::size_t size) {
        FBase = base;
        FBaseEnd = base + size;
    }
    // Skips what is left of the data sub-blocks.
    void skipData() { FStream.SkipData(); }
    // The pixels that the last fill wrote before it raised an error.
    std::size_t written() const { return FWritten; }

private:
    // The bytes of the sub-blocks are taken in the reads of 254 bytes that
    // the reader always made, so its warnings keep their place.
    static constexpr int ChunkSize = 254;

    void reset();
    bool damaged();
    bool tooFewBits();
    // Loads the next bytes; false when `bits` are not left in the data.
    bool refill(int bits);
    // The next code, or -1 at the end of the data.
    int readCode();
    // The string of a code whose chain may loop, the checked way, into
    // the pending buffer.
    void decodeUnchecked(int code);
    // Decodes one code of any kind; false when the decoding has ended.
    template <bool Plane> bool step(std::uint8_t* out, std::size_t& done, std::size_t count);
    // Decodes codes whose strings are known and fit, straight into the
    // plane; stops in front of any other code.
    std::size_t copyRun(std::uint8_t* out, std::size_t done, std::size_t count);
    template <bool Plane>
    std::size_t fillFrom(std::uint8_t* out, std::size_t done, std::size_t count);

    TGIFReader FStream;
    TGIFFrame& FFrame;
    std::uint64_t FBits = 0;
    int FBitCount = 0;
    const std::uint8_t* FIn = nullptr;
    const std::uint8_t* FInEnd = nullptr;
    bool FEOF = false;
    int FMinCodeSize;
    int FClear;
    int FEnd;
    int FWidth = 0;
    int FLimit = 0;
    int FNextFree = 0;
    int FPrev = 0;
    int FFirstPixel = 0; // of the previous string; only its low byte counts
    bool FFirst = true;
    bool FEnded = false;
    int FPendPos = 0;
    int FPendEnd = 0;
    std::size_t FWritten = 0;
    std::uint8_t* FBase = nullptr;
    std::uint8_t* FBaseEnd = nullptr;
    std::size_t FPrevPos = 0; // where the previous code's string starts
    // One code of the table. Offset: with a plane, where the code's string
    // was written; for a root, the code itself, its place among the root
    // pixels. Length: 0 for a code whose chain is not known to end (not yet
    // defined, or defined from a code beyond the table). First: the first
    // pixel of the string. Suffix: its last.
    struct Entry {
        std::uint32_t Offset;
        std::uint16_t Length;
        std::uint8_t First;
        std::uint8_t Suffix;
    };
    std::array<std::uint16_t, TableSize> FPrefix;
    std::array<Entry, TableSize> FEntry;
    std::array<std::uint8_t, StackSize> FPending;
    // Eight spare bytes let the bit buffer load a whole word.
    std::array<std::uint8_t, ChunkSize + 8> FChunk{};
};

} // namespace gifdetail
