// The handle table, stock objects, GetObject/DeleteObject, the last error and
// MulDiv.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {
namespace {

// Each thread has its own value. Successful calls do not reset it, so it means something only
// right after a call that failed and set it.
thread_local DWORD lastError = ERROR_SUCCESS;

// Holds the address of each registered object; the object's handle is that same address. The
// function-local static is built on first use. Hold TableMutex around each access.
std::unordered_set<GdiObject*>& LiveObjects() {
    static std::unordered_set<GdiObject*> live;
    return live;
}

// The stock flag goes on before the object is registered, so DeleteObject cannot find it while it
// still looks deletable.
template <class T> T* MakeStock(T* obj) {
    obj->stock = true;
    RegisterObject(obj);
    return obj;
}

BrushObject* SolidStockBrush(COLORREF c, UINT style = BS_SOLID) {
    auto* b = new BrushObject;
    b->style = style;
    b->color = c;
    return MakeStock(b);
}

PenObject* SolidStockPen(COLORREF c, UINT style = PS_SOLID) {
    auto* p = new PenObject;
    p->style = style;
    p->color = c;
    return MakeStock(p);
}

// Brushes sit at their GetStockObject index (WHITE_BRUSH 0 to NULL_BRUSH 5), pens at index minus
// WHITE_PEN. StockBrush and StockPen rely on that layout.
struct StockObjects {
    BitmapObject* monoBitmap;
    PaletteObject* defaultPalette;
    BrushObject* brushes[6];
    BrushObject* dcBrush;
    PenObject* pens[3];
    PenObject* dcPen;
    FontObject* font;

    StockObjects() {
        monoBitmap = new BitmapObject;
        monoBitmap->width = 1;
        monoBitmap->height = 1;
        monoBitmap->bpp = 1;
        // One row of one 1-bit pixel still takes a full 4-byte row, which is also the size of the
        // whole pixel block.
        monoBitmap->stride = 4;
        monoBitmap->storage = AllocatePixelMemory(4);
        MakeStock(monoBitmap);
        defaultPalette = new PaletteObject;
        defaultPalette->entries.assign(StaticColors20(), StaticColors20() + 20);
        MakeStock(defaultPalette);
        brushes[WHITE_BRUSH] = SolidStockBrush(RGB(255, 255, 255));
        brushes[LTGRAY_BRUSH] = SolidStockBrush(RGB(192, 192, 192));
        brushes[GRAY_BRUSH] = SolidStockBrush(RGB(128, 128, 128));
        brushes[DKGRAY_BRUSH] = SolidStockBrush(RGB(64, 64, 64));
        brushes[BLACK_BRUSH] = SolidStockBrush(RGB(0, 0, 0));
        brushes[NULL_BRUSH] = SolidStockBrush(0, BS_NULL);
        dcBrush = SolidStockBrush(RGB(255, 255, 255));
        // The flag is what sets this brush apart from WHITE_BRUSH, which has the same colour and
        // style.
        dcBrush->dcBrush = true;
        pens[0] = SolidStockPen(RGB(255, 255, 255));
        pens[1] = SolidStockPen(RGB(0, 0, 0));
        pens[2] = SolidStockPen(0, PS_NULL);
        dcPen = SolidStockPen(RGB(0, 0, 0));
        dcPen->dcPen = true;
        font = new FontObject;
        font->font.lfHeight = 16;
        font->font.lfWeight = 700;
        std::strcpy(font->font.lfFaceName, "System");
        MakeStock(font);
    }
};

// Built once on first use and never deleted, so stock handles stay good even while other statics
// are torn down. The constructor registers its objects and so takes TableMutex: a first call made
// with that mutex held would deadlock.
StockObjects& Stock() {
    static StockObjects* stock = new StockObjects; // lives for the process
    return *stock;
}

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}

} // namespace

void RegisterObject(GdiObject* obj) {
    std::lock_guard<std::mutex> lock(TableMutex());
    LiveObjects().insert(obj);
}

// The entry goes before the memory does, so a lookup can never return an object that is already
// freed. The delete runs after the lock is released, which keeps destructor work out of the
// critical section.
void DestroyObject(GdiObject* obj) {
    {
        std::lock_guard<std::mutex> lock(TableMutex());
        LiveObjects().erase(obj);
    }
    delete obj;
}

// The pointer is only looked up in the set, not dereferenced, so a stale or made-up handle gives
// null instead of a bad read. The lock ends on return; callers must see to it that no other thread
// deletes the object while they use it.
GdiObject* FindObject(HGDIOBJ h) {
    if (!h)
        return nullptr;
    auto* obj = static_cast<GdiObject*>(h);
    std::lock_guard<std::mutex> lock(TableMutex());
    return LiveObjects().count(obj) ? obj : nullptr;
}

// The type is checked before the downcast, so a live brush or bitmap handle passed as a DC also
// gives null.
DeviceContext* FindDC(HDC h) {
    GdiObject* o = FindObject(reinterpret_cast<HGDIOBJ>(h));
    return o && (o->type == OBJ_DC || o->type == OBJ_MEMDC) ? static_cast<DeviceContext*>(o)
                                                            : nullptr;
}

BitmapObject* StockMonoBitmap() {
    return Stock().monoBitmap;
}
PaletteObject* StockDefaultPalette() {
    return Stock().defaultPalette;
}
// Accepts DC_BRUSH or 0 to 5 only; there is no range check here, and GetStockObject's switch
// filters the index first.
BrushObject* StockBrush(int index) {
    if (index == DC_BRUSH)
        return Stock().dcBrush;
    return Stock().brushes[index];
}
// Accepts WHITE_PEN to NULL_PEN or DC_PEN. BLACK_PEN, 7, becomes slot 7 - 6 = 1.
PenObject* StockPen(int index) {
    if (index == DC_PEN)
        return Stock().dcPen;
    return Stock().pens[index - WHITE_PEN];
}
FontObject* StockFont() {
    return Stock().font;
}

} // namespace gdidetail

using namespace gdidetail;

DWORD GetLastError() {
    return gdidetail::lastError;
}
void SetLastError(DWORD code) {
    gdidetail::lastError = code;
}

// Rounds to nearest, halves away from zero, by working on magnitudes and restoring the sign last:
// MulDiv(-7, 1, 2) gives (7 + 1) / 2 = 4, then -4. A zero denominator or a result outside int
// gives -1, which can also be a genuine answer.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    // Widening first matters: two ints multiply to at most 2^62 in magnitude, which fits in 64
    // bits.
    std::int64_t product = std::int64_t(number) * numerator;
    std::int64_t d = denominator;
    bool negative = (product < 0) != (d < 0);
    std::int64_t absProduct = product < 0 ? -product : product;
    std::int64_t absD = d < 0 ? -d : d;
    std::int64_t q = (absProduct + absD / 2) / absD;
    if (negative)
        q = -q;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return int(q);
}

// All font indices share one font object. An index with no case, such as 9, gives null and leaves
// the last error alone.
HGDIOBJ GetStockObject(int index) {
    switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
    case DC_BRUSH:
        return HandleOf(StockBrush(index));
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
    case DC_PEN:
        return HandleOf(StockPen(index));
    case DEFAULT_PALETTE:
        return HandleOf(StockDefaultPalette());
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT:
        return HandleOf(StockFont());
    default:
        return nullptr;
    }
}

DWORD GetObjectType(HGDIOBJ h) {
    GdiObject* o = FindObject(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return o->type;
}

namespace {

// A null buffer asks for the size. A buffer that is too small gets nothing and the result is 0; a
// larger one receives just sizeof(T) bytes.
template <class T> int CopyOut(const T& value, int c, void* pv) {
    if (!pv)
        return int(sizeof(T));
    if (c < int(sizeof(T)))
        return 0;
    std::memcpy(pv, &value, sizeof(T));
    return int(sizeof(T));
}

BITMAP BitmapInfoOf(const BitmapObject& b) {
    BITMAP bm{};
    bm.bmWidth = b.width;
    bm.bmHeight = b.height;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(b.bpp);
    // A DIB reports its real stride and a pointer to its own pixels, not a copy. Other bitmaps
    // report no pointer and a row length rounded up to 2 bytes, which can differ from the stored
    // stride: the 1 x 1 stock bitmap gives (1 + 15) / 16 * 2 = 2, though its stride is 4.
    if (b.isDib) {
        bm.bmWidthBytes = LONG(b.stride);
        bm.bmBits = b.storage.get();
    } else {
        bm.bmWidthBytes = LONG((std::int64_t(b.width) * b.bpp + 15) / 16 * 2);
    }
    return bm;
}

} // namespace

int GetObject(HGDIOBJ h, int c, void* pv) {
    GdiObject* o = FindObject(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->type) {
    case OBJ_BITMAP: {
        auto* b = static_cast<BitmapObject*>(o);
        // A size query on a DIB answers for DIBSECTION, but a caller whose buffer is smaller than
        // that falls through and gets the plain BITMAP.
        if (b->isDib && (!pv || c >= int(sizeof(DIBSECTION)))) {
            DIBSECTION ds{};
            ds.dsBm = BitmapInfoOf(*b);
            ds.dsBmih = b->header;
            // Up to 8 bits per pixel the mask fields stay zero, since those pixels are palette
            // indices.
            if (b->bpp > 8)
                std::memcpy(ds.dsBitfields, b->masks, sizeof(ds.dsBitfields));
            return CopyOut(ds, c, pv);
        }
        return CopyOut(BitmapInfoOf(*b), c, pv);
    }
    case OBJ_PAL: {
        WORD count = WORD(static_cast<PaletteObject*>(o)->entries.size());
        return CopyOut(count, c, pv);
    }
    case OBJ_BRUSH: {
        auto* b = static_cast<BrushObject*>(o);
        LOGBRUSH lb{};
        lb.lbStyle = b->style;
        // Colour is reported for solid brushes only; a null or pattern brush reports 0.
        lb.lbColor = b->style == BS_SOLID ? b->color : 0;
        lb.lbHatch = reinterpret_cast<std::uintptr_t>(b->patternBitmap);
        return CopyOut(lb, c, pv);
    }
    case OBJ_PEN: {
        auto* p = static_cast<PenObject*>(o);
        LOGPEN lp{};
        lp.lopnStyle = p->style;
        lp.lopnWidth.X = p->width;
        lp.lopnColor = p->color;
        return CopyOut(lp, c, pv);
    }
    case OBJ_FONT:
        return CopyOut(static_cast<FontObject*>(o)->font, c, pv);
    // Live objects without a description, such as DCs, end here and are reported like bad handles.
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

BOOL DeleteObject(HGDIOBJ h) {
    GdiObject* o = FindObject(h);
    // DCs are refused here and must go through DeleteDC.
    if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Tested before the selection count, so deleting a stock object succeeds even while a DC has
    // it selected.
    if (o->stock)
        return TRUE;
    // A DC still refers to the object; freeing it now would leave that DC with a dangling pointer.
    if (o->selectCount > 0)
        return FALSE;
    DestroyObject(o);
    return TRUE;
}
