// EMF paths: figures collected in logical units while a path is open, then
// filled, stroked or made the clip; lines, Beziers, arcs and point kinds
// drawn directly when none is.
#include "graphics/EmfPlayer.h"
#include <algorithm>
#include <cmath>

namespace metafiledetail {

void EmfPlayer::PathMoveTo(POINT p) {
    if (!fFigures.empty() && fFigures.back().size() <= 1) {
        fFigures.back() = {p};
        return;
    }
    fFigures.push_back({p});
    fClosed.push_back(false);
}

void EmfPlayer::PathLineTo(const std::vector<POINT>& pts) {
    auto& f = Figure();
    f.insert(f.end(), pts.begin(), pts.end());
}

void EmfPlayer::PathPolygon(const std::vector<POINT>& pts, bool closed) {
    fFigures.push_back(pts);
    fClosed.push_back(closed);
}

void EmfPlayer::Lines(const std::vector<POINT>& pts, bool continueFromPosition) {
    if (pts.empty())
        return;
    if (fInPath) {
        if (!continueFromPosition && !pts.empty())
            PathMoveTo(pts[0]);
        PathLineTo(continueFromPosition ? pts : std::vector<POINT>(pts.begin() + 1, pts.end()));
    } else if (continueFromPosition) {
        PolylineTo(fDC, pts.data(), DWORD(pts.size()));
    } else if (pts.size() >= 2) {
        Polyline(fDC, pts.data(), int(pts.size()));
    }
    if (continueFromPosition && !pts.empty())
        MoveToEx(fDC, pts.back().X, pts.back().Y, nullptr);
}

void EmfPlayer::Beziers(const std::vector<POINT>& pts, bool continueFromPosition) {
    std::vector<POINT> flat;
    std::size_t i = 0;
    POINT from;
    if (continueFromPosition) {
        from = fInPath && !fFigures.empty() ? fFigures.back().back() : Position();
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
    if (fInPath) {
        if (!continueFromPosition)
            PathMoveTo(flat[0]);
        PathLineTo(std::vector<POINT>(flat.begin() + 1, flat.end()));
    } else if (flat.size() >= 2) {
        Polyline(fDC, flat.data(), int(flat.size()));
    }
    if (continueFromPosition)
        MoveToEx(fDC, from.X, from.Y, nullptr);
}

void EmfPlayer::DrawPath(bool fill, bool stroke) {
    std::vector<POINT> all;
    std::vector<INT> counts;
    for (std::size_t i = 0; i < fPathFigures.size(); ++i) {
        if (fPathFigures[i].size() < 2)
            continue;
        all.insert(all.end(), fPathFigures[i].begin(), fPathFigures[i].end());
        counts.push_back(INT(fPathFigures[i].size()));
    }
    if (counts.empty())
        return;
    if (fill) {
        HGDIOBJ pen = SelectObject(fDC, GetStockObject(NULL_PEN));
        PolyPolygon(fDC, all.data(), counts.data(), int(counts.size()));
        SelectObject(fDC, pen);
    }
    if (stroke) {
        std::size_t at = 0;
        for (std::size_t i = 0, c = 0; i < fPathFigures.size(); ++i) {
            if (fPathFigures[i].size() < 2)
                continue;
            std::vector<POINT> f(all.begin() + std::ptrdiff_t(at),
                                 all.begin() + std::ptrdiff_t(at + std::size_t(counts[c])));
            if (fPathClosed[i])
                f.push_back(f.front());
            Polyline(fDC, f.data(), int(f.size()));
            at += std::size_t(counts[c++]);
        }
    }
    fPathFigures.clear();
    fPathClosed.clear();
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
            if (fInPath)
                PathMoveTo(pts[i]);
            MoveToEx(fDC, pts[i].X, pts[i].Y, nullptr);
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
            if (fInPath && !fClosed.empty())
                fClosed.back() = true;
        }
    }
}

// The path's figures, filled in the DC's fill mode, combined with the clip.
void EmfPlayer::ClipPath(int mode) {
    std::vector<POINT> all;
    std::vector<INT> counts;
    for (const auto& f : fPathFigures) {
        if (f.size() < 2)
            continue;
        all.insert(all.end(), f.begin(), f.end());
        counts.push_back(INT(f.size()));
    }
    if (counts.empty()) {
        // An empty path clips everything away in the combining modes that keep only it.
        if (mode == RGN_AND || mode == RGN_COPY)
            IntersectClipRect(fDC, 0, 0, 0, 0);
        return;
    }
    SelectClipPolygons(fDC, all.data(), counts.data(), int(counts.size()), mode);
}

} // namespace metafiledetail
