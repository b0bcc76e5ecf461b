// Shared by the codec's stages: byte order, CRC, exact stream reads, the zlib
// holders, the row walk, the row routines' signatures and the image-data reader.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/SimdLevel.h"
#include "codecs/pngimage/pngimage.h"
#include "codecs/pngimage/pnglang.h"
#include "graphics/GdiObjects.h"

namespace pngdetail {

inline std::uint32_t readBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}
inline void writeBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Fuzzing builds (PICTOR_FUZZ_NO_CHECKSUMS) skip the CRC and Adler-32 checks,
// so mutated inputs reach the chunk and pixel code; product builds never do.
#if defined(PICTOR_FUZZ_NO_CHECKSUMS)
inline constexpr bool kVerifyChecksums = false;
#else
inline constexpr bool kVerifyChecksums = true;
#endif

// CRC-32 of the PNG standard (reflected 0xEDB88320). The register is kept
// uncomplemented between calls, as the chunk loop needs it.
std::uint32_t updateCrc(std::uint32_t crc, const void* data, std::size_t length);
inline std::uint32_t chunkCrc(const TChunkName& name, const std::uint8_t* data,
                              std::size_t length) {
    std::uint32_t c = updateCrc(0xFFFFFFFFu, name.data(), 4);
    return ~updateCrc(c, data, length);
}

// Reads until `count` bytes arrived or the stream ends; returns the bytes read.
std::size_t readFully(TStream& stream, void* buffer, std::size_t count);

// The zlib message for a result code.
std::string zlibMessage(int code);

// inflate/deflate streams that end themselves on every path.
class Inflater {
public:
    Inflater();
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream z{};
};
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream z{};
};

struct Adam7Pass {
    std::uint32_t startRow, startCol, rowStep, colStep;
};
inline constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                        {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
inline std::uint32_t adam7PassWidth(std::uint32_t width, const Adam7Pass& p) {
    return width > p.startCol ? (width - p.startCol + p.colStep - 1) / p.colStep : 0;
}

// One pass of the row walk: the whole image in plain order, or one Adam7 pass.
struct RowPass {
    Adam7Pass geometry;   // {0, 0, 1, 1} in plain order
    std::uint32_t width;  // pixels per row of the pass
    std::size_t rowBytes; // file bytes per row of the pass, the filter byte not counted
};
// The passes of an image: one in plain order, seven with Adam7.
std::vector<RowPass> rowPasses(const TPngImage& image, std::uint32_t width, bool interlaced);

// Walks the rows in file order, the one walk of decoder and encoder.
// beginPass(pass) runs for every pass, empty ones too (each pass starts
// without a previous row); row(r, pass) for image row r of a non-empty pass,
// and a false return ends that pass.
template <class BeginPass, class Row>
void walkRows(const TPngImage& image, std::uint32_t width, std::uint32_t height, bool interlaced,
              BeginPass&& beginPass, Row&& row) {
    for (const RowPass& pass : rowPasses(image, width, interlaced)) {
        beginPass(pass);
        if (pass.rowBytes == 0)
            continue;
        for (std::uint32_t r = pass.geometry.startRow; r < height; r += pass.geometry.rowStep)
            if (!row(r, pass))
                break;
    }
}

// Bits per pixel of the bitmap for a header, 0 for combinations we cannot hold.
unsigned bitmapBitsFor(std::uint8_t colorType, std::uint8_t bitDepth);

// Where a converted row goes: bitmap, low-byte plane and alpha plane rows,
// pixel k at column k.
struct RowTarget {
    std::uint8_t* bitmap;
    std::uint8_t* lowBytes;
    std::uint8_t* alpha;
};
// Converts `pixels` pixels of file row data into the planes.
using RowDecoder = void (*)(const std::uint8_t* src, std::uint32_t pixels, const RowTarget& dst,
                            const std::uint8_t* gamma);
// Chooses the decoder for a header; null when the combination has none.
RowDecoder chooseRowDecoder(std::uint8_t colorType, std::uint8_t bitDepth, bool identityGamma);

// Moves the pixels of one Adam7 pass row between a packed row (pixel k at
// column k) and an image row (pixel k at column startCol + k x colStep), for
// a plane of `bitsPerPixel` (1, 4, 8 or 24). Placing ORs sub-byte values into
// their bit fields of the zeroed image row; gathering packs them.
using PassRowMover = void (*)(const std::uint8_t* from, std::uint8_t* to, std::uint32_t pixels,
                              const Adam7Pass& pass);
PassRowMover choosePassRowPlacer(unsigned bitsPerPixel);
PassRowMover choosePassRowGatherer(unsigned bitsPerPixel);

// Undoes one row's filter in place; `prev` is the previous row's data.
using Unfilter = void (*)(std::uint8_t* row, const std::uint8_t* prev, std::size_t n);
// Per bytes-per-pixel table of the four filters (index filter type - 1).
struct UnfilterSet {
    Unfilter f[4];
};
UnfilterSet chooseUnfilters(std::uint32_t bytesPerPixel);
// The same for a given vector level (tests try each one the processor runs).
UnfilterSet chooseUnfilters(std::uint32_t bytesPerPixel, SimdLevel level);
// Unfilters the row (filter byte first) in place; unknown filter bytes leave it as stored.
inline void unfilterRow(const UnfilterSet& set, std::uint8_t* row, const std::uint8_t* prev,
                        std::size_t n) {
    unsigned f = row[0];
    if (f >= 1 && f <= 4)
        set.f[f - 1](row + 1, prev + 1, n);
}

// Gathers one file-format row from the planes (encoder side), pixel k at column k.
struct RowSource {
    const std::uint8_t* bitmap;
    const std::uint8_t* alpha;
};
using RowEncoder = void (*)(const RowSource& src, std::uint32_t pixels, std::uint8_t* dst,
                            const std::uint8_t* inverseGamma);
RowEncoder chooseRowEncoder(std::uint8_t colorType, std::uint8_t bitDepth);

// The Paeth predictor of left a, above b and upper-left c: the one nearest to
// a + b - c, ties to a, then b. Written with the distances |b - c|, |a - c| and
// |a + b - 2c|, which compile to branch-free code.
inline std::uint8_t paeth(int a, int b, int c) {
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Reads the image data: the zlib stream through this IDAT chunk and the IDAT
// chunks directly after it, through one input buffer of 65535 bytes.
//
// ISA-L inflates where it can; zlib gives the codec's results. The ISA-L
// reader gives up (IsalGaveUp) on anything but a plain, whole and sound
// stream: an unusual zlib header (preset dictionary, a window below 32 KiB),
// any ISA-L error (corrupt data, a wrong Adler-32), data that ends before the
// rows do, and every failure of the chunk sequence. The image data is then
// decoded again from the first IDAT with zlib, so rows, warnings and messages
// are zlib's.
class ImageDataReader {
public:
    enum class Engine { isal, zlib };
    struct IsalGaveUp {};
    // The engine a decode tries first: ISA-L, or zlib alone (for comparing
    // the two in tests and benchmarks).
    static Engine FirstEngine();
    static void SetFirstEngine(Engine engine);

    // `stream` stands after the type of the first IDAT chunk, of `firstLength` bytes.
    ImageDataReader(TStream& stream, std::uint32_t firstLength, Engine engine);
    ~ImageDataReader();
    ImageDataReader(const ImageDataReader&) = delete;
    ImageDataReader& operator=(const ImageDataReader&) = delete;

    // The next `count` decompressed bytes; fewer at the end of the data.
    std::size_t ReadImageBytes(std::size_t count, std::uint8_t* destination) {
        return fIsal ? readWithIsal(count, destination) : readWithZlib(count, destination);
    }
    // Checks the CRC of the chunk in use when the image is complete.
    void FinishLastChunk();

private:
    std::size_t readWithZlib(std::size_t count, std::uint8_t* destination);
    std::size_t readWithIsal(std::size_t count, std::uint8_t* destination);
    std::size_t inflateWithIsal(std::uint8_t* out, std::size_t room);
    // The next block of input (crossing into following IDAT chunks); 0 when the stream ends.
    std::size_t fillInput();
    void checkIsalTail();
    void checkCrc();
    void nextChunk();

    TStream& fStream;
    std::unique_ptr<Inflater> fZ;
    struct IsalState;
    std::unique_ptr<IsalState> fIsal;
    std::unique_ptr<std::uint8_t[]> fInput;
    std::uint32_t fRemaining;
    std::uint32_t fCrc;
};

// Caps on the text a zTXt may inflate to: per chunk, and over one image.
inline constexpr std::size_t kMaxTextChunkBytes = 8u << 20;
inline constexpr std::size_t kMaxTextImageBytes = 32u << 20;

// The grey palette of `levels` levels through the gamma table.
HPALETTE makeGreyPalette(unsigned levels, const std::uint8_t* gamma);

// Raises the chunk-copy error unless `source` is a T (or derived from it).
template <class T> T* assignSourceAs(TChunk* source) {
    if (!source || !source->InheritsFrom(T::ClassInfo()))
        TPngImage::RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    return static_cast<T*>(source);
}

// The gamma tables for a gAMA value (applied into the image's tables).
void buildGammaTables(std::uint32_t value, std::uint8_t* gamma, std::uint8_t* inverse);

// Creates a chunk of a registered class (or a plain TChunk for other classes).
TChunk* createChunkOfClass(TChunkClass cls, TPngImage* owner);
TChunk* CreateChunkForType(TPngImage* image, const TChunkName& chunkName);

} // namespace pngdetail
