// Creating brushes (solid, hollow, hatched, pattern) and pens (cosmetic and
// geometric).
#include <algorithm>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

HBRUSH ToHandle(BrushObject* b) {
    return reinterpret_cast<HBRUSH>(HandleOf(b));
}

} // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new BrushObject;
    b->color = color;
    RegisterObject(b);
    return ToHandle(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (lb->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(lb->lbColor);
    case BS_NULL: {
        auto* b = new BrushObject;
        b->style = BS_NULL;
        RegisterObject(b);
        return ToHandle(b);
    }
    case BS_HATCHED:
        return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
    BitmapObject* bm = FindBitmap(hbm);
    if (!bm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* b = new BrushObject;
    b->style = BS_PATTERN;
    b->patternBitmap = hbm;
    b->patternWidth = bm->width;
    b->patternHeight = bm->height;
    b->patternMono = bm->IsMonoDdb();
    SurfaceView v = bm->View();
    UnpackRow unpack = UnpackerFor(v.bpp);
    b->pattern.resize(std::size_t(bm->width) * std::size_t(bm->height));
    for (int y = 0; y < bm->height; ++y) {
        std::uint32_t* row = b->pattern.data() + std::size_t(y) * std::size_t(bm->width);
        unpack(v.Row(y), 0, bm->width, row);
        if (!b->patternMono)
            for (int x = 0; x < bm->width; ++x)
                row[x] = XrgbOfNative(v, row[x]);
    }
    RegisterObject(b);
    return ToHandle(b);
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < 0 || UINT(style) > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new PenObject;
    p->style = UINT(style);
    p->width = std::max(width, 1);
    p->logicalWidth = std::max(width, 0);
    p->color = color;
    RegisterObject(p);
    return reinterpret_cast<HPEN>(HandleOf(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(int(lp->lopnStyle), lp->lopnWidth.X, lp->lopnColor);
}

HBRUSH CreateHatchBrush(int style, COLORREF color) {
    if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new BrushObject;
    b->style = BS_HATCHED;
    b->hatch = style;
    b->color = color;
    RegisterObject(b);
    return ToHandle(b);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                  const DWORD* styles) {
    UINT lineStyle = style & PS_STYLE_MASK;
    bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    UINT brushStyle = brush ? brush->lbStyle : BS_SOLID;
    // Cosmetic pens draw in one colour; a user style needs 1 to 16 lengths.
    bool brushOk = brushStyle == BS_SOLID || brushStyle == BS_NULL ||
                   (geometric && (brushStyle == BS_HATCHED || brushStyle == BS_PATTERN));
    bool stylesOk = lineStyle != PS_USERSTYLE ||
                    (styles && styleCount >= 1 && styleCount <= 16 &&
                     std::any_of(styles, styles + styleCount, [](DWORD d) { return d != 0; }));
    if (lineStyle > PS_ALTERNATE || width > 0x7FFFFFFF || !brushOk || !stylesOk) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<BrushObject> pattern;
    if (brushStyle == BS_HATCHED || brushStyle == BS_PATTERN) {
        HBRUSH b = CreateBrushIndirect(brush);
        BrushObject* made = FindBrush(b);
        if (!made)
            return nullptr;
        pattern = std::make_shared<BrushObject>(*made);
        pattern->patternBitmap = nullptr;
        DeleteObject(b);
    }
    bool hollow = brushStyle == BS_NULL;
    UINT basic = lineStyle == PS_ALTERNATE || lineStyle == PS_USERSTYLE ? PS_SOLID : lineStyle;
    HPEN pen = CreatePen(int(hollow ? PS_NULL : basic), geometric ? int(width) : 0,
                         brush ? brush->lbColor : 0);
    if (auto* p = FindPen(pen)) {
        if (!hollow && (lineStyle == PS_ALTERNATE || lineStyle == PS_USERSTYLE))
            p->style = lineStyle;
        if (lineStyle == PS_USERSTYLE)
            p->userStyle.assign(styles, styles + styleCount);
        p->geometric = geometric;
        p->brush = std::move(pattern);
        if (geometric) {
            UINT cap = style & PS_ENDCAP_MASK, join = style & PS_JOIN_MASK;
            p->endCap = cap == PS_ENDCAP_SQUARE || cap == PS_ENDCAP_FLAT ? cap : PS_ENDCAP_ROUND;
            p->join = join == PS_JOIN_BEVEL || join == PS_JOIN_MITER ? join : PS_JOIN_ROUND;
        }
    }
    return pen;
}
