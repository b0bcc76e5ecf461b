// Transfer speed of the paths every draw takes: a 1:1 copy between equal
// 32-bit formats, a 24 -> 32 conversion, and a 2:1 stretch.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/gdi/gdi.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    Target(int width, int height) {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bm);
    }
    ~Target() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

void runStretchDIBits(benchmark::State& state, int bpp, int dstWidth, int dstHeight) {
    Target target(dstWidth, dstHeight);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kWidth;
    bmi.bmiHeader.biHeight = kHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = WORD(bpp);
    std::size_t stride = (std::size_t(kWidth) * std::size_t(bpp) + 31) / 32 * 4;
    std::vector<BYTE> pixels(stride * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = BYTE(i * 7);
    for (auto _ : state) {
        int lines = StretchDIBits(target.dc, 0, 0, dstWidth, dstHeight, 0, 0, kWidth, kHeight,
                                  pixels.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(dstWidth) * dstHeight);
}

void BM_StretchDIBits32To32OneToOne(benchmark::State& state) {
    runStretchDIBits(state, 32, kWidth, kHeight);
}
void BM_StretchDIBits24To32OneToOne(benchmark::State& state) {
    runStretchDIBits(state, 24, kWidth, kHeight);
}
void BM_StretchDIBits32HalfSize(benchmark::State& state) {
    runStretchDIBits(state, 32, kWidth / 2, kHeight / 2);
}

BENCHMARK(BM_StretchDIBits32To32OneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits24To32OneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits32HalfSize)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
