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
    EmfPlayer(HDC hdc, std::size_t handles)
        : FDC(hdc), FObjects(hdc, handles, PlaybackObjects::Selected::KeepInUse) {}
    void Play(std::uint32_t type, const EmfRecord& r);
    // The placement of the reference device onto the destination.
    XFORM FPlacement{1, 0, 0, 1, 0, 0};
    // The placement before any right-to-left layout, and twice the x of
    // the axis such a layout mirrors about.
    XFORM FUnmirrored{1, 0, 0, 1, 0, 0};
    double FMirrorAxis = 0;

private:
    HDC FDC;
    PlaybackObjects FObjects;
    // The path being recorded: figures in logical units, each with its closing flag.
    bool FInPath = false;
    // A bracket has been closed and its path not yet used.
    bool FHavePath = false;
    std::vector<std::vector<POINT>> FFigures;
    std::vector<bool> FClosed;
    std::vector<std::vector<POINT>> FPathFigures;
    std::vector<bool> FPathClosed;
    // The path is a pen's outline (after WidenPath): it fills in the winding mode.
    bool FWidened = false;
    // The layout (EMR_SETLAYOUT's flags) in force.
    std::uint32_t FLayout = 0;
    // The path and the layout belong to the DC's state: each saved level
    // keeps a copy, within a budget of path points (a save over it is not
    // made).
    struct SavedState {
        bool inPath, havePath, widened;
        std::vector<std::vector<POINT>> figures, pathFigures;
        std::vector<bool> closed, pathClosed;
        std::size_t points;
        std::uint32_t layout;
        XFORM placement;
    };
    std::vector<SavedState> FSavedStates;
    std::size_t FSavedPoints = 0;
    void SaveState();
    void RestoreState(int which);

    POINT Position() const {
        POINT p{};
        GetCurrentPositionEx(FDC, &p);
        return p;
    }
    std::vector<POINT>& Figure() {
        if (FFigures.empty()) {
            FFigures.push_back({Position()});
            FClosed.push_back(false);
        }
        return FFigures.back();
    }
    void PathMoveTo(POINT p);
    void PathLineTo(const std::vector<POINT>& pts);
    void PathPolygon(const std::vector<POINT>& pts, bool closed);
    void Lines(const std::vector<POINT>& pts, bool continueFromPosition);
    void Beziers(const std::vector<POINT>& pts, bool continueFromPosition);
    void DrawPath(bool fill, bool stroke);
    void WidenPath();
    // Forgets the path and any bracket being recorded.
    void DiscardPath();
    void SetLayout(std::uint32_t layout);
    void Text(const EmfRecord& r, bool wide, std::size_t block);
    void PolyText(const EmfRecord& r, bool wide);
    void AngleArc(const EmfRecord& r);
    // Ellipses, rounded rectangles, arcs, chords and pies: drawn, or their
    // figures added to the open path.
    void Curve(std::uint32_t type, const EmfRecord& r);
    void PathCurve(std::uint32_t type, const EmfRecord& r);
    void PolyDraw(const std::vector<POINT>& pts, const std::uint8_t* types);
    void SmallText(const EmfRecord& r);
    void Gradient(const EmfRecord& r);
    void StretchDib(const EmfRecord& r);
    void DibToDevice(const EmfRecord& r);
    void SourceBlit(std::uint32_t type, const EmfRecord& r);
    void Plg(const EmfRecord& r);
    void Blit(std::uint32_t type, const EmfRecord& r);
    void ExtPen(const EmfRecord& r);
    void MonoBrush(const EmfRecord& r);
    void Select(std::uint32_t index);
    HPALETTE PaletteAt(std::uint32_t index) const;
    static std::vector<PALETTEENTRY> PaletteEntriesAt(const EmfRecord& r, std::size_t at,
                                                      std::uint32_t count);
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
        HGDIOBJ o = FObjects.At(index);
        return o && GetObjectType(o) == OBJ_BRUSH ? static_cast<HBRUSH>(o) : nullptr;
    }
};

// Source bitmaps of the transfer records: header and bits at offsets of the record.
bool DibOf(const EmfRecord& r, std::size_t at, UINT usage, PackedDib& dib);

} // namespace metafiledetail
