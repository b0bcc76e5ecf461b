// Runs of pixels written under a binary raster operation, and brushes
// written as such runs: the span layer the shape rasteriser fills with.
#pragma once

#include <algorithm>
#include <vector>

#include "base/gdi/GdiPrivate.h"

namespace gdidetail {

// One routine for all sixteen binary raster operations: the truth table's
// four minterms become masks once per call.
struct Rop2Mix {
    std::uint32_t pd, pnd, npd, npnd, valueMask;
    Rop2Mix(int rop2, int bpp) {
        unsigned t = unsigned(rop2 - 1) & 0xF;
        pd = (t & 8) ? ~0u : 0;
        pnd = (t & 4) ? ~0u : 0;
        npd = (t & 2) ? ~0u : 0;
        npnd = (t & 1) ? ~0u : 0;
        valueMask = bpp >= 32 ? ~0u : (1u << bpp) - 1;
    }
    std::uint32_t operator()(std::uint32_t p, std::uint32_t d) const {
        return ((p & d & pd) | (p & ~d & pnd) | (~p & d & npd) | (~p & ~d & npnd)) & valueMask;
    }
};

// Writes a solid run of pixel values under a ROP2; the run is clipped by the caller.
struct SpanWriter {
    SurfaceView view;
    UnpackRow unpack;
    PackRow pack;
    Rop2Mix mix;
    bool copy;
    std::vector<std::uint32_t> row;
    SpanWriter(const DeviceContext* dc, int rop2)
        : view(dc->state.bitmap->View()), unpack(UnpackerFor(view.bpp)), pack(PackerFor(view.bpp)),
          mix(rop2, view.bpp), copy(rop2 == R2_COPYPEN) {}
    void Run(int y, int x0, int x1, std::uint32_t value) {
        int n = x1 - x0;
        if (n <= 0)
            return;
        row.resize(std::size_t(n));
        if (copy) {
            std::fill(row.begin(), row.end(), value);
        } else {
            unpack(view.Row(y), x0, n, row.data());
            for (auto& d : row)
                d = mix(value, d);
        }
        pack(view.Row(y), x0, n, row.data());
    }
};

// The pixels a pen paints, row by row: what the fill of a figure leaves out
// when the pen's raster operation reads the destination, so those pixels
// combine the pen with what was there before the figure, as the platform's
// do.
class PenPixels {
public:
    explicit PenPixels(const RECT& vis)
        : FTop(vis.Top), FRows(std::size_t(std::max(vis.Bottom - vis.Top, 0))) {}
    void Add(int y, int x0, int x1) {
        if (y >= FTop && std::size_t(y - FTop) < FRows.size() && x0 < x1)
            FRows[std::size_t(y - FTop)].push_back({x0, x1});
    }
    // Sorts and merges each row's runs; call once, after the last Add.
    void Finish();
    // Calls fn(a, b) for each run of [x0, x1) of row y the pen does not paint.
    template <class Fn> void Outside(int y, int x0, int x1, Fn&& fn) const {
        if (y >= FTop && std::size_t(y - FTop) < FRows.size()) {
            for (const auto& [a, b] : FRows[std::size_t(y - FTop)]) {
                if (b <= x0)
                    continue;
                if (a >= x1)
                    break;
                if (a > x0)
                    fn(x0, a);
                x0 = std::max(x0, b);
                if (x0 >= x1)
                    return;
            }
        }
        fn(x0, x1);
    }

private:
    int FTop;
    std::vector<std::vector<std::pair<int, int>>> FRows;
};

// Brushes as spans: solid and hatched brushes write directly, pattern
// brushes go through the transfer engine with the matching ROP3.
struct BrushFiller {
    DeviceContext* dc;
    BrushObject* brush;
    VisibleArea area;
    RECT vis;
    SpanWriter writer;
    std::uint32_t value = 0, bkValue = 0;
    bool opaqueHatch = false;
    DWORD rop3;
    const PenPixels* except = nullptr; // pixels left to the pen
    BrushFiller(DeviceContext* d, BrushObject* b, int rop2)
        : dc(d), brush(b), area(d), vis(area.Bounds()), writer(d, rop2) {
        COLORREF c = brush->dcBrush ? dc->state.dcBrushColor : brush->color;
        value = NativeOfColor(dc, writer.view, c);
        bkValue = NativeOfColor(dc, writer.view, dc->state.bkColor);
        opaqueHatch = dc->state.bkMode == OPAQUE;
        rop3 = RopOfRop2(rop2);
    }
    // Pixels [x0, x1) of row y, already inside `vis`: the visible runs of them.
    void Span(int y, int x0, int x1) {
        area.Spans(y, x0, x1, [&](int a, int b) {
            if (except)
                except->Outside(y, a, b, [&](int c, int d) { VisibleSpan(y, c, d); });
            else
                VisibleSpan(y, a, b);
        });
    }
    void VisibleSpan(int y, int x0, int x1) {
        if (x1 <= x0)
            return;
        switch (brush->style) {
        case BS_NULL:
            return;
        case BS_HATCHED: {
            if (opaqueHatch)
                writer.Run(y, x0, x1, bkValue);
            int ox = dc->state.brushOrg.X, oy = dc->state.brushOrg.Y;
            int x = x0;
            while (x < x1) {
                while (x < x1 && !HatchBit(brush->hatch, x - ox, y - oy))
                    ++x;
                int start = x;
                while (x < x1 && HatchBit(brush->hatch, x - ox, y - oy))
                    ++x;
                writer.Run(y, start, x, value);
            }
            return;
        }
        case BS_PATTERN: {
            BrushObject* saved = dc->state.brush;
            dc->state.brush = brush;
            BlitRequest req;
            req.dstDc = dc;
            req.dst = writer.view;
            req.dstRect = RECT{x0, y, x1, y + 1};
            req.rop = rop3;
            RunBlit(req);
            dc->state.brush = saved;
            return;
        }
        default:
            writer.Run(y, x0, x1, value);
        }
    }
};

} // namespace gdidetail
