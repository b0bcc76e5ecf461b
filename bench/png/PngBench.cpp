// Decode and encode speed against libpng and libspng on generated
// 4000 x 3000 images, inflate alone of the same IDAT stream, and the stages
// (unfiltering, row conversion, the writer's filtering). --peak-memory prints the decode's peak
// RSS,
// --filter-mix the filter types of the generated files.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <sys/resource.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/ProcStatus.h"
#include "codecs/pngimage/PieceDeflate.h"
#include "codecs/pngimage/PngPrivate.h"
#include "codecs/pngimage/RowFilters.h"
#include "codecs/pngimage/pngimage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t W = 4000, H = 3000;

// The values serve as benchmark arguments, as indexes into the names below and as loop bounds from
// kRgb to kAdam7, so they must stay consecutive. kAdam7 has the same three-channel pixels as kRgb
// and differs only in being stored interlaced.
enum Kind { kRgb, kRgba, kPalette, kAdam7 };
const char* kindName(int k) {
    // The order must match Kind. The array is temporary, but the returned pointer leads to a
    // string literal, which lives for the whole program.
    return (const char*[]){"rgb", "rgba", "palette", "adam7"}[k];
}

// Smooth gradients with a little noise and some flat areas: compresses like a photo-ish screenshot.
Bytes makePixels(int kind, unsigned& channels) {
    channels = kind == kRgba ? 4 : kind == kPalette ? 1 : 3;
    Bytes px(std::size_t(W) * H * channels);
    // A fixed seed makes the pixels, and so the files, the same on each run.
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 18, giving 0 to 7, since the lowest bits of such a generator repeat
            // after very few steps.
            unsigned noise = (seed >> 16) & 7;
            std::uint8_t* p = px.data() + (std::size_t(y) * W + x) * channels;
            // Splits the picture into 256 x 256 tiles and makes those flat whose column and row
            // numbers add up to a multiple of 3. The tile at x = 256, y = 512 is 1 + 2 = 3, so it
            // is flat.
            bool flat = ((x / 256) + (y / 256)) % 3 == 0;
            unsigned r = flat ? 200 : (x * 255 / W + noise), g = flat ? 180 : (y * 255 / H + noise),
                     b = flat ? 40 : ((x + y) / 28 + noise);
            if (channels == 1) {
                // The highest index is 199 + 7 = 206, so each one has an entry in the 256-colour
                // palette that libpngEncode writes.
                p[0] = std::uint8_t(flat ? 17 : ((x / 16 + y / 16) % 200 + noise));
            } else {
                p[0] = std::uint8_t(r);
                p[1] = std::uint8_t(g);
                p[2] = std::uint8_t(b);
                if (channels == 4)
                    p[3] = std::uint8_t(flat ? 255 : (x ^ y) & 0xFF);
            }
        }
    return px;
}

// User and system time of every thread of the process so far, in ms: the
// work a write in pieces does on all its threads.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

// Collects the encoded file. libpng carries a pointer to it and hands it back to writeToVector
// with each piece of output.
struct Writer {
    Bytes out;
};
void writeToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<Writer*>(png_get_io_ptr(png));
    w->out.insert(w->out.end(), data, data + n);
}
// A vector has nothing to flush, but passing null instead would make libpng use its default, which
// treats the io pointer as a FILE.
void noFlush(png_structp) {}

// libpng encode of raw pixels; `filters` as png_set_filter takes them.
bool libpngEncode(const Bytes& px, int kind, int level, int filters, Writer* w) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here with a non-zero value. The structs are then
    // released, and the writer keeps whatever was appended before the error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, w, writeToVector, noFlush);
    int ct = kind == kRgba      ? PNG_COLOR_TYPE_RGBA
             : kind == kPalette ? PNG_COLOR_TYPE_PALETTE
                                : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, W, H, 8, ct, kind == kAdam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    // Entry 100 becomes (100, 155, 188), as 700 wraps to 188 in a byte.
    for (int i = 0; i < 256; ++i)
        palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
    // The palette has to be set before png_write_info, which writes it out ahead of the image
    // data.
    if (kind == kPalette)
        png_set_PLTE(png, info, palette, 256);
    png_set_compression_level(png, level);
    // libpng would switch to Z_FILTERED when rows are filtered; ours keeps zlib's default.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, 0, filters);
    png_write_info(png, info);
    unsigned channels = kind == kRgba ? 4 : kind == kPalette ? 1 : 3;
    // Gives 7 passes for Adam7 and 1 otherwise, and needs the interlace type from png_set_IHDR.
    // Each pass is given all full rows, and libpng picks out the pixels that belong to it.
    int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; ++p)
        for (std::uint32_t y = 0; y < H; ++y)
            png_write_row(png, px.data() + std::size_t(y) * W * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// One test picture in three forms: raw pixels for the encoders, the complete PNG for the decoders
// and the joined IDAT data for inflating alone.
struct Input {
    Bytes pixels, file, idat;
    unsigned channels;
};

Bytes idatOf(const Bytes& f) {
    Bytes z;
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, so the step is 12 + n: an IHDR with 13 data bytes at offset 8 leads to the next
    // chunk at 33.
    for (std::size_t p = 8; p + 12 <= f.size();) {
        std::uint32_t n = pngdetail::readBE32(&f[p]);
        // The encoder may cut its single zlib stream into several IDAT chunks at any byte, so
        // their data must be joined in file order before it can be inflated.
        if (std::memcmp(&f[p + 4], "IDAT", 4) == 0)
            z.insert(z.end(), f.begin() + long(p) + 8, f.begin() + long(p + 8 + n));
        p += 12 + n;
    }
    return z;
}

Input& input(int kind) {
    // Each kind is generated on first use and then kept. Callers ask for it before their timed
    // loop, and the references they hold stay valid when other kinds are added, because map nodes
    // do not move.
    static std::map<int, Input> cache;
    auto it = cache.find(kind);
    if (it != cache.end())
        return it->second;
    Input in;
    in.pixels = makePixels(kind, in.channels);
    Writer w;
    // Level 6 with all filters allowed lets libpng choose a filter row by row, so the decoders
    // meet a mixture.
    libpngEncode(in.pixels, kind, 6, PNG_ALL_FILTERS, &w);
    in.file = std::move(w.out);
    in.idat = idatOf(in.file);
    return cache[kind] = std::move(in);
}

// A read position over a file that stays owned by the caller.
struct Reader {
    const Bytes* data;
    std::size_t pos;
};
void readFromVector(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes from each call, and the position then moves on for the next
    // one.
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// The output buffers belong to the caller, so on an error jump only libpng's own structs have to
// be released here. No colour transformation is requested, so palette pictures come out as
// indexes.
bool libpngDecode(const Bytes* file, Bytes* out, std::vector<png_bytep>* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader r{file, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &r, readFromVector);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    // Must come before png_read_update_info, which fixes the row layout. With it, png_read_image
    // goes through all passes and leaves complete rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::size_t rowBytes = png_get_rowbytes(png, info);
    // Sized before the row pointers are taken, because a resize may move the storage they point
    // into.
    out->resize(rowBytes * H);
    rows->resize(H);
    for (std::uint32_t y = 0; y < H; ++y)
        (*rows)[y] = out->data() + rowBytes * y;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_DecodeOurs(benchmark::State& state) {
    Input& in = input(int(state.range(0)));
    for (auto _ : state) {
        // A new image in each iteration puts its allocation and release inside the measured time,
        // as the libpng and libspng versions do with their buffers.
        TPngImage png;
        TReadOnlyMemoryStream s(in.file.data(), in.file.size());
        png.LoadFromStream(s);
        benchmark::DoNotOptimize(png.Header()->ImageData);
    }
    state.SetLabel(kindName(int(state.range(0))));
}

// The same decode with zlib alone for the image data (ISA-L not tried).
void BM_DecodeOursZlibOnly(benchmark::State& state) {
    using DataReader = pngdetail::ImageDataReader;
    // The choice is not tied to one image, so it outlasts this call. It is set back to isal
    // afterwards, or decodes that run later in the process would start with zlib too.
    DataReader::SetFirstEngine(DataReader::Engine::zlib);
    BM_DecodeOurs(state);
    DataReader::SetFirstEngine(DataReader::Engine::isal);
}

void BM_DecodeLibpng(benchmark::State& state) {
    Input& in = input(int(state.range(0)));
    for (auto _ : state) {
        Bytes out;
        std::vector<png_bytep> rows;
        libpngDecode(&in.file, &out, &rows);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kindName(int(state.range(0))));
}

void BM_DecodeSpng(benchmark::State& state) {
    Input& in = input(int(state.range(0)));
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, in.file.data(), in.file.size());
        std::size_t size = 0;
        // SPNG_FMT_PNG keeps the file's own pixel format, so the size asked for here and the
        // decode below must name the same format.
        spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
        Bytes out(size);
        spng_decode_image(ctx, out.data(), size, SPNG_FMT_PNG, 0);
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kindName(int(state.range(0))));
}

// zlib alone over the same IDAT stream, into one row-sized buffer.
void BM_InflateOnly(benchmark::State& state) {
    Input& in = input(int(state.range(0)));
    // range(1): output per inflate call; 0 = 64 KiB, else one image row.
    Bytes out(state.range(1) ? std::size_t(W) * in.channels + 1 : 1 << 16);
    for (auto _ : state) {
        // Zeroed fields tell zlib to use its own allocator and that no input has been supplied
        // yet, which inflateInit looks at.
        z_stream z{};
        inflateInit(&z);
        z.next_in = in.idat.data();
        z.avail_in = uInt(in.idat.size());
        int r;
        // All input is supplied at once, and only the output is rewound, so each call overwrites
        // the previous piece. Z_OK means there is more to do; the end of the stream, or an error,
        // leaves the loop.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            r = inflate(&z, Z_NO_FLUSH);
        } while (r == Z_OK);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kindName(int(state.range(0))));
}

// Arguments: kind, the writer's threads (0: as many as the machine gives,
// at most 8), and the filters (0: Sub alone, the default; 1: all five).
void BM_EncodeOurs(benchmark::State& state) {
    Input& in = input(int(state.range(0)));
    TPngImage png;
    TReadOnlyMemoryStream s(in.file.data(), in.file.size());
    png.LoadFromStream(s);
    png.SetInterlaceMethod(imNone);
    if (state.range(2))
        png.SetFilters({pfNone, pfSub, pfUp, pfAverage, pfPaeth});
    pngdetail::SetWriterThreads(unsigned(state.range(1)));
    const unsigned threads = pngdetail::WriterThreads();
    std::size_t size = 0;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        TMemoryStream out;
        // Room up front, as libpng's writer below grows its vector geometrically.
        out.SetSize(std::int64_t(in.pixels.size()));
        out.SetPosition(0);
        png.SaveToStream(out);
        size = std::size_t(out.Position());
    }
    pngdetail::SetWriterThreads(0);
    state.counters["bytes"] = double(size);
    state.counters["threads"] = double(threads);
    state.counters["process_cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
    state.SetLabel(std::string(kindName(int(state.range(0)))) +
                   (state.range(2) ? " all filters" : " Sub"));
}

void BM_EncodeLibpng(benchmark::State& state) {
    int kind = int(state.range(0));
    Input& in = input(kind);
    // Same settings as ours: level 7, Sub on every row (or all five filters,
    // each chosen by libpng's own rule), no interlace.
    int plain = kind == kAdam7 ? kRgb : kind;
    const int filters = state.range(1) ? PNG_ALL_FILTERS : PNG_FILTER_SUB;
    std::size_t size = 0;
    for (auto _ : state) {
        Writer w;
        libpngEncode(in.pixels, plain, 7, filters, &w);
        size = w.out.size();
    }
    state.counters["bytes"] = double(size);
    state.SetLabel(kindName(kind));
}

// The writer's filtering alone over the rows of a picture already in file
// format: range(1) 0 for Sub alone, 1 for all five filters and the choice.
void BM_FilterRows(benchmark::State& state) {
    const int kind = int(state.range(0));
    Input& in = input(kind);
    const std::size_t rowBytes = std::size_t(W) * in.channels;
    const TFilters filters =
        state.range(1) ? TFilters{pfNone, pfSub, pfUp, pfAverage, pfPaeth} : TFilters{pfSub};
    for (auto _ : state) {
        pngdetail::RowFilterer filter(filters, rowBytes);
        for (std::uint32_t y = 0; y < H; ++y) {
            std::memcpy(filter.currentRow(), in.pixels.data() + rowBytes * y, rowBytes);
            benchmark::DoNotOptimize(filter.filterRow(rowBytes, in.channels));
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(rowBytes) * H);
    state.SetLabel(std::string(kindName(kind)) + (state.range(1) ? " all filters" : " Sub"));
}

void BM_Unfilter(benchmark::State& state) {
    unsigned bpp = unsigned(state.range(0));
    int filter = int(state.range(1));
    std::size_t n = std::size_t(W) * bpp;
    // The constant 7 gives the filters that look at the row above a non-zero neighbour to work
    // with.
    Bytes prev(n + 4, 7), row(n + 4); // the decoder's row buffers carry 4 bytes of padding
    pngdetail::UnfilterSet set = pngdetail::chooseUnfilters(bpp);
    std::uint32_t seed = 3;
    // Uses the top byte of the generator, whose bits vary best.
    for (auto& b : row)
        b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    for (auto _ : state) {
        // One row stands for the whole picture and is unfiltered in place H times. The table has
        // no entry for filter type 0, so filter must be 1 to 4 and type 1, Sub, sits at index 0.
        for (std::uint32_t y = 0; y < H; ++y)
            set.f[filter - 1](row.data(), prev.data(), n);
        benchmark::DoNotOptimize(row.data());
    }
    // Counts filtered bytes without padding: 4 bytes per pixel give 16,000 a row and 48,000,000 an
    // iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n) * H);
    state.SetLabel(std::string((const char*[]){"", "sub", "up", "average", "paeth"}[filter]) +
                   " bpp " + std::to_string(bpp));
}

void BM_RowConversion(benchmark::State& state) {
    int kind = int(state.range(0));
    // These are the PNG colour type numbers: 6 for RGB with alpha, 3 for palette and 2 for RGB.
    std::uint8_t ct = kind == kRgba ? 6 : kind == kPalette ? 3 : 2;
    unsigned channels = kind == kRgba ? 4 : kind == kPalette ? 1 : 3;
    pngdetail::RowDecoder convert = pngdetail::chooseRowDecoder(ct, 8, true);
    Bytes src(std::size_t(W) * channels, 9), bitmap(std::size_t(W) * 3 + 4), alpha(W);
    pngdetail::RowTarget t{bitmap.data(), nullptr, alpha.data()};
    static std::uint8_t gamma[256];
    for (auto _ : state) {
        // The same source row is converted into the same target row each time, so the cost of
        // walking through a full picture stays out of this figure.
        for (std::uint32_t y = 0; y < H; ++y)
            convert(src.data(), W, t, gamma);
        benchmark::DoNotOptimize(bitmap.data());
    }
    // The rate counts source bytes, so a palette row counts 4,000 and an RGBA row 16,000 for the
    // same number of pixels.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()) * H);
    state.SetLabel(kindName(kind));
}

void kinds(benchmark::internal::Benchmark* b) {
    for (int k = kRgb; k <= kAdam7; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DecodeOurs)->Apply(kinds);
BENCHMARK(BM_DecodeOursZlibOnly)->Apply(kinds);
BENCHMARK(BM_DecodeLibpng)->Apply(kinds);
BENCHMARK(BM_DecodeSpng)->Apply(kinds);
BENCHMARK(BM_InflateOnly)
    ->ArgsProduct({{kRgb, kRgba, kPalette, kAdam7}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOurs)
    ->ArgsProduct({{kRgb, kRgba, kPalette}, {1, 4, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EncodeLibpng)
    ->ArgsProduct({{kRgb, kRgba, kPalette}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FilterRows)->ArgsProduct({{kRgb, kRgba}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unfilter)->ArgsProduct({{1, 3, 4}, {1, 2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowConversion)->Arg(kRgb)->Arg(kRgba)->Arg(kPalette)->Unit(benchmark::kMillisecond);

// Peak resident memory of one decode beyond what was resident before it.
int filterMix() {
    for (int k = kRgb; k <= kAdam7; ++k) {
        Input& in = input(k);
        // Eight spare bytes per row leave room for the filter bytes. A plain picture needs 3,000
        // of them, and Adam7, with 5,625 rows over its seven passes, still fits in the 24,000.
        Bytes raw(std::size_t(W) * H * in.channels + H * 8);
        // Holds the capacity going in and the inflated length coming out.
        uLongf n = uLongf(raw.size());
        uncompress(raw.data(), &n, in.idat.data(), uLong(in.idat.size()));
        // Rows of the interlaced passes differ in length, so the fixed stride below would not land
        // on their filter bytes.
        if (k == kAdam7) {
            std::printf("%-8s (interlaced)\n", kindName(k));
            continue;
        }
        unsigned counts[5] = {};
        // Each row begins with its filter type, so for RGB these bytes lie 12,001 apart.
        std::size_t stride = std::size_t(W) * in.channels + 1;
        for (std::uint32_t y = 0; y < H; ++y)
            ++counts[raw[y * stride] % 5];
        std::printf("%-8s none %u sub %u up %u average %u paeth %u\n", kindName(k), counts[0],
                    counts[1], counts[2], counts[3], counts[4]);
    }
    return 0;
}

int peakMemory() {
    for (int k = kRgb; k <= kAdam7; ++k) {
        Input& in = input(k);
        std::uint64_t planes = 0;
        {
            // This first decode supplies the plane sizes and also gets one-time allocations out of
            // the way. Its scope ends before the baseline is taken, so the image is already
            // released by then.
            TPngImage png;
            TReadOnlyMemoryStream s(in.file.data(), in.file.size());
            png.LoadFromStream(s);
            TChunkIHDR* h = png.Header();
            // The alpha plane adds one byte per pixel, 12,000,000 in all, only when the image has
            // one.
            planes = std::uint64_t(h->BytesPerRow) * H + (h->ImageAlpha ? std::uint64_t(W) * H : 0);
        }
        // On Linux, writing 5 resets the peak resident size to the current one. The temporary
        // stream closes at the end of the statement, so the reset has taken place before the
        // baseline is read.
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = StatusKiB("VmRSS:");
        {
            TPngImage png;
            TReadOnlyMemoryStream s(in.file.data(), in.file.size());
            png.LoadFromStream(s);
        }
        // The image is gone by now, but the high-water mark still holds the peak reached during
        // the decode.
        long peak = StatusKiB("VmHWM:");
        // Extra is the growth that the pixel planes do not account for. The readings are in KiB
        // and planes is in bytes, hence the two divisors.
        std::printf("%-8s planes %8.1f MiB  peak over baseline %8.1f MiB  extra %6.2f MiB\n",
                    kindName(k), double(planes) / 1048576, double(peak - before) / 1024,
                    double(peak - before) / 1024 - double(planes) / 1048576);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the mode is examined, because both the memory report and the benchmarks create
    // images.
    PngImageInitialize();
    // The two report modes are recognised only as the first argument, and they return before the
    // benchmark library parses the command line.
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--peak-memory")
        return peakMemory();
    if (mode == "--filter-mix")
        return filterMix();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PngImageFinalize();
    return 0;
}
