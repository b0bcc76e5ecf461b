// Alpha blending of a 4000 x 3000 picture into 24-bit and 32-bit
// destinations: a PNG with an alpha channel and a premultiplied 32-bit
// TBitmap, each beside memcpy of the same 48 MB; and the blend rows alone,
// scalar and in the best form the processor has. Run a Release build.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/pngimage/AlphaRows.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/AlphaBlendRows.h"
#include "graphics/Bitmap.h"

namespace {

// Rows are W pixels wide in both the sources and the destinations, so the loops below share these
// bounds and a change here resizes every buffer with them.
constexpr int W = 4000, H = 3000;
// Four bytes per pixel give 48,000,000. Each benchmark here that reports a byte rate uses this
// number, even for a 24-bit destination that holds only 36,000,000, so the rates can be set
// directly beside memcpy.
constexpr std::int64_t kPictureBytes = std::int64_t(W) * H * 4;

// Alpha runs through every value along each row, so no shortcut covers the picture.
std::uint8_t alphaAt(int x, int y) {
    // 7 is odd, so 256 neighbouring pixels take each alpha value exactly once, and y only shifts
    // where the cycle starts. For x = 40, y = 0 the sum is 280, which wraps to 24.
    return std::uint8_t((x * 7 + y * 3) & 0xFF);
}

std::unique_ptr<TPngImage> rgbaPng() {
    auto png = TPngImage::CreateBlank(COLOR_RGBALPHA, 8, W, H);
    for (int y = 0; y < H; ++y) {
        // Colour and alpha lie in separate planes, three bytes and one byte per pixel, so each
        // needs its own row pointer and step.
        std::uint8_t* row = png->BitmapRow(y);
        std::uint8_t* alpha = png->AlphaRow(y);
        for (int x = 0; x < W; ++x) {
            row[3 * x] = std::uint8_t(x);
            row[3 * x + 1] = std::uint8_t(y);
            row[3 * x + 2] = std::uint8_t(x + y);
            alpha[x] = alphaAt(x, y);
        }
    }
    return png;
}

std::unique_ptr<TBitmap> premultipliedBitmap() {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf32bit);
    bmp->SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        auto* row = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < W; ++x) {
            unsigned a = alphaAt(x, y);
            // Premultiplied pixels must not hold a colour above their alpha. At x = 200, y = 0
            // alpha is 120 and the stored byte is 200 * 120 / 255 = 94, rounded down.
            row[4 * x] = std::uint8_t((x & 0xFF) * a / 255);
            row[4 * x + 1] = std::uint8_t((y & 0xFF) * a / 255);
            row[4 * x + 2] = std::uint8_t(((x + y) & 0xFF) * a / 255);
            row[4 * x + 3] = std::uint8_t(a);
        }
    }
    // The bytes above are already scaled, and this marks them as such.
    bmp->SetAlphaFormat(afPremultiplied);
    return bmp;
}

std::unique_ptr<TBitmap> destination(int bits) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(bits == 24 ? pf24bit : pf32bit);
    bmp->SetSize(W, H);
    bmp->Canvas()->Brush()->SetColor(TColor(0x336699));
    // Filling the whole picture writes the destination before timing starts.
    bmp->Canvas()->FillRect(TRect{0, 0, W, H});
    return bmp;
}

// The destination is not repainted between iterations, so each draw blends over the result of the
// one before.
void runDraw(benchmark::State& state, TGraphic& picture) {
    auto dst = destination(int(state.range(0)));
    for (auto _ : state) {
        dst->Canvas()->Draw(0, 0, &picture);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
    state.SetLabel(state.range(0) == 24 ? "into 24-bit" : "into 32-bit");
}

void BM_PngDrawAlpha(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count, and building the picture is slow.
    static std::unique_ptr<TPngImage> png = rgbaPng();
    runDraw(state, *png);
}

void BM_BitmapDrawAlpha(benchmark::State& state) {
    static std::unique_ptr<TBitmap> bmp = premultipliedBitmap();
    runDraw(state, *bmp);
}

// range(0): 0 scalar, 1 the best form. One source row over every destination row.
void BM_PngColourRows(benchmark::State& state) {
    using namespace pngdetail;
    // The row set is picked once, outside the loop, so the choice itself is not timed.
    const AlphaRowSet rows = alphaRowsFor(state.range(0) ? BestSimdLevel() : SimdLevel::Scalar);
    std::vector<std::uint8_t> bgr(std::size_t(W) * 3), alpha(W), dst(std::size_t(kPictureBytes), 7);
    for (int x = 0; x < W; ++x) {
        bgr[3 * std::size_t(x)] = std::uint8_t(x);
        alpha[std::size_t(x)] = alphaAt(x, 0);
    }
    for (auto _ : state) {
        // The 16,000 source bytes are reused for each row while the destination walks through all
        // 48,000,000.
        for (int y = 0; y < H; ++y)
            rows.color(dst.data() + std::size_t(y) * W * 4, bgr.data(), alpha.data(), W);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
    state.SetLabel(state.range(0) ? "best" : "scalar");
}

void BM_PremultipliedRows(benchmark::State& state) {
    using namespace bitmapdetail;
    const BlendPremultipliedRow blend =
        blendPremultipliedRowFor(state.range(0) ? BestSimdLevel() : SimdLevel::Scalar);
    std::vector<std::uint8_t> src(std::size_t(W) * 4), dst(std::size_t(kPictureBytes), 7);
    for (int x = 0; x < W; ++x) {
        src[4 * std::size_t(x) + 3] = alphaAt(x, 0);
        // Half of alpha keeps the colour within the premultiplied limit: x = 3 gives alpha 21 and
        // colour 10.
        src[4 * std::size_t(x)] = std::uint8_t(alphaAt(x, 0) / 2);
    }
    for (auto _ : state) {
        for (int y = 0; y < H; ++y)
            blend(dst.data() + std::size_t(y) * W * 4, src.data(), W);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
    state.SetLabel(state.range(0) ? "best" : "scalar");
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> from(std::size_t(kPictureBytes), 1),
        to(std::size_t(kPictureBytes), 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
}

} // namespace

BENCHMARK(BM_PngDrawAlpha)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapDrawAlpha)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngColourRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PremultipliedRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
