// Compression and saving: what the written files are made of, the options
// that shape them, and saving loaded bytes unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "JpegTestSupport.h"
#include "codecs/jpeg/JpegPrivate.h"

using namespace jpegtest;

namespace {

// Compresses synthetic gradients and bitmaps through TJPEGImage and examines the bytes with plain
// libjpeg calls, so the codec is not judged by its own decoder alone. The helpers turn an image
// into bytes, read a file's header, tables and scan count, and ask the library which quantization
// table a quality should give. The tests combine these to check the file's shape, when loaded
// bytes are reused or replaced, and what cancelling or a failed write leaves behind. One test
// swaps the global JpegTickCount hook and has to restore it for the tests that follow.
struct FileFacts {
    int width, height, components, scans;
    bool baseline, progressive;
    std::vector<unsigned> luminanceTable;
};

FileFacts inspect(const Bytes& file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    // The standard error manager exits the process on a fatal error, so a file with an unreadable
    // header ends the whole run instead of failing one test.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // The two coding flags come from different sources: baseline from an SOF0 marker in the raw
    // bytes, progressive from the library's header parse. The scan count starts at 0 and is filled
    // in below.
    FileFacts f{int(d.image_width),
                int(d.image_height),
                d.num_components,
                0,
                findMarker(file, 0xC0) < file.size(),
                d.progressive_mode != 0,
                {}};
    // The table belongs to the decompress object, so its values are copied out before the object
    // is destroyed.
    for (unsigned v : d.quant_tbl_ptrs[0]->quantval)
        f.luminanceTable.push_back(v);
    jpeg_destroy_decompress(&d);
    // Each search resumes two bytes on, past the SOS marker just found; otherwise it would find
    // the same one again.
    for (std::size_t at = findMarker(file, 0xDA); at < file.size();
         at = findMarker(file, 0xDA, at + 2))
        ++f.scans;
    return f;
}

std::vector<unsigned> libraryTableAtQuality(int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // jpeg_set_defaults reads the input colour space, so that is set first. The quality comes
    // after the defaults, which would otherwise overwrite the tables with their own.
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    std::vector<unsigned> table(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + 64);
    jpeg_destroy_compress(&c);
    return table;
}

// An image that has only a bitmap is compressed by this call, so it can change the image's state
// as well as read it. The result is a copy that outlives the local stream.
Bytes saved(TJPEGImage& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    const auto* p = static_cast<const std::uint8_t*>(out.Memory());
    return Bytes(p, p + out.Size());
}

// A stream that accepts nothing.
class FullDiskStream : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    // The failure shows only in the returned count of 0; nothing is thrown here, so the caller has
    // to compare counts.
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
};

} // namespace

TEST(JpegCompress, WrittenFilesHaveTheRequestedShape) {
    // One table serves all cases because none of them sets a quality, and neither grayscale nor
    // progressive may alter the luminance table.
    const auto quality90 = libraryTableAtQuality(90);
    struct Case {
        const char* name;
        int width, height;
        CompressOptions options;
        int components;
        bool progressive;
    };
    const Case cases[] = {
        {"default: baseline quality 90", 100, 50, {}, 3, false},
        {"grayscale", 40, 30, {.grayscale = true}, 1, false},
        {"progressive", 40, 30, {.progressive = true}, 3, true},
        {"one pixel", 1, 1, {}, 3, false},
        {"one row", 37, 1, {}, 3, false},
        {"one column", 1, 29, {}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = compressGradient(c.width, c.height, c.options);
        const FileFacts f = inspect(file);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.components, c.components);
        EXPECT_EQ(f.progressive, c.progressive);
        EXPECT_EQ(f.baseline, !c.progressive);
        // A sequential file holds all its components in one scan, while a progressive one spreads
        // the coefficients over several.
        EXPECT_EQ(f.scans > 1, c.progressive);
        EXPECT_EQ(f.luminanceTable, quality90);

        TJPEGImage back;
        loadBytes(back, file);
        EXPECT_EQ(back.Width(), c.width);
        EXPECT_EQ(back.ImageData().Grayscale(), c.options.grayscale);
        EXPECT_EQ(back.ProgressiveEncoding(), c.progressive);
    }
    // A second quality shows that the option reaches the library; the cases above would also pass
    // with a fixed 90.
    EXPECT_EQ(inspect(compressGradient(8, 8, {.quality = 30})).luminanceTable,
              libraryTableAtQuality(30));
}

TEST(JpegCompress, MatchesCjpegAndDjpegReadsIt) {
    if (std::system("command -v cjpeg >/dev/null && command -v djpeg >/dev/null") != 0)
        GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed";
    const int w = 45, h = 31;
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("jpeg-compress-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The enclosing block closes the stream, so the whole picture is on disk before cjpeg
        // reads it.
        std::ofstream ppm(dir / "in.ppm", std::ios::binary);
        ppm << "P6\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The colour is packed as 0xRRGGBB and PPM wants red first: 0x102030 is written as
                // 10, 20, 30 hex, each cast keeping the low byte.
                const std::uint32_t c = gradient(x, y);
                ppm.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
            }
    }
    const Bytes ours = compressGradient(w, h);
    std::ofstream(dir / "ours.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
    const std::string d = dir.string();
    // The quality and the float transform have to match the codec's defaults, since the files are
    // compared byte for byte, headers included.
    ASSERT_EQ(
        std::system(
            ("cjpeg -quality 90 -dct float -outfile " + d + "/cjpeg.jpg " + d + "/in.ppm").c_str()),
        0);
    ASSERT_EQ(std::system(("djpeg -outfile " + d + "/back.ppm " + d + "/ours.jpg").c_str()), 0);
    std::ifstream cj(dir / "cjpeg.jpg", std::ios::binary);
    const Bytes theirs((std::istreambuf_iterator<char>(cj)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ours, theirs);
    // The pixels alone take 45 * 31 * 3 = 4185 bytes, and the PPM header makes a complete file
    // larger than that.
    EXPECT_GT(std::filesystem::file_size(dir / "back.ppm"), std::uintmax_t(w * h * 3));
    std::filesystem::remove_all(dir);
}

TEST(JpegCompress, SavingLoadedBytesWritesThemUnchanged) {
    Bytes file = compressGradient(30, 20);
    file.insert(file.end(), {'t', 'r', 'a', 'i', 'l'}); // bytes after EOI stay too
    TJPEGImage image;
    loadBytes(image, file);
    // Neither a new quality nor a decode may discard the loaded bytes; only an explicit Compress
    // replaces them.
    image.SetCompressionQuality(10);
    image.DIBNeeded();
    EXPECT_EQ(saved(image), file);
}

TEST(JpegCompress, RecompressingALoadedImageKeepsItsPicture) {
    TJPEGImage image;
    loadBytes(image, compressGradient(50, 30));
    image.SetCompressionQuality(20);
    // The pixels exist only as JPEG bytes at this point, so Compress has to decode them before it
    // can encode at the new quality.
    image.Compress(); // never decoded before
    const Bytes again = saved(image);
    EXPECT_EQ(inspect(again).width, 50);
    EXPECT_EQ(inspect(again).luminanceTable, libraryTableAtQuality(20));
}

TEST(JpegCompress, NothingToCompressSavesNothingAndLeavesAnEmptyStream) {
    TJPEGImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_TRUE(saved(image).empty());
    // Saving attaches a data stream of length 0, so Empty turns false although there is still no
    // picture.
    EXPECT_FALSE(image.Empty());
    ASSERT_NE(image.ImageData().Data(), nullptr);
    EXPECT_EQ(image.ImageData().Data()->Size(), 0);
}

TEST(JpegCompress, CompressingKeepsTheBitmapAndSharedBytes) {
    auto bitmap = makeBitmap(24, 16, gradient);
    TJPEGImage a;
    a.Assign(bitmap.get());
    // This save produces the JPEG bytes, so the Assign to b below has something to share.
    const Bytes first = saved(a);
    TJPEGImage b;
    b.Assign(&a);
    // New bytes for a; b keeps the holder with the old ones.
    a.SetCompressionQuality(20);
    a.Compress();
    EXPECT_NE(saved(a), first);
    EXPECT_EQ(saved(b), first);
    // The bitmap still equals the source exactly, so it was not replaced by a decode of the lossy
    // bytes.
    EXPECT_EQ(packedPixels(*a.Bitmap()), packedPixels(*bitmap));

    // An 8-bit bitmap is compressed from a 24-bit copy; it stays 8-bit.
    TBitmap indexed;
    indexed.Assign(bitmap.get());
    indexed.SetPixelFormat(pf8bit);
    TJPEGImage c;
    c.Assign(&indexed);
    EXPECT_EQ(inspect(saved(c)).components, 3);
    EXPECT_EQ(c.Bitmap()->PixelFormat(), pf8bit);
}

TEST(JpegCompress, AbortWhileSavingLeavesNoBytes) {
    // Every reading of the clock moves it on by a full report interval, so no progress report is
    // held back. The destructor restores the real clock however the test ends.
    struct SlowClock {
        SlowClock() {
            JpegTickCount = [] {
                static std::uint32_t now = 1000;
                return now += kProgressIntervalMs;
            };
        }
        ~SlowClock() { JpegTickCount = DefaultTickCount; }
    } clock;
    auto bitmap = makeBitmap(64, 300, gradient);
    TJPEGImage image;
    image.Assign(bitmap.get());
    // The handler captures this by reference, so clearing it later lets the same handler run
    // through without aborting.
    bool cancel = true;
    std::vector<TProgressStage> stages;
    image.SetOnProgress([&](TObject*, TProgressStage s, std::uint8_t, bool redraw, const TRect& r,
                            const std::string&) {
        stages.push_back(s);
        // Compression changes no pixels on display, so its reports carry no redraw request and an
        // empty area.
        EXPECT_FALSE(redraw);
        EXPECT_EQ(r.Bottom, 0);
        if (s == psRunning && cancel)
            throw EAbort();
    });
    // EAbort is swallowed, the end is still reported, and the data is null instead of a truncated
    // file.
    EXPECT_NO_THROW(image.Compress());
    EXPECT_EQ(image.ImageData().Data(), nullptr);
    EXPECT_EQ(stages, (std::vector<TProgressStage>{psStarting, psRunning, psEnding}));
    cancel = false;
    // With no data kept, saving compresses afresh from the bitmap, and the abort has not damaged
    // it.
    EXPECT_EQ(inspect(saved(image)).height, 300);
}

TEST(JpegCompress, ShortWriteIsTheLibraryWriteError) {
    FullDiskStream full;
    TJPEGCodecContext context;
    context.CreateCompress();
    // Creating a compress object clears its struct, so the destination is attached afterwards.
    context.AttachDestination(full);
    jpeg_compress_struct* c = &context.c;
    c->image_width = 8;
    c->image_height = 8;
    c->input_components = 3;
    c->in_color_space = JCS_EXT_BGR;
    std::uint8_t row[8 * 3] = {};
    JSAMPROW rows[1] = {row};
    try {
        // All the calls sit inside the try because output is buffered, and the refused write may
        // surface only at the finish.
        context.Run([c] {
            jpeg_set_defaults(c);
            jpeg_start_compress(c, TRUE);
        });
        for (int y = 0; y < 8; ++y)
            context.Run([c, &rows] { jpeg_write_scanlines(c, rows, 1); });
        context.Run([c] { jpeg_finish_compress(c); });
        ADD_FAILURE() << "written";
    } catch (const EJPEG& e) {
        // The number in the text is the library's own message code, as in jpegError of the
        // decoding tests.
        EXPECT_EQ(e.Message(), "JPEG エラー #37");
    }
}
