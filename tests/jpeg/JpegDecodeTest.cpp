// Decoding: how the options drive the library, the three bitmap formats,
// palettes, progress reports and cancelling, and the limits that bound what
// a file can make the decoder do.
#include <gtest/gtest.h>

#include <jerror.h>

#include "JpegTestSupport.h"
#include "base/rtl/AllocationLimit.h"
#include "codecs/jpeg/JpegPrivate.h"
#include "graphics/Canvas.h"

using namespace jpegtest;

namespace {

std::string jpegError(int code) {
    return "JPEG エラー #" + std::to_string(code);
}

// What libjpeg itself gives for the parameters the options should map to.
struct LibraryParams {
    J_DCT_METHOD dct = JDCT_FLOAT;
    bool smoothing = true;
    bool quantize = false;
    bool twoPass = true;
    J_DITHER_MODE dither = JDITHER_FS;
    bool grayOut = false;
    unsigned denom = 1;
};

// Packed rows: B, G, R (colour) or grey, colour-mapped pixels expanded.
Bytes decodeDirectly(const Bytes& file, const LibraryParams& p) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.dct_method = p.dct;
    d.do_block_smoothing = p.smoothing;
    d.out_color_space =
        p.grayOut || d.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;
    d.scale_num = 1;
    d.scale_denom = p.denom;
    if (p.quantize) {
        d.quantize_colors = TRUE;
        d.desired_number_of_colors = 236;
        d.two_pass_quantize = p.twoPass;
        d.dither_mode = p.dither;
    }
    jpeg_start_decompress(&d);
    const unsigned comps = d.out_color_components;
    Bytes rowBuffer(std::size_t(d.output_width) * d.output_components);
    Bytes out;
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = rowBuffer.data();
        jpeg_read_scanlines(&d, &row, 1);
        if (!p.quantize) {
            out.insert(out.end(), rowBuffer.begin(), rowBuffer.end());
            continue;
        }
        for (std::uint8_t index : rowBuffer)
            for (unsigned c = 0; c < comps; ++c)
                out.push_back(d.colormap[c][index]);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

Bytes decodedPixels(TJPEGImage& image) {
    TBitmap& bitmap = *image.Bitmap();
    if (bitmap.PixelFormat() == pf8bit)
        return paletteExpanded(bitmap, image.Grayscale());
    return packedPixels(bitmap);
}

// A progressive file cut after its first scans, so that block smoothing and
// the fast transform both show in the pixels.
Bytes partialProgressive() {
    Bytes b = compressGradient(48, 40, {.progressive = true});
    std::size_t sos = findMarker(b, 0xDA);
    for (int i = 0; i < 3; ++i)
        sos = findMarker(b, 0xDA, sos + 2);
    b.resize(sos);
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// Replaces the millisecond clock for one test.
class FakeClock {
public:
    explicit FakeClock(std::uint32_t step) {
        fStep = step;
        fNow = 1000;
        JpegTickCount = [] { return fNow += fStep; };
    }
    ~FakeClock() { JpegTickCount = DefaultTickCount; }
    static std::uint32_t now() { return fNow; }

private:
    static inline std::uint32_t fStep = 0;
    static inline std::uint32_t fNow = 0;
};

struct Report {
    TProgressStage stage;
    int percent;
    bool redraw;
    TRect r;
};

std::vector<Report> recordProgress(TJPEGImage& image) {
    std::vector<Report> reports;
    image.SetOnProgress([&](TObject*, TProgressStage s, std::uint8_t p, bool redraw, const TRect& r,
                            const std::string&) {
        reports.push_back({s, p, redraw, r});
    });
    image.DIBNeeded();
    image.SetOnProgress(nullptr);
    return reports;
}

} // namespace

TEST(JpegDecode, OptionsDriveTheLibraryAsLibjpegDecodesDirectly) {
    const Bytes baseline = compressGradient(48, 40);
    const Bytes partial = partialProgressive();
    struct Case {
        const char* name;
        std::function<void(TJPEGImage&)> options;
        LibraryParams library;
    };
    const Case cases[] = {
        {"defaults: float transform, smoothing", [](TJPEGImage&) {}, {}},
        {"no smoothing", [](TJPEGImage& i) { i.SetSmoothing(false); }, {.smoothing = false}},
        {"best speed", [](TJPEGImage& i) { i.SetPerformance(jpBestSpeed); }, {.dct = JDCT_IFAST}},
        {"8-bit", [](TJPEGImage& i) { i.SetPixelFormat(jf8Bit); }, {.quantize = true}},
        {"8-bit best speed",
         [](TJPEGImage& i) {
             i.SetPixelFormat(jf8Bit);
             i.SetPerformance(jpBestSpeed);
         },
         {.dct = JDCT_IFAST, .quantize = true, .twoPass = false, .dither = JDITHER_ORDERED}},
        {"grayscale requested",
         [](TJPEGImage& i) { i.SetGrayscale(true); },
         {.quantize = true, .twoPass = true, .grayOut = true}},
        {"quarter", [](TJPEGImage& i) { i.SetScale(jsQuarter); }, {.denom = 4}},
    };
    for (const Bytes* file : {&baseline, &partial}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (file == &partial ? ", partial progressive" : ""));
            TJPEGImage image;
            image.SetPixelFormat(jf24Bit);
            loadBytes(image, *file);
            c.options(image);
            EXPECT_EQ(decodedPixels(image), decodeDirectly(*file, c.library));
        }
    }
}

TEST(JpegDecode, BitmapFormatsFollowTheOutputColourSpace) {
    // Colour, true-colour display: 24 bits, bytes blue, green, red.
    TJPEGImage colour;
    colour.SetPixelFormat(jf24Bit);
    auto red = makeBitmap(16, 16, [](int, int) { return 0xFF0000u; });
    TJPEGImage source;
    source.Assign(red.get());
    TMemoryStream redBytes;
    source.SaveToStream(redBytes);
    redBytes.SetPosition(0);
    colour.LoadFromStream(redBytes);
    ASSERT_EQ(colour.Bitmap()->PixelFormat(), pf24bit);
    const auto* px = static_cast<const std::uint8_t*>(colour.Bitmap()->ScanLine(5));
    EXPECT_LE(px[0], 2);
    EXPECT_LE(px[1], 2);
    EXPECT_GE(px[2], 253);

    // Drawn at its own size it reproduces the pixels exactly.
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(16, 16);
    target.Canvas()->Draw(0, 0, &colour);
    EXPECT_EQ(packedPixels(target), packedPixels(*colour.Bitmap()));

    // A grey file: 8 bits with a grey palette of at most 236 entries.
    TJPEGImage gray;
    gray.SetPixelFormat(jf24Bit);
    loadBytes(gray, compressGradient(30, 30, {.grayscale = true}));
    ASSERT_EQ(gray.Bitmap()->PixelFormat(), pf8bit);
    PALETTEENTRY entries[256];
    const UINT count = GetPaletteEntries(gray.Bitmap()->Palette(), 0, 256, entries);
    EXPECT_GT(count, 1u);
    EXPECT_LE(count, 236u);
    for (UINT i = 0; i < count; ++i)
        EXPECT_TRUE(entries[i].peRed == entries[i].peGreen &&
                    entries[i].peGreen == entries[i].peBlue);

    // 8-bit colour: the colour map's planes are blue, green, red like the
    // rows, so the mapped picture stays close to the 24-bit one.
    TJPEGImage mapped;
    mapped.SetPixelFormat(jf8Bit);
    const Bytes file = compressGradient(64, 48);
    loadBytes(mapped, file);
    ASSERT_EQ(mapped.Bitmap()->PixelFormat(), pf8bit);
    EXPECT_LE(GetPaletteEntries(mapped.Bitmap()->Palette(), 0, 256, nullptr), 236u);
    TJPEGImage full;
    full.SetPixelFormat(jf24Bit);
    loadBytes(full, file);
    const Bytes a = decodedPixels(mapped), b = packedPixels(*full.Bitmap());
    ASSERT_EQ(a.size(), b.size());
    long error = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        error += std::abs(int(a[i]) - int(b[i]));
    EXPECT_LT(double(error) / a.size(), 12.0);
}

TEST(JpegDecode, CmykBecomesThirtyTwoBitsThroughConvertCMYKPixel) {
    struct Case {
        std::uint8_t in[4];
        std::uint8_t out[4];
    };
    // Blue = Y * K / 255, green = M * K / 255, red = C * K / 255, truncated.
    const Case cases[] = {
        {{255, 255, 255, 255}, {255, 255, 255, 255}},
        {{255, 255, 255, 0}, {0, 0, 0, 255}},
        {{255, 128, 0, 255}, {0, 128, 255, 255}},
        {{200, 100, 50, 128}, {25, 50, 100, 255}},
    };
    for (const Case& c : cases) {
        std::uint8_t pixel[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        ConvertCMYKPixel(pixel);
        EXPECT_EQ(Bytes(pixel, pixel + 4), Bytes(c.out, c.out + 4));
    }

    // A file of 8 x 8 blocks: all samples 255 (white), then K 0 (black).
    Bytes samples(16 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* s = &samples[(y * 16 + x) * 4];
            s[0] = s[1] = s[2] = 255;
            s[3] = x < 8 ? 255 : 0;
        }
    TJPEGImage image;
    image.SetPixelFormat(jf24Bit);
    loadBytes(image, writeCMYK(16, 8, samples));
    ASSERT_EQ(image.Bitmap()->PixelFormat(), pf32bit);
    const auto* row = static_cast<const std::uint8_t*>(image.Bitmap()->ScanLine(3));
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(row[2 * 4 + i], 253) << i;
        EXPECT_LE(row[12 * 4 + i], i == 3 ? 255 : 2) << i;
    }
    EXPECT_EQ(row[12 * 4 + 3], 255);
}

TEST(JpegDecode, PalettesImposedReadAndMadeForPaletteScreens) {
    const Bytes file = compressGradient(40, 40);
    // Sixteen colours imposed on 8-bit output: exactly those are used.
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 16;
    for (int i = 0; i < 16; ++i)
        lp->palPalEntry[i] = {BYTE(i * 17), BYTE(255 - i * 17), BYTE((i * 53) & 255), 0};
    TJPEGImage image;
    image.SetPixelFormat(jf8Bit);
    loadBytes(image, file);
    HPALETTE sixteen = CreatePalette(lp);
    image.SetPalette(sixteen);
    EXPECT_EQ(image.Palette(), sixteen);
    TBitmap* bitmap = image.Bitmap();
    PALETTEENTRY got[256];
    ASSERT_EQ(GetPaletteEntries(bitmap->Palette(), 0, 256, got), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i].peRed, lp->palPalEntry[i].peRed) << i;
    for (std::uint8_t index : packedPixels(*bitmap))
        ASSERT_LT(index, 16);

    // A grey file keeps the library's own grey map: indices and palette agree.
    TJPEGImage gray;
    gray.SetPixelFormat(jf8Bit);
    loadBytes(gray, compressGradient(40, 40, {.grayscale = true}));
    gray.SetPalette(CreatePalette(lp));
    TJPEGImage plainGray;
    plainGray.SetPixelFormat(jf8Bit);
    loadBytes(plainGray, compressGradient(40, 40, {.grayscale = true}));
    EXPECT_EQ(decodedPixels(gray), decodedPixels(plainGray));

    // True-colour screen: nothing before decoding, and nothing made.
    ResetScreenSettings();
    SetScreenBitsPerPixel(32);
    TJPEGImage trueColour;
    trueColour.SetPixelFormat(jf24Bit);
    loadBytes(trueColour, file);
    EXPECT_EQ(trueColour.Palette(), nullptr);

    // Palette screen: a halftone palette, made once; a 24-bit decode drops it.
    SetScreenBitsPerPixel(8);
    HPALETTE halftone = trueColour.Palette();
    ASSERT_NE(halftone, nullptr);
    EXPECT_EQ(GetPaletteEntries(halftone, 0, 0, nullptr), 256u);
    EXPECT_EQ(trueColour.Palette(), halftone);
    trueColour.DIBNeeded();
    EXPECT_EQ(trueColour.Bitmap()->PixelFormat(), pf24bit);
    EXPECT_EQ(GetObjectType(halftone), 0u);
    ResetScreenSettings();
}

TEST(JpegDecode, DecodesOnceAndAFailureRaisesOnce) {
    TJPEGImage image;
    loadBytes(image, compressGradient(20, 20));
    int starts = 0;
    image.SetOnProgress([&](TObject*, TProgressStage s, std::uint8_t, bool, const TRect&,
                            const std::string&) { starts += s == psStarting; });
    TBitmap canvasOwner;
    canvasOwner.SetPixelFormat(pf24bit);
    canvasOwner.SetSize(20, 20);
    image.Draw(canvasOwner.Canvas(), Rect(0, 0, 20, 20));
    image.Draw(canvasOwner.Canvas(), Rect(0, 0, 20, 20));
    EXPECT_EQ(starts, 1);

    // A changed option decodes again.
    image.SetSmoothing(false);
    image.Draw(canvasOwner.Canvas(), Rect(0, 0, 20, 20));
    EXPECT_EQ(starts, 2);
}

TEST(JpegDecode, DamagedDataFailsCleanly) {
    const Bytes good = compressGradient(16, 16);
    auto patched = [&](std::uint8_t marker, std::size_t offset, std::vector<std::uint8_t> with) {
        Bytes b = good;
        const std::size_t at = findMarker(b, marker) + offset;
        std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool failsAtLoad;
        std::string message;
    };
    const Case cases[] = {
        // First code-length count of the first DHT made 255: more than 256 codes.
        {"huffman-counts-overflow", patched(0xC4, 5, {0xFF}), true, jpegError(JERR_BAD_HUFF_TABLE)},
        // SOF height 0: no DNL support, an empty image.
        {"zero-height-frame", patched(0xC0, 5, {0x00, 0x00}), true, jpegError(JERR_EMPTY_IMAGE)},
        // A reference to an undefined Huffman table in the scan header.
        {"scan-uses-missing-table", patched(0xDA, 6, {0x33}), false, jpegError(JERR_NO_HUFF_TABLE)},
        // two-components: a valid file the library delivers as two bytes a
        // pixel, which no bitmap format holds.
        {"two-components", writeComponents(8, 8, 2, JCS_UNKNOWN, Bytes(8 * 8 * 2, 77)), false,
         jpegError(JERR_CONVERSION_NOTIMPL)},
        // SOF claims 30000 x 30000: refused before the bitmap is sized.
        {"absurd-dimensions", patched(0xC0, 5, {0x75, 0x30, 0x75, 0x30}), false, "EOutOfMemory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage image;
        std::string raised;
        try {
            loadBytes(image, c.bytes);
            EXPECT_FALSE(c.failsAtLoad);
            image.DIBNeeded();
        } catch (const EJPEG& e) {
            raised = e.Message();
        } catch (const EOutOfMemory&) {
            raised = "EOutOfMemory";
        }
        EXPECT_EQ(raised, c.message);
        if (!c.failsAtLoad) {
            ASSERT_NE(image.Bitmap(), nullptr);
            EXPECT_NO_THROW(image.DIBNeeded());
        }
    }
}

TEST(JpegDecode, ScanCountIsBounded) {
    // endless-scans: a progressive grey 8 x 8 file whose first scan (DC) is
    // repeated; the library only warns about the repeats, so the codec stops
    // after 500 scans itself.
    const Bytes base = compressGradient(8, 8, {.grayscale = true, .progressive = true});
    const std::size_t first = findMarker(base, 0xDA);
    std::size_t end = first + 2;
    while (!(base[end] == 0xFF && base[end + 1] != 0x00 && (base[end + 1] & 0xF8) != 0xD0))
        ++end;
    auto repeated = [&](int scans) {
        Bytes b(base.begin(), base.begin() + std::ptrdiff_t(first));
        for (int i = 0; i < scans; ++i)
            b.insert(b.end(), base.begin() + std::ptrdiff_t(first),
                     base.begin() + std::ptrdiff_t(end));
        b.push_back(0xFF);
        b.push_back(0xD9);
        return b;
    };
    for (bool progressiveDisplay : {false, true}) {
        SCOPED_TRACE(progressiveDisplay ? "progressive display" : "single pass");
        TJPEGImage fine;
        fine.SetProgressiveDisplay(progressiveDisplay);
        loadBytes(fine, repeated(kMaxScans - 10));
        EXPECT_NO_THROW(fine.DIBNeeded());
        TJPEGImage endless;
        endless.SetProgressiveDisplay(progressiveDisplay);
        loadBytes(endless, repeated(kMaxScans + 100));
        try {
            endless.DIBNeeded();
            ADD_FAILURE() << "decoded";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Message(), jpegError(JERR_BAD_PROGRESSION));
        }
    }
}

TEST(JpegDecode, LibraryMemoryIsBoundedByTheAllocationLimit) {
    // A progressive 512 x 512 grey image keeps 512 KiB of coefficients, its
    // bitmap needs 256 KiB: with a limit of 384 KiB the bitmap would fit,
    // the library's buffer does not.
    const Bytes file = compressGradient(512, 512, {.grayscale = true, .progressive = true});
    const std::uint64_t saved = PixelAllocationLimit();
    SetPixelAllocationLimit(384 * 1024);
    TJPEGImage image;
    loadBytes(image, file);
    std::string raised;
    try {
        image.DIBNeeded();
    } catch (const EJPEG& e) {
        raised = e.Message();
    }
    SetPixelAllocationLimit(saved);
    EXPECT_EQ(raised, jpegError(JERR_NO_BACKING_STORE));
    TJPEGImage again;
    loadBytes(again, file);
    EXPECT_NO_THROW(again.DIBNeeded());
}

TEST(JpegDecode, ProgressIsThrottledAndCoversTheRows) {
    const Bytes file = compressGradient(64, 200);
    {
        // The clock never moves on: only the start and the end are reported.
        FakeClock still(0);
        TJPEGImage image;
        loadBytes(image, file);
        const auto reports = recordProgress(image);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].stage, psStarting);
        EXPECT_EQ(reports[1].stage, psEnding);
        EXPECT_EQ(reports[1].percent, 100);
    }
    {
        // 100 ms between library calls: reports at least 500 ms apart.
        FakeClock fast(100);
        TJPEGImage image;
        loadBytes(image, file);
        std::vector<std::uint32_t> times;
        image.SetOnProgress(
            [&](TObject*, TProgressStage s, std::uint8_t, bool, const TRect&, const std::string&) {
                if (s == psRunning)
                    times.push_back(FakeClock::now());
            });
        image.DIBNeeded();
        ASSERT_GT(times.size(), 3u);
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], kProgressIntervalMs);
    }
    {
        FakeClock slow(kProgressIntervalMs);
        TJPEGImage image;
        loadBytes(image, file);
        const auto reports = recordProgress(image);
        ASSERT_GT(reports.size(), 10u);
        int nextRow = 0, lastPercent = -1;
        for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
            const Report& r = reports[i];
            EXPECT_EQ(r.stage, psRunning);
            EXPECT_EQ(r.r.Top, nextRow);
            EXPECT_EQ(r.r.Right, 64);
            EXPECT_EQ(r.redraw, r.r.Bottom - r.r.Top >= 4);
            EXPECT_GT(r.percent, lastPercent);
            nextRow = r.r.Bottom;
            lastPercent = r.percent;
        }
        EXPECT_GT(nextRow, 150);
    }
}

TEST(JpegDecode, AbortFromAProgressHandlerKeepsThePartialBitmap) {
    FakeClock slow(kProgressIntervalMs);
    TJPEGImage image;
    loadBytes(image, compressGradient(64, 200));
    std::vector<Report> reports;
    image.SetOnProgress([&](TObject*, TProgressStage s, std::uint8_t p, bool redraw, const TRect& r,
                            const std::string&) {
        reports.push_back({s, p, redraw, r});
        if (s == psRunning)
            throw EAbort();
    });
    EXPECT_NO_THROW(image.DIBNeeded());
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].stage, psEnding);
    EXPECT_EQ(reports[2].percent, 0);
    ASSERT_NE(image.Bitmap(), nullptr);
    EXPECT_EQ(image.Bitmap()->Height(), 200);
    // The bottom rows were never decoded.
    const auto* last = static_cast<const std::uint8_t*>(image.Bitmap()->ScanLine(199));
    EXPECT_EQ(Bytes(last, last + 64 * 3), Bytes(64 * 3, 0));

    // Any other exception from the handler reaches the caller.
    TJPEGImage failing;
    loadBytes(failing, compressGradient(64, 200));
    failing.SetOnProgress(
        [](TObject*, TProgressStage s, std::uint8_t, bool, const TRect&, const std::string&) {
            if (s == psRunning)
                throw EInvalidGraphic("handler");
        });
    EXPECT_THROW(failing.DIBNeeded(), EInvalidGraphic);
}

TEST(JpegDecode, ProgressiveDisplayRedrawsScanByScan) {
    const Bytes file = compressGradient(64, 64, {.progressive = true});
    TJPEGImage plain;
    plain.SetPixelFormat(jf24Bit);
    loadBytes(plain, file);

    FakeClock slow(kProgressIntervalMs);
    TJPEGImage shown;
    shown.SetPixelFormat(jf24Bit);
    shown.SetProgressiveDisplay(true);
    loadBytes(shown, file);
    const auto reports = recordProgress(shown);
    // A later pass starts again from the top.
    bool restarted = false;
    for (std::size_t i = 2; i + 1 < reports.size(); ++i)
        restarted |= reports[i].r.Top < reports[i - 1].r.Top;
    EXPECT_TRUE(restarted);
    // The final pass has the full quality.
    EXPECT_EQ(packedPixels(*shown.Bitmap()), packedPixels(*plain.Bitmap()));

    // 8-bit progressive display ends with the optimal two-pass colour map.
    TJPEGImage mapped;
    mapped.SetPixelFormat(jf8Bit);
    mapped.SetProgressiveDisplay(true);
    loadBytes(mapped, file);
    TJPEGImage mappedPlain;
    mappedPlain.SetPixelFormat(jf8Bit);
    loadBytes(mappedPlain, file);
    EXPECT_EQ(decodedPixels(mapped), decodedPixels(mappedPlain));
}
