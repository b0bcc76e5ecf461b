// EMF region records: regions filled, painted, inverted or framed in logical
// units, as those calls take them, and clip regions in the reference
// device's pixels.
#include "graphics/EmfPlayer.h"
#include "graphics/GdiObjects.h"
#include <algorithm>

namespace metafiledetail {

// A region's rectangles (RGNDATA at `at`, `cb` bytes); those of the reference
// device's pixels `placed` like the picture. False when the data does not fit.
bool EmfPlayer::RegionRects(const EmfRecord& r, std::size_t at, std::uint32_t cb, bool placed,
                            std::vector<RECT>& rects) const {
    rects.clear();
    if (cb < 32 || !r.Has(at, cb))
        return false;
    std::uint32_t nCount = Le32(r.p + at + 8);
    if (std::uint64_t(nCount) * 16 > cb - 32)
        return false;
    auto place = [&](double x, double y) {
        if (!placed)
            return POINT{SaturateToInt(x), SaturateToInt(y)};
        return POINT{SaturateToInt(FPlacement.eM11 * x + FPlacement.eDx),
                     SaturateToInt(FPlacement.eM22 * y + FPlacement.eDy)};
    };
    rects.reserve(nCount);
    for (std::uint32_t i = 0; i < nCount; ++i) {
        const std::uint8_t* q = r.p + at + 32 + 16 * std::size_t(i);
        POINT a = place(Les32(q), Les32(q + 4)), c = place(Les32(q + 8), Les32(q + 12));
        rects.push_back(
            RECT{std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y)});
    }
    return true;
}

// Fills, paints, inverts or frames a region of logical units through the
// DC's mapping and transforms, as a drawing is; a frame's stroke is in
// logical units too.
void EmfPlayer::PaintRegion(const EmfRecord& r, std::size_t at, RegionPaint how, HBRUSH brush,
                            SIZE stroke) {
    std::vector<RECT> rects;
    if (!RegionRects(r, at, r.U(24), false, rects) || rects.empty())
        return;
    GdiObject<HRGN> rgn(RegionOfRects(rects));
    if (!rgn.get() || (how != RegionPaint::Paint && how != RegionPaint::Invert && !brush))
        return;
    switch (how) {
    case RegionPaint::Fill:
        FillRgn(FDC, rgn.get(), brush);
        break;
    case RegionPaint::Paint:
        PaintRgn(FDC, rgn.get());
        break;
    case RegionPaint::Invert:
        InvertRgn(FDC, rgn.get());
        break;
    case RegionPaint::Frame:
        FrameRgn(FDC, rgn.get(), brush, stroke.cx, stroke.cy);
        break;
    }
}

// Regions arrive in the reference device's pixels and are placed like the
// picture; no region with RGN_COPY goes back to no clip region (the
// destination's own clip, the meta region, still holds).
void EmfPlayer::ClipRegion(const EmfRecord& r) {
    std::uint32_t cb = r.U(8), mode = r.U(12);
    if (mode == RGN_COPY && cb == 0) {
        SelectClipRgn(FDC, nullptr);
        return;
    }
    std::vector<RECT> rects;
    if (!RegionRects(r, 16, cb, true, rects))
        return;
    GdiObject<HRGN> rgn(RegionOfRects(rects));
    if (rgn.get())
        ExtSelectClipRgn(FDC, rgn.get(), int(mode));
}

} // namespace metafiledetail
