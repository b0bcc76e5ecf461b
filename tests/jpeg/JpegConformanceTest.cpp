// Every corpus JPEG at every scale against djpeg's decode of it with the
// same settings (djpeg_results.txt, made by make_djpeg_results.py through
// scripts/regen-tables).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "JpegTestSupport.h"
#include "base/rtl/AllocationLimit.h"

using namespace jpegtest;

namespace {

// Decodes each listed corpus file through TJPEGImage and compares layout, size and pixel CRC with
// recorded results, so djpeg itself is not run here. The results file is parsed into Expected
// rows, decode fills another Expected with what came out, and the row's layout decides whether a
// picture or a failure is wanted. The environment variable overrides the corpus directory fixed at
// build time. An absent corpus skips the test, but absent results fail it.
std::string corpusDir() {
    if (const char* env = std::getenv("PICTOR_CORPUS_DIR"))
        return env;
    return PICTOR_CORPUS_DIR;
}

// Serves both as the recorded row and as the decode's result. Size and CRC stay 0 for error and
// limit rows.
struct Expected {
    std::string path;
    int denom = 1;
    std::string layout; // bgr24, gray8, bgra32, error, limit
    int width = 0;
    int height = 0;
    std::uint32_t crc = 0;
};

std::vector<Expected> readResults() {
    std::ifstream in(std::string(PICTOR_SOURCE_DIR) + "/tests/jpeg/djpeg_results.txt");
    std::vector<Expected> rows;
    std::string line;
    // A file that cannot be opened gives no lines and so an empty vector, which the test checks
    // for.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Expected e;
        fields >> e.path >> e.denom >> e.layout;
        // std::hex comes after the two sizes, so only the CRC is read as hexadecimal: "50 40 1f"
        // gives 50, 40 and 31.
        if (e.layout != "error" && e.layout != "limit")
            fields >> e.width >> e.height >> std::hex >> e.crc;
        rows.push_back(e);
    }
    return rows;
}

TJPEGScale scaleOf(int denom) {
    // Any denominator other than 1, 2 or 4 selects an eighth.
    return denom == 1 ? jsFullSize : denom == 2 ? jsHalf : denom == 4 ? jsQuarter : jsEighth;
}

// Decodes one file at one scale; the layout and the CRC of its pixels, or
// the class of what was raised.
std::string decode(const std::string& file, int denom, Expected& got) {
    TJPEGImage image;
    image.SetPixelFormat(jf24Bit);
    image.SetScale(scaleOf(denom));
    try {
        image.LoadFromFile(file);
        // Decoding may wait until the bitmap is asked for, so this call stays inside the try along
        // with the loading.
        TBitmap* bitmap = image.Bitmap();
        if (bitmap == nullptr)
            return "no bitmap";
        got.width = bitmap->Width();
        got.height = bitmap->Height();
        switch (bitmap->PixelFormat()) {
        case pf8bit:
            got.layout = "gray8";
            // Indices are expanded through the palette, so the CRC covers grey levels and does not
            // depend on the palette's order.
            got.crc = crc32(paletteExpanded(*bitmap, true));
            break;
        case pf24bit:
            got.layout = "bgr24";
            got.crc = crc32(packedPixels(*bitmap));
            break;
        default:
            got.layout = "bgra32";
            got.crc = crc32(packedPixels(*bitmap));
            break;
        }
        // An empty string means success; got is meaningful only then.
        return {};
    } catch (const EJPEG&) {
        return "EJPEG";
    } catch (const EOutOfMemory&) {
        return "EOutOfMemory";
    }
}

} // namespace

TEST(JpegConformance, EveryCorpusFileMatchesDjpegAtEveryScale) {
    const std::string root = corpusDir() + "/jpeg";
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "corpus absent: " << root;
    const std::vector<Expected> rows = readResults();
    ASSERT_FALSE(rows.empty()) << "djpeg_results.txt is missing";

    int exact = 0, failedAsExpected = 0;
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.path + " 1/" + std::to_string(e.denom));
        Expected got;
        const std::string raised = decode(root + "/" + e.path, e.denom, got);
        if (e.layout == "error") {
            // djpeg's fatal error is ours too, at loading or at decoding.
            EXPECT_EQ(raised, "EJPEG");
            failedAsExpected += raised == "EJPEG";
        } else if (e.layout == "limit") {
            // Either the bitmap or the library's own buffers can hit the limit first, and the two
            // raise different classes.
            EXPECT_TRUE(raised == "EOutOfMemory" || raised == "EJPEG") << raised;
            failedAsExpected += !raised.empty();
        } else {
            // An unexpected failure ends the whole test here, while the mismatches below are
            // recorded and the loop goes on.
            ASSERT_EQ(raised, "");
            EXPECT_EQ(got.layout, e.layout);
            EXPECT_EQ(got.width, e.width);
            EXPECT_EQ(got.height, e.height);
            EXPECT_EQ(got.crc, e.crc) << std::hex << got.crc;
            exact += got.layout == e.layout && got.width == e.width && got.height == e.height &&
                     got.crc == e.crc;
        }
    }
    std::printf("djpeg comparison: %d of %zu decodes identical, %d failures as djpeg's\n", exact,
                rows.size(), failedAsExpected);
}
