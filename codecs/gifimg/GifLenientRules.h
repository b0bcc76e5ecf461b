// What the GIF codec puts up with: every damage or bad value that it reports
// as a warning (gsWarning, through the image's OnWarning) and goes on past.
// Each warning the codec raises names its rule here, so this list is all of
// them; anything not listed is an error and raises GIFException.
#pragma once

#include <array>
#include <cstddef>

#include "codecs/gifimg/GIFConsts.h"

namespace gifdetail {

enum class LenientRule {
    // Reading the block structure.
    UnknownBlock,
    MissingTrailer,
    SubBlocksCut,
    BadExtensionIntroducer,
    GraphicControlCut,
    SecondGraphicControl,
    // Reading a frame.
    FrameWrapsAround,
    ZeroSizedFrame,
    FrameBeyondScreen,
    NoImageData,
    CodeSizeTooLarge,
    CodeBeyondTable,
    DataEndsEarly,
    // Values set or met outside reading.
    ColorIndexBeyondTable,
    BackgroundIndexBeyondTable,
    TransparentIndexJustBeyond,
    TransparentIndexBeyond,
    ImportedIndexBeyondTable,
    MergedIndexBeyondTable,
};

struct LenientRuleInfo {
    LenientRule Rule;
    // The warning's text.
    const char* Message;
    // Where the codec meets it.
    const char* Where;
    // What it does instead of failing.
    const char* Instead;
};

inline constexpr std::array LenientRules{
    LenientRuleInfo{LenientRule::UnknownBlock, gifconsts::sBadBlock,
                    "the block loop, at a byte that is neither 0x21, 0x2C nor 0x3B",
                    "the frames read so far are kept and reading stops"},
    LenientRuleInfo{LenientRule::MissingTrailer, gifconsts::sBadTrailer,
                    "the trailer, at a byte other than 0x3B", "the byte is ignored"},
    LenientRuleInfo{LenientRule::SubBlocksCut, gifconsts::sOutOfData,
                    "a chain of data sub-blocks that the data ends inside",
                    "the chain ends with what was read"},
    LenientRuleInfo{LenientRule::BadExtensionIntroducer, gifconsts::sBadExtensionLabel,
                    "a frame's extensions, at a byte that is not 0x21, 0x2C or 0x3B",
                    "the frame's extensions end there"},
    LenientRuleInfo{LenientRule::GraphicControlCut, gifconsts::sOutOfData,
                    "a graphic control block that the data ends inside",
                    "the bytes read are kept, the rest keep their defaults"},
    LenientRuleInfo{LenientRule::SecondGraphicControl, gifconsts::sMultipleGCE,
                    "a frame with more than one graphic control block",
                    "the first graphic control of a frame governs"},
    LenientRuleInfo{LenientRule::FrameWrapsAround, gifconsts::sBadHeight,
                    "an image descriptor whose left + width or top + height passes 65535",
                    "the width or height wraps modulo 65536"},
    LenientRuleInfo{LenientRule::ZeroSizedFrame, gifconsts::sScreenSizeExceeded,
                    "an image descriptor of width or height 0",
                    "a zero-sized frame takes the screen's size"},
    LenientRuleInfo{LenientRule::FrameBeyondScreen, gifconsts::sScreenSizeExceeded,
                    "a frame that reaches past a logical screen of some size",
                    "frames beyond the screen grow it"},
    LenientRuleInfo{LenientRule::NoImageData, gifconsts::sOutOfData,
                    "a frame whose data ends before the minimum code size",
                    "the frame has no pixels"},
    LenientRuleInfo{LenientRule::CodeSizeTooLarge, gifconsts::sInvalidData,
                    "a minimum code size above 12",
                    "the frame has no pixels and the block loop reads on from its sub-blocks"},
    LenientRuleInfo{LenientRule::CodeBeyondTable, gifconsts::sInvalidData,
                    "a 13-bit code beyond the string table",
                    "decoding stops and the pixels decoded so far stay"},
    LenientRuleInfo{LenientRule::DataEndsEarly, gifconsts::sDecodeTooFewBits,
                    "image data that ends before the frame is full and without an end code",
                    "pixels the data does not reach keep index 0 (or the transparent one)"},
    LenientRuleInfo{LenientRule::ColorIndexBeyondTable, gifconsts::sBadColorIndex,
                    "reading a colour table's colour at an index outside it",
                    "the colour at index 0 is given"},
    LenientRuleInfo{LenientRule::BackgroundIndexBeyondTable, gifconsts::sBadColorIndex,
                    "setting a background index beyond the global table",
                    "the background index becomes 0"},
    LenientRuleInfo{LenientRule::TransparentIndexJustBeyond, gifconsts::sBadColorIndexExtended,
                    "setting a transparent index one past the frame's table",
                    "the table grows by the fallback transparent colour"},
    LenientRuleInfo{LenientRule::TransparentIndexBeyond, gifconsts::sBadColorIndex,
                    "setting a transparent index further beyond the frame's table",
                    "the transparent index becomes 0"},
    LenientRuleInfo{LenientRule::ImportedIndexBeyondTable, gifconsts::sInvalidBitmap,
                    "a bitmap imported with pixel indices beyond its colour table",
                    "those pixels become index 0"},
    LenientRuleInfo{LenientRule::MergedIndexBeyondTable, gifconsts::sInvalidColor,
                    "merging colour tables, a pixel index beyond its frame's table",
                    "those pixels become index 0; one warning a frame"},
};

constexpr const LenientRuleInfo& lenientRule(LenientRule rule) {
    return LenientRules[static_cast<std::size_t>(rule)];
}

// The text a warning under `rule` carries.
constexpr const char* lenientMessage(LenientRule rule) {
    return lenientRule(rule).Message;
}

// The list is in the order of the enumeration, so a rule finds its entry directly.
constexpr bool lenientRulesInOrder() {
    for (std::size_t i = 0; i < LenientRules.size(); ++i) {
        if (static_cast<std::size_t>(LenientRules[i].Rule) != i) {
            return false;
        }
    }
    return true;
}
static_assert(lenientRulesInOrder());
static_assert(LenientRules.size() ==
              static_cast<std::size_t>(LenientRule::MergedIndexBeyondTable) + 1);

} // namespace gifdetail
