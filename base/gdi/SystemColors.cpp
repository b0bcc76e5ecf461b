// The system colours (the platform's standard defaults) and their stock brushes.
#include <array>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

// The valid indexes run from 0 to 30, with a gap at 25 that has no element and no brush.
constexpr int kColorCount = 31;

// The position in this table is the COLOR_ index itself, so entries must not be moved or left out;
// the filler at 25 keeps COLOR_HOTLIGHT at 26.
constexpr std::array<COLORREF, kColorCount> kDefaults = {
    RGB(200, 200, 200), // COLOR_SCROLLBAR
    RGB(0, 0, 0),       // COLOR_BACKGROUND
    RGB(153, 180, 209), // COLOR_ACTIVECAPTION
    RGB(191, 205, 219), // COLOR_INACTIVECAPTION
    RGB(240, 240, 240), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(100, 100, 100), // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(0, 0, 0),       // COLOR_CAPTIONTEXT
    RGB(180, 180, 180), // COLOR_ACTIVEBORDER
    RGB(244, 247, 252), // COLOR_INACTIVEBORDER
    RGB(171, 171, 171), // COLOR_APPWORKSPACE
    RGB(0, 120, 215),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240), // COLOR_BTNFACE
    RGB(160, 160, 160), // COLOR_BTNSHADOW
    RGB(109, 109, 109), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(0, 0, 0),       // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105), // COLOR_3DDKSHADOW
    RGB(227, 227, 227), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(0, 0, 0),       // 25: no element
    RGB(0, 102, 204),   // COLOR_HOTLIGHT
    RGB(185, 209, 234), // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242), // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 120, 215),   // COLOR_MENUHILIGHT
    RGB(240, 240, 240), // COLOR_MENUBAR
};

// The two arrays run in parallel: a colour changed in one has to be changed in the brush at the
// same index too, or GetSysColor and GetSysColorBrush would disagree.
struct SysColors {
    std::array<COLORREF, kColorCount> colors = kDefaults;
    std::array<BrushObject*, kColorCount> brushes{};
    SysColors() {
        for (int i = 0; i < kColorCount; ++i) {
            // The brush pointer at 25 stays null, which is why callers go through ValidIndex
            // before using an entry.
            if (i == 25)
                continue;
            auto* b = new BrushObject;
            b->color = colors[std::size_t(i)];
            b->stock = true;
            RegisterObject(b);
            brushes[std::size_t(i)] = b;
        }
    }
};

// Built on first use and never deleted, so brush handles given out stay good even while other
// static objects are being destroyed.
SysColors& Sys() {
    static SysColors* s = new SysColors; // stock brushes live for the process
    return *s;
}

bool ValidIndex(int i) {
    return i >= 0 && i < kColorCount && i != 25;
}

} // namespace

// An invalid index gives 0, which is also black: index 25 and COLOR_WINDOWTEXT at its default
// return the same value.
DWORD GetSysColor(int index) {
    return ValidIndex(index) ? Sys().colors[std::size_t(index)] : 0;
}

// The handle is for the one shared brush of that element, so a later SetSysColors recolours
// brushes callers already hold.
HBRUSH GetSysColorBrush(int index) {
    if (!ValidIndex(index))
        return nullptr;
    return reinterpret_cast<HBRUSH>(HandleOf(Sys().brushes[std::size_t(index)]));
}

// Indexes that are not valid are skipped and the rest still applied, with TRUE as the result; only
// a negative count or a missing array fails.
BOOL SetSysColors(int count, const int* elements, const COLORREF* values) {
    if (count < 0 || (count > 0 && (!elements || !values)))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        if (!ValidIndex(elements[i]))
            continue;
        std::size_t k = std::size_t(elements[i]);
        // Only the low 24 bits are kept, so 0x01FF0000 is stored as 0xFF0000.
        Sys().colors[k] = values[i] & 0xFFFFFFu;
        Sys().brushes[k]->color = values[i] & 0xFFFFFFu;
    }
    return TRUE;
}

// Recolours the existing brushes in place instead of making new ones, so handles obtained earlier
// show the defaults again.
void ResetSysColors() {
    for (int i = 0; i < kColorCount; ++i) {
        if (!ValidIndex(i))
            continue;
        Sys().colors[std::size_t(i)] = kDefaults[std::size_t(i)];
        Sys().brushes[std::size_t(i)]->color = kDefaults[std::size_t(i)];
    }
}
