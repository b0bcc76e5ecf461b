// Deflating a plain image's rows in pieces on several threads. Each thread
// makes, filters and compresses its own rows; the writer joins the pieces in
// order, so the stream depends only on the piece size, not on the threads.
#include "codecs/pngimage/PieceDeflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/rtl/Processors.h"
#include "codecs/pngimage/RowFilters.h"

namespace pngdetail {
namespace {

constexpr std::size_t kWindow = 32768;
constexpr unsigned kMaxThreads = 8;

std::atomic<unsigned> gWriterThreads{0};

struct RawDeflater {
    explicit RawDeflater(int level) {
        // As deflateInit(level) but without the zlib header and trailer.
        ok = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~RawDeflater() {
        if (ok)
            deflateEnd(&z);
    }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;
    z_stream z{};
    bool ok = false;
};

struct Piece {
    std::vector<std::uint8_t> bytes;
    std::uint32_t adler = 1;
    std::size_t length = 0; // filtered bytes it holds
    int error = Z_OK;
    std::exception_ptr fault;
    bool done = false;
};

class PieceMaker {
public:
    explicit PieceMaker(const PlainImageRows& rows)
        : fRows(rows), fFilter(rows.filters, rows.rowBytes), fDeflater(rows.level) {}

    // Makes row r and returns its filter byte and filtered bytes.
    const std::uint8_t* filteredRow(std::uint32_t r) {
        RowSource src{fRows.bits + fRows.bitsPerRow * (fRows.height - 1 - r),
                      fRows.alpha ? fRows.alpha + std::size_t(fRows.width) * r : nullptr};
        fRows.encode(src, fRows.width, fFilter.currentRow(), fRows.inverseGamma);
        return fFilter.filterRow(fRows.rowBytes, fRows.offset);
    }

    void make(std::uint32_t first, std::uint32_t last, bool final, Piece& out) {
        const std::size_t rowSize = fRows.rowBytes + 1;
        // The rows before `first` whose filtered bytes fill the window, and
        // the one before them, which only sets the previous row.
        const std::uint32_t primeRows = std::uint32_t((kWindow + rowSize - 1) / rowSize);
        const std::uint32_t start = first > primeRows ? first - primeRows : 0;
        if (start > 0)
            filteredRow(start - 1);
        std::vector<std::uint8_t> dictionary;
        dictionary.reserve(std::size_t(first - start) * rowSize);
        for (std::uint32_t r = start; r < first; ++r) {
            const std::uint8_t* row = filteredRow(r);
            dictionary.insert(dictionary.end(), row, row + rowSize);
        }

        // One deflater serves every piece of the thread: a reset costs less
        // than a new one.
        if (!fDeflater.ok || (fUsed && deflateReset(&fDeflater.z) != Z_OK)) {
            out.error = Z_MEM_ERROR;
            return;
        }
        fUsed = true;
        z_stream& z = fDeflater.z;
        if (!dictionary.empty()) {
            const std::size_t n = std::min(dictionary.size(), kWindow);
            int r = deflateSetDictionary(&z, dictionary.data() + dictionary.size() - n, uInt(n));
            if (r != Z_OK) {
                out.error = r;
                return;
            }
        }
        out.bytes.resize(std::size_t(last - first) * rowSize / 2 + 1024);
        z.next_out = out.bytes.data();
        z.avail_out = uInt(out.bytes.size());
        auto grow = [&] {
            const std::size_t used = out.bytes.size() - z.avail_out;
            out.bytes.resize(out.bytes.size() * 3 / 2);
            z.next_out = out.bytes.data() + used;
            z.avail_out = uInt(out.bytes.size() - used);
        };
        for (std::uint32_t r = first; r < last; ++r) {
            const std::uint8_t* row = filteredRow(r);
            out.adler = isal_adler32(out.adler, row, rowSize);
            z.next_in = const_cast<Bytef*>(row);
            z.avail_in = uInt(rowSize);
            while (z.avail_in > 0) {
                if (z.avail_out == 0)
                    grow();
                int r2 = deflate(&z, Z_NO_FLUSH);
                if (r2 < 0 && r2 != Z_BUF_ERROR) {
                    out.error = r2;
                    return;
                }
            }
        }
        out.length = std::size_t(last - first) * rowSize;
        // The last piece ends the stream; the others end on a byte boundary
        // with an empty stored block, so the next piece starts cleanly.
        const int flush = final ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            if (z.avail_out == 0)
                grow();
            int r = deflate(&z, flush);
            if (final ? r == Z_STREAM_END : ((r == Z_OK || r == Z_BUF_ERROR) && z.avail_out > 0))
                break;
            if (r < 0 && r != Z_BUF_ERROR) {
                out.error = r;
                return;
            }
        }
        out.bytes.resize(out.bytes.size() - z.avail_out);
    }

private:
    const PlainImageRows& fRows;
    RowFilterer fFilter;
    RawDeflater fDeflater;
    bool fUsed = false;
};

std::uint32_t rowsIn(const PlainImageRows& rows, std::size_t bytes) {
    return std::uint32_t(std::max<std::size_t>(1, bytes / (rows.rowBytes + 1)));
}

// The first row of every piece, then the height: pieces of
// kDeflatePieceBytes, and the last rows in smaller ones so that the threads
// run out of work at nearly the same time.
std::vector<std::uint32_t> pieceStarts(const PlainImageRows& rows) {
    const std::uint32_t perPiece = rowsIn(rows, kDeflatePieceBytes);
    const std::uint32_t perEndPiece = rowsIn(rows, kDeflateEndPieceBytes);
    const std::uint32_t endRows = std::min(rows.height, rowsIn(rows, kDeflateEndBytes));
    std::vector<std::uint32_t> starts;
    std::uint32_t r = 0;
    for (; r < rows.height - endRows; r += std::min(perPiece, rows.height - endRows - r))
        starts.push_back(r);
    for (; r < rows.height; r += std::min(perEndPiece, rows.height - r))
        starts.push_back(r);
    starts.push_back(rows.height);
    return starts;
}

// The threads of one write; leaving the scope stops and joins them, also
// when the writer fails.
class PieceWorkers {
public:
    PieceWorkers(const PlainImageRows& rows, unsigned threads)
        : fRows(rows), fStarts(pieceStarts(rows)), fPieces(fStarts.size() - 1),
          // Each thread may run ahead of the writer by about one large piece
          // of its own: the small ones at the end keep going while the
          // writer waits for the last large one.
          fAheadRows(std::uint32_t(std::min<std::size_t>(
              rows.height, 2 * threads * std::size_t(rowsIn(rows, kDeflatePieceBytes))))) {
        for (unsigned i = 0; i < threads; ++i)
            fThreads.emplace_back([this] { run(); });
    }
    ~PieceWorkers() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        fChanged.notify_all();
        for (std::thread& t : fThreads)
            t.join();
    }
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;

    std::size_t count() const { return fPieces.size(); }

    // Waits for piece i; the caller takes its bytes and then calls written().
    Piece& wait(std::size_t i) {
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait(lock, [&] { return fPieces[i].done; });
        return fPieces[i];
    }
    void written(std::size_t i) {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fPieces[i] = Piece{};
            fWritten = i + 1;
        }
        fChanged.notify_all();
    }

private:
    void run() {
        PieceMaker maker(fRows);
        for (;;) {
            std::size_t i;
            {
                std::unique_lock<std::mutex> lock(fMutex);
                fChanged.wait(lock, [&] {
                    return fStop || fNext >= fPieces.size() || fNext == fWritten ||
                           fStarts[fNext + 1] - fStarts[fWritten] <= fAheadRows;
                });
                if (fStop || fNext >= fPieces.size())
                    return;
                i = fNext++;
            }
            Piece piece;
            try {
                maker.make(fStarts[i], fStarts[i + 1], i + 1 == fPieces.size(), piece);
            } catch (...) {
                piece.fault = std::current_exception();
            }
            piece.done = true;
            {
                std::lock_guard<std::mutex> lock(fMutex);
                fPieces[i] = std::move(piece);
            }
            fChanged.notify_all();
        }
    }

    const PlainImageRows& fRows;
    const std::vector<std::uint32_t> fStarts;
    std::vector<Piece> fPieces;
    const std::uint32_t fAheadRows;
    std::size_t fNext = 0, fWritten = 0;
    bool fStop = false;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<std::thread> fThreads;
};

// The two header bytes deflateInit(level) writes: a 32 KiB window and the
// level's class, checked to a multiple of 31.
void zlibHeader(int level, std::uint8_t out[2]) {
    unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    if (level == Z_DEFAULT_COMPRESSION)
        levelClass = 2;
    unsigned header = (0x78u << 8) | (levelClass << 6);
    header += 31 - header % 31;
    out[0] = std::uint8_t(header >> 8);
    out[1] = std::uint8_t(header);
}

} // namespace

unsigned WriterThreads() {
    if (unsigned set = gWriterThreads.load())
        return set;
    return std::clamp(UsableProcessors(), 1u, kMaxThreads);
}

void SetWriterThreads(unsigned threads) {
    gWriterThreads.store(threads);
}

bool worthDeflatingInPieces(const PlainImageRows& rows) {
    return rows.height > rowsIn(rows, kDeflatePieceBytes);
}

int deflateRowsInPieces(const PlainImageRows& rows, unsigned threads,
                        const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    std::uint8_t head[2];
    zlibHeader(rows.level, head);
    sink(head, 2);
    std::uint32_t adler = 1;
    PieceWorkers workers(rows, std::max(1u, threads));
    for (std::size_t i = 0; i < workers.count(); ++i) {
        Piece& piece = workers.wait(i);
        if (piece.fault)
            std::rethrow_exception(piece.fault);
        if (piece.error != Z_OK)
            return piece.error;
        sink(piece.bytes.data(), piece.bytes.size());
        adler = std::uint32_t(adler32_combine(adler, piece.adler, z_off_t(piece.length)));
        workers.written(i);
    }
    const std::uint8_t tail[4] = {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16),
                                  std::uint8_t(adler >> 8), std::uint8_t(adler)};
    sink(tail, 4);
    return Z_OK;
}

} // namespace pngdetail
