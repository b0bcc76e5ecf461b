// The GIF codec's vocabulary: its exception, enumerations, the warning event,
// the records stored as the file has them, and the unit's small helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/gdi/gdi.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Lists.h"
#include "base/rtl/Object.h"
#include "base/rtl/Streams.h"
#include "graphics/Graphic.h"

RTL_DECLARE_EXCEPTION(GIFException, EInvalidGraphic)

enum TGIFVersion { gvUnknown = 0, gv87a = 1, gv89a = 2 };
enum TGIFSeverity { gsInfo = 0, gsWarning = 1, gsError = 2 };

enum TGIFAnimationLoop { glDisabled = 0, glEnabled = 1, glContinously = 2 };
enum TGIFDithering { gdDisabled = 0, gdEnabled = 1, gdAuto = 2 };
enum TGIFCompression { gcStandard, gcSmallest };
enum TGIFOptimizeOption { ooCrop = 0, ooMerge = 1, ooCleanup = 2, ooColorMap = 3 };
// A set of optimize options: bit n for the option of ordinal n.
using TGIFOptimizeOptions = unsigned;
constexpr TGIFOptimizeOptions OptimizeOptionBit(TGIFOptimizeOption option) {
    return 1u << option;
}
inline constexpr TGIFOptimizeOptions AllOptimizeOptions =
    OptimizeOptionBit(ooCrop) | OptimizeOptionBit(ooMerge) | OptimizeOptionBit(ooCleanup) |
    OptimizeOptionBit(ooColorMap);
enum TDisposalMethod { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

class TGIFImage;
class TGIFFrame;
class TGIFExtension;
class TGIFExtensionList;
class TGIFGraphicControlExtension;

using TGIFWarning =
    std::function<void(TObject* sender, TGIFSeverity severity, const std::string& msg)>;

// ---------------------------------------------------------------- unit functions

// Reads `size` bytes or raises "途中でデータの終わりに達しました".
void ReadExact(TStream& stream, void* buffer, std::size_t size);
// One byte; at the end of the data it gives 0, which every sub-block loop
// reads as its terminator, so no loop can spin there.
std::uint8_t ReadOneByte(TStream& stream);
void WriteOneByte(TStream& stream, std::uint8_t value);
void ReadTextBlocks(TStream& stream, TStringList& strings);
void WriteTextBlocks(TStream& stream, const TStringList& strings);
int BitsForColors(int colors);
[[noreturn]] void RaiseGIFError(const std::string& msg);
// Returns `handle` unless it is null; else raises EOutOfResources.
template <class H> H CheckGDIHandle(H handle);
void* CheckGDIHandleValue(void* handle);
template <class H> H CheckGDIHandle(H handle) {
    return static_cast<H>(CheckGDIHandleValue(handle));
}
HPALETTE CreateWebPalette();

#pragma pack(push, 1)
struct TLogicalScreenDescriptor {
    std::uint16_t ScreenWidth;
    std::uint16_t ScreenHeight;
    std::uint8_t PackedFields;
    std::uint8_t BackgroundColorIndex;
    std::uint8_t AspectRatio;
};
struct TImageDescriptor {
    std::uint8_t Separator;
    std::uint16_t Left;
    std::uint16_t Top;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint8_t PackedFields;
};
struct TGIFGCERec {
    std::uint8_t BlockSize;
    std::uint8_t PackedFields;
    std::uint16_t DelayTime;
    std::uint8_t TransparentColorIndex;
    std::uint8_t Terminator;
};
struct TGIFPlainTextExtensionRec {
    std::uint8_t BlockSize;
    std::uint16_t Left;
    std::uint16_t Top;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint8_t CellWidth;
    std::uint8_t CellHeight;
    std::uint8_t TextFGColorIndex;
    std::uint8_t TextBGColorIndex;
};
struct TGIFApplicationRec {
    char Identifier[8];
    char Authentication[3];
};
#pragma pack(pop)
static_assert(sizeof(TLogicalScreenDescriptor) == 7);
static_assert(sizeof(TImageDescriptor) == 10);
static_assert(sizeof(TGIFGCERec) == 6);
static_assert(sizeof(TGIFPlainTextExtensionRec) == 13);
static_assert(sizeof(TGIFApplicationRec) == 11);
