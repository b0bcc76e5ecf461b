// The LZW coder that keeps a full string table while it still pays, and the
// choice between it and the standard coder for each frame Optimize's
// caller writes.

#include <algorithm>
#include <array>
#include <memory>

#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TLZWKeepEncoder, TGIFEncoder)

namespace {

// The windows of code bits over which a kept table is judged, tried in
// turn for the smallest file: a short one clears soon after the picture
// changes, a long one rides out passing detail.
constexpr std::array<int, 3> Windows = {1024, 2048, 16384};
// A picture larger than this is coded with one window only: the few bytes
// the others may find are not worth coding it again and again.
constexpr std::int64_t ThoroughPixels = 16 << 20;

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
    const gifdetail::LzwTableLoan loan(Table, std::int64_t(Width) * Height);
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
    std::int64_t windowStartBits = 0;
    std::int64_t windowStartPixels = 0;
    int prefix = *Pixel;
    // The pixels coded so far; Pixels follows it at each code.
    std::int64_t pixels = 1;
    auto step = [&](int c) {
        const int child = table.Child(prefix, c);
        ++pixels;
        if (child >= 0) {
            prefix = child;
            return;
        }
        Pixels = pixels;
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
        } else if (Bits - windowStartBits >= FWindowBits) {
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
    ForEachLaterPixel(step);
    EmitCode(prefix);
}

namespace gifdetail {

void CompressSmallest(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                      const std::uint8_t* data, int maxColor, const TGIFWarning& warning,
                      bool quick) {
    quick = quick || std::int64_t(width) * height > ThoroughPixels;
    // The codes need only cover the pixels there are, not the whole table.
    if (data && width > 0 && height > 0) {
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const int highest = *std::max_element(data, data + n);
        bitsPerPixel = std::min(bitsPerPixel, std::max(2, BitsForColors(highest + 1)));
    }
    auto best = std::make_unique<TMemoryStream>();
    for (std::size_t k = 0; k < (quick ? 1 : Windows.size()); ++k) {
        auto kept = std::make_unique<TMemoryStream>();
        TLZWKeepEncoder keeper(quick ? 16384 : Windows[k]);
        keeper.SetWarning(warning);
        keeper.Compress(*kept, bitsPerPixel, width, height, interlace, data, maxColor);
        if (k == 0 || kept->Size() < best->Size()) {
            best = std::move(kept);
        }
        // Until the table is full every window gives the same codes; until
        // the standard coder's clear, those are its codes less the first clear.
        if (!keeper.ReachedStandardClear()) {
            stream.WriteBuffer(best->Memory(), static_cast<std::size_t>(best->Size()));
            return;
        }
    }
    TMemoryStream standard;
    {
        TLZWEncoder encoder;
        encoder.SetWarning(warning);
        encoder.Compress(standard, bitsPerPixel, width, height, interlace, data, maxColor);
    }
    TMemoryStream& smaller = best->Size() < standard.Size() ? *best : standard;
    stream.WriteBuffer(smaller.Memory(), static_cast<std::size_t>(smaller.Size()));
}

} // namespace gifdetail
