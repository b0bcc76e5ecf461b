// EMF playback: the records dispatched to GDI calls by one switch, and the
// picture's reference device placed onto the destination by the DC's
// playback transform.
#include <algorithm>
#include <cmath>

#include "graphics/EmfPlayer.h"
#include "graphics/GdiObjects.h"

namespace metafiledetail {

void EmfPlayer::Select(std::uint32_t index) {
    if (index & 0x80000000u) {
        int stock = int(index & 0x7FFFFFFFu);
        if (stock >= WHITE_BRUSH && stock <= DC_PEN && stock != 9)
            if (HGDIOBJ o = GetStockObject(stock))
                SelectObject(FDC, o);
        return;
    }
    // Palettes are selected by their own record only.
    if (HGDIOBJ o = FObjects.At(index); o && GetObjectType(o) != OBJ_PAL)
        SelectObject(FDC, o);
}

HPALETTE EmfPlayer::PaletteAt(std::uint32_t index) const {
    HGDIOBJ o = FObjects.At(index);
    return o && GetObjectType(o) == OBJ_PAL ? static_cast<HPALETTE>(o) : nullptr;
}

// Up to `count` palette entries from `at`, as many as the record holds (at most 1024).
std::vector<PALETTEENTRY> EmfPlayer::PaletteEntriesAt(const EmfRecord& r, std::size_t at,
                                                      std::uint32_t count) {
    std::vector<PALETTEENTRY> entries;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 1024) && r.Has(at + 4 * i, 4);
         ++i) {
        const std::uint8_t* e = r.p + at + 4 * i;
        entries.push_back(PALETTEENTRY{e[0], e[1], e[2], e[3]});
    }
    return entries;
}

// Vertices, then the rectangles or triangles that index them.
void EmfPlayer::Gradient(const EmfRecord& r) {
    std::uint32_t vertexCount = r.U(24), meshCount = r.U(28), mode = r.U(32);
    std::uint64_t itemBytes = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
    std::uint64_t vertexBytes = std::uint64_t(vertexCount) * 16;
    if (mode > GRADIENT_FILL_TRIANGLE || !r.Has(36, vertexBytes) ||
        !r.Has(36 + std::size_t(vertexBytes), std::uint64_t(meshCount) * itemBytes))
        return;
    std::vector<TRIVERTEX> vertices(vertexCount);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const std::uint8_t* q = r.p + 36 + 16 * i;
        vertices[i] = TRIVERTEX{Les32(q),     Les32(q + 4), Le16(q + 8),
                                Le16(q + 10), Le16(q + 12), Le16(q + 14)};
    }
    const std::uint8_t* m = r.p + 36 + vertexBytes;
    if (mode == GRADIENT_FILL_TRIANGLE) {
        std::vector<GRADIENT_TRIANGLE> triangles(meshCount);
        for (std::size_t i = 0; i < triangles.size(); ++i)
            triangles[i] =
                GRADIENT_TRIANGLE{Le32(m + 12 * i), Le32(m + 12 * i + 4), Le32(m + 12 * i + 8)};
        GradientFill(FDC, vertices.data(), vertexCount, triangles.data(), meshCount, mode);
    } else {
        std::vector<GRADIENT_RECT> rects(meshCount);
        for (std::size_t i = 0; i < rects.size(); ++i)
            rects[i] = GRADIENT_RECT{Le32(m + 8 * i), Le32(m + 8 * i + 4)};
        GradientFill(FDC, vertices.data(), vertexCount, rects.data(), meshCount, mode);
    }
}

// After the handle, the offsets and sizes of a pattern bitmap, then the pen:
// style, width, brush style, colour, hatch, and the user style's lengths.
// A DIB pattern's colour field holds the usage of its colour table. A pen
// the layer refuses is drawn as a solid one-pixel pen of its colour.
void EmfPlayer::ExtPen(const EmfRecord& r) {
    DWORD style = r.U(28), width = r.U(32);
    LOGBRUSH lb{r.U(36), r.U(40) & 0x00FFFFFFu, r.U(44)};
    std::vector<DWORD> lengths;
    for (std::uint32_t i = 0, n = r.U(48);
         i < std::min<std::uint32_t>(n, 16) && r.Has(52 + 4 * i, 4); ++i)
        lengths.push_back(r.U(52 + 4 * std::size_t(i)));
    GdiObject<HBITMAP> pattern;
    std::uint64_t bytes = 0;
    if (lb.lbStyle == BS_DIBPATTERN || lb.lbStyle == BS_DIBPATTERNPT || lb.lbStyle == BS_PATTERN) {
        UINT usage = (r.U(40) & 0xFFFF) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        PackedDib dib;
        if (DibOf(r, 12, usage, dib) && dib.Width() <= 256 && dib.Height() <= 256) {
            bytes = std::uint64_t(dib.Width()) * std::uint64_t(dib.Height()) * 4;
            if (FObjects.Affords(bytes))
                pattern.reset(DibSectionOf(dib, usage));
        }
        lb = pattern.get()
                 ? LOGBRUSH{BS_PATTERN, 0, reinterpret_cast<std::uintptr_t>(pattern.get())}
                 : LOGBRUSH{BS_SOLID, 0, 0};
    }
    HPEN pen = ExtCreatePen(style, width, &lb, DWORD(lengths.size()),
                            lengths.empty() ? nullptr : lengths.data());
    if (pen)
        FObjects.Store(r.U(8), pen, pattern.get() ? bytes : 0);
    else
        FObjects.Store(r.U(8), CreatePen(PS_SOLID, 0, lb.lbColor));
}

namespace {

// Text in a right-to-left layout keeps its glyphs unmirrored and runs the
// other way from its mirrored reference point: left and right alignment
// change places while it is drawn.
class MirroredTextAlign {
public:
    MirroredTextAlign(HDC dc, std::uint32_t layout) : FDC(dc), FSaved(GetTextAlign(dc)) {
        FActive = (layout & LAYOUT_RTL) && (FSaved & TA_CENTER) != TA_CENTER;
        if (FActive)
            SetTextAlign(dc, FSaved ^ TA_RIGHT);
    }
    ~MirroredTextAlign() {
        if (FActive)
            SetTextAlign(FDC, FSaved);
    }
    MirroredTextAlign(const MirroredTextAlign&) = delete;
    MirroredTextAlign& operator=(const MirroredTextAlign&) = delete;

private:
    HDC FDC;
    UINT FSaved;
    bool FActive = false;
};

} // namespace

// A right-to-left layout mirrors the picture's x within its place on the
// destination, regions and bitmaps with it (those of BitBlt and StretchBlt
// not, with LAYOUT_BITMAPORIENTATIONPRESERVED).
void EmfPlayer::SetLayout(std::uint32_t layout) {
    XFORM x = FUnmirrored;
    if (layout & LAYOUT_RTL) {
        x.eM11 = -x.eM11;
        x.eM21 = -x.eM21;
        x.eDx = float(FMirrorAxis - x.eDx);
    }
    if (SetPlaybackTransform(FDC, &x)) {
        FPlacement = x;
        FLayout = layout;
    }
}

// A monochrome pattern: a monochrome bitmap of the DIB makes the brush, which
// draws its 0 pixels in the text colour and its 1 pixels in the background
// colour, as the pattern of a monochrome bitmap does.
void EmfPlayer::MonoBrush(const EmfRecord& r) {
    UINT usage = r.U(12) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    PackedDib dib;
    bool ok = DibOf(r, 16, usage, dib);
    if (!ok || dib.Info()->bmiHeader.biSize != sizeof(BITMAPINFOHEADER) ||
        dib.Info()->bmiHeader.biBitCount != 1 || dib.Width() > 256 || dib.Height() > 256) {
        StorePatternBrush(FObjects, r.U(8), ok ? &dib : nullptr, usage);
        return;
    }
    // The bits go through the colour table, each colour to the nearer of black and white.
    const int w = dib.Width(), h = dib.Height();
    GdiObject<HBITMAP> mono(CreateBitmap(w, h, 1, 1, nullptr));
    if (mono.get() &&
        SetDIBits(nullptr, mono.get(), 0, UINT(h), dib.Bits(), dib.Info(), usage) == 0)
        mono.reset();
    HBRUSH brush = mono.get() ? CreatePatternBrush(mono.get()) : nullptr;
    FObjects.Store(r.U(8), brush ? brush : CreateSolidBrush(RGB(0, 0, 0)),
                   brush ? std::uint64_t(w) * std::uint64_t(h) * 4 : 0);
}

void EmfPlayer::SaveState() {
    // Points and figures both count: a figure costs a vector of its own.
    constexpr std::size_t kMaxSavedPathPoints = std::size_t(1) << 20;
    std::size_t points = 0;
    for (const auto* figures : {&FFigures, &FPathFigures})
        for (const auto& f : *figures)
            points += f.size() + 1;
    if (points > kMaxSavedPathPoints - FSavedPoints)
        return;
    int depth = FObjects.Depth();
    FObjects.Save();
    if (FObjects.Depth() == depth)
        return;
    FSavedStates.push_back(SavedState{FInPath, FHavePath, FWidened, FFigures, FPathFigures, FClosed,
                                      FPathClosed, points, FLayout, FPlacement});
    FSavedPoints += points;
}

// A restore brings back the path and the layout of the level it returns to:
// a bracket opened or a path made since is gone.
void EmfPlayer::RestoreState(int which) {
    int depth = FObjects.Depth();
    FObjects.Restore(which);
    FObjects.Sweep();
    std::size_t levels = std::size_t(depth - FObjects.Depth());
    if (levels == 0 || levels > FSavedStates.size())
        return;
    SavedState& s = FSavedStates[FSavedStates.size() - levels];
    FInPath = s.inPath;
    FHavePath = s.havePath;
    FWidened = s.widened;
    FFigures = std::move(s.figures);
    FClosed = std::move(s.closed);
    FPathFigures = std::move(s.pathFigures);
    FPathClosed = std::move(s.pathClosed);
    FLayout = s.layout;
    FPlacement = s.placement;
    for (std::size_t i = 0; i < levels; ++i) {
        FSavedPoints -= FSavedStates.back().points;
        FSavedStates.pop_back();
    }
}

void EmfPlayer::Play(std::uint32_t type, const EmfRecord& r) {
    switch (type) {
    case EMR_SETWINDOWEXTEX:
        SetWindowExtEx(FDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETWINDOWORGEX:
        SetWindowOrgEx(FDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETVIEWPORTEXTEX:
        SetViewportExtEx(FDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETVIEWPORTORGEX:
        SetViewportOrgEx(FDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SCALEVIEWPORTEXTEX:
        ScaleViewportExtEx(FDC, r.I(8), r.I(12), r.I(16), r.I(20), nullptr);
        break;
    case EMR_SCALEWINDOWEXTEX:
        ScaleWindowExtEx(FDC, r.I(8), r.I(12), r.I(16), r.I(20), nullptr);
        break;
    case EMR_SETBRUSHORGEX:
        SetBrushOrgEx(FDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_SETPIXELV:
        SetPixelV(FDC, r.I(8), r.I(12), r.U(16) & 0x00FFFFFFu);
        break;
    case EMR_SETMAPMODE:
        SetMapMode(FDC, r.I(8));
        break;
    case EMR_SETBKMODE:
        SetBkMode(FDC, r.I(8));
        break;
    case EMR_SETPOLYFILLMODE:
        SetPolyFillMode(FDC, r.I(8));
        break;
    case EMR_SETROP2:
        SetROP2(FDC, r.I(8));
        break;
    case EMR_SETSTRETCHBLTMODE:
        SetStretchBltMode(FDC, r.I(8));
        break;
    case EMR_SETTEXTALIGN:
        SetTextAlign(FDC, r.U(8));
        break;
    case EMR_SETTEXTCOLOR:
        SetTextColor(FDC, r.U(8) & 0x00FFFFFFu);
        break;
    case EMR_SETBKCOLOR:
        SetBkColor(FDC, r.U(8) & 0x00FFFFFFu);
        break;
    case EMR_SETARCDIRECTION:
        SetArcDirection(FDC, r.I(8));
        break;
    case EMR_SETMITERLIMIT:
        // A whole number; a limit below 1 leaves the one in force.
        SetMiterLimit(FDC, float(r.U(8)), nullptr);
        break;
    case EMR_OFFSETCLIPRGN:
        OffsetClipRgn(FDC, r.I(8), r.I(12));
        break;
    case EMR_EXCLUDECLIPRECT:
        ExcludeClipRect(FDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_INTERSECTCLIPRECT:
        IntersectClipRect(FDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_EXTSELECTCLIPRGN:
        ClipRegion(r);
        break;
    case EMR_SETMETARGN:
        // The clip so far joins the region the picture cannot draw outside.
        SetMetaRgn(FDC);
        break;
    case EMR_FILLRGN:
        PaintRegion(r, 32, RegionPaint::Fill, BrushAt(r.U(28)));
        break;
    case EMR_PAINTRGN:
        PaintRegion(r, 28, RegionPaint::Paint);
        break;
    case EMR_INVERTRGN:
        PaintRegion(r, 28, RegionPaint::Invert);
        break;
    case EMR_FRAMERGN:
        PaintRegion(r, 40, RegionPaint::Frame, BrushAt(r.U(28)), SIZE{r.I(32), r.I(36)});
        break;
    case EMR_SAVEDC:
        SaveState();
        break;
    case EMR_RESTOREDC:
        RestoreState(r.I(8));
        break;
    case EMR_SETWORLDTRANSFORM: {
        XFORM x{r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28)};
        SetGraphicsMode(FDC, GM_ADVANCED);
        SetWorldTransform(FDC, &x);
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        XFORM x{r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28)};
        SetGraphicsMode(FDC, GM_ADVANCED);
        ModifyWorldTransform(FDC, &x, r.U(32));
        break;
    }
    case EMR_SELECTOBJECT:
        Select(r.U(8));
        FObjects.Sweep();
        break;
    case EMR_DELETEOBJECT:
        FObjects.Delete(r.U(8));
        break;
    case EMR_CREATEPEN: {
        std::uint32_t style = r.U(12);
        int width = r.I(16);
        HPEN pen = CreatePen(
            int(style & PS_STYLE_MASK) <= int(PS_INSIDEFRAME) ? int(style & PS_STYLE_MASK) : 0,
            width < 0 ? 0 : width, r.U(24) & 0x00FFFFFFu);
        FObjects.Store(r.U(8), pen);
        break;
    }
    case EMR_EXTCREATEPEN:
        ExtPen(r);
        break;
    case EMR_CREATEBRUSHINDIRECT: {
        LOGBRUSH lb{r.U(12), r.U(16) & 0x00FFFFFFu, r.U(20)};
        HBRUSH brush = lb.lbStyle == BS_SOLID || lb.lbStyle == BS_NULL || lb.lbStyle == BS_HATCHED
                           ? CreateBrushIndirect(&lb)
                           : nullptr;
        FObjects.Store(r.U(8), brush ? brush : CreateSolidBrush(lb.lbColor));
        break;
    }
    case EMR_CREATEMONOBRUSH:
        MonoBrush(r);
        break;
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        UINT usage = r.U(12) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        PackedDib dib;
        StorePatternBrush(FObjects, r.U(8), DibOf(r, 16, usage, dib) ? &dib : nullptr, usage);
        break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        LOGFONT lf{};
        lf.lfHeight = r.I(12);
        lf.lfWidth = r.I(16);
        lf.lfEscapement = r.I(20);
        lf.lfOrientation = r.I(24);
        lf.lfWeight = r.I(28);
        if (r.Has(32, 8)) {
            lf.lfItalic = r.p[32];
            lf.lfUnderline = r.p[33];
            lf.lfStrikeOut = r.p[34];
            lf.lfCharSet = r.p[35];
            lf.lfPitchAndFamily = r.p[39];
        }
        std::u16string name;
        for (std::size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2); ++i) {
            char16_t c = char16_t(Le16(r.p + 40 + 2 * i));
            if (c == 0)
                break;
            name.push_back(c);
        }
        StoreFaceName(lf, Utf8OfUtf16(name));
        FObjects.Store(r.U(8), CreateFontIndirect(&lf));
        break;
    }
    case EMR_CREATEPALETTE: {
        // LOGPALETTE: version, count, then the entries the record holds.
        std::vector<PALETTEENTRY> entries = PaletteEntriesAt(r, 16, r.U(12) >> 16);
        if (entries.empty())
            entries.push_back(PALETTEENTRY{0, 0, 0, 0});
        FObjects.Store(r.U(8), CreatePaletteFromEntries(entries));
        break;
    }
    case EMR_SELECTPALETTE:
        if (r.U(8) == (0x80000000u | DEFAULT_PALETTE))
            SelectPalette(FDC, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
        else if (HPALETTE pal = PaletteAt(r.U(8)))
            SelectPalette(FDC, pal, FALSE);
        FObjects.Sweep();
        break;
    case EMR_REALIZEPALETTE:
        RealizePalette(FDC);
        break;
    case EMR_SETPALETTEENTRIES:
        if (HPALETTE pal = PaletteAt(r.U(8))) {
            std::vector<PALETTEENTRY> entries = PaletteEntriesAt(r, 20, r.U(16));
            SetPaletteEntries(pal, r.U(12), UINT(entries.size()), entries.data());
        }
        break;
    case EMR_RESIZEPALETTE:
        if (HPALETTE pal = PaletteAt(r.U(8)))
            ResizePalette(pal, std::min<std::uint32_t>(r.U(12), 1024));
        break;
    case EMR_MOVETOEX:
        if (FInPath)
            PathMoveTo(POINT{r.I(8), r.I(12)});
        MoveToEx(FDC, r.I(8), r.I(12), nullptr);
        break;
    case EMR_LINETO:
        Lines({POINT{r.I(8), r.I(12)}}, true);
        break;
    case EMR_POLYLINE:
    case EMR_POLYLINE16:
        Lines(PointsAt(r, 28, r.U(24), type == EMR_POLYLINE16), false);
        break;
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16:
        Lines(PointsAt(r, 28, r.U(24), type == EMR_POLYLINETO16), true);
        break;
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
        Beziers(PointsAt(r, 28, r.U(24), type == EMR_POLYBEZIER16), false);
        break;
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16:
        Beziers(PointsAt(r, 28, r.U(24), type == EMR_POLYBEZIERTO16), true);
        break;
    case EMR_POLYGON:
    case EMR_POLYGON16: {
        std::vector<POINT> pts = PointsAt(r, 28, r.U(24), type == EMR_POLYGON16);
        if (pts.size() < 2)
            break;
        if (FInPath)
            PathPolygon(pts, true);
        else
            Polygon(FDC, pts.data(), int(pts.size()));
        break;
    }
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16:
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16: {
        bool small = type == EMR_POLYPOLYGON16 || type == EMR_POLYPOLYLINE16;
        std::uint32_t polys = r.U(24), total = r.U(28);
        if (polys == 0 || !r.Has(32, std::uint64_t(polys) * 4))
            break;
        std::vector<INT> counts(polys);
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < polys; ++i) {
            std::uint32_t c = r.U(32 + 4 * std::size_t(i));
            if (c < 2 || c > 0x7FFFFFFF)
                return;
            counts[i] = INT(c);
            sum += c;
        }
        if (sum != total)
            break;
        std::vector<POINT> pts = PointsAt(r, 32 + 4 * std::size_t(polys), total, small);
        if (pts.size() != total)
            break;
        bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
        if (FInPath) {
            std::size_t at = 0;
            for (INT c : counts) {
                PathPolygon(std::vector<POINT>(pts.begin() + std::ptrdiff_t(at),
                                               pts.begin() + std::ptrdiff_t(at + std::size_t(c))),
                            polygon);
                at += std::size_t(c);
            }
        } else if (polygon) {
            PolyPolygon(FDC, pts.data(), counts.data(), int(polys));
        } else {
            std::vector<DWORD> dw(counts.begin(), counts.end());
            PolyPolyline(FDC, pts.data(), dw.data(), polys);
        }
        break;
    }
    case EMR_RECTANGLE:
        if (FInPath)
            PathPolygon(
                {{r.I(8), r.I(12)}, {r.I(16), r.I(12)}, {r.I(16), r.I(20)}, {r.I(8), r.I(20)}},
                true);
        else
            Rectangle(FDC, r.I(8), r.I(12), r.I(16), r.I(20));
        break;
    case EMR_ANGLEARC:
        AngleArc(r);
        break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        std::uint32_t count = r.U(24);
        bool small = type == EMR_POLYDRAW16;
        std::vector<POINT> pts = PointsAt(r, 28, count, small);
        std::size_t typesAt = 28 + pts.size() * (small ? 4 : 8);
        if (pts.size() == count && count > 0 && r.Has(typesAt, count))
            PolyDraw(pts, r.p + typesAt);
        break;
    }
    case EMR_ELLIPSE:
    case EMR_ROUNDRECT:
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE:
        if (FInPath)
            PathCurve(type, r);
        else
            Curve(type, r);
        break;
    case EMR_BEGINPATH:
        // A new bracket discards the path before it.
        DiscardPath();
        FInPath = true;
        break;
    case EMR_CLOSEFIGURE:
        if (FInPath && !FClosed.empty()) {
            FClosed.back() = true;
            POINT start = FFigures.back().front();
            MoveToEx(FDC, start.X, start.Y, nullptr);
            PathMoveTo(start);
        }
        break;
    case EMR_ENDPATH:
        if (FInPath) {
            FInPath = false;
            FHavePath = true;
            FPathFigures = std::move(FFigures);
            FPathClosed = std::move(FClosed);
            FFigures.clear();
            FClosed.clear();
        }
        break;
    case EMR_ABORTPATH:
        DiscardPath();
        break;
    case EMR_FILLPATH:
        DrawPath(true, false);
        break;
    case EMR_STROKEANDFILLPATH:
        DrawPath(true, true);
        break;
    case EMR_STROKEPATH:
        DrawPath(false, true);
        break;
    case EMR_FLATTENPATH:
        // The figures hold their curves as lines already.
        break;
    case EMR_WIDENPATH:
        WidenPath();
        break;
    case EMR_SELECTCLIPPATH:
        // Without a path the call fails and the clip stays.
        if (FHavePath)
            ClipPath(r.I(8));
        FHavePath = false;
        FPathFigures.clear();
        FPathClosed.clear();
        break;
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA: {
        // Bounds, graphics mode and scales, then the text block.
        MirroredTextAlign align(FDC, FLayout);
        Text(r, type == EMR_EXTTEXTOUTW, 36);
        break;
    }
    case EMR_POLYTEXTOUTW:
    case EMR_POLYTEXTOUTA: {
        MirroredTextAlign align(FDC, FLayout);
        PolyText(r, type == EMR_POLYTEXTOUTW);
        break;
    }
    case EMR_SETTEXTJUSTIFICATION:
        SetTextJustification(FDC, r.I(8), r.I(12));
        break;
    case EMR_SMALLTEXTOUT: {
        MirroredTextAlign align(FDC, FLayout);
        SmallText(r);
        break;
    }
    case EMR_EXTFLOODFILL:
        ExtFloodFill(FDC, r.I(8), r.I(12), r.U(16) & 0x00FFFFFFu, r.U(20));
        break;
    case EMR_SETLAYOUT:
        SetLayout(r.U(8));
        break;
    case EMR_GRADIENTFILL:
        Gradient(r);
        break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
        Blit(type, r);
        break;
    case EMR_MASKBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
        SourceBlit(type, r);
        break;
    case EMR_PLGBLT:
        Plg(r);
        break;
    case EMR_STRETCHDIBITS:
        StretchDib(r);
        break;
    case EMR_SETDIBITSTODEVICE:
        DibToDevice(r);
        break;
    default:
        break; // not supported: skipped
    }
}

void PlayEnhancedMetafile(HDC hdc, const std::uint8_t* data, std::size_t size, const RECT& dest) {
    if (size < 88 || Le32(data) != EMR_HEADER)
        return;
    EmfRecord header{data, std::min<std::size_t>(Le32(data + 4), size)};
    // The frame in 0.01 mm, inclusive, and the reference device's pixels per millimetre.
    double fl = header.I(24), ft = header.I(28), fr = header.I(32), fb = header.I(36);
    double devX = header.I(72), devY = header.I(76), mmX = header.I(80), mmY = header.I(84);
    double pxPerMmX = devX > 0 && mmX > 0 ? devX / mmX : 96 / 25.4;
    double pxPerMmY = devY > 0 && mmY > 0 ? devY / mmY : 96 / 25.4;
    double left = fl * pxPerMmX / 100, top = ft * pxPerMmY / 100;
    double width = (fr - fl) * pxPerMmX / 100, height = (fb - ft) * pxPerMmY / 100;
    if (!(width > 0) || !(height > 0)) {
        // No frame: the bounds in reference pixels, inclusive.
        left = header.I(8);
        top = header.I(12);
        width = double(header.I(16)) - left + 1;
        height = double(header.I(20)) - top + 1;
    }
    if (!(width > 0) || !(height > 0))
        return;
    RECT target = DeviceRectOf(hdc, dest);
    if (target.Right == target.Left || target.Bottom == target.Top)
        return;
    EmfPlayer player(hdc, Le16(data + 56));
    double sx = (target.Right - target.Left) / width, sy = (target.Bottom - target.Top) / height;
    player.FPlacement = XFORM{
        float(sx), 0, 0, float(sy), float(target.Left - left * sx), float(target.Top - top * sy)};
    player.FUnmirrored = player.FPlacement;
    player.FMirrorAxis = double(target.Left) + target.Right;
    if (!SetPlaybackTransform(hdc, &player.FPlacement))
        return;
    // The metric modes measure the reference device, whose pixels the placement maps.
    SetMetricDevice(hdc, SIZE{int(devX), int(devY)}, SIZE{int(mmX), int(mmY)});
    std::size_t at = 0;
    bool first = true;
    while (at + 8 <= size) {
        std::uint32_t type = Le32(data + at), bytes = Le32(data + at + 4);
        // A record whose size lies ends the picture here.
        if (bytes < 8 || bytes % 4 != 0 || bytes > size - at)
            break;
        if (type == EMR_EOF)
            break;
        if (!first)
            player.Play(type, EmfRecord{data + at, bytes});
        first = false;
        at += bytes;
    }
}

} // namespace metafiledetail
