// The image-data reader: inflates the zlib stream that runs through the IDAT
// sequence, checking each chunk's CRC as its data is used up. ISA-L inflates
// when the stream is plain and sound; zlib otherwise, and on every doubt.
#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

namespace {
constexpr std::size_t kInputBufferSize = 65535;
// What ISA-L decodes ahead of the rows, at most.
constexpr std::size_t kStagingSize = 256u << 10;

// CM 8 (deflate), a window of at most 32 KiB (zlib keeps 32 KiB whatever the
// header claims), no preset dictionary, a valid check value: a header ISA-L
// takes as zlib does.
bool plainZlibHeader(const std::uint8_t* p) {
    return (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && (p[1] & 0x20) == 0 &&
           (unsigned(p[0]) << 8 | p[1]) % 31 == 0;
}
} // namespace

namespace {
ImageDataReader::Engine firstEngine = ImageDataReader::Engine::isal;
} // namespace

ImageDataReader::Engine ImageDataReader::FirstEngine() {
    return firstEngine;
}
void ImageDataReader::SetFirstEngine(Engine engine) {
    firstEngine = engine;
}

struct ImageDataReader::IsalState {
    inflate_state state;
    bool headerSeen = false;
    std::unique_ptr<std::uint8_t[]> staging{new std::uint8_t[kStagingSize]};
    std::size_t staged = 0, used = 0; // bytes in the staging buffer, and handed out
};

ImageDataReader::ImageDataReader(TStream& stream, std::uint32_t firstLength, Engine engine)
    : fStream(stream), fInput(new std::uint8_t[kInputBufferSize]), fRemaining(firstLength) {
    static const char idat[4] = {'I', 'D', 'A', 'T'};
    fCrc = updateCrc(0xFFFFFFFFu, idat, 4);
    if (engine == Engine::isal) {
        fIsal = std::make_unique<IsalState>();
        isal_inflate_init(&fIsal->state);
        // Fuzzing builds take the header here and leave the Adler-32 unchecked.
        fIsal->state.crc_flag = kVerifyChecksums ? ISAL_ZLIB : ISAL_DEFLATE;
    } else {
        fZ = std::make_unique<Inflater>();
    }
}

ImageDataReader::~ImageDataReader() = default;

std::size_t ImageDataReader::fillInput() {
    // Empty IDAT chunks in the sequence carry nothing: each is checked and passed.
    while (fRemaining == 0)
        nextChunk();
    std::size_t n = fStream.Read(fInput.get(), std::min<std::size_t>(kInputBufferSize, fRemaining));
    fCrc = updateCrc(fCrc, fInput.get(), n);
    fRemaining -= static_cast<std::uint32_t>(n);
    return n;
}

std::size_t ImageDataReader::readWithZlib(std::size_t count, std::uint8_t* destination) {
    z_stream& z = fZ->z;
    z.next_out = destination;
    z.avail_out = static_cast<uInt>(count);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            std::size_t n = fillInput();
            if (n == 0)
                return count - z.avail_out;
            z.next_in = fInput.get();
            z.avail_in = static_cast<uInt>(n);
        }
        int r = inflate(&z, Z_NO_FLUSH);
        // A stream asking for a preset dictionary cannot be decoded: it
        // ends the reading like any other damage.
        if (r < 0 || r == Z_NEED_DICT)
            TPngImage::RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBErrorText) +
                                                 zlibMessage(r));
        if (r == Z_STREAM_END)
            return count - z.avail_out;
    }
    return count;
}

// Up to `room` bytes into `out`; fewer where the stream or the file ends.
std::size_t ImageDataReader::inflateWithIsal(std::uint8_t* out, std::size_t room) {
    inflate_state& s = fIsal->state;
    s.next_out = out;
    s.avail_out = static_cast<std::uint32_t>(room);
    try {
        bool wantInput = false;
        while (s.avail_out > 0 && s.block_state != ISAL_BLOCK_FINISH) {
            // ISA-L may hold decoded bytes back; input is fetched only once a
            // call without it gave nothing.
            if (s.avail_in == 0 && (wantInput || !fIsal->headerSeen)) {
                std::size_t n = fillInput();
                if (n == 0)
                    break;
                s.next_in = fInput.get();
                s.avail_in = static_cast<std::uint32_t>(n);
                if (!fIsal->headerSeen) {
                    if (s.avail_in < 2 || !plainZlibHeader(s.next_in))
                        throw IsalGaveUp{};
                    fIsal->headerSeen = true;
                    if constexpr (!kVerifyChecksums) {
                        s.next_in += 2;
                        s.avail_in -= 2;
                    }
                }
            }
            const std::uint32_t inBefore = s.avail_in, outBefore = s.avail_out;
            if (isal_inflate(&s) != ISAL_DECOMP_OK)
                throw IsalGaveUp{};
            const bool progressed = s.avail_in != inBefore || s.avail_out != outBefore ||
                                    s.block_state == ISAL_BLOCK_FINISH;
            if (!progressed && inBefore > 0)
                throw IsalGaveUp{};
            wantInput = !progressed || s.avail_in == 0;
        }
    } catch (const Exception&) {
        // A failure of the chunk sequence: zlib's reading reports it.
        throw IsalGaveUp{};
    }
    return room - s.avail_out;
}

// Rows are served from a staging buffer that ISA-L fills in large steps: with
// room for many rows it decodes straight into it, where a row-sized output
// would pass every byte through its own holding buffer.
std::size_t ImageDataReader::readWithIsal(std::size_t count, std::uint8_t* destination) {
    IsalState& x = *fIsal;
    std::size_t done = 0;
    while (done < count) {
        if (x.used == x.staged) {
            x.used = 0;
            x.staged = inflateWithIsal(x.staging.get(), kStagingSize);
            // The data ends before the rows do: zlib says how.
            if (x.staged == 0)
                throw IsalGaveUp{};
        }
        std::size_t n = std::min(count - done, x.staged - x.used);
        std::memcpy(destination + done, x.staging.get() + x.used, n);
        x.used += n;
        done += n;
    }
    return count;
}

// Its unread data (for example the end of the zlib stream past the last row)
// is consumed first, so the CRC is read where it stands.
void ImageDataReader::FinishLastChunk() {
    if (fIsal)
        checkIsalTail();
    while (fRemaining > 0) {
        std::size_t n =
            fStream.Read(fInput.get(), std::min<std::size_t>(kInputBufferSize, fRemaining));
        if (n == 0)
            break;
        fCrc = updateCrc(fCrc, fInput.get(), n);
        fRemaining -= static_cast<std::uint32_t>(n);
    }
    checkCrc();
}

// With the rows complete, zlib goes on through what needs no output room
// (the end of the last block, the Adler-32) as far as its input reaches, and
// reports damage there. One more step of ISA-L, on the input it holds and
// with room for one byte, shows whether such damage could be there: if so,
// zlib decides.
void ImageDataReader::checkIsalTail() {
    inflate_state& s = fIsal->state;
    // Output after the last row: zlib stops there too.
    if (s.block_state == ISAL_BLOCK_FINISH || fIsal->used < fIsal->staged)
        return;
    std::uint8_t scratch = 0;
    s.next_out = &scratch;
    s.avail_out = 1;
    if (isal_inflate(&s) != ISAL_DECOMP_OK)
        throw IsalGaveUp{};
}

void ImageDataReader::checkCrc() {
    std::uint8_t b[4] = {0, 0, 0, 0};
    std::size_t n = readFully(fStream, b, 4);
    if (n != 4 || (kVerifyChecksums && readBE32(b) != ~fCrc))
        TPngImage::RaiseError<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
}

void ImageDataReader::nextChunk() {
    checkCrc();
    std::uint8_t head[8] = {};
    readFully(fStream, head, 8);
    if (std::memcmp(head + 4, "IDAT", 4) != 0)
        TPngImage::RaiseError<EPNGMissingMultipleIDAT>(pnglang::EPNGMissingMultipleIDATText);
    std::uint32_t length = readBE32(head);
    if (length >= 0x80000000u)
        TPngImage::RaiseError<EPngUnexpectedEnd>(pnglang::EPNGUnexpectedEndText);
    fCrc = updateCrc(0xFFFFFFFFu, head + 4, 4);
    fRemaining = length;
}
