// Transfer speed of the paths every draw takes: a 1:1 copy between equal
// 32-bit formats, 24 -> 32 and 8-bit indexed -> 32 conversions, and a 2:1
// stretch. Each reports destination bytes written per second beside memcpy
// of the same size (the goal for 24 -> 32 is at least half of memcpy's).
// Fills of a rectangle and a polygon, with no clip, and around a hole in
// the clip region, show what clipping to a region costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/gdi/GdiPrivate.h"
#include "base/gdi/gdi.h"

namespace {

// Size of the source pictures and of the largest target. A width of 4000 makes both 8-bit rows
// (4000 bytes) and 24-bit rows (12000 bytes) multiples of 4, so neither needs padding.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// 4000 * 3000 * 4 = 48,000,000 bytes, one full 32-bit picture.
constexpr std::size_t kDstBytes = std::size_t(kWidth) * kHeight * 4;

// A BITMAPINFO with room for 256 colours.
struct Info {
    // get() passes this object off as a BITMAPINFO, so the header must stay first with the colour
    // table directly behind it.
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
    // A positive height describes a bottom-up picture. The fields left at zero mean uncompressed
    // pixels and, for 8 bits, a full table of 256 colours.
    Info(int width, int height, int bpp) {
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = WORD(bpp);
        // The casts wrap: entry 100 gets blue 100, green 300 - 256 = 44 and red 155. Only 8-bit
        // pictures look colours up here.
        for (int i = 0; i < 256; ++i)
            colors[i] = RGBQUAD{BYTE(i), BYTE(i * 3), BYTE(255 - i), 0};
    }
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A memory DC with a 32-bit DIB section selected into it, the surface the benchmarks draw on. It
// owns both handles; its users keep it as a local and pass on only dc.
struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    Target(int width, int height) {
        Info info(width, height, 32);
        void* bits = nullptr;
        bm = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        // Touched once, so that no run pays the page faults.
        std::memset(bits, 0, std::size_t(width) * std::size_t(height) * 4);
        // The DC's earlier bitmap is kept so that the destructor can put it back.
        old = SelectObject(dc, bm);
    }
    ~Target() {
        // Deselects bm first, because GDI does not delete a bitmap that is still selected into a
        // DC.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

std::vector<BYTE> sourcePixels(int bpp) {
    // Rows are rounded up to whole 32-bit units, as DIBs require: at 24 bits (96000 + 31) / 32 * 4
    // = 12000 bytes.
    std::size_t stride = (std::size_t(kWidth) * std::size_t(bpp) + 31) / 32 * 4;
    std::vector<BYTE> pixels(stride * kHeight);
    // Since 7 is odd, the low byte of i * 7 passes through all 256 values, so the 8-bit picture
    // uses the whole colour table.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = BYTE(i * 7);
    return pixels;
}

// Stretches the whole source over the whole target, so the target size alone decides between a 1:1
// copy and a 2:1 reduction. The target, header and pixels are made before the timing.
void runStretchDIBits(benchmark::State& state, int bpp, int dstWidth, int dstHeight) {
    Target target(dstWidth, dstHeight);
    Info info(kWidth, kHeight, bpp);
    std::vector<BYTE> pixels = sourcePixels(bpp);
    for (auto _ : state) {
        int lines = StretchDIBits(target.dc, 0, 0, dstWidth, dstHeight, 0, 0, kWidth, kHeight,
                                  pixels.data(), info.get(), DIB_RGB_COLORS, SRCCOPY);
        benchmark::DoNotOptimize(lines);
    }
    // Counts destination bytes: the half-size case writes 2000 * 1500 * 4 = 12,000,000 per pass, a
    // quarter of the 1:1 cases.
    state.SetBytesProcessed(state.iterations() * std::int64_t(dstWidth) * dstHeight * 4);
}

void BM_Memcpy12MPx32(benchmark::State& state) {
    // Filling both vectors touches their pages before the timing starts.
    std::vector<BYTE> from(kDstBytes, 1), to(kDstBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kDstBytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler assume that memory is read here, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kDstBytes));
}

void BM_StretchDIBits32To32OneToOne(benchmark::State& state) {
    runStretchDIBits(state, 32, kWidth, kHeight);
}
void BM_StretchDIBits24To32OneToOne(benchmark::State& state) {
    runStretchDIBits(state, 24, kWidth, kHeight);
}
void BM_StretchDIBits8To32OneToOne(benchmark::State& state) {
    runStretchDIBits(state, 8, kWidth, kHeight);
}
void BM_StretchDIBits32HalfSize(benchmark::State& state) {
    runStretchDIBits(state, 32, kWidth / 2, kHeight / 2);
}

// A solid FillRect and a polygon over the whole target; `hole` clips a
// rectangle out of the middle, so each row is drawn in two runs.
void runFill(benchmark::State& state, bool polygon, bool hole) {
    Target target(kWidth, kHeight);
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    HGDIOBJ oldBrush = SelectObject(target.dc, brush);
    // With the DC's default pen, Polygon would also draw an outline, and that would be timed with
    // the fill.
    HGDIOBJ oldPen = SelectObject(target.dc, GetStockObject(NULL_PEN));
    // The hole covers x 1000 to 3000 and y 750 to 2250, which is 3,000,000 of the 12,000,000
    // pixels.
    if (hole)
        ExcludeClipRect(target.dc, kWidth / 4, kHeight / 4, kWidth * 3 / 4, kHeight * 3 / 4);
    RECT all{0, 0, kWidth, kHeight};
    // The corners lie one pixel beyond the right and bottom edges, so the last column and row are
    // inside the polygon.
    POINT corners[4] = {{0, 0}, {kWidth + 1, 0}, {kWidth + 1, kHeight + 1}, {0, kHeight + 1}};
    for (auto _ : state) {
        // FillRect is handed its brush, while Polygon uses the one selected into the DC; hence the
        // SelectObject above.
        BOOL done = polygon ? Polygon(target.dc, corners, 4) : FillRect(target.dc, &all, brush);
        benchmark::DoNotOptimize(done);
    }
    // The full target is counted even with the hole, so the rates of all the fills compare as
    // their times do.
    state.SetBytesProcessed(state.iterations() * std::int64_t(kDstBytes));
    // The old objects go back before DeleteObject, as the brush must not be selected when it is
    // deleted.
    SelectObject(target.dc, oldPen);
    SelectObject(target.dc, oldBrush);
    DeleteObject(brush);
}
void BM_FillRect12MPx(benchmark::State& state) {
    runFill(state, false, false);
}
void BM_FillPolygon12MPx(benchmark::State& state) {
    runFill(state, true, false);
}
void BM_FillRect12MPxAroundAHole(benchmark::State& state) {
    runFill(state, false, true);
}

// The row routines alone over the whole picture, per processor form
// (0 scalar, 1 SSSE3, 2 AVX2).
void BM_Expand24Rows(benchmark::State& state) {
    const auto isa = SimdLevel(state.range(0));
    // Checked before the routine is fetched and run, since instructions the processor lacks would
    // end the program.
    if (!SimdLevelSupported(isa)) {
        state.SkipWithError("not on this processor");
        return;
    }
    const gdidetail::Expand24Row expand = gdidetail::Expand24RowFor(isa);
    std::vector<BYTE> src = sourcePixels(24), dst(kDstBytes, 0);
    // Must agree with the row size sourcePixels(24) uses; both come to 12000 bytes.
    const std::size_t stride = (std::size_t(kWidth) * 3 + 3) & ~std::size_t(3);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            expand(src.data() + stride * std::size_t(y),
                   dst.data() + std::size_t(y) * std::size_t(kWidth) * 4, kWidth);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kDstBytes));
}

void BM_Lookup8Rows(benchmark::State& state) {
    const auto isa = SimdLevel(state.range(0));
    if (!SimdLevelSupported(isa)) {
        state.SkipWithError("not on this processor");
        return;
    }
    const gdidetail::Lookup8Row lookup = gdidetail::Lookup8RowFor(isa);
    // 8-bit rows need no padding at this width, so the loop can step through src by kWidth.
    // Another width would need the rounded stride.
    std::vector<BYTE> src = sourcePixels(8), dst(kDstBytes, 0);
    // Gives each index its own 32-bit value, for example 0x020406 for index 2.
    std::vector<std::uint32_t> lut(256);
    for (std::size_t i = 0; i < lut.size(); ++i)
        lut[i] = std::uint32_t(i * 0x010203u);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            lookup(src.data() + std::size_t(kWidth) * std::size_t(y),
                   dst.data() + std::size_t(y) * std::size_t(kWidth) * 4, kWidth, lut.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kDstBytes));
}

BENCHMARK(BM_Memcpy12MPx32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits32To32OneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits24To32OneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits8To32OneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBits32HalfSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRect12MPx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPolygon12MPx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRect12MPxAroundAHole)->Unit(benchmark::kMillisecond);
// Runs the three processor forms 0 to 2; those not supported are reported as skipped.
BENCHMARK(BM_Expand24Rows)->ArgName("isa")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup8Rows)->ArgName("isa")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
