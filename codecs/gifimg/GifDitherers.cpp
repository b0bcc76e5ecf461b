// Error-diffusion ditherers: nearest colour, Floyd-Steinberg in serpentine
// order, and the multi-row filters with their weight tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GifPixelLoops.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

// Reduces colours to palette indices while spreading each pixel's error onto neighbours not yet
// visited. A caller runs Dither along a row until the column leaves it, then calls NextLine, which
// reverses the direction and readies the error storage; Reset starts a new picture.
// Floyd-Steinberg keeps a single error row plus running values per channel, while the multi-row
// engines keep a small ring of rows driven by a weight table. An error limit table, set by each
// constructor, damps large errors before they are applied.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TDitherEngine, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TFloydSteinbergDitherer, TDitherEngine)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TMultiRowDitherer, TDitherEngine)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(T5by3Ditherer, TMultiRowDitherer)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TStuckiDitherer, T5by3Ditherer)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TSierraDitherer, T5by3Ditherer)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TJaJuNiDitherer, T5by3Ditherer)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TSteveArcheDitherer, TMultiRowDitherer)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TBurkesDitherer, TMultiRowDitherer)

TDitherEngine::TDitherEngine(int width, TColorLookup* lookup) : FLookup(lookup), FWidth(width) {
    // Identity by default: without a BuildErrorLimit call, every entry equals its own error.
    for (int i = -255; i <= 255; ++i) {
        ErrorLimit[static_cast<std::size_t>(i + 255)] = i;
    }
}

// Fills a curve that follows the error up to a, rises at half slope up to b and is flat beyond.
// With 16 and 48, an error of 10 stays 10, 25 becomes 20, and everything from 48 up becomes 32.
// Negative errors mirror this.
void TDitherEngine::BuildErrorLimit(int a, int b) {
    int out = 0;
    auto set = [this](int i, int v) {
        ErrorLimit[static_cast<std::size_t>(255 + i)] = v;
        ErrorLimit[static_cast<std::size_t>(255 - i)] = -v;
    };
    int i = 0;
    for (; i < a; ++i) {
        set(i, out);
        ++out;
    }
    for (; i < b; ++i) {
        set(i, out);
        if (i & 1) {
            ++out;
        }
    }
    for (; i <= 255; ++i) {
        set(i, out);
    }
}

void TDitherEngine::SetErrorLimit(int a, int b, int gain) {
    BuildErrorLimit(a, b);
    if (gain != 16) {
        const std::array<int, 511> whole = ErrorLimit;
        for (int i = -255; i <= 255; ++i) {
            ErrorLimit[static_cast<std::size_t>(i + 255)] =
                whole[static_cast<std::size_t>(i * gain / 16 + 255)];
        }
    }
}

void TDitherEngine::Reset() {
    FDirection = 1;
    FColumn = 0;
}

std::uint8_t TDitherEngine::Dither(int red, int green, int blue, int& r, int& g, int& b) {
    // FLookup is dereferenced here, so an engine built with a null lookup must not reach this
    // call.
    gifdetail::VirtualLookup lookup{*FLookup};
    return DitherWith(lookup, red, green, blue, r, g, b);
}

void TDitherEngine::NextLine() {
    // The direction flips first because the start column depends on it: at width 100, the line
    // after a rightward one starts at 99 and runs down to 0.
    FDirection = -FDirection;
    FColumn = FDirection > 0 ? 0 : FWidth - 1;
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup* lookup)
    : TDitherEngine(width, lookup),
      FErrors(ErrorStride * (static_cast<std::size_t>(width) + 2), 0) {
    SetErrorLimit(16, 48, 16);
    Reset();
}

void TFloydSteinbergDitherer::SetErrorLimit(int a, int b, int gain) {
    TDitherEngine::SetErrorLimit(a, b, gain);
    FScaledLimit.resize(2 * ScaledRange);
    for (int sum = -ScaledRange; sum < ScaledRange; ++sum) {
        FScaledLimit[static_cast<std::size_t>(sum + ScaledRange)] =
            static_cast<std::int16_t>(clampedLimit(sum / 16));
    }
}

void TFloydSteinbergDitherer::Reset() {
    TDitherEngine::Reset();
    std::fill(FErrors.begin(), FErrors.end(), 0);
    for (int c = 0; c < 3; ++c) {
        FChannels[c] = Channel{FErrors.data() + c, 0, 0, 0};
    }
}

std::uint8_t TFloydSteinbergDitherer::Dither(int red, int green, int blue, int& r, int& g, int& b) {
    gifdetail::VirtualLookup lookup{*FLookup};
    return DitherWith(lookup, red, green, blue, r, g, b);
}

void TFloydSteinbergDitherer::NextLine() {
    // Each pixel completes the entry behind it, so after the last pixel one entry per channel is
    // still pending. It must be stored before the pointers move, or the last column's error is
    // lost to the next line.
    for (Channel& c : FChannels) {
        *c.Error = c.BelowPrev;
    }
    TDitherEngine::NextLine();
    // The start is the spare entry behind the first pixel. At width 100, a leftward line starts at
    // entry 101 and reads entry 100, which is column 99.
    const std::size_t start = FDirection > 0 ? 0 : static_cast<std::size_t>(FWidth) + 1;
    for (int c = 0; c < 3; ++c) {
        FChannels[c] = Channel{FErrors.data() + ErrorStride * start + c, 0, 0, 0};
    }
}

TMultiRowDitherer::TMultiRowDitherer(int width, TColorLookup* lookup, int rows, int pad,
                                     int divisor, std::vector<Weight> weights)
    : TDitherEngine(width, lookup), FRows(rows), FPad(pad), FDivisor(divisor),
      FWeights(std::move(weights)) {
    // Padding on both sides takes the weights that reach past the edges. With width 100 and pad 2,
    // a row has 104 entries and the pixels use 2 to 101. The pad must be at least the largest
    // column offset in the weights.
    for (auto& channel : FErrors) {
        channel.assign(static_cast<std::size_t>(rows),
                       std::vector<int>(static_cast<std::size_t>(width + 2 * pad), 0));
    }
    Reset();
}

// Derives the position from FDirection, so it must run after the base Reset or NextLine has set
// that.
void TMultiRowDitherer::placePointers() {
    FPos = FDirection > 0 ? FPad : FWidth + FPad - 1;
    FDirection2 = 2 * FDirection;
    FDirection3 = 3 * FDirection;
}

void TMultiRowDitherer::Reset() {
    TDitherEngine::Reset();
    for (auto& channel : FErrors) {
        for (auto& row : channel) {
            std::fill(row.begin(), row.end(), 0);
        }
    }
    placePointers();
}

std::uint8_t TMultiRowDitherer::Dither(int red, int green, int blue, int& r, int& g, int& b) {
    gifdetail::VirtualLookup lookup{*FLookup};
    return DitherWith(lookup, red, green, blue, r, g, b);
}

void TMultiRowDitherer::NextLine() {
    for (auto& rows : FErrors) {
        // The finished row is cleared and rotated to the end, where it becomes the blank farthest
        // row; the others move up one. Rows A, B, C become B, C and an empty A.
        std::fill(rows[0].begin(), rows[0].end(), 0);
        std::rotate(rows.begin(), rows.begin() + 1, rows.end());
    }
    TDitherEngine::NextLine();
    placePointers();
}

// Weights are triples of row ahead, column offset and share. The shares add up to the divisor,
// here 42, so an error of 42 hands 8 to the next pixel and 1 to each far corner.
TStuckiDitherer::TStuckiDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, 3, 2, 42,
                    {{0, 1, 8},
                     {0, 2, 4},
                     {1, -2, 2},
                     {1, -1, 4},
                     {1, 0, 8},
                     {1, 1, 4},
                     {1, 2, 2},
                     {2, -2, 1},
                     {2, -1, 2},
                     {2, 0, 4},
                     {2, 1, 2},
                     {2, 2, 1}}) {
    // Caps the applied error at 20: 8 from the full slope and 12 from the half slope.
    BuildErrorLimit(8, 32);
}

TSierraDitherer::TSierraDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, 3, 2, 32,
                    {{0, 1, 5},
                     {0, 2, 3},
                     {1, -2, 2},
                     {1, -1, 4},
                     {1, 0, 5},
                     {1, 1, 4},
                     {1, 2, 2},
                     {2, -1, 2},
                     {2, 0, 3},
                     {2, 1, 2}}) {
    BuildErrorLimit(8, 32);
}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup* lookup)
    : T5by3Ditherer(width, lookup, 3, 2, 48,
                    {{0, 1, 7},
                     {0, 2, 5},
                     {1, -2, 3},
                     {1, -1, 5},
                     {1, 0, 7},
                     {1, 1, 5},
                     {1, 2, 3},
                     {2, -2, 1},
                     {2, -1, 3},
                     {2, 0, 5},
                     {2, 1, 3},
                     {2, 2, 1}}) {
    BuildErrorLimit(8, 32);
}

// The first weight skips the adjacent pixel and lands two columns on. Offsets reach 3, hence the
// pad of 3, and rows 0 to 3 need four buffers.
TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup* lookup)
    : TMultiRowDitherer(width, lookup, 4, 3, 200,
                        {{0, 2, 32},
                         {1, -3, 12},
                         {1, -1, 26},
                         {1, 1, 30},
                         {1, 3, 16},
                         {2, -2, 12},
                         {2, 0, 26},
                         {2, 2, 12},
                         {3, -3, 5},
                         {3, -1, 12},
                         {3, 1, 12},
                         {3, 3, 5}}) {
    // The tightest limit of these engines: errors of 16 and more count as 12.
    BuildErrorLimit(8, 16);
}

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup* lookup)
    : TMultiRowDitherer(
          width, lookup, 2, 2, 32,
          {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}) {
    BuildErrorLimit(16, 48);
}
