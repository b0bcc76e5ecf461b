// Flood fills: the pixels connected to a start point that are of one colour
// (or not of a border colour), painted with the DC's brush.
#include <vector>

#include "base/gdi/BrushSpans.h"

using namespace gdidetail;

BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !dc->state.bitmap || (type != FLOODFILLBORDER && type != FLOODFILLSURFACE))
        return FALSE;
    POINT start = DeviceOfLogical(dc->state, x, y);
    VisibleArea area(dc);
    if (!area.Contains(start.X, start.Y))
        return FALSE;
    const RECT box = area.Bounds();
    SurfaceView view = dc->state.bitmap->View();
    UnpackRow unpack = UnpackerFor(view.bpp);
    // Colours compare by their channels: a 32-bit pixel's spare byte does not count.
    const std::uint32_t channels =
        view.bpp >= 16 ? std::uint32_t(view.masks[0] | view.masks[1] | view.masks[2]) : ~0u;
    const std::uint32_t key = NativeOfColor(dc, view, color & 0x00FFFFFFu) & channels;
    const int w = box.Right - box.Left, h = box.Bottom - box.Top;
    // Which pixels of the visible box may be filled, read before any is painted.
    std::vector<std::uint8_t> open(std::size_t(w) * std::size_t(h));
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int j = 0; j < h; ++j) {
        unpack(view.Row(box.Top + j), box.Left, w, row.data());
        for (int i = 0; i < w; ++i) {
            bool same = (row[std::size_t(i)] & channels) == key;
            open[std::size_t(j) * std::size_t(w) + std::size_t(i)] =
                (type == FLOODFILLSURFACE ? same : !same) &&
                area.Contains(box.Left + i, box.Top + j);
        }
    }
    auto at = [&](int i, int j) -> std::uint8_t& {
        return open[std::size_t(j) * std::size_t(w) + std::size_t(i)];
    };
    int si = start.X - box.Left, sj = start.Y - box.Top;
    if (!at(si, sj))
        return FALSE;
    // Scanline fill: each run found is marked 2, then the rows above and
    // below are searched for runs touching it (four-connected).
    struct Seed {
        int i, j;
    };
    std::vector<Seed> seeds{{si, sj}};
    std::vector<std::vector<std::pair<int, int>>> runs(static_cast<std::size_t>(h));
    while (!seeds.empty()) {
        Seed s = seeds.back();
        seeds.pop_back();
        if (at(s.i, s.j) != 1)
            continue;
        int a = s.i, b = s.i;
        while (a > 0 && at(a - 1, s.j) == 1)
            --a;
        while (b + 1 < w && at(b + 1, s.j) == 1)
            ++b;
        for (int i = a; i <= b; ++i)
            at(i, s.j) = 2;
        runs[std::size_t(s.j)].push_back({a, b + 1});
        for (int nj : {s.j - 1, s.j + 1}) {
            if (nj < 0 || nj >= h)
                continue;
            for (int i = a; i <= b; ++i)
                if (at(i, nj) == 1 && (i == a || at(i - 1, nj) != 1))
                    seeds.push_back({i, nj});
        }
    }
    BrushFiller filler(dc, dc->state.brush, dc->state.rop2);
    for (int j = 0; j < h; ++j)
        for (const auto& [a, b] : runs[std::size_t(j)])
            filler.VisibleSpan(box.Top + j, box.Left + a, box.Left + b);
    return TRUE;
}

BOOL FloodFill(HDC hdc, int x, int y, COLORREF border) {
    return ExtFloodFill(hdc, x, y, border, FLOODFILLBORDER);
}
