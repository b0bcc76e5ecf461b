// The bit-level encoder of frame data: LZW compression of the pixel indices
// with its string table, code packing and the sub-block writer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/gifimg/GifInterlace.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFWriter, TGIFStream)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFEncoder, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TLZWEncoder, TGIFEncoder)

// ---------------------------------------------------------------- sub-block writer

TGIFWriter::~TGIFWriter() {
    try {
        FlushBlock();
    } catch (...) {
        // Only reached while another failure is on its way.
    }
}

std::size_t TGIFWriter::Write(const void* buffer, std::size_t count) {
    FNeedsFlush = true;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        const std::size_t n =
            std::min<std::size_t>(left, 256 - static_cast<std::size_t>(FBufferCount));
        std::memcpy(FBuffer.data() + FBufferCount, p, n);
        FBufferCount += static_cast<int>(n);
        p += n;
        left -= n;
        if (FBufferCount == 256) {
            FlushBlock();
        }
    }
    return count;
}

void TGIFWriter::FlushBlock() {
    if (FNeedsFlush && FBufferCount > 1) {
        FBuffer[0] = static_cast<std::uint8_t>(FBufferCount - 1);
        const std::size_t n = static_cast<std::size_t>(FBufferCount);
        FBufferCount = 1;
        FStream->WriteBuffer(FBuffer.data(), n);
    }
}

// ---------------------------------------------------------------- string table

void THashTable::Clear() {
    std::fill(HashTable.begin(), HashTable.end(), 0xFFFFFFFFu);
}

// The probe visits the slots h, 2h, 4h, ... modulo the table size, which
// is only part of the table (2 has order 4004 modulo 8009); with code sizes
// below 7 a crafted picture could fill such a cycle, so every probe stops
// when it comes back to where it began. Slot 0 lies on no cycle: a probe
// from there goes on along the cycle of the last slot.
THashTable::Probe THashTable::Find(std::uint32_t key) const {
    const std::uint32_t* table = HashTable.data();
    int h = HashSlot(key);
    if (h == 0) {
        if ((table[0] >> 12) == 0xFFFFFu) {
            return {Absent, 0};
        }
        if ((table[0] >> 12) == key) {
            return {static_cast<int>(table[0] & 0xFFFu), -1};
        }
        h = HashSize - 1;
    }
    const int start = h;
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

bool THashTable::Insert(std::uint32_t key, int code) {
    const Probe probe = Find(key);
    if (probe.FreeSlot < 0) {
        return false;
    }
    Store(probe.FreeSlot, key, code);
    return true;
}

int THashTable::Lookup(std::uint32_t key) const {
    return Find(key).Code;
}

namespace gifdetail {

LzwChildTable& LzwChildTable::ForThisThread() {
    thread_local std::unique_ptr<LzwChildTable> table(new LzwChildTable);
    return *table;
}

namespace {

// The slots of the hash table's cycle through slot 1 (the powers of 2);
// the other slots but 0 form the second cycle.
const std::array<bool, THashTable::HashSize>& firstCycle() {
    static const std::array<bool, THashTable::HashSize> cycle = [] {
        std::array<bool, THashTable::HashSize> c{};
        for (int h = 1; !c[static_cast<std::size_t>(h)]; h = THashTable::NextHashSlot(h)) {
            c[static_cast<std::size_t>(h)] = true;
        }
        return c;
    }();
    return cycle;
}

} // namespace

bool HashCycleCount::Add(std::uint32_t key) {
    constexpr int cycleLength = (THashTable::HashSize - 1) / 2;
    int h = THashTable::HashSlot(key);
    if (h == 0) {
        if (!FSlotZero) {
            FSlotZero = true;
            return true;
        }
        h = THashTable::HashSize - 1;
    }
    int& count = FCount[firstCycle()[static_cast<std::size_t>(h)] ? 0 : 1];
    if (count == cycleLength) {
        return false;
    }
    ++count;
    return true;
}

} // namespace gifdetail

// ---------------------------------------------------------------- encoder

void TGIFEncoder::Compress(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                           const std::uint8_t* data, int maxColor) {
    Stream = &stream;
    BitsPerPixel = static_cast<std::uint8_t>(std::clamp(bitsPerPixel, 2, 8));
    Width = width;
    Height = height;
    Interlace = interlace;
    Data = data;
    MaxColor = maxColor;
    InitialBitsPerCode = BitsPerPixel + 1;
    // Every pixel must have a colour: checked in one pass before anything is
    // written, so that the coding loop need not.
    if (data && width > 0 && height > 0 &&
        *std::max_element(data, data + std::size_t(width) * std::size_t(height)) >= maxColor) {
        RaiseGIFError(sInvalidColor);
    }
    WriteOneByte(stream, BitsPerPixel);

    BitsPerCode = InitialBitsPerCode;
    MaxCode = static_cast<std::int16_t>((1 << BitsPerCode) - 1);
    ClearCode = static_cast<std::int16_t>(1 << BitsPerPixel);
    EOFCode = static_cast<std::int16_t>(ClearCode + 1);
    BaseCode = static_cast<std::int16_t>(EOFCode + 1);
    OutputBucket = 0;
    OutputBits = 0;
    ClearFlag = false;
    cX = interlace ? std::int64_t(width) : std::int64_t(width) * std::int64_t(height);
    Y = 0;
    Pass = 0;
    Pixel = data;

    TGIFWriter writer(stream);
    writer.SetOnWarning(FOnWarning);
    GIFStream = &writer;
    struct Detach {
        TGIFWriter*& writer;
        ~Detach() { writer = nullptr; }
    } detach{GIFStream};
    if (data && width > 0 && height > 0) {
        CompressPixels();
    }
    EmitCode(EOFCode);
    writer.FlushBlock();
    WriteOneByte(stream, 0);
}

void TGIFEncoder::EmitCode(int code) {
    PackCode(code);
}

void TGIFEncoder::FlushCodes() {
    while (OutputBits > 0) {
        GIFStream->WriteByte(static_cast<std::uint8_t>(OutputBucket & 0xFF));
        OutputBucket >>= 8;
        OutputBits -= 8;
    }
    OutputBucket = 0;
    OutputBits = 0;
}

void TGIFEncoder::EmitClear() {
    ClearFlag = true;
    EmitCode(ClearCode);
}

bool TGIFEncoder::NextPixel() {
    if (--cX > 0) {
        ++Pixel;
        return true;
    }
    if (!Interlace) {
        return false;
    }
    cX = Width;
    const int next = gifdetail::nextInterlacedRow(Pass, Y, Height);
    if (next < 0) {
        return false;
    }
    Y = next;
    Pixel = Data + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width);
    return true;
}

// ---------------------------------------------------------------- LZW

void TLZWEncoder::EmitCode(int code) {
    PackCode(code);
    if (FreeEntry > MaxCode || ClearFlag) {
        if (ClearFlag) {
            BitsPerCode = InitialBitsPerCode;
            MaxCode = static_cast<std::int16_t>((1 << BitsPerCode) - 1);
            ClearFlag = false;
        } else {
            ++BitsPerCode;
            // At 12 bits the width stays: no code reaches 4096.
            MaxCode = BitsPerCode == 12 ? std::int16_t(4096)
                                        : static_cast<std::int16_t>((1 << BitsPerCode) - 1);
        }
    }
}

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    FreeEntry = static_cast<std::int16_t>(ClearCode + 2);
    Table->Clear(FreeEntry);
    Cycles.Clear();
}

void TLZWEncoder::CompressPixels() {
    const gifdetail::LzwTableLoan loan(Table, std::int64_t(Width) * Height);
    // Below 7 bits per pixel there are more codes than a cycle of the hash
    // table holds.
    CountCycles = ClearCode < 128;
    EmitClear();
    gifdetail::LzwChildTable& table = *Table;
    int prefix = *Pixel;
    // One pixel after the string matched so far.
    auto step = [&](int c) {
        const int child = table.Child(prefix, c);
        if (child >= 0) {
            prefix = child;
            return;
        }
        EmitCode(prefix);
        if (FreeEntry < 0xFFF &&
            (!CountCycles || Cycles.Add((static_cast<std::uint32_t>(prefix) << 8) |
                                        static_cast<std::uint32_t>(c)))) {
            table.Add(prefix, c);
            ++FreeEntry;
        } else {
            EmitClear();
        }
        prefix = c;
    };
    ForEachLaterPixel(step);
    Prefix = static_cast<std::int16_t>(prefix);
    EmitCode(prefix);
}
