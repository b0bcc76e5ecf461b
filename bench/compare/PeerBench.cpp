// Ours beside the peers that have no benchmark of their own here: stb_image
// decoding the same PNG and JPEG files, and libimagequant reducing the same
// 4000 x 3000 picture to 256 colours with dithering, as ReduceBitmapColors
// does with the octree quantizer and Floyd-Steinberg, and with the refined
// palette (rmQuantizeRefined).
//
//   bench_compare_peers --inputs=DIR [benchmark flags]
//
// DIR holds rgb.png, rgba.png and photo.jpg (bench/compare/run makes them).
#include <benchmark/benchmark.h>
#include <libimagequant.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/Streams.h"
#include "bench/jpeg/LoadAndDraw.h"
#include "codecs/gifimg/GIFImg.h"
#include "codecs/jpeg/jpeg.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Bitmap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Set by main before the benchmarks run, because input() builds its paths from it.
std::string gInputs;

// Reads a file on first use and serves it from memory afterwards; the benchmarks call this before
// their loops, so disk time is not measured. The reference holds only until another name is
// loaded, since the vector may then move its elements. Each caller here works with one file at a
// time.
const Bytes& input(const std::string& name) {
    static std::vector<std::pair<std::string, Bytes>> loaded;
    for (const auto& [n, b] : loaded)
        if (n == name)
            return b;
    std::ifstream f(gInputs + "/" + name, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "bench_compare_peers: cannot read %s/%s\n", gInputs.c_str(),
                     name.c_str());
        // Ends the whole process with the same status as main's usage error.
        std::exit(2);
    }
    // The empty braces make an end-of-stream iterator, so the raw bytes are taken up to the end of
    // the file.
    loaded.emplace_back(name, Bytes(std::istreambuf_iterator<char>(f), {}));
    return loaded.back().second;
}

// The argument is the "rgba" value of the PNG benchmarks, registered as 0 and 1; any non-zero
// value picks rgba.png.
const char* pngName(int kind) {
    return kind == 0 ? "rgb.png" : "rgba.png";
}

// Each pass builds a new image and a new stream over the cached bytes, so decoding starts at the
// first byte and construction and destruction are timed with it.
void BM_PngOurs(benchmark::State& state) {
    const Bytes& bytes = input(pngName(int(state.range(0))));
    for (auto _ : state) {
        TPngImage png;
        TReadOnlyMemoryStream in(bytes.data(), bytes.size());
        png.LoadFromStream(in);
        benchmark::DoNotOptimize(png.Header());
    }
}

void BM_PngStb(benchmark::State& state) {
    const Bytes& bytes = input(pngName(int(state.range(0))));
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The final 0 keeps the file's own channel count, reported in n, so no channel conversion
        // is timed.
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 0);
        if (!pixels)
            state.SkipWithError("stb_image refused the file");
        benchmark::DoNotOptimize(pixels);
        // Freeing is part of the timed work, and does nothing for the null pointer of a refused
        // file.
        stbi_image_free(pixels);
    }
}

void BM_JpegOursLoadAndDraw(benchmark::State& state) {
    const Bytes& bytes = input("photo.jpg");
    RunJpegLoadAndDraw(state, bytes.data(), bytes.size());
}

void BM_JpegStb(benchmark::State& state) {
    const Bytes& bytes = input("photo.jpg");
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The final 3 asks for R, G, B whatever the file holds; n still receives the file's own
        // channel count.
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 3);
        if (!pixels)
            state.SkipWithError("stb_image refused the file");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

// The decoded photo as a 24-bit bitmap, the input of both reductions.
TBitmap& photoBitmap() {
    // Built on the first call and shared by both reductions. They call photoBitmap before their
    // loops, so decoding the JPEG is not timed.
    static std::unique_ptr<TBitmap> bitmap = [] {
        const Bytes& bytes = input("photo.jpg");
        TJPEGImage image;
        TReadOnlyMemoryStream in(bytes.data(), bytes.size());
        image.LoadFromStream(in);
        // image is destroyed when the lambda returns, so the picture goes into a bitmap that
        // outlives it.
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(image.Bitmap());
        // BM_ReduceLibimagequant walks the rows in steps of 3 bytes and depends on this format.
        copy->SetPixelFormat(pf24bit);
        return copy;
    }();
    return *bitmap;
}

void BM_ReduceOurs(benchmark::State& state) {
    TBitmap& src = photoBitmap();
    for (auto _ : state) {
        // The unique_ptr owns the returned bitmap, so every pass also frees its result within the
        // timing.
        std::unique_ptr<TBitmap> out(
            ReduceBitmapColors(&src, rmQuantize, dmFloydSteinberg, 8, nullptr));
        benchmark::DoNotOptimize(out.get());
    }
}

void BM_ReduceRefined(benchmark::State& state) {
    TBitmap& src = photoBitmap();
    for (auto _ : state) {
        std::unique_ptr<TBitmap> out(
            ReduceBitmapColors(&src, rmQuantizeRefined, dmFloydSteinberg, 8, nullptr));
        benchmark::DoNotOptimize(out.get());
    }
}

void BM_ReduceLibimagequant(benchmark::State& state) {
    TBitmap& src = photoBitmap();
    const int w = src.Width(), h = src.Height();
    // R, G, B, A as the library takes them, made before the timing.
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        // Fetching each row through ScanLine steps over any padding between source rows; the
        // target is packed, with row y at y * w * 4.
        const auto* p = static_cast<const std::uint8_t*>(src.ScanLine(y));
        std::uint8_t* q = rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x, p += 3, q += 4) {
            // The source stores B, G, R: bytes 10, 20, 30 become 30, 20, 10, 255, the last making
            // the pixel opaque.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 255;
        }
    }
    // One palette index per pixel, allocated once and overwritten by each pass.
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h));
    for (auto _ : state) {
        liq_attr* attr = liq_attr_create();
        liq_set_max_colors(attr, 256);
        // The library keeps a pointer to rgba instead of copying it, so the vector must outlive
        // the image. A gamma of 0 selects the library's default.
        liq_image* image = liq_image_create_rgba(attr, rgba.data(), w, h, 0);
        liq_result* result = nullptr;
        // A result exists only on success, so it is used and destroyed in the else branch alone,
        // while image and attr are released on both paths.
        if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
            state.SkipWithError("libimagequant failed");
        } else {
            liq_set_dithering_level(result, 1.0f);
            // The pixels are mapped and dithered here, not while quantizing, so both calls must be
            // inside the timing to match ReduceBitmapColors.
            liq_write_remapped_image(result, image, out.data(), out.size());
            liq_result_destroy(result);
        }
        liq_image_destroy(image);
        liq_attr_destroy(attr);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_PngOurs)->ArgName("rgba")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngStb)->ArgName("rgba")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOursLoadAndDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegStb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceRefined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceLibimagequant)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Initialize takes the flags it knows out of argv, so the loop below sees only what is left,
    // --inputs among it.
    benchmark::Initialize(&argc, argv);
    // "--inputs=" is 9 characters long, so argv[i] + 9 is the directory; if the flag is repeated,
    // the last one wins.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--inputs=", 9) == 0)
            gInputs = argv[i] + 9;
    if (gInputs.empty()) {
        std::fprintf(stderr, "usage: bench_compare_peers --inputs=DIR [benchmark flags]\n");
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
