// Device contexts: creation, selection, saved states, colours and modes,
// origins, and the configurable screen.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {
namespace {

// Keeps the state of device contexts and the settings of one configurable screen shared by the
// process. GetDC and CreateCompatibleDC build contexts through NewDC; the other calls look a
// handle up with FindDC, then read or exchange fields of the context's DcState. Objects named by a
// state are counted in selectCount, so creation, selection, saving, restoring and deletion have to
// keep retains and releases paired. The screen settings come from the environment on first use,
// can be replaced by the setters, and feed GetDeviceCaps, SurfaceBounds and palette colour
// resolution.
struct ScreenSettings {
    bool initialised = false;
    int bpp = 32;
    int ppi = 96;
    int width = 1920;
    int height = 1080;
};

// Reads the environment on the first call and again after ResetScreenSettings has cleared the
// flag. A value outside the accepted set is ignored and the default stays: "12" bits per pixel
// leaves 32, and text that atoi reads as 0 fails both checks.
ScreenSettings& Screen() {
    static ScreenSettings s;
    if (!s.initialised) {
        s.initialised = true;
        if (const char* v = std::getenv("PICTOR_SCREEN_BPP")) {
            int bpp = std::atoi(v);
            if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)
                s.bpp = bpp;
        }
        if (const char* v = std::getenv("PICTOR_SCREEN_DPI")) {
            int ppi = std::atoi(v);
            if (ppi >= 24 && ppi <= 2400)
                s.ppi = ppi;
        }
    }
    return s;
}

void Retain(GdiObject* o) {
    if (o)
        ++o->selectCount;
}

// Undoes one Retain. When a bitmap's last reference goes, its owner is cleared too, which lets
// SelectObject put it into another DC.
void Release(GdiObject* o) {
    if (!o)
        return;
    --o->selectCount;
    if (o->type == OBJ_BITMAP && o->selectCount == 0)
        static_cast<BitmapObject*>(o)->selectedInto = nullptr;
}

// Counts one reference per object the state names. The screen DC's missing bitmap is covered by
// the null test in Retain.
void RetainState(const DcState& s) {
    Retain(s.bitmap);
    Retain(s.brush);
    Retain(s.pen);
    Retain(s.font);
    Retain(s.palette);
}

void ReleaseState(const DcState& s) {
    Release(s.bitmap);
    Release(s.brush);
    Release(s.pen);
    Release(s.font);
    Release(s.palette);
}

// The bitmap is what separates the two kinds: a memory DC starts on the stock monochrome bitmap, a
// screen DC has none. The fields are assigned directly rather than through SelectObject, so
// RetainState has to supply the references that DeleteDC later releases.
DeviceContext* NewDC(bool memory) {
    auto* dc = new DeviceContext(memory);
    dc->state.bitmap = memory ? StockMonoBitmap() : nullptr;
    dc->state.brush = StockBrush(WHITE_BRUSH);
    dc->state.pen = StockPen(BLACK_PEN);
    dc->state.font = StockFont();
    dc->state.palette = StockDefaultPalette();
    RetainState(dc->state);
    // The stock bitmap is shared by the memory DCs, so this field names the latest one to take it.
    // SelectObject therefore leaves stock bitmaps out of its ownership test.
    if (dc->state.bitmap)
        dc->state.bitmap->selectedInto = dc;
    RegisterObject(dc);
    return dc;
}

// Returns true so that callers can write dc && SetPoint(...): with a bad handle the test stops
// early and neither the field nor *previous is written.
bool SetPoint(POINT& field, int x, int y, POINT* previous) {
    if (previous)
        *previous = field;
    field = POINT{x, y};
    return true;
}

} // namespace

// Without a selected bitmap the surface is the configured screen, so the result follows later
// SetScreenSize calls.
RECT SurfaceBounds(const DeviceContext* dc) {
    if (dc->state.bitmap)
        return RECT{0, 0, dc->state.bitmap->width, dc->state.bitmap->height};
    const ScreenSettings& s = Screen();
    return RECT{0, 0, s.width, s.height};
}

// The top byte of a COLORREF chooses how the rest is read. 0x01000003 takes palette entry 3, while
// 0x000000FF is plain red. A null dc, or one without a palette, uses the stock default palette.
std::uint32_t ResolveColor(const DeviceContext* dc, COLORREF c) {
    const PaletteObject* pal = dc && dc->state.palette ? dc->state.palette : StockDefaultPalette();
    switch (c >> 24) {
    case 0x01:
    case 0x10: { // PALETTEINDEX, DIBINDEX on a surface without a colour table
        // The index is the low 16 bits; one past the end of the palette falls back to entry 0.
        std::size_t i = c & 0xFFFFu;
        const PALETTEENTRY& pe = i < pal->entries.size() ? pal->entries[i] : pal->entries[0];
        return XrgbOf(RGB(pe.peRed, pe.peGreen, pe.peBlue));
    }
    case 0x02: // PALETTERGB: the nearest palette colour on a palette device
        // The nearest-entry search applies at screen depths up to 8 bits. Above that the flag byte
        // is masked off and the RGB value is used directly.
        if (Screen().bpp <= 8 && !pal->entries.empty()) {
            int i =
                NearestIndex(pal->entries.data(), int(pal->entries.size()), XrgbOf(c & 0xFFFFFFu));
            const PALETTEENTRY& pe = pal->entries[std::size_t(i)];
            return XrgbOf(RGB(pe.peRed, pe.peGreen, pe.peBlue));
        }
        return XrgbOf(c & 0xFFFFFFu);
    default:
        return XrgbOf(c & 0xFFFFFFu);
    }
}

} // namespace gdidetail

using namespace gdidetail;

// Accepts the same depths as the environment variable and ignores others. The system palette is
// reset after the new depth is stored.
void SetScreenBitsPerPixel(int bitsPerPixel) {
    if (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
        bitsPerPixel == 24 || bitsPerPixel == 32) {
        Screen().bpp = bitsPerPixel;
        ResetSystemPalette();
    }
}
int ScreenBitsPerPixel() {
    return Screen().bpp;
}
// Accepts a wider range than the environment variable, which is held to 24 to 2400. Zero has to
// stay out because GetDeviceCaps divides by this value.
void SetScreenPixelsPerInch(int ppi) {
    if (ppi > 0)
        Screen().ppi = ppi;
}
int ScreenPixelsPerInch() {
    return Screen().ppi;
}
void SetScreenSize(int width, int height) {
    if (width > 0 && height > 0) {
        Screen().width = width;
        Screen().height = height;
    }
}
// The fresh struct has initialised false, so the second Screen() call rereads the environment at
// once. Values from the setters are lost.
void ResetScreenSettings() {
    Screen() = ScreenSettings{};
    Screen();
    ResetSystemPalette();
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!FindDC(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const ScreenSettings& s = Screen();
    // Depths of 8 bits or less count as palette devices, which decides the colour counts and the
    // RC_PALETTE flag below.
    bool palette = s.bpp <= 8;
    switch (index) {
    case DRIVERVERSION:
        return 0x4000;
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZSIZE:
        // Millimetres from pixels: 25.4 mm per inch, with both factors scaled by ten to stay in
        // integers. 1920 pixels at 96 per inch give 1920 * 254 / 960 = 508.
        return MulDiv(s.width, 254, s.ppi * 10);
    case VERTSIZE:
        return MulDiv(s.height, 254, s.ppi * 10);
    case HORZRES:
    case DESKTOPHORZRES:
        return s.width;
    case VERTRES:
    case DESKTOPVERTRES:
        return s.height;
    case BITSPIXEL:
        return s.bpp;
    case PLANES:
        return 1;
    case NUMBRUSHES:
    case NUMPENS:
        return -1;
    case NUMCOLORS:
        // An 8-bit screen reports 20, the same number as NUMRESERVED, rather than 256. 4 bits give
        // 16, 1 bit gives 2, and deeper screens give -1.
        return s.bpp == 8 ? 20 : palette ? 1 << s.bpp : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
               RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY:
        return s.ppi;
    case SIZEPALETTE:
        return palette ? 1 << s.bpp : 0;
    case NUMRESERVED:
        return s.bpp == 8 ? 20 : 0;
    case COLORRES:
        return palette ? 18 : 24;
    default:
        return 0;
    }
}

// The argument is checked but nothing is copied from it: a null handle and a valid DC yield the
// same fresh memory DC.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !FindDC(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HDC>(HandleOf(NewDC(true)));
}

BOOL DeleteDC(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || dc->stock) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The current state and the saved ones hold separate references, so all of them are released
    // before the DC goes. Skipping the saved ones would leave bitmaps counted as selected.
    ReleaseState(dc->state);
    for (const DcState& s : dc->saved)
        ReleaseState(s);
    DestroyObject(dc);
    return TRUE;
}

// Makes a new DC on each call and ignores the window, so each result needs its own ReleaseDC.
HDC GetDC(HWND hwnd) {
    (void)hwnd;
    return reinterpret_cast<HDC>(HandleOf(NewDC(false)));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    (void)hwnd;
    DeviceContext* dc = FindDC(hdc);
    // Memory DCs are refused here and have to go through DeleteDC.
    if (!dc || !dc->isScreen() || dc->stock)
        return 0;
    return DeleteDC(hdc) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    DeviceContext* dc = FindDC(hdc);
    GdiObject* o = FindObject(h);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& s = dc->state;
    // Retains the new object before releasing the old and returns the old handle, which callers
    // use to put the object back. Reselecting the current object changes no counts.
    auto swap = [&](auto*& field, auto* value) -> HGDIOBJ {
        auto* old = field;
        if (old == value)
            return HandleOf(old);
        Retain(value);
        field = value;
        Release(old);
        return HandleOf(old);
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        auto* b = static_cast<BitmapObject*>(o);
        // Both refusals in this case return null without setting the last error.
        if (dc->isScreen())
            return nullptr;
        // A bitmap lives in one DC at a time; the stock 1 x 1 bitmap is in every fresh one.
        if (!b->stock && b->selectCount > 0 && b->selectedInto && b->selectedInto != dc)
            return nullptr;
        // A bitmap that is also held by a saved state keeps a count above zero after being swapped
        // out, so it stays bound to this DC until that state is restored or dropped.
        HGDIOBJ old = swap(s.bitmap, b);
        b->selectedInto = dc;
        return old;
    }
    case OBJ_BRUSH:
        return swap(s.brush, static_cast<BrushObject*>(o));
    case OBJ_PEN:
        return swap(s.pen, static_cast<PenObject*>(o));
    case OBJ_FONT:
        return swap(s.font, static_cast<FontObject*>(o));
    case OBJ_REGION:
        // For a region the result is SelectClipRgn's integer code widened to a handle, not a
        // previous object.
        return reinterpret_cast<HGDIOBJ>(
            static_cast<std::intptr_t>(SelectClipRgn(hdc, reinterpret_cast<HRGN>(h))));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_BITMAP:
        return dc->state.bitmap ? HandleOf(dc->state.bitmap) : nullptr;
    case OBJ_BRUSH:
        return HandleOf(dc->state.brush);
    case OBJ_PEN:
        return HandleOf(dc->state.pen);
    case OBJ_FONT:
        return HandleOf(dc->state.font);
    case OBJ_PAL:
        return HandleOf(dc->state.palette);
    default:
        return nullptr;
    }
}

// The copy on the stack needs its own references, since current and saved state are released
// separately. The returned depth is the number RestoreDC accepts: 1 for the first save.
int SaveDC(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return 0;
    dc->saved.push_back(dc->state);
    RetainState(dc->state);
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDC) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    int depth = int(dc->saved.size());
    // Negative values count back from the newest save. At depth 3, -1 gives 3 + 1 - 1 = 3 and -3
    // gives 1; 0 and anything beyond the depth fail with the DC unchanged.
    int target = savedDC < 0 ? depth + 1 + savedDC : savedDC;
    if (target < 1 || target > depth)
        return FALSE;
    // States saved after the target are discarded, so restoring level 1 of 3 drops levels 3 and 2
    // and leaves the stack empty.
    while (int(dc->saved.size()) > target) {
        ReleaseState(dc->saved.back());
        dc->saved.pop_back();
    }
    // If the current and saved states share a bitmap, the saved reference keeps its count above
    // zero through this release.
    ReleaseState(dc->state);
    dc->state = dc->saved.back(); // the saved references pass to the current state
    dc->saved.pop_back();
    if (dc->state.bitmap)
        dc->state.bitmap->selectedInto = dc;
    return TRUE;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    // Stores the COLORREF as given, palette flags included, and returns the old one. The other
    // setters below use the same exchange.
    return std::exchange(dc->state.bkColor, color);
}
COLORREF GetBkColor(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.bkColor : CLR_INVALID;
}
COLORREF SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state.textColor, color);
}
COLORREF GetTextColor(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.textColor : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = FindDC(hdc);
    // A rejected mode returns 0 and leaves the state alone; SetROP2 and SetStretchBltMode treat
    // out-of-range values the same way.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->state.bkMode, mode);
}
int GetBkMode(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.bkMode : 0;
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state.dcBrushColor, color);
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state.dcPenColor, color);
}
int SetROP2(HDC hdc, int rop2) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE)
        return 0;
    return std::exchange(dc->state.rop2, rop2);
}
int GetROP2(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.rop2 : 0;
}
int SetStretchBltMode(HDC hdc, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(dc->state.stretchMode, mode);
}
int GetStretchBltMode(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->state.stretchMode : 0;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous) {
    DeviceContext* dc = FindDC(hdc);
    return dc && SetPoint(dc->state.brushOrg, x, y, previous);
}
BOOL GetBrushOrgEx(HDC hdc, POINT* pt) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !pt)
        return FALSE;
    *pt = dc->state.brushOrg;
    return TRUE;
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
    DeviceContext* dc = FindDC(hdc);
    return dc && SetPoint(dc->state.viewportOrg, x, y, previous);
}
BOOL GetViewportOrgEx(HDC hdc, POINT* pt) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !pt)
        return FALSE;
    *pt = dc->state.viewportOrg;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    POINT p = dc->state.viewportOrg;
    // Both coordinates were copied to p first, and SetPoint still reports the origin from before
    // the offset.
    return SetPoint(dc->state.viewportOrg, p.X + dx, p.Y + dy, previous);
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous) {
    DeviceContext* dc = FindDC(hdc);
    return dc && SetPoint(dc->state.windowOrg, x, y, previous);
}
BOOL GetWindowOrgEx(HDC hdc, POINT* pt) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !pt)
        return FALSE;
    *pt = dc->state.windowOrg;
    return TRUE;
}
// Stored in logical coordinates; LineTo converts the position when it draws.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    DeviceContext* dc = FindDC(hdc);
    return dc && SetPoint(dc->state.position, x, y, previous);
}
BOOL GetCurrentPositionEx(HDC hdc, POINT* pt) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !pt)
        return FALSE;
    *pt = dc->state.position;
    return TRUE;
}

BOOL GdiFlush() {
    return TRUE;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* f = new FontObject;
    f->font = *lf;
    // Forces a terminator into the copied name, so one that fills the whole array loses its last
    // character.
    f->font.lfFaceName[LF_FACESIZE - 1] = '\0';
    RegisterObject(f);
    return reinterpret_cast<HFONT>(HandleOf(f));
}
