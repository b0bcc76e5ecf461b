// The corpus: our decode against libpng (with our gamma applied to it), the
// stb RGBA references and image-png's checksums; broken files rejected; the
// checked-in results table; round trips through our writer, pngcheck and libpng.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "tests/png/PngCorpus.h"
#include "tests/png/PngTestSupport.h"

using namespace pngtest;
namespace fs = std::filesystem;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// Expands to a declaration and an if whose body returns from the test, so it belongs at the top
// level of a TEST body and not under another if. The name passed in becomes a local variable that
// the rest of the test uses.
#define REQUIRE_CORPUS(dir)                                                                        \
    std::string dir = corpusPngDir();                                                              \
    if (dir.empty())                                                                               \
    GTEST_SKIP() << "corpus not found: set PICTOR_CORPUS_DIR to the corpus folder"

// Exceptions from the load pass through to the caller, and the unique_ptr frees the half-loaded
// image on the way out.
std::unique_ptr<TPngImage> decodeOurs(const Bytes& file) {
    auto png = std::make_unique<TPngImage>();
    TReadOnlyMemoryStream s(file.data(), file.size());
    png->LoadFromStream(s);
    return png;
}

// Compares whole images; reports the first difference.
::testing::AssertionResult sameImage(const ReferenceImage& ours, const ReferenceImage& ref) {
    // The shape is checked first because the loop below uses one index for both pixel arrays. The
    // colour type is not part of the comparison.
    if (ours.width != ref.width || ours.height != ref.height || ours.channels != ref.channels)
        return ::testing::AssertionFailure()
               << "shape " << ours.width << "x" << ours.height << "x" << ours.channels << " vs "
               << ref.width << "x" << ref.height << "x" << ref.channels;
    // The flat index is turned back into a position for the message. With width 10 and 3 channels,
    // i = 34 is pixel 11, so column 1, row 1, channel 1.
    for (std::size_t i = 0; i < ours.pixels.size(); ++i)
        if (ours.pixels[i] != ref.pixels[i])
            return ::testing::AssertionFailure()
                   << "pixel " << (i / ours.channels) % ours.width << ","
                   << (i / ours.channels) / ours.width << " channel " << i % ours.channels << ": "
                   << int(ours.pixels[i]) << " vs " << int(ref.pixels[i]);
    return ::testing::AssertionSuccess();
}

// True when the table maps each value to itself. The image-png checksums were made without our
// gamma, so they can be compared just for such images.
bool identityGamma(const TPngImage& png) {
    for (int i = 0; i < 256; ++i)
        if (png.GammaTable[i] != i)
            return false;
    return true;
}

// image-png's "normalize to color 8" checksums, keyed by file name.
std::map<std::string, std::string> imagePngChecksums(const std::string& dir) {
    // If the results file cannot be opened, the loop ends at once and the map stays empty, so no
    // checksum is compared.
    std::map<std::string, std::string> out;
    std::ifstream in(dir + "/pngsuite/golden/image-png/results.txt");
    std::string line;
    while (std::getline(in, line)) {
        // Searching from the right finds the separator even when the path contains a colon and a
        // space. A line "a/b.png: 123" gives the key "b.png" and the value "123".
        auto colon = line.rfind(": ");
        if (colon == std::string::npos)
            continue;
        out[fs::path(line.substr(0, colon)).filename().string()] = line.substr(colon + 2);
    }
    return out;
}

// The CRC is returned as decimal text because that is the form it is compared in; the value read
// from the results file is never parsed.
std::string crcText(const std::vector<std::uint8_t>& bytes) {
    return std::to_string(crc32(crc32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
}
} // namespace

TEST(PngConformance, ValidFilesDecodeToTheReferences) {
    REQUIRE_CORPUS(dir);
    auto checksums = imagePngChecksums(dir);
    // These counters feed the summary printed at the end. Passing or failing is decided by the
    // EXPECT and ASSERT lines alone.
    int files = 0, libpngAgreed = 0, stbAgreed = 0, imagePngAgreed = 0;
    for (const auto& rel : corpusFiles(dir)) {
        if (expectationOf(rel) != Expectation::Decode)
            continue;
        ++files;
        Bytes file = readFile(dir + "/" + rel);
        std::unique_ptr<TPngImage> png;
        try {
            png = decodeOurs(file);
        } catch (const Exception& e) {
            // A file that should decode but raises is recorded as a failure, and the run goes on
            // with the next file.
            ADD_FAILURE() << rel << ": " << e.ClassName() << " " << e.Message();
            continue;
        }
        ReferenceImage ours = normalizedOf(*png);
        ReferenceImage ref;
        std::string error;
        // An unreadable reference ends the whole test, unlike a failed decode of ours, since
        // nothing can be judged without it.
        ASSERT_TRUE(decodeWithLibpng(file.data(), file.size(), ref, error)) << rel << ": " << error;
        // Our pixels already have gamma worked into them and libpng's do not, so without this step
        // files with an effective gamma would differ.
        applyOurGamma(ref, *png, file);
        EXPECT_TRUE(sameImage(ours, ref)) << rel << " against libpng";
        libpngAgreed += sameImage(ours, ref) ? 1 : 0;

        // stb's RGBA expansion: colours with our gamma, alpha where the codec has a plane.
        std::string name = fs::path(rel).filename().string();
        // The golden file is itself a PNG, decoded through libpng below. Files outside the
        // pngsuite folder, or without a golden copy, skip this comparison.
        std::string golden = dir + "/pngsuite/golden/stb/primary_check/" + name;
        if (rel.rfind("pngsuite/", 0) == 0 && fs::exists(golden)) {
            Bytes g = readFile(golden);
            ReferenceImage rgba;
            // The last argument asks for RGBA whatever the file's own type, which the fixed step
            // of 4 bytes per pixel in the loop below relies on.
            ASSERT_TRUE(decodeWithLibpng(g.data(), g.size(), rgba, error, true)) << golden;
            // Starting from a copy of our image gives the expectation our shape and channel count;
            // stb's values then replace the pixels.
            ReferenceImage expect = ours;
            std::size_t k = 0;
            bool keyed = (ours.colorType == 0 || ours.colorType == 2);
            // Two positions run side by side: p counts pixels in the RGBA reference and k counts
            // bytes in our layout. For pixel 5 of an RGB image, s points at byte 20 and k is 15.
            for (std::size_t p = 0; p < std::size_t(ours.width) * ours.height; ++p) {
                const std::uint8_t* s = rgba.pixels.data() + 4 * p;
                unsigned n = ours.channels;
                if (n == 1)
                    expect.pixels[k] = s[0];
                // Grey with alpha takes the red byte as its grey, because an RGBA expansion
                // repeats the grey in all three colours, and the fourth byte as its alpha.
                if (n == 2)
                    expect.pixels[k] = s[0], expect.pixels[k + 1] = s[3];
                // Four-channel images pass here too and get their alpha from the next test.
                if (n >= 3)
                    expect.pixels[k] = s[0], expect.pixels[k + 1] = s[1],
                    expect.pixels[k + 2] = s[2];
                if (n == 4)
                    expect.pixels[k + 3] = s[3];
                if (keyed && s[3] == 0)
                    std::copy_n(ours.pixels.begin() + std::ptrdiff_t(k), n,
                                expect.pixels.begin() + std::ptrdiff_t(k));
                k += n;
            }
            expect.colorType = ours.colorType;
            applyOurGamma(expect, *png, file);
            EXPECT_TRUE(sameImage(ours, expect)) << rel << " against stb's RGBA";
            stbAgreed += sameImage(ours, expect) ? 1 : 0;
        }

        // image-png's checksum of the same form, where no gamma applies and no
        // colour key would have become alpha.
        auto it = checksums.find(name);
        // A colour key in tRNS belongs to grey and RGB images. image-png's form turns it into an
        // alpha channel, while ours keeps the channel count, so the bytes behind the two checksums
        // would differ.
        bool keyedTrns =
            (ours.colorType == 0 || ours.colorType == 2) && png->Chunks()->Find<TChunktRNS>();
        // The checksum is compared when four things hold: the file is from pngsuite, a checksum is
        // listed, gamma changes nothing and there is no colour key.
        if (rel.rfind("pngsuite/", 0) == 0 && it != checksums.end() && identityGamma(*png) &&
            !keyedTrns) {
            EXPECT_EQ(crcText(ours.pixels), it->second) << rel << " against image-png";
            imagePngAgreed += crcText(ours.pixels) == it->second ? 1 : 0;
        }
    }
    std::printf("[ conformance ] %d valid files: %d agree with libpng, %d with stb RGBA, %d with "
                "image-png CRC\n",
                files, libpngAgreed, stbAgreed, imagePngAgreed);
}

TEST(PngConformance, BrokenFilesAreRejectedWithCodecExceptions) {
    REQUIRE_CORPUS(dir);
    // Files end up in one of two counts: those that raised, and those that loaded in spite of
    // their damage.
    int rejected = 0, lenient = 0;
    for (const auto& rel : corpusFiles(dir)) {
        Expectation e = expectationOf(rel);
        if (e == Expectation::Decode)
            continue;
        Bytes file = readFile(dir + "/" + rel);
        auto [cls, message] = loadOutcome(file);
        if (e == Expectation::Reject) {
            // For a file that must be rejected, raising is not enough: the exception has to be one
            // of the codec's own, not a stray one from a lower layer.
            EXPECT_TRUE(isCodecException(cls)) << rel << " gave '" << cls << "'";
        } else if (cls.empty()) {
            // Accepted damage must still give libpng's image.
            auto png = decodeOurs(file);
            ReferenceImage ref;
            std::string error;
            // The pixels are compared where libpng accepts the file as well; if it refuses, there
            // is no reference image to hold ours against.
            if (decodeWithLibpng(file.data(), file.size(), ref, error)) {
                applyOurGamma(ref, *png, file);
                EXPECT_TRUE(sameImage(normalizedOf(*png), ref)) << rel;
            }
            ++lenient;
            // Skips the rejected count below, since this file was accepted.
            continue;
        } else {
            // Damaged files of the remaining kind may load or fail, but a failure has to be a
            // codec exception here too.
            EXPECT_TRUE(isCodecException(cls)) << rel << " gave '" << cls << "'";
        }
        ++rejected;
    }
    std::printf("[ conformance ] %d broken files rejected, %d damaged files decoded like libpng\n",
                rejected, lenient);
}

TEST(PngConformance, ResultsTableIsCurrent) {
    REQUIRE_CORPUS(dir);
    std::ifstream in(std::string(PICTOR_SOURCE_DIR) + "/tests/png/results.txt");
    ASSERT_TRUE(in) << "tests/png/results.txt missing";
    std::map<std::string, std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        auto tab = line.find('\t');
        table[line.substr(0, tab)] = line.substr(tab + 1);
    }
    for (const auto& rel : corpusFiles(dir)) {
        auto it = table.find(rel);
        ASSERT_NE(it, table.end()) << rel << " has no row: regenerate with scripts/regen-tables";
        EXPECT_EQ(resultOf(readFile(dir + "/" + rel)), it->second) << rel;
    }
}

TEST(PngConformance, RoundTripThroughOurWriterPngcheckAndLibpng) {
    REQUIRE_CORPUS(dir);
    // The shell's "command -v" exits with 0 when the tool is found. Without pngcheck, the
    // comparisons in memory and against libpng still run.
    bool havePngcheck = std::system("command -v pngcheck > /dev/null 2>&1") == 0;
    // The process id in the folder name keeps test runs at the same time from overwriting each
    // other's out.png.
    fs::path temp = fs::temp_directory_path() / ("png-roundtrip-" + std::to_string(::getpid()));
    fs::create_directories(temp);
    int trips = 0, checked = 0;
    for (const auto& rel : corpusFiles(dir)) {
        if (expectationOf(rel) != Expectation::Decode)
            continue;
        Bytes file = readFile(dir + "/" + rel);
        std::unique_ptr<TPngImage> png;
        try {
            png = decodeOurs(file);
        } catch (const Exception& e) {
            continue; // reported by the decoding test
        }
        Bytes written = saveBytes(*png);
        std::unique_ptr<TPngImage> back;
        try {
            back = decodeOurs(written);
        } catch (const Exception& e) {
            // The original loaded but our written form does not, so the fault lies in writing or
            // rereading and counts as a failure here.
            ADD_FAILURE() << rel << " written file: " << e.ClassName() << " " << e.Message();
            continue;
        }
        TChunkIHDR* a = png->Header();
        TChunkIHDR* b = back->Header();
        std::size_t bitmapBytes = std::size_t(a->BytesPerRow) * a->Height();
        // Equal row sizes are required before the memcmp, which reads both bitmaps with a length
        // worked out from the first image.
        ASSERT_EQ(b->BytesPerRow, a->BytesPerRow) << rel;
        EXPECT_EQ(std::memcmp(a->ImageData, b->ImageData, bitmapBytes), 0) << rel << " bitmap";
        // The plane holds one byte per pixel, so its size is width times height with no row
        // padding. Images without a plane skip this.
        if (a->ImageAlpha) {
            EXPECT_EQ(std::memcmp(a->ImageAlpha.get(), b->ImageAlpha.get(),
                                  std::size_t(a->Width()) * a->Height()),
                      0)
                << rel << " alpha";
        }
        // Compares the colour entries in use, at most 256. A count of 0 gives a length of 0, for
        // which memcmp reports equality.
        EXPECT_EQ(
            std::memcmp(a->BitmapInfo.bmiColors, b->BitmapInfo.bmiColors,
                        sizeof(RGBQUAD) * std::min<DWORD>(a->BitmapInfo.bmiHeader.biClrUsed, 256)),
            0)
            << rel << " colours";
        ++trips;

        ReferenceImage ref;
        std::string error;
        // Our reader could share a mistake with our writer and hide it, so the written bytes are
        // also read by an independent decoder.
        ASSERT_TRUE(decodeWithLibpng(written.data(), written.size(), ref, error))
            << rel << ": " << error;
        applyOurGamma(ref, *back, written);
        EXPECT_TRUE(sameImage(normalizedOf(*back), ref)) << rel << " written, against libpng";

        // Chunks are written back as read, so a file pngcheck already objects to
        // (a tIME year of 1970, an unregistered public chunk) keeps its objection.
        std::string original = "pngcheck -q '" + dir + "/" + rel + "' > /dev/null 2>&1";
        // The original is checked first, and the written file is tested just where the original
        // passed.
        if (havePngcheck && std::system(original.c_str()) == 0) {
            fs::path out = temp / "out.png";
            // The stream is a temporary that closes at the end of this statement, so the bytes are
            // on disk before pngcheck opens the file. A named stream still open at that point
            // could leave part of them in its buffer.
            std::ofstream(out, std::ios::binary)
                .write(reinterpret_cast<const char*>(written.data()),
                       std::streamsize(written.size()));
            std::string command = "pngcheck -q '" + out.string() + "' > /dev/null 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << rel << " written file fails pngcheck";
            ++checked;
        }
    }
    fs::remove_all(temp);
    std::printf("[ conformance ] %d round trips, %d written files checked by pngcheck%s\n", trips,
                checked, havePngcheck ? "" : " (pngcheck not installed)");
}
