// Playback of metafile records onto a device context, shared by TMetafile's
// drawing and its tests. Private to graphics/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/gdi/gdi.h"

namespace metafiledetail {

// Plays a WMF (its 18-byte header first, no placeable header) into `dest`:
// the picture's window `bounds` (logical units, as the placeable header or the
// file's own window gives them) is mapped onto the destination rectangle.
// Damaged records end the playback; records not supported are skipped.
// `natural` is the picture's size in pixels (0: that of `bounds`), the
// scale of the device pixels its clip regions are given in.
void PlayWindowsMetafile(HDC hdc, const std::uint8_t* data, std::size_t size, const RECT& bounds,
                         const RECT& dest, POINT natural = POINT{0, 0});
// Plays an EMF, its frame mapped onto `dest`.
void PlayEnhancedMetafile(HDC hdc, const std::uint8_t* data, std::size_t size, const RECT& dest);

// The logical bounds of a WMF without a placeable header: the window its
// records set before the first drawing record, or else the box of what the
// records draw (text by an estimate of its size). False when neither exists.
bool FindBoundsOfWmf(const std::uint8_t* data, std::size_t size, RECT& bounds);

// Logical units become the device's pixels: no world transform, MM_TEXT,
// origins at 0 and no playback placement.
void MapToDevicePixels(HDC hdc);

// The destination in device pixels of the DC as it is before playback.
RECT DeviceRectOf(HDC hdc, const RECT& logical);

// Helpers shared by both players.
std::uint16_t Le16(const std::uint8_t* p);
std::int16_t Les16(const std::uint8_t* p);
std::uint32_t Le32(const std::uint8_t* p);
std::int32_t Les32(const std::uint8_t* p);
float LeFloat(const std::uint8_t* p);

// Text of a single-byte or double-byte character set as UTF-16.
std::u16string DecodeCharset(const std::uint8_t* bytes, std::size_t count, int charset);
// A face name in UTF-8 that fits LOGFONT, cut at a character boundary.
void StoreFaceName(LOGFONT& lf, const std::string& utf8);
std::string Utf8OfUtf16(const std::u16string& s);

// A DIB copied out of record memory with its header checked against the bytes
// present: the header and colour table in `info`, the pixels in `bits`.
struct PackedDib {
    std::vector<std::uint32_t> info; // BITMAPINFO, 4-byte aligned
    std::vector<std::uint32_t> bits;
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    const void* Bits() const { return bits.data(); }
    int Width() const;
    int Height() const; // absolute
    bool TopDown() const;
};
// False when the header is not one we draw or the pixels are missing; a
// colour table shorter than the header implies is completed with black.
bool UnpackDib(const std::uint8_t* header, std::size_t headerBytes, const std::uint8_t* bits,
               std::size_t bitsBytes, UINT usage, PackedDib& out);
// A DIB stored as one block: header, colour table, then pixels.
bool UnpackPackedDib(const std::uint8_t* p, std::size_t n, UINT usage, PackedDib& out);

// A DIB section holding a copy of the DIB; null when it cannot be made. The
// indexes of a DIB_PAL_COLORS table are taken from the palette selected into
// `paletteDC` (with none, they are black).
HBITMAP DibSectionOf(const PackedDib& dib, UINT usage, HDC paletteDC = nullptr);

// Flattened cubic Bezier pieces from `from` through the control points.
void FlattenBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                   double y3, std::vector<POINT>& out);

// A region of the rectangles (any order, overlaps allowed); null when it
// would pass the most rectangles a region holds.
HRGN RegionOfRects(const std::vector<RECT>& rects);
// The rectangles of a region.
std::vector<RECT> RectsOfRegion(HRGN rgn);
// A region in logical units moved into the DC's device pixels by its mapping
// (null when that fails); the caller deletes it.
HRGN DeviceRegionOf(HDC hdc, HRGN logical);

// Owns what a playback creates and restores the DC afterwards: the object
// table of the file, objects left selected in saved states, the saved state.
class PlaybackObjects {
public:
    // Saves the DC and gives it the defaults a picture starts from; the clip
    // the DC had becomes its meta region, so the picture's own clipping
    // stays inside it and starts from none.
    // An object freed while the DC still uses it: WMF playback selects the
    // stock object of its kind first; EMF playback keeps it in use until it
    // is deselected (the platform does not delete a selected object).
    enum class Selected { SwapForStock, KeepInUse };
    PlaybackObjects(HDC hdc, std::size_t slots, Selected selected = Selected::SwapForStock);
    ~PlaybackObjects();
    PlaybackObjects(const PlaybackObjects&) = delete;
    PlaybackObjects& operator=(const PlaybackObjects&) = delete;

    std::size_t Size() const { return FSlots.size(); }
    HGDIOBJ At(std::size_t i) const { return i < FSlots.size() ? FSlots[i] : nullptr; }
    // Puts the object in slot i (freeing what was there); a null object leaves
    // it empty. `pixelBytes` is what the object holds of pixels, counted
    // against one budget for the whole table.
    void Store(std::size_t i, HGDIOBJ object, std::uint64_t pixelBytes = 0);
    // Whether an object of `pixelBytes` more fits the budget: the pixel
    // allocation limit for all the table's objects together.
    bool Affords(std::uint64_t pixelBytes) const;
    // The lowest empty slot (WMF's rule), or Size() when full.
    std::size_t FirstFree() const;
    void Delete(std::size_t i);
    // Deletes the freed objects that nothing uses any more; after a
    // selection or a restore.
    void Sweep();
    // SaveDC / RestoreDC within the playback; restores never go below its
    // start. The clip regions saved states hold count against the table's
    // budget: a save that would pass it is not made.
    void Save();
    void Restore(int which);
    // The levels saved within the playback.
    int Depth() const { return FDepth; }

private:
    // Deletes the object, whose `pixelBytes` the budget counts.
    void Free(HGDIOBJ object, std::uint64_t pixelBytes);
    HDC FDC;
    Selected FSelected;
    int FBaseDepth;
    int FDepth = 0;
    std::vector<HGDIOBJ> FSlots;
    std::vector<std::uint64_t> FSlotBytes;
    // Empty slots, lowest first (a min-heap); it may still hold slots filled
    // since, which FirstFree drops, so finding one is not a search of the table.
    mutable std::vector<std::size_t> FFree;
    std::uint64_t FHeldBytes = 0;
    // Deletion refused while the DC or a saved state holds them.
    struct Pending {
        HGDIOBJ object;
        std::uint64_t pixelBytes;
    };
    std::vector<Pending> FPending;
    std::vector<std::uint64_t> FSavedClipBytes; // per saved level
};

// Stores a pattern brush of the DIB (at most 256 x 256) in slot i, or a black
// brush when the DIB is larger, cannot be made or would pass the table's budget.
// Palette indexes are resolved as DibSectionOf resolves them.
void StorePatternBrush(PlaybackObjects& objects, std::size_t i, const PackedDib* dib, UINT usage,
                       HDC paletteDC = nullptr);

} // namespace metafiledetail
