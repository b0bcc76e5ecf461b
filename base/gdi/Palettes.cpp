// Logical palettes, the fixed palettes (static colours, VGA, halftone) and the
// system palette of a palette screen with foreground realisation.
#include <algorithm>
#include <cstring>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {
namespace {

constexpr PALETTEENTRY kStatic20[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

constexpr PALETTEENTRY kVga16[16] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

RGBQUAD QuadOf(const PALETTEENTRY& e) {
    return RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
}

struct SystemPalette {
    std::array<RGBQUAD, 256> colors{};
    std::array<bool, 256> used{};
    const PaletteObject* foreground = nullptr;

    SystemPalette() { Reset(); }
    void Reset() {
        colors.fill(RGBQUAD{0, 0, 0, 0});
        used.fill(false);
        for (int i = 0; i < 10; ++i) {
            colors[std::size_t(i)] = QuadOf(kStatic20[i]);
            colors[std::size_t(246 + i)] = QuadOf(kStatic20[10 + i]);
            used[std::size_t(i)] = used[std::size_t(246 + i)] = true;
        }
        foreground = nullptr;
    }
    void FreeNonStatic() {
        for (int i = 10; i < 246; ++i) {
            used[std::size_t(i)] = false;
            colors[std::size_t(i)] = RGBQUAD{0, 0, 0, 0};
        }
    }
};

SystemPalette& System() {
    static SystemPalette p;
    return p;
}

HPALETTE ToHandle(PaletteObject* p) {
    return reinterpret_cast<HPALETTE>(HandleOf(p));
}

bool SameColor(const RGBQUAD& q, const PALETTEENTRY& e) {
    return q.rgbRed == e.peRed && q.rgbGreen == e.peGreen && q.rgbBlue == e.peBlue;
}

} // namespace

const RGBQUAD* SystemPaletteTable(int* count) {
    *count = 256;
    return System().colors.data();
}

const RGBQUAD* VgaQuadTable() {
    static const std::array<RGBQUAD, 16> table = [] {
        std::array<RGBQUAD, 16> t{};
        for (int i = 0; i < 16; ++i)
            t[std::size_t(i)] = QuadOf(kVga16[i]);
        return t;
    }();
    return table.data();
}

} // namespace gdidetail

using namespace gdidetail;

const PALETTEENTRY* StaticColors20() {
    return kStatic20;
}
const PALETTEENTRY* VgaColors16() {
    return kVga16;
}

const PALETTEENTRY* HalftoneColors256() {
    static const std::array<PALETTEENTRY, 256> table = [] {
        std::array<PALETTEENTRY, 256> t{};
        for (int i = 0; i < 10; ++i) {
            t[std::size_t(i)] = kStatic20[i];
            t[std::size_t(246 + i)] = kStatic20[10 + i];
        }
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    t[std::size_t(10 + 36 * r + 6 * g + b)] =
                        PALETTEENTRY{BYTE(51 * r), BYTE(51 * g), BYTE(51 * b), 0};
        for (int i = 1; i <= 20; ++i) {
            BYTE v = BYTE((255 * i + 10) / 21);
            t[std::size_t(225 + i)] = PALETTEENTRY{v, v, v, 0};
        }
        return t;
    }();
    return table.data();
}

HPALETTE VgaPalette16() {
    static PaletteObject* stock = [] {
        auto* p = new PaletteObject;
        p->entries.assign(kVga16, kVga16 + 16);
        p->stock = true;
        RegisterObject(p);
        return p;
    }();
    return ToHandle(stock);
}

void ResetSystemPalette() {
    System().Reset();
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (!lp || lp->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new PaletteObject;
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    RegisterObject(p);
    return ToHandle(p);
}

HPALETTE CreateHalftonePalette(HDC hdc) {
    (void)hdc;
    auto* p = new PaletteObject;
    p->entries.assign(HalftoneColors256(), HalftoneColors256() + 256);
    RegisterObject(p);
    return ToHandle(p);
}

BOOL ResizePalette(HPALETTE pal, UINT entries) {
    PaletteObject* p = FindPalette(pal);
    if (!p || p->stock || entries == 0 || entries > 0xFFFF)
        return FALSE;
    p->entries.resize(entries, PALETTEENTRY{0, 0, 0, 0});
    if (System().foreground == p)
        System().foreground = nullptr;
    return TRUE;
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT entries, PALETTEENTRY* pe) {
    PaletteObject* p = FindPalette(pal);
    if (!p)
        return 0;
    UINT size = UINT(p->entries.size());
    if (!pe)
        return size;
    if (start >= size)
        return 0;
    UINT n = std::min(entries, size - start);
    std::copy(p->entries.begin() + start, p->entries.begin() + start + n, pe);
    return n;
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT entries, const PALETTEENTRY* pe) {
    PaletteObject* p = FindPalette(pal);
    if (!p || p->stock || !pe)
        return 0;
    UINT size = UINT(p->entries.size());
    if (start >= size)
        return 0;
    UINT n = std::min(entries, size - start);
    std::copy(pe, pe + n, p->entries.begin() + start);
    if (System().foreground == p)
        System().foreground = nullptr; // the next realisation maps the new colours
    return n;
}

BOOL AnimatePalette(HPALETTE pal, UINT start, UINT entries, const PALETTEENTRY* pe) {
    PaletteObject* p = FindPalette(pal);
    if (!p || !pe)
        return FALSE;
    UINT size = UINT(p->entries.size());
    for (UINT i = 0; i < entries && start + i < size; ++i) {
        PALETTEENTRY& e = p->entries[start + i];
        if (e.peFlags & PC_RESERVED)
            e = PALETTEENTRY{pe[i].peRed, pe[i].peGreen, pe[i].peBlue, e.peFlags};
    }
    if (System().foreground == p)
        System().foreground = nullptr;
    return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
    PaletteObject* p = FindPalette(pal);
    if (!p || p->entries.empty())
        return CLR_INVALID;
    return UINT(NearestIndex(p->entries.data(), int(p->entries.size()), XrgbOf(color & 0xFFFFFFu)));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    std::uint32_t xrgb = ResolveColor(dc, color);
    if (dc->state.bitmap) {
        SurfaceView v = dc->state.bitmap->View();
        return ColorRefOf(XrgbOfNative(v, NativeOfColor(dc, v, ColorRefOf(xrgb))));
    }
    int bpp = ScreenBitsPerPixel();
    if (bpp <= 8) {
        const SystemPalette& sys = System();
        int best = 0, bestDistance = INT32_MAX;
        for (int i = 0; i < 256; ++i) {
            if (!sys.used[std::size_t(i)])
                continue;
            const RGBQUAD& q = sys.colors[std::size_t(i)];
            int dr = int(q.rgbRed) - int((xrgb >> 16) & 0xFF);
            int dg = int(q.rgbGreen) - int((xrgb >> 8) & 0xFF);
            int db = int(q.rgbBlue) - int(xrgb & 0xFF);
            int dist = dr * dr + dg * dg + db * db;
            if (dist < bestDistance)
                bestDistance = dist, best = i;
        }
        return ColorRefOf(XrgbOf(sys.colors[std::size_t(best)]));
    }
    if (bpp == 16) {
        SurfaceView v;
        v.bpp = 16;
        v.kind = PixelKind::Rgb16;
        v.masks[0] = 0xF800;
        v.masks[1] = 0x07E0;
        v.masks[2] = 0x001F;
        return ColorRefOf(XrgbOfNative(v, NativeOfColor(dc, v, ColorRefOf(xrgb))));
    }
    return ColorRefOf(xrgb);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forceBackground) {
    DeviceContext* dc = FindDC(hdc);
    PaletteObject* p = FindPalette(pal);
    if (!dc || !p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    PaletteObject* old = dc->state.palette;
    if (old != p) {
        ++p->selectCount;
        dc->state.palette = p;
        if (old)
            --old->selectCount;
    }
    dc->state.paletteBackground = forceBackground != FALSE;
    return ToHandle(old);
}

UINT RealizePalette(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return UINT(GDI_ERROR);
    if (ScreenBitsPerPixel() != 8 || dc->state.paletteBackground)
        return 0;
    if (dc->state.bitmap && dc->state.bitmap->isDib)
        return 0; // a DIB's colour table is its own
    const PaletteObject* p = dc->state.palette;
    SystemPalette& sys = System();
    if (!p || p == StockDefaultPalette() || sys.foreground == p)
        return 0;
    // A new foreground palette takes over the free entries.
    sys.FreeNonStatic();
    sys.foreground = p;
    UINT added = 0;
    int next = 10;
    for (const PALETTEENTRY& e : p->entries) {
        if (e.peFlags & PC_EXPLICIT)
            continue;
        bool collapse = !(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED));
        if (collapse) {
            bool found = false;
            for (int i = 0; i < 256 && !found; ++i)
                found = sys.used[std::size_t(i)] && SameColor(sys.colors[std::size_t(i)], e);
            if (found)
                continue;
        }
        while (next < 246 && sys.used[std::size_t(next)])
            ++next;
        if (next >= 246)
            break; // the rest map to the nearest colour already there
        sys.colors[std::size_t(next)] = QuadOf(e);
        sys.used[std::size_t(next)] = true;
        ++added;
    }
    return added;
}

BOOL UnrealizeObject(HGDIOBJ h) {
    GdiObject* o = FindObject(h);
    if (!o)
        return FALSE;
    if (o->type == OBJ_PAL && System().foreground == o)
        System().foreground = nullptr;
    return TRUE;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT entries, PALETTEENTRY* pe) {
    if (!FindDC(hdc))
        return 0;
    int bpp = ScreenBitsPerPixel();
    if (bpp > 8)
        return 0;
    UINT size = 1u << bpp;
    if (!pe)
        return size;
    if (start >= size)
        return 0;
    UINT n = std::min(entries, size - start);
    for (UINT i = 0; i < n; ++i) {
        UINT k = start + i;
        if (bpp == 8) {
            const RGBQUAD& q = System().colors[k];
            pe[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
        } else if (bpp == 4) {
            pe[i] = kVga16[k];
        } else {
            pe[i] = k ? PALETTEENTRY{255, 255, 255, 0} : PALETTEENTRY{0, 0, 0, 0};
        }
    }
    return n;
}

UINT GetSystemPaletteUse(HDC hdc) {
    return FindDC(hdc) ? SYSPAL_STATIC : SYSPAL_ERROR;
}
