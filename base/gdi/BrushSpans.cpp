// Brush fills of device rectangles and the hatch patterns.
#include "base/gdi/BrushSpans.h"

#include <algorithm>

namespace gdidetail {

namespace {

RECT VisibleRect(const DeviceContext* dc) {
    return VisibleArea(dc).Bounds();
}

} // namespace

void PenPixels::Finish() {
    for (auto& row : FRows) {
        if (row.size() < 2)
            continue;
        std::sort(row.begin(), row.end());
        std::size_t out = 0;
        for (std::size_t i = 1; i < row.size(); ++i) {
            if (row[i].first <= row[out].second)
                row[out].second = std::max(row[out].second, row[i].second);
            else
                row[++out] = row[i];
        }
        row.resize(out + 1);
    }
}

DWORD RopOfRop2(int rop2) {
    unsigned t4 = unsigned(rop2 - 1) & 0xF;
    unsigned t8 = 0;
    for (unsigned k = 0; k < 8; ++k) {
        unsigned p = (k >> 2) & 1, d = k & 1;
        if (t4 & (1u << (p << 1 | d)))
            t8 |= 1u << k;
    }
    return DWORD(t8) << 16;
}

// The platform's 8 x 8 hatch cells: the horizontal line on row 3, the
// vertical one on column 4, the diagonals through the corners.
bool HatchBit(int hatch, int x, int y) {
    x &= 7;
    y &= 7;
    switch (hatch) {
    case HS_HORIZONTAL:
        return y == 3;
    case HS_VERTICAL:
        return x == 4;
    case HS_FDIAGONAL:
        return x == y;
    case HS_BDIAGONAL:
        return x + y == 7;
    case HS_CROSS:
        return x == 4 || y == 3;
    case HS_DIAGCROSS:
        return x == y || x + y == 7;
    default:
        return false;
    }
}

void FillDeviceRect(DeviceContext* dc, const RECT& r, BrushObject* brush, int rop2) {
    if (!dc->state.bitmap || !brush)
        return;
    RECT vis = VisibleRect(dc), cut;
    if (!IntersectRect(cut, vis, r))
        return;
    BrushFiller filler(dc, brush, rop2);
    for (int y = cut.Top; y < cut.Bottom; ++y)
        filler.Span(y, cut.Left, cut.Right);
}

} // namespace gdidetail
