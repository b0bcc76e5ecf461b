// Corpus listing, expectations and the comparison form of our decode.
#include "tests/png/PngCorpus.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/rtl/Streams.h"

namespace fs = std::filesystem;

namespace pngtest {

// A set, non-empty environment variable takes precedence over the PICTOR_CORPUS_DIR macro, which
// serves as the fallback. Either one names the parent of the png folder. If that folder is not a
// directory, the result is an empty string rather than an error.
std::string corpusPngDir() {
    const char* env = std::getenv("PICTOR_CORPUS_DIR");
    std::string dir = env && *env ? env : PICTOR_CORPUS_DIR;
    dir += "/png";
    return fs::is_directory(dir) ? dir : std::string();
}

std::vector<std::string> corpusFiles(const std::string& pngDir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(pngDir)) {
        // The extension is compared with its case, so a file ending in ".PNG" is left out.
        if (!e.is_regular_file() || e.path().extension() != ".png")
            continue;
        // generic_string gives forward slashes on every platform. The golden test below and the
        // folder prefixes in expectationOf rely on them.
        std::string rel = fs::relative(e.path(), pngDir).generic_string();
        if (rel.find("/golden/") != std::string::npos)
            continue;
        out.push_back(rel);
    }
    // Directory iteration has no specified order, so sorting is what makes the list repeatable
    // from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// The first matching rule wins, so a ".truncated." file under libspng/crashers is Reject, not
// Either. The rfind(prefix, 0) == 0 form is a starts-with test, which is why rel must be relative
// to the png folder and use forward slashes.
Expectation expectationOf(const std::string& rel) {
    std::string name = fs::path(rel).filename().string();
    if (rel.rfind("pngsuite/", 0) == 0 && name[0] == 'x')
        return Expectation::Reject;
    if (rel.rfind("image-png/", 0) == 0 && name.rfind("x_", 0) == 0)
        return Expectation::Reject;
    if (rel.rfind("stb-cgbi/", 0) == 0)
        return Expectation::Reject;
    if (name.find(".truncated.") != std::string::npos)
        return Expectation::Reject;
    // Ancillary chunks with wrong CRCs (iCCP; cLLI and mDCV): every chunk's
    // CRC is verified, so these are rejected although lenient decoders skip them.
    if (name == "issue#430.png" || name == "cicp_pq.png")
        return Expectation::Reject;
    if (rel.rfind("libspng/crashers/", 0) == 0)
        return Expectation::Either;
    return Expectation::Decode;
}

// A file that cannot be opened gives an empty vector, not an exception, so callers see it as a
// file of no bytes.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The image must already be loaded, because the header is used without a check. Samples are
// appended row by row from the top, interleaved and one byte each.
ReferenceImage normalizedOf(TPngImage& png) {
    TChunkIHDR* h = png.Header();
    ReferenceImage out;
    out.width = h->Width();
    out.height = h->Height();
    out.colorType = h->ColorType();
    auto* trns = png.Chunks()->Find<TChunktRNS>();
    bool paletteAlpha = h->ColorType() == 3 && trns;
    out.channels = h->ColorType() == 0                   ? 1
                   : h->ColorType() == 4                 ? 2
                   : h->ColorType() == 6 || paletteAlpha ? 4
                                                         : 3;
    // This is the depth of the decoded bitmap, not of the file; a 2-bit grey file, for instance,
    // is held in 4 bits.
    unsigned bits = h->BitmapInfo.bmiHeader.biBitCount;
    const RGBQUAD* colors = h->BitmapInfo.bmiColors;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* row = png.BitmapRow(int(y));
        const std::uint8_t* alpha = png.AlphaRow(int(y));
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // The leftmost pixel sits in the high bits. At 4 bits, x = 4 is the high half of
            // row[2] and x = 5 the low half; at 1 bit, x = 10 is row[1] >> 5. For colour types 2
            // and 6 the value is computed but not used.
            unsigned index = bits == 8   ? row[x]
                             : bits == 4 ? ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                         : (row[x / 8] >> (7 - x % 8)) & 1;
            switch (h->ColorType()) {
            // Grey goes through the colour table, which turns a packed index into its 0 to 255
            // level. Red alone is enough, since the three components of a grey entry are equal.
            case 0:
                out.pixels.push_back(colors[index].rgbRed);
                break;
            case 4:
                out.pixels.insert(out.pixels.end(), {colors[index].rgbRed, alpha[x]});
                break;
            case 3:
                out.pixels.insert(out.pixels.end(), {colors[index].rgbRed, colors[index].rgbGreen,
                                                     colors[index].rgbBlue});
                if (paletteAlpha)
                    out.pixels.push_back(trns->PaletteValues[index]);
                break;
            case 2:
            case 6:
                // The bitmap keeps its samples in BGR order, so they are reversed here to RGB.
                out.pixels.insert(out.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                if (h->ColorType() == 6)
                    out.pixels.push_back(alpha[x]);
                break;
            }
        }
    }
    return out;
}

namespace {
// Position of the first chunk of a type in the file, or -1.
long chunkPosition(const std::vector<std::uint8_t>& f, const char* type) {
    long index = 0;
    // The walk starts after the 8-byte signature and needs the length and type fields to be
    // present. It counts chunks, not bytes, which is enough to compare the order of two of them.
    for (std::size_t p = 8; p + 8 <= f.size(); ++index) {
        std::uint32_t n = std::uint32_t(f[p]) << 24 | f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3];
        if (std::equal(type, type + 4, f.begin() + std::ptrdiff_t(p) + 4))
            return index;
        // A length larger than the file cannot be followed, so the search ends as not found.
        if (n > f.size())
            break;
        // Length, type and CRC take 4 bytes each. An IHDR at 8 with n = 13 leads to the next chunk
        // at 33.
        p += 12 + std::size_t(n);
    }
    return -1;
}
} // namespace

void applyOurGamma(ReferenceImage& ref, TPngImage& png, const std::vector<std::uint8_t>& file) {
    long gama = chunkPosition(file, "gAMA");
    if (gama < 0)
        return;
    // Gamma acts on what is read after it: the palette (PLTE) for palette
    // images, the image data for the others.
    long target = chunkPosition(file, ref.colorType == 3 ? "PLTE" : "IDAT");
    // A gAMA chunk after its target came too late to act on it, so the reference stays unchanged.
    if (target >= 0 && gama > target)
        return;
    const auto& g = png.GammaTable;
    // With 2 or 4 channels the last one is alpha, which gamma must not touch. For 4 channels, i =
    // 7 gives 7 % 4 = 3, so that sample is skipped.
    unsigned colourChannels = ref.channels == 2 ? 1 : ref.channels == 4 ? 3 : ref.channels;
    for (std::size_t i = 0; i < ref.pixels.size(); ++i)
        if (i % ref.channels < colourChannels)
            ref.pixels[i] = g[ref.pixels[i]];
}

// The codec's exception classes use both spellings, as in EPNGZLIBError and EPngInvalidCRC.
bool isCodecException(const std::string& cls) {
    return cls.rfind("EPNG", 0) == 0 || cls.rfind("EPng", 0) == 0;
}

std::string resultOf(const std::vector<std::uint8_t>& file) {
    TPngImage png;
    try {
        TReadOnlyMemoryStream s(file.data(), file.size());
        png.LoadFromStream(s);
    } catch (const Exception& e) {
        std::string message;
        // Line breaks are written as visible escapes so that a result stays on one row of the
        // table.
        for (char c : e.Message()) {
            if (c == '\r')
                message += "\\r";
            else if (c == '\n')
                message += "\\n";
            else
                message += c;
        }
        return std::string(e.ClassName()) + " " + message;
    }
    // Every plane: bitmap, alpha, low bytes, colour table.
    TChunkIHDR* h = png.Header();
    // One running CRC covers the planes, each call continuing from the last value. Changing the
    // order, or leaving out a plane, changes the results of images that have it.
    uLong c = crc32(0, nullptr, 0);
    std::size_t bitmapBytes = std::size_t(h->BytesPerRow) * h->Height();
    c = crc32(c, static_cast<const Bytef*>(h->ImageData), uInt(bitmapBytes));
    if (h->ImageAlpha)
        c = crc32(c, h->ImageAlpha.get(), uInt(std::size_t(h->Width()) * h->Height()));
    // The low bytes of 16-bit samples mirror the bitmap's layout, so the plane has the same size.
    if (h->ExtraImageData)
        c = crc32(c, h->ExtraImageData.get(), uInt(bitmapBytes));
    c = crc32(c, reinterpret_cast<const Bytef*>(h->BitmapInfo.bmiColors),
              uInt(sizeof(RGBQUAD) * std::min<DWORD>(h->BitmapInfo.bmiHeader.biClrUsed, 256)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "planes %08lx", static_cast<unsigned long>(c));
    return buf;
}

} // namespace pngtest
