// The LZW coder's parts: the bit reader over the data sub-blocks, the
// sub-block writer, the encoder's string table and the encoder itself. The
// decoder that frames run is gifdetail::LzwDecoder (GifPrivate.h), which
// reads its codes a word at a time by the same rules as the bit reader.
#pragma once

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
    Probe Find(std::uint32_t key) const {
        const int start = HashSlot(key);
        int h = start;
        const std::uint32_t* table = HashTable.data();
        do {
            const std::uint32_t entry = table[h];
            if ((entry >> 12) == 0xFFFFFu) {
                return {Absent, h};
            }
            if ((entry >> 12) == key) {
                return {static_cast<int>(entry & 0xFFFu), -1};
            }
            h = NextHashSlot(h);
        } while (h != start);
        return {Absent, -1};
    }
    void Store(int slot, std::uint32_t key, int code) {
        HashTable[static_cast<std::size_t>(slot)] =
            (key << 12) | (static_cast<std::uint32_t>(code) & 0xFFFu);
    }

private:
    static int HashSlot(std::uint32_t key) {
        return static_cast<int>(((key >> 4) ^ key) % HashSize);
    }
    static int NextHashSlot(int h) {
        if (h == 0) {
            return HashSize - 1;
        }
        return 2 * h >= HashSize ? 2 * h - HashSize : 2 * h;
    }
    std::vector<std::uint32_t> HashTable;
};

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
    virtual void CompressPixels() = 0;
    // Moves Pixel to the next pixel in writing order; false after the last.
    bool NextPixel();

    TGIFWarning FOnWarning;
    int MaxColor = 0;
    std::uint8_t BitsPerPixel = 0;
    TStream* Stream = nullptr;
    int Width = 0;
    int Height = 0;
    bool Interlace = false;
    const std::uint8_t* Data = nullptr;
    TGIFWriter* GIFStream = nullptr;
    std::uint32_t OutputBucket = 0;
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
    std::unique_ptr<THashTable> HashTable;
};
