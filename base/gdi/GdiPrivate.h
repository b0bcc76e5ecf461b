// Private to base/gdi: the object records behind the handles, the handle
// table, pixel surfaces and the row routines the transfers are built from.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/gdi/gdi.h"
#include "base/rtl/SimdLevel.h"

namespace gdidetail {

struct DeviceContext;

struct GdiObject {
    explicit GdiObject(DWORD t) : type(t) {}
    virtual ~GdiObject() = default;
    DWORD type;
    bool stock = false;
    int selectCount = 0; // DCs (and saved states) holding it
};

// How a surface's pixel values relate to colours.
enum class PixelKind {
    MonoDdb, // 1 bit, colours come from the DCs' text and background colours in blits
    Indexed, // 1/4/8 bits through a colour table
    Rgb16,   // bit fields in 16 bits
    Rgb24,   // B, G, R bytes
    Rgb32,   // bit fields in 32 bits (B, G, R, x by default)
};

// A rectangle of pixel memory with its format; owns nothing.
struct SurfaceView {
    int width = 0;
    int height = 0; // always positive
    int bpp = 0;
    bool topDown = false;
    std::size_t stride = 0;
    std::uint8_t* bits = nullptr;
    PixelKind kind = PixelKind::Rgb32;
    DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    const RGBQUAD* table = nullptr; // Indexed: 2^bpp entries
    int tableSize = 0;

    std::uint8_t* Row(int y) const {
        return bits + (topDown ? std::size_t(y) : std::size_t(height - 1 - y)) * stride;
    }
};

// Pixel memory is zeroed when it arrives: calloc for small blocks, fresh
// anonymous pages for large ones, so a new bitmap costs no fill pass.
struct PixelMemoryFree {
    std::size_t mappedBytes = 0; // 0: the block came from calloc
    void operator()(std::uint8_t* p) const;
};
using PixelMemory = std::unique_ptr<std::uint8_t[], PixelMemoryFree>;
// Null when the memory is not there.
PixelMemory AllocatePixelMemory(std::size_t bytes);

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    int width = 0;
    int height = 0;
    int bpp = 1;
    bool isDib = false;
    bool topDown = false;
    std::size_t stride = 0; // DWORD-aligned rows in memory for every bitmap
    PixelMemory storage;
    std::array<RGBQUAD, 256> colors{}; // DIB sections of 1/4/8 bits
    int colorCount = 0;
    DWORD masks[3] = {0, 0, 0};
    DWORD compression = BI_RGB;
    BITMAPINFOHEADER header{}; // as created, for GetObject(DIBSECTION)
    DeviceContext* selectedInto = nullptr;
    SIZE dimension{};

    bool IsMonoDdb() const { return !isDib && bpp == 1; }
    SurfaceView View() const;
};

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(OBJ_PAL) {}
    std::vector<PALETTEENTRY> entries;
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    bool dcBrush = false;
    // BS_PATTERN: the pattern's colours (or bits for a monochrome one), top row first.
    int patternWidth = 0;
    int patternHeight = 0;
    bool patternMono = false;
    std::vector<std::uint32_t> pattern; // xrgb, or 0/1 when mono
    int hatch = -1;                     // BS_HATCHED: HS_*
    HBITMAP patternBitmap = nullptr;
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(OBJ_PEN) {}
    UINT style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
    int logicalWidth = 0;          // as asked: 0 is one pixel at any scale
    UINT endCap = PS_ENDCAP_ROUND; // of wide pens
    UINT join = PS_JOIN_ROUND;
    bool geometric = false;
    // Extended pens: what a hatched or pattern brush paints instead of the
    // colour (null for a solid pen), and the dash lengths of PS_USERSTYLE,
    // in logical units for geometric pens and pixels for cosmetic ones.
    std::shared_ptr<const BrushObject> brush;
    std::vector<DWORD> userStyle;
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONT font{};
};

// A set of pixels in the usual banded form: rectangles sorted by top, then
// left; the rectangles of one band share their top and bottom and neither
// overlap nor touch; bands do not overlap, and two bands that meet never hold
// the same spans. So each set has exactly one form and equal sets compare equal.
class Region {
public:
    Region() = default;
    explicit Region(const RECT& r);
    const std::vector<RECT>& Rects() const { return FRects; }
    const RECT& Box() const { return FBox; }
    bool Empty() const { return FRects.empty(); }
    int Type() const; // NULLREGION, SIMPLEREGION or COMPLEXREGION
    bool Contains(int x, int y) const;
    // Calls fn(x0, x1) for each run of row y inside the region and [x0, x1).
    template <class Fn> void Spans(int y, int x0, int x1, Fn&& fn) const {
        for (std::size_t i = FirstBandBelow(y); i < FRects.size() && FRects[i].Top <= y; ++i) {
            const RECT& r = FRects[i];
            if (r.Right <= x0)
                continue;
            if (r.Left >= x1)
                break;
            fn(std::max<int>(r.Left, x0), std::min<int>(r.Right, x1));
        }
    }
    // Moved by (dx, dy), coordinates saturating within the coordinate range.
    Region Offset(int dx, int dy) const;
    friend bool operator==(const Region& a, const Region& b) { return a.FRects == b.FRects; }

    // Builds bands from rows given top to bottom, each row's runs sorted by x.
    class Builder {
    public:
        explicit Builder(std::size_t limit) : FLimit(limit) {}
        // Runs [x0, x1) of rows [y0, y1); false once the result passes the limit.
        bool AddBand(int y0, int y1, const std::vector<std::pair<int, int>>& runs);
        Region Finish();

    private:
        std::size_t FLimit;
        std::vector<RECT> FRects;
        std::size_t FLastBand = 0; // where the last band's rectangles start
        std::vector<std::pair<int, int>> FMerged;
    };

private:
    // Index of the first rectangle whose bottom lies below y.
    std::size_t FirstBandBelow(int y) const;
    std::vector<RECT> FRects;
    RECT FBox{};
};

// The most rectangles a region may hold (1 MiB of them): an operation whose
// result would need more fails and changes nothing, so a hostile file cannot
// build regions that take unbounded memory or time.
constexpr std::size_t kMaxRegionRects = std::size_t(1) << 16;

// a op b for RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF (RGN_COPY: a); false when the
// result would pass kMaxRegionRects (out is left alone).
bool CombineRegions(const Region& a, const Region& b, int mode, Region& out);
// The union of any rectangles (empty ones ignored); false past the limit.
bool RegionOfRects(std::vector<RECT> rects, Region& out);
// The pixels of `within` whose centres lie inside the polygons (device
// coordinates) in the fill mode, as the shape fills choose them; false past the limit.
struct DevicePointF;
bool RegionOfPolygons(const std::vector<std::vector<DevicePointF>>& polys, int fillMode,
                      const RECT& within, Region& out);

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(OBJ_REGION) {}
    Region region;
};

// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
struct Affine {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    bool IsIdentity() const {
        return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0;
    }
};

// Everything SaveDC keeps.
struct DcState {
    BitmapObject* bitmap = nullptr;
    BrushObject* brush = nullptr;
    PenObject* pen = nullptr;
    FontObject* font = nullptr;
    PaletteObject* palette = nullptr;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    bool paletteBackground = false;
    POINT brushOrg{};
    POINT viewportOrg{};
    POINT windowOrg{};
    int mapMode = MM_TEXT;
    SIZE windowExt{1, 1};
    SIZE viewportExt{1, 1};
    int graphicsMode = GM_COMPATIBLE;
    Affine world;
    // After the viewport: the device placement of a metafile being played.
    Affine playback;
    // The device the metric modes measure: its size in pixels and millimetres
    // (empty: the screen at its pixels per inch).
    SIZE metricPixels{};
    SIZE metricMillimetres{};
    int polyFillMode = ALTERNATE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int arcDirection = AD_COUNTERCLOCKWISE;
    double miterLimit = 10;
    int textCharExtra = 0;
    // SetTextJustification: extra logical units spread over the break characters.
    int breakExtra = 0;
    int breakCount = 0;
    POINT position{};
    // Device coordinates, shared between saved states until one changes;
    // null: none. Drawing is limited to the meta region and the clip region
    // together, kept ready in `visible` (null when neither is set).
    std::shared_ptr<const Region> clip;
    std::shared_ptr<const Region> meta;
    std::shared_ptr<const Region> visible;
};

// What a drawing call may touch: the surface cut by the DC's regions, chosen
// once per call. One rectangle (the common case) needs no region lookups.
class VisibleArea {
public:
    explicit VisibleArea(const DeviceContext* dc, bool useRegions = true);
    VisibleArea(const RECT& surface, const Region* regions);
    // Every visible pixel lies in it; empty when nothing is visible.
    const RECT& Bounds() const { return FBounds; }
    bool IsRect() const { return FRegion == nullptr; }
    bool Contains(int x, int y) const {
        return FBounds.Contains(POINT{x, y}) && (!FRegion || FRegion->Contains(x, y));
    }
    // Calls fn(x0, x1) for each visible run of row y within [x0, x1).
    template <class Fn> void Spans(int y, int x0, int x1, Fn&& fn) const {
        if (y < FBounds.Top || y >= FBounds.Bottom)
            return;
        x0 = std::max<int>(x0, FBounds.Left);
        x1 = std::min<int>(x1, FBounds.Right);
        if (x0 >= x1)
            return;
        if (!FRegion)
            fn(x0, x1);
        else
            FRegion->Spans(y, x0, x1, fn);
    }

private:
    RECT FBounds{};
    const Region* FRegion = nullptr; // null: the bounds are all of it
};

struct DeviceContext : GdiObject {
    explicit DeviceContext(bool memory) : GdiObject(memory ? OBJ_MEMDC : OBJ_DC) {}
    DcState state;
    std::vector<DcState> saved;
    bool isScreen() const { return type == OBJ_DC; }
};

// The device bounds of what the DC draws on (the screen's size for a screen DC).
RECT SurfaceBounds(const DeviceContext* dc);

// The handle table: every live object, so that stale or foreign handles are refused.
void RegisterObject(GdiObject* obj);
// Removes and destroys.
void DestroyObject(GdiObject* obj);
GdiObject* FindObject(HGDIOBJ h);
template <class T> T* Find(HGDIOBJ h, DWORD type) {
    GdiObject* o = FindObject(h);
    return o && o->type == type ? static_cast<T*>(o) : nullptr;
}
DeviceContext* FindDC(HDC h);
inline BitmapObject* FindBitmap(HGDIOBJ h) {
    return Find<BitmapObject>(h, OBJ_BITMAP);
}
inline PaletteObject* FindPalette(HGDIOBJ h) {
    return Find<PaletteObject>(h, OBJ_PAL);
}
inline BrushObject* FindBrush(HGDIOBJ h) {
    return Find<BrushObject>(h, OBJ_BRUSH);
}
inline PenObject* FindPen(HGDIOBJ h) {
    return Find<PenObject>(h, OBJ_PEN);
}
inline RegionObject* FindRegion(HGDIOBJ h) {
    return Find<RegionObject>(h, OBJ_REGION);
}
template <class T> HGDIOBJ HandleOf(T* obj) {
    return static_cast<GdiObject*>(obj);
}

BitmapObject* StockMonoBitmap();
PaletteObject* StockDefaultPalette();
BrushObject* StockBrush(int index);
PenObject* StockPen(int index);
FontObject* StockFont();

// Bitmap making, shared by the creation calls; null (last error set) on refusal.
BitmapObject* NewBitmap(int width, int height, int bpp, bool isDib, bool topDown);
// A device-dependent bitmap of the screen's current format.
BitmapObject* NewScreenBitmap(int width, int height);
BitmapObject* NewCompatibleBitmap(DeviceContext* dc, int width, int height);

// Colours. xrgb: 0x00RRGGBB (B in the low byte, as a 32-bit pixel).
inline std::uint32_t XrgbOf(COLORREF c) {
    return (c & 0x0000FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
inline COLORREF ColorRefOf(std::uint32_t x) {
    return (x & 0x0000FF00u) | ((x & 0xFFu) << 16) | ((x >> 16) & 0xFFu);
}
inline std::uint32_t XrgbOf(const RGBQUAD& q) {
    return std::uint32_t(q.rgbBlue) | (std::uint32_t(q.rgbGreen) << 8) |
           (std::uint32_t(q.rgbRed) << 16);
}
// Index of least squared distance, first on ties.
int NearestIndex(const RGBQUAD* table, int count, std::uint32_t xrgb);
int NearestIndex(const PALETTEENTRY* table, int count, std::uint32_t xrgb);
// A plain RGB value for any COLORREF form, read against the DC's palette.
std::uint32_t ResolveColor(const DeviceContext* dc, COLORREF c);
// The destination pixel value that shows COLORREF `c` on `view` (in `dc`).
std::uint32_t NativeOfColor(const DeviceContext* dc, const SurfaceView& view, COLORREF c);
// The colour of a pixel value of `view` (monochrome DDBs: black and white).
std::uint32_t XrgbOfNative(const SurfaceView& view, std::uint32_t v);

// The system palette that 8-bit device-dependent bitmaps index (256 entries),
// and the VGA colours that 4-bit ones index.
const RGBQUAD* SystemPaletteTable(int* count);
const RGBQUAD* VgaQuadTable();

// Row routines: unpack `n` pixel values from `x0` of a row, pack them back.
using UnpackRow = void (*)(const std::uint8_t* row, int x0, int n, std::uint32_t* out);
using PackRow = void (*)(std::uint8_t* row, int x0, int n, const std::uint32_t* in);
UnpackRow UnpackerFor(int bpp);
PackRow PackerFor(int bpp);

// Row conversions into 32-bit pixels for 1:1 copies, chosen once per transfer
// by what the processor offers (DirectRows.cpp). Rows need no alignment.
// 24-bit B, G, R to B, G, R, 0.
using Expand24Row = void (*)(const std::uint8_t* src, std::uint8_t* dst, int n);
// 8-bit indices through a table of 256 32-bit values.
using Lookup8Row = void (*)(const std::uint8_t* src, std::uint8_t* dst, int n,
                            const std::uint32_t* lut);
// The routine of `isa`, or of the best one available when the processor lacks it.
Expand24Row Expand24RowFor(SimdLevel isa);
Lookup8Row Lookup8RowFor(SimdLevel isa);

// Colour conversion of pixel values between two formats, set up once per transfer.
struct ColorConverter {
    enum class Mode { Identity, Lookup, ToMonoByKey, RgbToRgb, RgbToIndexed };
    Mode mode = Mode::Identity;
    std::vector<std::uint32_t> lut;      // Lookup: source value -> destination value
    std::uint32_t key = 0;               // ToMonoByKey: the source value that becomes 1...
    std::uint32_t keyMask = 0xFFFFFFFFu; // ...compared under this mask
    // RgbTo*: each channel's lowest bit and width in the source and destination values.
    int srcShift[3] = {16, 8, 0};
    int srcBits[3] = {8, 8, 8};
    int dstShift[3] = {16, 8, 0};
    int dstBits[3] = {8, 8, 8};
    const RGBQUAD* dstTable = nullptr;
    int dstTableSize = 0;
    mutable std::vector<std::uint64_t> cache; // RgbToIndexed: (xrgb + 1) << 8 | index

    void Convert(const std::uint32_t* in, std::uint32_t* out, int n) const;
};

// Channel layout of a bit-field format, from its masks.
void ChannelsOf(const DWORD masks[3], int shift[3], int bits[3]);
// A channel value widened to 8 bits by repeating its top bits.
std::uint32_t ExpandChannel(std::uint32_t v, int bits);

// Blit rules: monochrome DDBs convert through the DCs' colours. DIB transfers
// (GetDIBits, SetDIBits) read monochrome DDBs as black and white instead.
enum class MonoRule { DcColors, BlackWhite };
ColorConverter MakeConverter(const SurfaceView& src, const SurfaceView& dst, MonoRule rule,
                             COLORREF srcBk, COLORREF dstText, COLORREF dstBk);
// A 32-bit view layout with no pixels: the xrgb working format.
SurfaceView XrgbLayout();

// Describes DIB memory laid out by `bmi`; false when the header is not usable.
// `palette` resolves DIB_PAL_COLORS; `tableOut` receives the colours.
bool ViewOfDib(const BITMAPINFO* bmi, UINT usage, const PaletteObject* palette, const void* bits,
               SurfaceView& view, std::array<RGBQUAD, 256>& tableOut);

// The transfer engine behind every blit.
struct BlitRequest {
    DeviceContext* dstDc = nullptr; // may be null (DIB transfers)
    SurfaceView dst;
    RECT dstRect{}; // device coordinates, may have negative extents (mirror)
    bool useClip = true;
    const SurfaceView* src = nullptr;
    RECT srcRect{}; // top-down pixel coordinates of src, may be negative extents
    COLORREF srcBk = RGB(255, 255, 255);
    MonoRule monoRule = MonoRule::DcColors;
    DWORD rop = SRCCOPY; // ROP3, or ROP4 with a mask
    const SurfaceView* mask = nullptr;
    POINT maskOrg{};
    int stretchMode = BLACKONWHITE;
};
bool RunBlit(const BlitRequest& r);

// Coordinates are kept within +-2^30 so that no extent overflows; a value
// beyond saturates just past that range, which pattern fills clamp and
// transfers from a source refuse.
constexpr std::int64_t kCoordLimit = (std::int64_t(1) << 30) - 1;
inline int SaturateCoord(std::int64_t v) {
    return int(v < -kCoordLimit - 1 ? -kCoordLimit - 1 : v > kCoordLimit + 1 ? kCoordLimit + 1 : v);
}
// Logical to device coordinates: world transform, window to viewport, then
// the playback placement; fractions are kept for the shape rasteriser.
struct DevicePointF {
    double x, y;
};
DevicePointF DeviceOfLogicalF(const DcState& s, double x, double y);
inline bool IsPlainTranslation(const DcState& s) {
    return s.mapMode == MM_TEXT && s.world.IsIdentity() && s.playback.IsIdentity();
}
inline int SaturateRound(double v) {
    if (!(v == v))
        return 0;
    if (v < double(-kCoordLimit - 1))
        return int(-kCoordLimit - 1);
    if (v > double(kCoordLimit + 1))
        return int(kCoordLimit + 1);
    return int(v < 0 ? -std::int64_t(-v + 0.5) : std::int64_t(v + 0.5));
}
inline POINT DeviceOfLogical(const DcState& s, std::int64_t x, std::int64_t y) {
    if (IsPlainTranslation(s))
        return POINT{SaturateCoord(x - s.windowOrg.X + s.viewportOrg.X),
                     SaturateCoord(y - s.windowOrg.Y + s.viewportOrg.Y)};
    DevicePointF p = DeviceOfLogicalF(s, double(x), double(y));
    return POINT{SaturateRound(p.x), SaturateRound(p.y)};
}
// Device to logical (for clip boxes); the inverse of the above.
DevicePointF LogicalOfDevice(const DcState& s, double x, double y);
// Scale of one logical unit in device pixels along x and y (absolute values).
double DeviceScaleX(const DcState& s);
double DeviceScaleY(const DcState& s);

inline constexpr double kPi = 3.14159265358979323846;

// Shape drawing shared by the drawing calls.
void FillDeviceRect(DeviceContext* dc, const RECT& r, BrushObject* brush, int rop2);
// The ROP3 (pattern and destination) that draws a binary raster operation.
DWORD RopOfRop2(int rop2);
// The pixel of hatch style `hatch` at pattern position (x, y).
bool HatchBit(int hatch, int x, int y);
class PenPixels;
// Fills the polygons (device coordinates) with the brush in the fill mode,
// leaving out the pixels in `except`.
void FillPolygonsDevice(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& polys,
                        int fillMode, BrushObject* brush, const PenPixels* except = nullptr);
// The runs (y, x0, x1) of pixels whose centres lie inside the polygons, row
// by row from the top, within `vis`.
void ScanPolygonSpans(const std::vector<std::vector<DevicePointF>>& polys, int fillMode,
                      const RECT& vis, const std::function<void(int, int, int)>& span);
// Strokes a path with the DC's pen; `closed` joins the last point to the first.
void StrokeDevice(DeviceContext* dc, const std::vector<DevicePointF>& pts, bool closed);
// The colour the DC's pen draws with.
COLORREF PenColorOf(const DeviceContext* dc);
// The outline of a path stroked `width` device pixels wide with the DC's
// pen's joins and caps, as polygons to fill together in the winding mode.
std::vector<std::vector<DevicePointF>> WideOutlineOf(const DeviceContext* dc,
                                                     const std::vector<DevicePointF>& pts,
                                                     bool closed, double width);
// What the DC's pen paints of the closed outlines, where it draws with a
// raster operation that reads the destination; else null.
std::unique_ptr<PenPixels> PenPixelsOf(DeviceContext* dc,
                                       const std::vector<std::vector<DevicePointF>>& outlines);
// How far an inside-frame pen `width` device pixels wide moves the outline in
// from a box's outer pixels (left and top, right and bottom), so that the
// frame's outer edge is the box's own: right and bottom ones included.
struct Insets {
    double nearSide, farSide;
};
inline Insets InsideFrameInsets(double width) {
    return Insets{width / 2, width / 2 - 1};
}
// A figure filled with the DC's brush, then its closed outlines stroked; the
// fill leaves the pen's pixels to the pen.
void FillAndStroke(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& fill,
                   int fillMode, const std::vector<std::vector<DevicePointF>>& outlines);
inline void FillAndStroke(DeviceContext* dc, const std::vector<std::vector<DevicePointF>>& polys,
                          int fillMode) {
    FillAndStroke(dc, polys, fillMode, polys);
}

// Text in a symbol font (Wingdings, Wingdings 2 and 3, MT Extra) as the
// Unicode characters its codes stand for; other fonts' text is left as it is.
void MapSymbolFontText(const LOGFONT& font, std::u32string& text);

} // namespace gdidetail
