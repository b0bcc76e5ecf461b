// The LZW coder's parts: the bit reader over the data sub-blocks, the
// sub-block writer, the encoder's string table and the encoder itself. The
// decoder that frames run is gifdetail::LzwDecoder (GifPrivate.h), which
// reads its codes a word at a time by the same rules as the bit reader.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/rtl/Object.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifStreams.h"
#include "codecs/gifimg/GifTypes.h"

// Codes of 1 to 13 bits, least significant bit first, from a sub-block chain.
class TGIFBitReader : public TObject {
    RTL_DECLARE_CLASS(TGIFBitReader)
public:
    explicit TGIFBitReader(TStream& stream);
    // The code, or -1 when the data is exhausted (after an underrun warning).
    int ReadBits(int bits) {
        if (bits < FLastBit - FStartBit) {
            return take(bits);
        }
        return readBitsRefill(bits);
    }
    void SkipData();
    bool Eof() const { return FEOF; }
    const TGIFWarning& OnWarning() const { return FOnWarning; }
    void SetOnWarning(TGIFWarning handler);

private:
    int take(int bits) {
        const int byte = FStartBit >> 3;
        std::uint32_t v = std::uint32_t(FBuffer[byte]) | (std::uint32_t(FBuffer[byte + 1]) << 8) |
                          (std::uint32_t(FBuffer[byte + 2]) << 16);
        v >>= (FStartBit & 7);
        FStartBit += bits;
        return static_cast<int>(v & ((1u << bits) - 1));
    }
    int readBitsRefill(int bits);
    TGIFWarning FOnWarning;
    std::unique_ptr<TGIFReader> FStream;
    // Two spare bytes past the end keep the three-byte read inside the buffer.
    std::array<std::uint8_t, 256 + 2> FBuffer{};
    int FStartBit = 0;
    int FLastBit = 0;
    int FLastByte = 2;
    bool FEOF = false;
};

// Packs what is written through it into data sub-blocks on the underlying
// stream: every block of a chain but the last holds 255 bytes. The user
// writes the terminating empty block.
class TGIFWriter : public TGIFStream {
    RTL_DECLARE_CLASS(TGIFWriter)
public:
    explicit TGIFWriter(TStream& stream) : TGIFStream(stream) {}
    // Writes what is pending; a failure of the stream is not raised here
    // (the user flushes explicitly on the normal path).
    ~TGIFWriter() override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    void WriteByte(std::uint8_t value) {
        FNeedsFlush = true;
        FBuffer[static_cast<std::size_t>(FBufferCount++)] = value;
        if (FBufferCount == 256) {
            FlushBlock();
        }
    }
    // Four bytes, the lowest first, as four WriteByte calls would write them.
    void WriteFourBytes(std::uint32_t value) {
        if (FBufferCount <= 256 - 4) {
            FNeedsFlush = true;
            std::uint8_t* p = FBuffer.data() + FBufferCount;
            p[0] = std::uint8_t(value);
            p[1] = std::uint8_t(value >> 8);
            p[2] = std::uint8_t(value >> 16);
            p[3] = std::uint8_t(value >> 24);
            FBufferCount += 4;
            if (FBufferCount == 256) {
                FlushBlock();
            }
            return;
        }
        for (int i = 0; i < 4; ++i, value >>= 8) {
            WriteByte(std::uint8_t(value));
        }
    }
    // Writes the pending bytes as one sub-block.
    void FlushBlock();

private:
    std::array<std::uint8_t, 256> FBuffer{};
    int FBufferCount = 1;
    bool FNeedsFlush = false;
};

// The string table of the LZW encoder: 20-bit keys (prefix code and pixel)
// with their 12-bit codes, open addressing over a prime number of entries.
class THashTable {
public:
    static constexpr int HashSize = 8009;
    static constexpr int Absent = -1;
    THashTable() : HashTable(HashSize) { Clear(); }
    void Clear();
    // False when the probe finds no free entry (the table is then treated as full).
    bool Insert(std::uint32_t key, int code);
    // The code, or Absent.
    int Lookup(std::uint32_t key) const;
    // Lookup that also gives the free slot where it stopped (-1 after a full
    // cycle), for an Insert of the same key right after it.
    struct Probe {
        int Code;
        int FreeSlot;
    };
    Probe Find(std::uint32_t key) const;
    void Store(int slot, std::uint32_t key, int code) {
        HashTable[static_cast<std::size_t>(slot)] =
            (key << 12) | (static_cast<std::uint32_t>(code) & 0xFFFu);
    }
    // Where the probe for a key begins.
    static int HashSlot(std::uint32_t key) {
        return static_cast<int>(((key >> 4) ^ key) % HashSize);
    }
    static int NextHashSlot(int h) {
        if (h == 0) {
            return HashSize - 1;
        }
        return 2 * h >= HashSize ? 2 * h - HashSize : 2 * h;
    }

private:
    std::vector<std::uint32_t> HashTable;
};

namespace gifdetail {

// The encoder's string table: a small open-addressed table of 32-bit
// entries (prefix code and pixel, then the code), a quarter full at most,
// that stays in the processor's nearest caches.
class LzwChildTable {
public:
    static constexpr int TableSize = 4096;
    static LzwChildTable& ForThisThread();
    // Sizes the table for a picture of `pixels` pixels, which makes no more
    // strings than it has pixels: a small one clears only a few slots.
    void Prepare(std::int64_t pixels) {
        const std::int64_t strings = std::min<std::int64_t>(pixels, TableSize);
        FMask = 63;
        while (static_cast<std::int64_t>(FMask + 1) < 4 * strings) {
            FMask = 2 * FMask + 1;
        }
    }
    // Forgets every string: `firstFree` is the first code to be given.
    void Clear(int firstFree) {
        FNext = firstFree;
        std::fill(FSlots.begin(), FSlots.begin() + static_cast<std::ptrdiff_t>(FMask + 1), Empty);
    }
    // The code of `code` followed by `pixel`, or -1; where it is absent, an
    // Add of the same string right after it takes the free slot it found.
    int Child(int code, int pixel) {
        const std::uint32_t key = Key(code, pixel);
        std::size_t h = ((key * 0x9E3779B1u) >> (32 - SlotBits)) & FMask;
        for (;;) {
            const std::uint32_t entry = FSlots[h];
            if (entry == Empty) {
                FFree = h;
                return -1;
            }
            if ((entry >> 12) == key) {
                return static_cast<int>(entry & 0xFFFu);
            }
            h = (h + 1) & FMask;
        }
    }
    // Gives the next code to `code` followed by `pixel`, the string the
    // last Child did not find.
    void Add(int code, int pixel) {
        FSlots[FFree] = (Key(code, pixel) << 12) | static_cast<std::uint32_t>(FNext);
        ++FNext;
    }
    int NextCode() const { return FNext; }

private:
    static constexpr int SlotBits = 14;
    static constexpr std::size_t Slots = std::size_t(1) << SlotBits;
    // No string has this entry: code 4095 is no child of itself.
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    LzwChildTable() = default;
    static std::uint32_t Key(int code, int pixel) {
        return (static_cast<std::uint32_t>(code) << 8) | static_cast<std::uint32_t>(pixel);
    }
    std::array<std::uint32_t, Slots> FSlots{};
    std::size_t FMask = Slots - 1;
    std::size_t FFree = 0;
    int FNext = 0;
};

// The thread's table lent to an encoder for one Compress, sized for its
// pixels; the encoder's pointer is cleared again however Compress ends.
class LzwTableLoan {
public:
    LzwTableLoan(LzwChildTable*& holder, std::int64_t pixels) : FHolder(holder) {
        FHolder = &LzwChildTable::ForThisThread();
        FHolder->Prepare(pixels);
    }
    ~LzwTableLoan() { FHolder = nullptr; }
    LzwTableLoan(const LzwTableLoan&) = delete;
    LzwTableLoan& operator=(const LzwTableLoan&) = delete;

private:
    LzwChildTable*& FHolder;
};

// How full THashTable would be: which probe cycle each string
// lands on. Only with fewer than 7 bits per pixel can a cycle fill before
// the table does; a string that finds its cycle full clears the table, and
// the codes have to follow that rule.
class HashCycleCount {
public:
    void Clear() {
        FCount = {};
        FSlotZero = false;
    }
    // Counts the string; false when its cycle is full (it is not counted).
    bool Add(std::uint32_t key);

private:
    std::array<int, 2> FCount{};
    bool FSlotZero = false;
};

} // namespace gifdetail

// The bit-level part of the encoder: code packing, least significant bit
// first, and the row order of the pixels (plain or the four interlace passes).
class TGIFEncoder : public TObject {
    RTL_DECLARE_CLASS(TGIFEncoder)
public:
    TGIFEncoder() = default;
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;
    // Writes the minimum code size, the codes in sub-blocks and the terminator.
    void Compress(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                  const std::uint8_t* data, int maxColor);
    const TGIFWarning& Warning() const { return FOnWarning; }
    void SetWarning(TGIFWarning handler) { FOnWarning = std::move(handler); }

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    // Appends a code of BitsPerCode bits; the end code also writes the last
    // byte, padded with zero bits.
    void PackCode(int code) {
        OutputBucket |= static_cast<std::uint64_t>(code) << OutputBits;
        OutputBits += BitsPerCode;
        if (OutputBits >= 32) {
            GIFStream->WriteFourBytes(static_cast<std::uint32_t>(OutputBucket));
            OutputBucket >>= 32;
            OutputBits -= 32;
        }
        if (code == EOFCode) {
            FlushCodes();
        }
    }
    void FlushCodes();
    virtual void CompressPixels() = 0;
    // Moves Pixel to the next pixel in writing order; false after the last.
    bool NextPixel();
    // Calls step(index) for every pixel after the first (Pixel on entry), in
    // writing order: the runs between NextPixel's moves (a row when
    // interlaced, else the whole image) in one tight loop each.
    template <class Step> void ForEachLaterPixel(Step&& step) {
        for (;;) {
            const std::uint8_t* p = Pixel + 1;
            const std::uint8_t* end = Pixel + cX;
            for (; p < end; ++p) {
                step(*p);
            }
            Pixel = end - 1;
            cX = 1;
            if (!NextPixel()) {
                return;
            }
            step(*Pixel);
        }
    }

    TGIFWarning FOnWarning;
    int MaxColor = 0;
    std::uint8_t BitsPerPixel = 0;
    TStream* Stream = nullptr;
    int Width = 0;
    int Height = 0;
    bool Interlace = false;
    const std::uint8_t* Data = nullptr;
    TGIFWriter* GIFStream = nullptr;
    // The bits not yet written, lowest first; whole 32-bit words leave at once.
    std::uint64_t OutputBucket = 0;
    int OutputBits = 0;
    bool ClearFlag = false;
    int BitsPerCode = 0;
    int InitialBitsPerCode = 0;
    std::int16_t MaxCode = 0;
    std::int16_t ClearCode = 0;
    std::int16_t EOFCode = 0;
    std::int16_t BaseCode = 0;
    const std::uint8_t* Pixel = nullptr;
    std::int64_t cX = 0;
    int Y = 0;
    int Pass = 0;
};

class TLZWEncoder final : public TGIFEncoder {
    RTL_DECLARE_CLASS(TLZWEncoder)
public:
    TLZWEncoder() = default;

protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void CompressPixels() override;

private:
    std::int16_t Prefix = 0;
    std::int16_t FreeEntry = 0;
    gifdetail::LzwChildTable* Table = nullptr;
    gifdetail::HashCycleCount Cycles;
    bool CountCycles = false;
};

// The coder for the smallest files: a full table is kept, without a clear,
// while its codes still compress as well as a fresh table did while it
// filled, and cleared when they no longer do. Every decoder reads such
// codes: the table stays full and the codes stay 12 bits wide. The codes
// begin without a clear code, as a decoder begins with a fresh table.
class TLZWKeepEncoder final : public TGIFEncoder {
    RTL_DECLARE_CLASS(TLZWKeepEncoder)
public:
    // The table is judged over `windowBits` code bits at a time.
    explicit TLZWKeepEncoder(int windowBits = 16384) : FWindowBits(windowBits) {}
    // Whether the last Compress gave out as many codes as the standard coder
    // gives before it clears: until then both write the same codes.
    bool ReachedStandardClear() const { return FReachedStandardClear; }

protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void CompressPixels() override;

private:
    int FWindowBits;
    int FreeEntry = 0;
    bool FReachedStandardClear = false;
    // Code bits written and pixels coded so far, and where the table last
    // started afresh and where it became full.
    std::int64_t Bits = 0;
    std::int64_t Pixels = 0;
    std::int64_t ClearBits = 0;
    std::int64_t ClearPixels = 0;
    std::int64_t FullBits = 0;
    std::int64_t FullPixels = 0;
    gifdetail::LzwChildTable* Table = nullptr;
};

namespace gifdetail {

// Writes a frame's data with whichever coder gives fewer bytes: the
// standard one or the one that keeps a full table (judged over several
// windows, or `quick`ly over one), with the smallest code size that covers
// the frame's pixels.
void CompressSmallest(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                      const std::uint8_t* data, int maxColor, const TGIFWarning& warning,
                      bool quick = false);

} // namespace gifdetail
