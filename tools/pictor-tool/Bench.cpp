// bench: load from memory and the first draw of a freshly loaded graphic,
// repeated, with the median and the minimum of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/rtl/Streams.h"
#include "graphics/Graphics.h"
#include "tools/pictor-tool/Commands.h"

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock does not jump when the system time is set, so an interval cannot come out
// negative.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. With 4 values it averages sorted items
// 1 and 2. The list must not be empty; runBench ensures that by refusing a repeat count below 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::unique_ptr<TGraphic> loadFromMemory(const std::string& file,
                                         const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<TGraphic> g(NewGraphicForFile(file));
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    g->LoadFromStream(stream);
    return g;
}

} // namespace

void BenchCommand(const std::string& file, int repeat) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    std::vector<double> loads, draws;
    int width = 0, height = 0;
    for (int i = 0; i < repeat; ++i) {
        auto start = Clock::now();
        auto g = loadFromMemory(file, bytes);
        loads.push_back(msSince(start));

        auto fresh = loadFromMemory(file, bytes);
        width = fresh->Width();
        height = fresh->Height();
        TBitmap target;
        target.SetPixelFormat(pf32bit);
        target.SetSize(width, height);
        // A window's backing pixels have been painted before: not fresh pages.
        target.Canvas()->FillRect(Rect(0, 0, width, height));
        start = Clock::now();
        fresh->Draw(target.Canvas(), Rect(0, 0, width, height));
        draws.push_back(msSince(start));
    }
    double load = median(loads), draw = median(draws);
    std::printf("load median_ms=%.3f min_ms=%.3f\n", load,
                *std::min_element(loads.begin(), loads.end()));
    std::printf("draw median_ms=%.3f min_ms=%.3f\n", draw,
                *std::min_element(draws.begin(), draws.end()));
    double seconds = (load + draw) / 1000.0;
    double mp = static_cast<double>(width) * height / 1e6;
    std::printf("megapixels_per_s=%.3f\n", seconds > 0 ? mp / seconds : 0.0);
}
