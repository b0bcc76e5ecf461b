// Wide-pen strokes of curves with many points: an ellipse (flattened into up
// to 2048 points) and a flattened Bezier as one polyline, each with a round
// and a mitred pen. Besides the time, "peak_MiB" is the resident memory the
// strokes took beyond what was resident before them (freed memory is handed
// back first, so earlier cases do not hide it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include "base/gdi/gdi.h"
#include "bench/ProcStatus.h"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HGDIOBJ oldPen = nullptr;
    HPEN pen = nullptr;
    Target(DWORD join, int width) {
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = kWidth;
        h.biHeight = kHeight;
        h.biPlanes = 1;
        h.biBitCount = 32;
        void* bits = nullptr;
        bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits,
                              nullptr, 0);
        // Touched once, so that no run pays the page faults.
        std::memset(bits, 0xFF, std::size_t(kWidth) * kHeight * 4);
        oldBitmap = SelectObject(dc, bm);
        LOGBRUSH lb{BS_SOLID, RGB(0, 0, 255), 0};
        pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | join, DWORD(width), &lb, 0,
                           nullptr);
        oldPen = SelectObject(dc, pen);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
    }
    ~Target() {
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBitmap);
        DeleteObject(pen);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

// A cubic Bezier that loops across the picture, flattened into `n` points.
std::vector<POINT> flattenedBezier(int n) {
    const double px[4] = {100, 2600, -600, 1900}, py[4] = {1400, -900, -900, 1400};
    std::vector<POINT> pts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double t = double(i) / (n - 1), u = 1 - t;
        double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
        double x = 0, y = 0;
        for (int k = 0; k < 4; ++k)
            x += b[k] * px[k], y += b[k] * py[k];
        pts[std::size_t(i)] = POINT{int(std::lround(x)), int(std::lround(y))};
    }
    return pts;
}

template <class Draw> void runStroke(benchmark::State& state, DWORD join, Draw&& draw) {
    Target target(join, int(state.range(0)));
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = StatusKiB("VmRSS:");
    for (auto _ : state)
        draw(target.dc);
    state.counters["peak_MiB"] = double(StatusKiB("VmHWM:") - before) / 1024;
}

void BM_WideEllipse(benchmark::State& state) {
    runStroke(state, PS_JOIN_ROUND, [](HDC dc) { Ellipse(dc, 50, 50, kWidth - 50, kHeight - 50); });
}

void BM_WideBezierRound(benchmark::State& state) {
    std::vector<POINT> pts = flattenedBezier(20000);
    runStroke(state, PS_JOIN_ROUND, [&](HDC dc) { Polyline(dc, pts.data(), int(pts.size())); });
}

void BM_WideBezierMiter(benchmark::State& state) {
    std::vector<POINT> pts = flattenedBezier(20000);
    runStroke(state, PS_JOIN_MITER, [&](HDC dc) { Polyline(dc, pts.data(), int(pts.size())); });
}

} // namespace

BENCHMARK(BM_WideEllipse)->ArgName("pen")->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideBezierRound)->ArgName("pen")->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideBezierMiter)->ArgName("pen")->Arg(8)->Arg(60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
