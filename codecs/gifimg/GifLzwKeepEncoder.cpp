// The LZW coder that keeps a full string table while it still pays, and the
// choice between it and the standard coder for each frame Optimize's
// caller writes.

#include <algorithm>

#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TLZWKeepEncoder, TGIFEncoder)

namespace {

// How many code bits the kept table is judged over at a time: long enough
// that a passing stretch of new detail does not throw a good table away.
constexpr int WindowBits = 16384;

} // namespace

void TLZWKeepEncoder::EmitCode(int code) {
    PackCode(code);
    Bits += BitsPerCode;
    if (ClearFlag) {
        BitsPerCode = InitialBitsPerCode;
        MaxCode = static_cast<std::int16_t>((1 << BitsPerCode) - 1);
        ClearFlag = false;
    } else if (FreeEntry > MaxCode && BitsPerCode < 12) {
        ++BitsPerCode;
        MaxCode = static_cast<std::int16_t>((1 << BitsPerCode) - 1);
    }
}

void TLZWKeepEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    FreeEntry = ClearCode + 2;
    Table->Clear(FreeEntry);
    ClearBits = Bits;
    ClearPixels = Pixels;
}

void TLZWKeepEncoder::CompressPixels() {
    Table = &gifdetail::LzwChildTable::ForThisThread();
    struct Release {
        gifdetail::LzwChildTable*& table;
        ~Release() { table = nullptr; }
    } release{Table};
    Bits = 0;
    Pixels = 0;
    FReachedStandardClear = false;
    // A decoder starts with a fresh table: no clear code is needed before
    // the first code.
    FreeEntry = ClearCode + 2;
    Table->Clear(FreeEntry);
    ClearBits = 0;
    ClearPixels = 0;
    gifdetail::LzwChildTable& table = *Table;
    const int maxColor = MaxColor;
    std::int64_t windowStartBits = 0;
    std::int64_t windowStartPixels = 0;
    int prefix = *Pixel;
    if (prefix >= maxColor) {
        RaiseGIFError(sInvalidColor);
    }
    Pixels = 1;
    auto step = [&](int c) {
        if (c >= maxColor) {
            RaiseGIFError(sInvalidColor);
        }
        const int child = table.Child(prefix, c);
        ++Pixels;
        if (child >= 0) {
            prefix = child;
            return;
        }
        EmitCode(prefix);
        if (FreeEntry < gifdetail::LzwChildTable::TableSize) {
            table.Add(prefix, c);
            ++FreeEntry;
            // The standard coder clears where a code would take 4095.
            FReachedStandardClear = FReachedStandardClear || FreeEntry == 0xFFF;
            if (FreeEntry == gifdetail::LzwChildTable::TableSize) {
                FullBits = Bits;
                FullPixels = Pixels;
                windowStartBits = Bits;
                windowStartPixels = Pixels;
            }
        } else if (Bits - windowStartBits >= WindowBits) {
            // Pixels per bit of the last window against those of the
            // table's filling, which a fresh table would give again.
            const std::int64_t fillBits = FullBits - ClearBits;
            const std::int64_t fillPixels = FullPixels - ClearPixels;
            if ((Pixels - windowStartPixels) * fillBits < fillPixels * (Bits - windowStartBits)) {
                EmitClear();
            }
            windowStartBits = Bits;
            windowStartPixels = Pixels;
        }
        prefix = c;
    };
    for (;;) {
        const std::uint8_t* p = Pixel + 1;
        const std::uint8_t* end = Pixel + cX;
        for (; p < end; ++p) {
            step(*p);
        }
        Pixel = end - 1;
        cX = 1;
        if (!NextPixel()) {
            break;
        }
        step(*Pixel);
    }
    EmitCode(prefix);
}

namespace gifdetail {

void CompressSmallest(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                      const std::uint8_t* data, int maxColor, const TGIFWarning& warning) {
    // The codes need only cover the pixels there are, not the whole table.
    if (data && width > 0 && height > 0) {
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const int highest = *std::max_element(data, data + n);
        bitsPerPixel = std::min(bitsPerPixel, std::max(2, BitsForColors(highest + 1)));
    }
    TMemoryStream kept;
    TLZWKeepEncoder keeper;
    keeper.SetWarning(warning);
    keeper.Compress(kept, bitsPerPixel, width, height, interlace, data, maxColor);
    if (!keeper.ReachedStandardClear()) {
        stream.WriteBuffer(kept.Memory(), static_cast<std::size_t>(kept.Size()));
        return;
    }
    TMemoryStream standard;
    {
        TLZWEncoder encoder;
        encoder.SetWarning(warning);
        encoder.Compress(standard, bitsPerPixel, width, height, interlace, data, maxColor);
    }
    TMemoryStream& smaller = kept.Size() < standard.Size() ? kept : standard;
    stream.WriteBuffer(smaller.Memory(), static_cast<std::size_t>(smaller.Size()));
}

} // namespace gifdetail
