// Load plus first decode of a 4000 x 3000 JPEG (baseline and progressive)
// through TJPEGImage, and load plus first draw into a 32-bit window-format
// bitmap, against libjpeg decoding the same bytes straight into a BGR buffer
// with the same transform. The goal for load and first draw is a ratio of at
// most 1.10.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "base/rtl/Streams.h"
#include "bench/jpeg/LoadAndDraw.h"
#include "codecs/jpeg/JpegPrivate.h"
#include "codecs/jpeg/jpeg.h"
#include "graphics/Bitmap.h"
#include "tests/jpeg/LibjpegMemoryWriter.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like field: smooth gradients with some fine texture, quality 90.
Bytes makeFile(bool progressive) {
    std::vector<unsigned char> row(kWidth * 3);
    unsigned noise = 12345;
    return jpegtest::libjpegCompress(
        kWidth, kHeight, 3, JCS_RGB,
        [progressive](jpeg_compress_struct& c) {
            jpeg_set_quality(&c, 90, TRUE);
            if (progressive)
                jpeg_simple_progression(&c);
        },
        [&row, &noise](int y) {
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                const int n = int((noise >> 16) & 15);
                row[3 * x] = static_cast<unsigned char>((x * 255 / kWidth + n) & 255);
                row[3 * x + 1] = static_cast<unsigned char>((y * 255 / kHeight + n) & 255);
                row[3 * x + 2] = static_cast<unsigned char>(((x + y) / 31 * 17 + n) & 255);
            }
            return row.data();
        });
}

const Bytes& file(bool progressive) {
    static const Bytes baseline = makeFile(false);
    static const Bytes prog = makeFile(true);
    return progressive ? prog : baseline;
}

void BM_TJPEGImageLoadAndDecode(benchmark::State& state) {
    const Bytes& bytes = file(state.range(0) != 0);
    for (auto _ : state) {
        TJPEGImage image;
        image.SetPixelFormat(jf24Bit);
        TReadOnlyMemoryStream in(bytes.data(), bytes.size());
        image.LoadFromStream(in);
        image.DIBNeeded();
        benchmark::DoNotOptimize(image.Bitmap()->ScanLine(0));
    }
}

void BM_TJPEGImageLoadAndDraw(benchmark::State& state) {
    const Bytes& bytes = file(state.range(0) != 0);
    RunJpegLoadAndDraw(state, bytes.data(), bytes.size());
}

void BM_LibjpegDirectToBGR(benchmark::State& state) {
    const Bytes& bytes = file(state.range(0) != 0);
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, bytes.data(), bytes.size());
        jpeg_read_header(&d, TRUE);
        d.dct_method = JDCT_FLOAT;
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        const std::size_t stride = (std::size_t(d.output_width) * 3 + 3) & ~std::size_t(3);
        // Not cleared: libjpeg writes every row.
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[stride * d.output_height]);
        while (d.output_scanline < d.output_height) {
            JSAMPROW r = pixels.get() + stride * d.output_scanline;
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.get());
    }
}

// The CMYK stage on its own: one 4000-pixel row in place.
void BM_ConvertCMYKRow(benchmark::State& state) {
    std::vector<std::uint8_t> row(kWidth * 4);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(i * 29);
    for (auto _ : state) {
        for (std::size_t x = 0; x < row.size(); x += 4) {
            row[x + 3] = static_cast<std::uint8_t>(x);
            ConvertCMYKPixel(&row[x]);
        }
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

} // namespace

BENCHMARK(BM_ConvertCMYKRow);
BENCHMARK(BM_TJPEGImageLoadAndDecode)
    ->ArgName("progressive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TJPEGImageLoadAndDraw)
    ->ArgName("progressive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDirectToBGR)
    ->ArgName("progressive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Large blocks from the heap, kept after freeing: otherwise whichever
    // side runs after the other inherits glibc's raised mmap threshold and
    // skips thousands of page faults per decode, which swamps the difference
    // being measured.
    // bench/compare asks for fresh pages on both sides instead, through
    // glibc's tunables (a fixed mmap threshold).
    if (std::getenv("GLIBC_TUNABLES") == nullptr) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    // Both files are made before anything is timed.
    file(false);
    file(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
