// Deflating a plain image's rows in pieces on several threads: each piece is
// primed with the 32 KiB of filtered data before it and ends on a byte
// boundary, so the pieces join into one zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codecs/pngimage/PngPrivate.h"

namespace pngdetail {

// What a writing thread needs to make any row of a plain image by itself.
struct PlainImageRows {
    RowEncoder encode;
    const std::uint8_t* bits; // the bitmap, bottom-up
    std::size_t bitsPerRow;
    const std::uint8_t* alpha; // the alpha plane, top-down, or null
    std::uint32_t width, height;
    const std::uint8_t* inverseGamma;
    std::size_t rowBytes; // file bytes per row, the filter byte not counted
    std::size_t offset;   // bytes per pixel for the filters
    TFilters filters;
    int level;
};

// Filtered bytes per piece. Larger pieces lose less at their joins and spend
// less on priming; smaller ones keep more threads busy on smaller images and
// leave less of the image's end to one thread while the others wait.
inline constexpr std::size_t kDeflatePieceBytes = std::size_t(1) << 18;
// The last kDeflateEndBytes of rows go in pieces of kDeflateEndPieceBytes.
inline constexpr std::size_t kDeflateEndBytes = std::size_t(2) << 20;
inline constexpr std::size_t kDeflateEndPieceBytes = std::size_t(1) << 16;

// The threads the writer may use: the processors this process may run on,
// at most 8. A value set for tests and benchmarks overrides it (0: the machine's).
unsigned WriterThreads();
void SetWriterThreads(unsigned threads);

// True when the rows take more than one piece: only then do pieces pay.
bool worthDeflatingInPieces(const PlainImageRows& rows);

// Writes the whole zlib stream of the rows (header, pieces, Adler-32) through
// `sink` in order. Returns Z_OK, or the zlib code of the first piece that
// failed; faults other than zlib's (memory) pass on as exceptions.
int deflateRowsInPieces(const PlainImageRows& rows, unsigned threads,
                        const std::function<void(const std::uint8_t*, std::size_t)>& sink);

} // namespace pngdetail
