// The EMF player's state between records: the DC, the file's object table and
// the path being recorded. Its records are played by one switch (EmfPlayer.cpp);
// paths, bitmap records, regions and text each have a file of their own.
// Private to graphics/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/EmfRecords.h"
#include "graphics/MetafilePlayer.h"

namespace metafiledetail {

class EmfPlayer {
public:
    EmfPlayer(HDC hdc, std::size_t handles) : fDC(hdc), fObjects(hdc, handles) {}
    void Play(std::uint32_t type, const EmfRecord& r);
    // The placement of the reference device onto the destination.
    XFORM fPlacement{1, 0, 0, 1, 0, 0};

private:
    HDC fDC;
    PlaybackObjects fObjects;
    // The path being recorded: figures in logical units, each with its closing flag.
    bool fInPath = false;
    std::vector<std::vector<POINT>> fFigures;
    std::vector<bool> fClosed;
    std::vector<std::vector<POINT>> fPathFigures;
    std::vector<bool> fPathClosed;

    POINT Position() const {
        POINT p{};
        GetCurrentPositionEx(fDC, &p);
        return p;
    }
    std::vector<POINT>& Figure() {
        if (fFigures.empty()) {
            fFigures.push_back({Position()});
            fClosed.push_back(false);
        }
        return fFigures.back();
    }
    void PathMoveTo(POINT p);
    void PathLineTo(const std::vector<POINT>& pts);
    void PathPolygon(const std::vector<POINT>& pts, bool closed);
    void Lines(const std::vector<POINT>& pts, bool continueFromPosition);
    void Beziers(const std::vector<POINT>& pts, bool continueFromPosition);
    void DrawPath(bool fill, bool stroke);
    void Text(const EmfRecord& r, bool wide);
    void AngleArc(const EmfRecord& r);
    void PolyDraw(const std::vector<POINT>& pts, const std::uint8_t* types);
    void SmallText(const EmfRecord& r);
    void Gradient(const EmfRecord& r);
    void Bitmap(const EmfRecord& r, std::uint32_t type);
    void Select(std::uint32_t index);
    void ClipRegion(const EmfRecord& r);
    void ClipPath(int mode);
    bool RegionRects(const EmfRecord& r, std::size_t at, std::uint32_t cb, bool placed,
                     std::vector<RECT>& rects) const;
    enum class RegionPaint { Fill, Paint, Invert, Frame };
    void PaintRegion(const EmfRecord& r, std::size_t at, RegionPaint how, HBRUSH brush = nullptr,
                     SIZE stroke = {});
    HBRUSH BrushAt(std::uint32_t index) const {
        if (index & 0x80000000u) {
            int stock = int(index & 0x7FFFFFFFu);
            return stock <= NULL_BRUSH ? static_cast<HBRUSH>(GetStockObject(stock)) : nullptr;
        }
        HGDIOBJ o = fObjects.At(index);
        return o && GetObjectType(o) == OBJ_BRUSH ? static_cast<HBRUSH>(o) : nullptr;
    }
};

// Source bitmaps of the transfer records: header and bits at offsets of the record.
bool DibOf(const EmfRecord& r, std::size_t at, UINT usage, PackedDib& dib);

} // namespace metafiledetail
