// EMF paths: figures collected in logical units while a path is open, then
// filled, stroked or made the clip; lines, Beziers, arcs and point kinds
// drawn directly when none is.
#include "graphics/EmfPlayer.h"
#include <algorithm>
#include <cmath>

namespace metafiledetail {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The points of an arc of the ellipse in `box` from angle `from` through
// `sweep` (radians, counterclockwise on the screen when positive), the
// ellipse's pixels apart at most.
void AppendArc(const RECT& box, double from, double sweep, std::vector<POINT>& out) {
    double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
    double rx = std::fabs(double(box.Right) - box.Left) / 2,
           ry = std::fabs(double(box.Bottom) - box.Top) / 2;
    int steps = int(std::clamp(std::ceil(std::fabs(sweep) * std::max(rx, ry) / 2), 4.0, 720.0));
    for (int i = 0; i <= steps; ++i) {
        double a = from + sweep * i / steps;
        out.push_back(
            POINT{SaturateToInt(cx + rx * std::cos(a)), SaturateToInt(cy - ry * std::sin(a))});
    }
}

// The angle on the ellipse in `box` of the radial through `p`.
double RadialAngle(const RECT& box, POINT p) {
    double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
    double rx = std::max(1e-9, std::fabs(double(box.Right) - box.Left) / 2),
           ry = std::max(1e-9, std::fabs(double(box.Bottom) - box.Top) / 2);
    return std::atan2(-(p.Y - cy) / ry, (p.X - cx) / rx);
}

} // namespace

void EmfPlayer::PathMoveTo(POINT p) {
    if (!FFigures.empty() && FFigures.back().size() <= 1) {
        FFigures.back() = {p};
        return;
    }
    FFigures.push_back({p});
    FClosed.push_back(false);
}

void EmfPlayer::PathLineTo(const std::vector<POINT>& pts) {
    auto& f = Figure();
    f.insert(f.end(), pts.begin(), pts.end());
}

void EmfPlayer::PathPolygon(const std::vector<POINT>& pts, bool closed) {
    FFigures.push_back(pts);
    FClosed.push_back(closed);
}

void EmfPlayer::Lines(const std::vector<POINT>& pts, bool continueFromPosition) {
    if (pts.empty())
        return;
    if (FInPath) {
        if (!continueFromPosition && !pts.empty())
            PathMoveTo(pts[0]);
        PathLineTo(continueFromPosition ? pts : std::vector<POINT>(pts.begin() + 1, pts.end()));
    } else if (continueFromPosition) {
        PolylineTo(FDC, pts.data(), DWORD(pts.size()));
    } else if (pts.size() >= 2) {
        Polyline(FDC, pts.data(), int(pts.size()));
    }
    if (continueFromPosition && !pts.empty())
        MoveToEx(FDC, pts.back().X, pts.back().Y, nullptr);
}

void EmfPlayer::Beziers(const std::vector<POINT>& pts, bool continueFromPosition) {
    std::vector<POINT> flat;
    std::size_t i = 0;
    POINT from;
    if (continueFromPosition) {
        from = FInPath && !FFigures.empty() ? FFigures.back().back() : Position();
    } else {
        if (pts.empty())
            return;
        from = pts[0];
        i = 1;
    }
    flat.push_back(from);
    for (; i + 3 <= pts.size(); i += 3) {
        FlattenBezier(from.X, from.Y, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X,
                      pts[i + 2].Y, flat);
        from = pts[i + 2];
    }
    if (FInPath) {
        if (!continueFromPosition)
            PathMoveTo(flat[0]);
        PathLineTo(std::vector<POINT>(flat.begin() + 1, flat.end()));
    } else if (flat.size() >= 2) {
        Polyline(FDC, flat.data(), int(flat.size()));
    }
    if (continueFromPosition)
        MoveToEx(FDC, from.X, from.Y, nullptr);
}

void EmfPlayer::DrawPath(bool fill, bool stroke) {
    std::vector<POINT> all;
    std::vector<INT> counts;
    for (std::size_t i = 0; i < FPathFigures.size(); ++i) {
        if (FPathFigures[i].size() < 2)
            continue;
        all.insert(all.end(), FPathFigures[i].begin(), FPathFigures[i].end());
        counts.push_back(INT(FPathFigures[i].size()));
    }
    if (counts.empty())
        return;
    if (fill) {
        HGDIOBJ pen = SelectObject(FDC, GetStockObject(NULL_PEN));
        int mode = FWidened ? SetPolyFillMode(FDC, WINDING) : 0;
        PolyPolygon(FDC, all.data(), counts.data(), int(counts.size()));
        if (mode)
            SetPolyFillMode(FDC, mode);
        SelectObject(FDC, pen);
    }
    if (stroke) {
        std::size_t at = 0;
        for (std::size_t i = 0, c = 0; i < FPathFigures.size(); ++i) {
            if (FPathFigures[i].size() < 2)
                continue;
            std::vector<POINT> f(all.begin() + std::ptrdiff_t(at),
                                 all.begin() + std::ptrdiff_t(at + std::size_t(counts[c])));
            if (FPathClosed[i])
                f.push_back(f.front());
            Polyline(FDC, f.data(), int(f.size()));
            at += std::size_t(counts[c++]);
        }
    }
    FPathFigures.clear();
    FPathClosed.clear();
    FHavePath = false;
    FWidened = false;
}

void EmfPlayer::DiscardPath() {
    FInPath = false;
    FHavePath = false;
    FWidened = false;
    FFigures.clear();
    FClosed.clear();
    FPathFigures.clear();
    FPathClosed.clear();
}

// The path becomes the outline of its stroke with the pen in force; a pen
// that cannot widen leaves it as it was.
void EmfPlayer::WidenPath() {
    if (!FHavePath)
        return;
    std::vector<std::vector<POINT>> outline;
    if (!WidenFigures(FDC, FPathFigures, FPathClosed, outline))
        return;
    FPathFigures = std::move(outline);
    FPathClosed.assign(FPathFigures.size(), true);
    FWidened = true;
}

// A line from the current position to the arc's start, then the arc,
// counterclockwise for a positive sweep whatever the arc direction.
void EmfPlayer::AngleArc(const EmfRecord& r) {
    double cx = r.I(8), cy = r.I(12), radius = r.U(16);
    double start = r.F(20), sweep = r.F(24);
    if (!std::isfinite(start) || !std::isfinite(sweep) || radius > 1e9)
        return;
    sweep = std::clamp(sweep, -3600.0, 3600.0);
    int steps = int(std::clamp(std::ceil(std::fabs(sweep) / 5), 1.0, 720.0));
    std::vector<POINT> pts;
    for (int i = 0; i <= steps; ++i) {
        double a = (start + sweep * i / steps) * 3.14159265358979323846 / 180;
        pts.push_back(POINT{SaturateToInt(cx + radius * std::cos(a)),
                            SaturateToInt(cy - radius * std::sin(a))});
    }
    Lines(pts, true);
}

// Points with a kind each: move, line, Bezier (three at a time), the close
// flag on a line or Bezier ending the figure.
void EmfPlayer::PolyDraw(const std::vector<POINT>& pts, const std::uint8_t* types) {
    constexpr std::uint8_t closeFigure = 1, lineTo = 2, bezierTo = 4, moveTo = 6;
    POINT figureStart = Position();
    for (std::size_t i = 0; i < pts.size(); ++i) {
        std::uint8_t kind = types[i] & ~closeFigure;
        bool close = (types[i] & closeFigure) != 0;
        if (kind == moveTo) {
            if (FInPath)
                PathMoveTo(pts[i]);
            MoveToEx(FDC, pts[i].X, pts[i].Y, nullptr);
            figureStart = pts[i];
            continue;
        }
        if (kind == lineTo) {
            Lines({pts[i]}, true);
        } else if (kind == bezierTo && i + 2 < pts.size() &&
                   (types[i + 1] & ~closeFigure) == bezierTo &&
                   (types[i + 2] & ~closeFigure) == bezierTo) {
            Beziers({pts[i], pts[i + 1], pts[i + 2]}, true);
            i += 2;
            close = (types[i] & closeFigure) != 0;
        } else {
            return; // a kind that is not one of these ends the record
        }
        if (close) {
            Lines({figureStart}, true);
            if (FInPath && !FClosed.empty())
                FClosed.back() = true;
        }
    }
}

void EmfPlayer::Curve(std::uint32_t type, const EmfRecord& r) {
    int l = r.I(8), t = r.I(12), rt = r.I(16), b = r.I(20);
    int xs = r.I(24), ys = r.I(28), xe = r.I(32), ye = r.I(36);
    if (type == EMR_ELLIPSE) {
        Ellipse(FDC, l, t, rt, b);
    } else if (type == EMR_ROUNDRECT) {
        RoundRect(FDC, l, t, rt, b, xs, ys);
    } else {
        using ArcCall = BOOL (*)(HDC, int, int, int, int, int, int, int, int);
        ArcCall call = type == EMR_ARC     ? ArcCall(Arc)
                       : type == EMR_ARCTO ? ArcCall(ArcTo)
                       : type == EMR_CHORD ? ArcCall(Chord)
                                           : ArcCall(Pie);
        call(FDC, l, t, rt, b, xs, ys, xe, ye);
    }
}

// Within a bracket these records draw nothing: their outlines become figures
// of the path, as lines and polygons do. Arcs run in the DC's arc direction
// (on the device, so a mapping that turns y up turns them too).
void EmfPlayer::PathCurve(std::uint32_t type, const EmfRecord& r) {
    RECT box{r.I(8), r.I(12), r.I(16), r.I(20)};
    POINT from{r.I(24), r.I(28)}, to{r.I(32), r.I(36)};
    POINT d[3] = {{0, 0}, {1, 0}, {0, 1}};
    LPtoDP(FDC, d, 3);
    bool flipped =
        double(d[1].X - d[0].X) * (d[2].Y - d[0].Y) - double(d[1].Y - d[0].Y) * (d[2].X - d[0].X) <
        0;
    bool counterclockwise = (GetArcDirection(FDC) == AD_COUNTERCLOCKWISE) != flipped;
    std::vector<POINT> pts;
    if (type == EMR_ELLIPSE) {
        AppendArc(box, 0, 2 * kPi, pts);
        PathPolygon(pts, true);
        return;
    }
    if (type == EMR_ROUNDRECT) {
        // Quarter ellipses of the corner size at the corners, counterclockwise from the top right.
        int w = std::min(std::abs(r.I(24)), std::abs(box.Right - box.Left)),
            h = std::min(std::abs(r.I(28)), std::abs(box.Bottom - box.Top));
        int l = std::min(box.Left, box.Right), t = std::min(box.Top, box.Bottom),
            rt = std::max(box.Left, box.Right), b = std::max(box.Top, box.Bottom);
        AppendArc(RECT{rt - w, t, rt, t + h}, 0, kPi / 2, pts);
        AppendArc(RECT{l, t, l + w, t + h}, kPi / 2, kPi / 2, pts);
        AppendArc(RECT{l, b - h, l + w, b}, kPi, kPi / 2, pts);
        AppendArc(RECT{rt - w, b - h, rt, b}, 3 * kPi / 2, kPi / 2, pts);
        PathPolygon(pts, true);
        return;
    }
    double a0 = RadialAngle(box, from), a1 = RadialAngle(box, to);
    double sweep = counterclockwise ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12)
        sweep += 2 * kPi;
    AppendArc(box, a0, counterclockwise ? sweep : -sweep, pts);
    switch (type) {
    case EMR_ARC:
        PathMoveTo(pts.front());
        PathLineTo(std::vector<POINT>(pts.begin() + 1, pts.end()));
        break;
    case EMR_ARCTO:
        PathLineTo(pts);
        MoveToEx(FDC, pts.back().X, pts.back().Y, nullptr);
        break;
    case EMR_CHORD:
        PathPolygon(pts, true);
        break;
    case EMR_PIE:
        pts.insert(pts.begin(), POINT{SaturateToInt((double(box.Left) + box.Right) / 2),
                                      SaturateToInt((double(box.Top) + box.Bottom) / 2)});
        PathPolygon(pts, true);
        break;
    default:
        break;
    }
}

// The path's figures, filled in the DC's fill mode, combined with the clip.
void EmfPlayer::ClipPath(int mode) {
    std::vector<POINT> all;
    std::vector<INT> counts;
    for (const auto& f : FPathFigures) {
        if (f.size() < 2)
            continue;
        all.insert(all.end(), f.begin(), f.end());
        counts.push_back(INT(f.size()));
    }
    if (counts.empty()) {
        // An empty path clips everything away in the combining modes that keep only it.
        if (mode == RGN_AND || mode == RGN_COPY)
            IntersectClipRect(FDC, 0, 0, 0, 0);
        return;
    }
    int fillMode = FWidened ? SetPolyFillMode(FDC, WINDING) : 0;
    SelectClipPolygons(FDC, all.data(), counts.data(), int(counts.size()), mode);
    if (fillMode)
        SetPolyFillMode(FDC, fillMode);
    FWidened = false;
}

} // namespace metafiledetail
