// Decode and encode speed against giflib on generated files (a 1000 x 1000
// picture of 256 colours, plain and interlaced, a 100-frame 500 x 500
// animation), Optimize and
// OptimizeColorMap of that animation, colour reduction of a 4000 x 3000
// photo-like bitmap, one animation frame step of the 500 x 500 animation, and
// the dithered bitmap of the 1000 x 1000 picture.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/gdi/TimerService.h"
#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"

using namespace giftest;

namespace {

// Smooth shapes with some noise, as a photo reduced to 256 colours looks.
Bytes photoLikeIndices(int w, int h, int phase) {
    // One index per pixel, row after row without padding, which is the layout the GIF builder is
    // given.
    Bytes px(static_cast<std::size_t>(w) * h);
    // The phase seeds the noise and also shifts the first wave by 3 columns per step, so animation
    // frames differ, yet the same arguments give the same bytes on every run.
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(phase);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // One step of a linear congruential generator; unsigned arithmetic wraps modulo 2^32.
            // The code below takes bits from 16 up, as the low bits of such a generator repeat
            // after short periods.
            noise = noise * 1103515245u + 12345u;
            // The waves stay within 128 plus or minus 100, so 28 to 228, and the noise adds -4 to
            // 4. Indices thus lie between 24 and 232, and the clamp only matters if these
            // amplitudes are raised.
            const double v = 128 + 60 * std::sin((x + phase * 3) * 0.02) * std::cos(y * 0.015) +
                             40 * std::sin((x + y) * 0.005);
            px[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::clamp(int(v) + int((noise >> 16) % 9) - 4, 0, 255));
        }
    }
    return px;
}

// Red equals the index, so all 256 colours differ. Green wraps: entry 100 is red 100, green 500 -
// 256 = 244, blue 155.
std::vector<Rgb> palette256() {
    std::vector<Rgb> pal;
    for (int i = 0; i < 256; ++i) {
        pal.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>((i * 5) & 0xFF),
                       static_cast<std::uint8_t>(255 - i)});
    }
    return pal;
}

// Built on the first call and kept until the program ends. The benchmarks fetch it before their
// timed loops, or with the clock paused, so building it is not measured.
const Bytes& stillGif() {
    static const Bytes bytes = [] {
        GifBuilder b;
        b.header(1000, 1000, palette256()).image(0, 0, 1000, 1000, photoLikeIndices(1000, 1000, 0));
        return b.trailer().bytes();
    }();
    return bytes;
}

// The same picture stored interlaced.
const Bytes& interlacedGif() {
    static const Bytes bytes = [] {
        GifBuilder b;
        b.header(1000, 1000, palette256())
            .image(0, 0, 1000, 1000, photoLikeIndices(1000, 1000, 0), {}, true);
        return b.trailer().bytes();
    }();
    return bytes;
}

// A hundred full-size frames sharing one global palette. The decode, encode, optimize and render
// benchmarks all start from these same bytes.
const Bytes& animationGif() {
    static const Bytes bytes = [] {
        GifBuilder b;
        b.header(500, 500, palette256()).loop(0);
        for (int f = 0; f < 100; ++f) {
            // Passing f as the phase gives each frame its own pixels, so no two neighbours are
            // plain repeats.
            b.gce(-1, 4, 1).image(0, 0, 500, 500, photoLikeIndices(500, 500, f));
        }
        return b.trailer().bytes();
    }();
    return bytes;
}

// Each pass decodes into a new image from a new stream, so nothing carries over, and destroying
// the image is timed as well.
void decodeOurs(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) {
        TGIFImage image;
        TReadOnlyMemoryStream s(bytes.data(), bytes.size());
        image.LoadFromStream(s);
        benchmark::DoNotOptimize(image.Images()->FrameAt(0)->Data());
    }
    // The rate counts the bytes of the GIF file, not the pixels. decodeGiflib does the same, so
    // the two rates can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The read callback of giflib. UserData is the pointer given to DGifOpen, here a pair of the
// source bytes and the position reached so far.
int readMemory(GifFileType* gif, GifByteType* buf, int size) {
    auto* src = static_cast<std::pair<const Bytes*, std::size_t>*>(gif->UserData);
    // Near the end fewer bytes than asked for are returned: with 100 left, a request for 256 gives
    // 100, and the next one 0.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), src->first->size() - src->second);
    std::memcpy(buf, src->first->data() + src->second, n);
    // The position lives in the caller's pair, so the next call goes on from here.
    src->second += n;
    return static_cast<int>(n);
}

void decodeGiflib(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) {
        // A new pair restarts reading at byte 0 in each pass. gif keeps its address, so it must
        // live until DGifCloseFile.
        std::pair<const Bytes*, std::size_t> src{&bytes, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&src, readMemory, &error);
        // DGifSlurp decodes every frame into SavedImages and puts interlaced rows into their final
        // order, which makes its work comparable to LoadFromStream.
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        // Releases SavedImages too, so the raster may not be used after this.
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Decode1000x1000_Ours(benchmark::State& s) {
    decodeOurs(s, stillGif());
}
void BM_Decode1000x1000_Giflib(benchmark::State& s) {
    decodeGiflib(s, stillGif());
}
void BM_DecodeInterlaced1000x1000_Ours(benchmark::State& s) {
    decodeOurs(s, interlacedGif());
}
void BM_DecodeInterlaced1000x1000_Giflib(benchmark::State& s) {
    decodeGiflib(s, interlacedGif());
}
void BM_DecodeAnimation100x500x500_Ours(benchmark::State& s) {
    decodeOurs(s, animationGif());
}
void BM_DecodeAnimation100x500x500_Giflib(benchmark::State& s) {
    decodeGiflib(s, animationGif());
}

// Decodes the bytes into a new image owned by the caller, the starting point of the encoding and
// optimizing benchmarks.
std::unique_ptr<TGIFImage> loaded(const Bytes& bytes) {
    auto image = std::make_unique<TGIFImage>();
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    image->LoadFromStream(s);
    return image;
}

// Writing the whole image: header, every frame's LZW data, trailer.
void encodeOurs(benchmark::State& state, const Bytes& bytes) {
    auto image = loaded(bytes);
    // Keeps the output size of the last pass for the "bytes" counter, so that speed can be weighed
    // against how well each encoder compresses.
    std::int64_t written = 0;
    for (auto _ : state) {
        TMemoryStream out;
        image->SaveToStream(out);
        written = out.Size();
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["bytes"] = static_cast<double>(written);
    // Based on the size of the source GIF rather than on what was written. A looser encoder
    // therefore gains no higher rate by producing more bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The write callback of giflib, which appends to the vector passed to EGifOpen. It returns the
// full size because giflib treats a smaller count as a write error.
int writeMemory(GifFileType* gif, const GifByteType* buf, int size) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), buf, buf + size);
    return size;
}

// giflib on the same pixels and tables, row by row with EGifPutLine, and
// the same graphic control and loop blocks.
void encodeGiflib(benchmark::State& state, const Bytes& bytes) {
    auto image = loaded(bytes);
    TGIFColorMap* global = image->GlobalColorMap();
    // Always 256 entries, as GifMakeMapObject accepts only powers of two. If the image has fewer
    // colours, the remaining entries stay black.
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < global->Count(); ++i) {
        colors[static_cast<std::size_t>(i)] = {global->Data()[i].Red, global->Data()[i].Green,
                                               global->Data()[i].Blue};
    }
    std::size_t written = 0;
    for (auto _ : state) {
        // Must outlive gif, which writes into it up to and including EGifCloseFile.
        Bytes out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, writeMemory, &error);
        ColorMapObject* map = GifMakeMapObject(256, colors.data());
        // Selects the GIF89a signature that the extension blocks call for. It has to come before
        // EGifPutScreenDesc, which writes the signature.
        EGifSetGifVersion(gif, true);
        // giflib makes its own copy of map, so the one made here is freed separately after
        // closing. From here on ok gathers the results, and the first failure skips the remaining
        // writes.
        bool ok = EGifPutScreenDesc(gif, image->Width(), image->Height(), 8, 0, map) == GIF_OK;
        const int frames = image->Images()->Count();
        if (frames > 1) {
            // The sub-block number 1, then the repeat count with its low byte first; a count of 0
            // means repeat forever.
            const GifByteType loop[3] = {1, 0, 0};
            ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                 EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
                 EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
                 EGifPutExtensionTrailer(gif) == GIF_OK;
        }
        for (int i = 0; i < frames && ok; ++i) {
            TGIFFrame* f = image->Images()->FrameAt(i);
            if (const TGIFGraphicControlExtension* gce = f->GraphicControlExtension()) {
                const TGIFGCERec& r = gce->Record();
                // The delay is stored low byte first: 300, or 0x012C, is written as 0x2C, 0x01.
                const GifByteType block[4] = {r.PackedFields, static_cast<GifByteType>(r.DelayTime),
                                              static_cast<GifByteType>(r.DelayTime >> 8),
                                              r.TransparentColorIndex};
                ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
            }
            // The frame is written without interlacing and, with a null map, without a local
            // table, so its indices refer to the global colours.
            ok = ok && EGifPutImageDesc(gif, f->Left(), f->Top(), f->Width(), f->Height(), false,
                                        nullptr) == GIF_OK;
            // Rows go out from top to bottom. giflib counts the pixels announced in the image
            // descriptor and finishes the LZW data when the last one arrives.
            for (int y = 0; y < f->Height() && ok; ++y) {
                ok = EGifPutLine(gif, f->RowAt(y), f->Width()) == GIF_OK;
            }
        }
        // Closing writes the trailer byte, so the size of out is final only after this call. It
        // runs before ok is tested, so a failed pass releases gif and map as well.
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        if (!ok) {
            state.SkipWithError("giflib failed");
            break;
        }
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(written);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Encode1000x1000_Ours(benchmark::State& s) {
    encodeOurs(s, stillGif());
}
void BM_Encode1000x1000_Giflib(benchmark::State& s) {
    encodeGiflib(s, stillGif());
}
void BM_EncodeAnimation100x500x500_Ours(benchmark::State& s) {
    encodeOurs(s, animationGif());
}
void BM_EncodeAnimation100x500x500_Giflib(benchmark::State& s) {
    encodeGiflib(s, animationGif());
}

// Each iteration optimizes a fresh copy; copying is outside the timing.
void BM_OptimizeAllAnimation100x500x500(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Optimize works on the image in place, so reusing one would make later passes start from
        // an already optimized animation.
        auto image = loaded(animationGif());
        state.ResumeTiming();
        image->Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
        benchmark::DoNotOptimize(image->Images()->Count());
    }
}

// Reloads the animation with the clock paused, as above. The image is destroyed at the end of the
// loop body with the clock running, so freeing it is counted.
void BM_OptimizeColorMapAnimation100x500x500(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto image = loaded(animationGif());
        state.ResumeTiming();
        image->OptimizeColorMap();
        benchmark::DoNotOptimize(image->GlobalColorMap()->Count());
    }
}

// A 24-bit picture with smooth gradients and light noise: blue varies along x, green along y and
// red along the diagonal. The fixed seed gives the same picture in every run, so results can be
// compared.
std::unique_ptr<TBitmap> photoBitmap(int w, int h) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(w, h);
    std::uint32_t noise = 7u;
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<std::uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            // One value from -8 to 8 is added to all three channels, so the noise changes
            // brightness more than hue. Blue and green stay within 20 to 236 and red within 30 to
            // 226.
            const int n = int((noise >> 16) % 17) - 8;
            p[3 * x] = static_cast<std::uint8_t>(
                std::clamp(int(128 + 100 * std::sin(x * 0.003)) + n, 0, 255));
            p[3 * x + 1] = static_cast<std::uint8_t>(
                std::clamp(int(128 + 100 * std::cos(y * 0.004)) + n, 0, 255));
            p[3 * x + 2] = static_cast<std::uint8_t>(
                std::clamp(int(128 + 90 * std::sin((x + y) * 0.002)) + n, 0, 255));
        }
    }
    return bmp;
}

void BM_ReduceQuantizeFloydSteinberg_4000x3000(benchmark::State& state) {
    auto src = photoBitmap(4000, 3000);
    for (auto _ : state) {
        std::unique_ptr<TBitmap> out(
            ReduceBitmapColors(src.get(), rmQuantize, dmFloydSteinberg, 8, nullptr));
        benchmark::DoNotOptimize(out.get());
    }
    // 4000 * 3000 is 12 million pixels per pass, and kIsRate divides the total by the measured
    // time: 10 passes in 2 seconds show as 60.
    state.counters["Mpx/s"] = benchmark::Counter(12.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_Dither_1000x1000(benchmark::State& state) {
    auto src = photoBitmap(1000, 1000);
    // The benchmark argument is the numeric value of the dither mode; the registration below
    // supplies the range.
    const auto mode = static_cast<TDitherMode>(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<TBitmap> out(ReduceBitmapColors(src.get(), rmNetscape, mode, 8, nullptr));
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["Mpx/s"] = benchmark::Counter(1.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

// Times the building of the palette alone, including the set-up of the reader, without mapping
// pixels to the new colours.
void BM_Quantizer_1000x1000(benchmark::State& state) {
    auto src = photoBitmap(1000, 1000);
    for (auto _ : state) {
        TDIBReader reader(src.get(), pf24bit);
        HPALETTE pal = CreateQuantizedPalette(reader, 256, 6, false);
        // The palette is a GDI handle owned by the caller; without this, each pass would leave one
        // behind.
        DeleteObject(pal);
    }
}

// A frame's bitmap built dithered onto the web palette, as drawing on a
// screen of few colours does: the 1000 x 1000 picture.
void BM_DitheredFrameBitmap_1000x1000(benchmark::State& state) {
    const Bytes& bytes = stillGif();
    TGIFImage image;
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    image.LoadFromStream(stream);
    image.SetDithering(gdEnabled);
    TGIFFrame* frame = image.Images()->FrameAt(0);
    for (auto _ : state) {
        frame->ReleaseBitmap();
        benchmark::DoNotOptimize(frame->Bitmap());
    }
}

// One frame step of the 100-frame 500 x 500 animation on a manual clock:
// the timer fires, the next frame is composed into the buffer (its bitmap
// built on first use, as when playing) and the buffer copied to the target.
void BM_RenderFrame500x500(benchmark::State& state) {
    ManualTimerService clock;
    // Installed before the image is created, so the animation's timers come from the manual clock.
    // Locals are destroyed in reverse order, so the image goes first, then the installation, then
    // the clock.
    ScopedTimerService installed(clock);
    const Bytes& bytes = animationGif();
    TGIFImage image;
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    image.LoadFromStream(stream);
    image.SetAnimate(true);
    image.SetTransparent(false);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(500, 500);
    const TRect r = Rect(0, 0, 500, 500);
    // This first drawing is not timed; each pass of the loop then begins with a timer event.
    image.Draw(target.Canvas(), r);
    for (auto _ : state) {
        // When no timer fires the loop must end, as further calls to Draw would not measure a
        // frame step.
        if (!clock.FireNext()) {
            state.SkipWithError("the animation stopped");
            break;
        }
        image.Draw(target.Canvas(), r);
    }
}

} // namespace

BENCHMARK(BM_RenderFrame500x500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitheredFrameBitmap_1000x1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1000x1000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1000x1000_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInterlaced1000x1000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInterlaced1000x1000_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAnimation100x500x500_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAnimation100x500x500_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1000x1000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1000x1000_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAnimation100x500x500_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAnimation100x500x500_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeAllAnimation100x500x500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeColorMapAnimation100x500x500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantizer_1000x1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither_1000x1000)->DenseRange(dmNearest, dmBurkes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceQuantizeFloydSteinberg_4000x3000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
