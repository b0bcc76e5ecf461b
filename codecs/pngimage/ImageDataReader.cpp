// The image-data reader: inflates the zlib stream that runs through the IDAT
// sequence, checking each chunk's CRC as its data is used up.
#include <algorithm>

#include "codecs/pngimage/PngPrivate.h"

using namespace pngdetail;

namespace {
constexpr std::size_t kInputBufferSize = 65535;
} // namespace

ImageDataReader::ImageDataReader(TStream& stream, std::uint32_t firstLength)
    : fStream(stream), fInput(new std::uint8_t[kInputBufferSize]), fRemaining(firstLength) {
    static const char idat[4] = {'I', 'D', 'A', 'T'};
    fCrc = updateCrc(0xFFFFFFFFu, idat, 4);
}

std::size_t ImageDataReader::ReadImageBytes(std::size_t count, std::uint8_t* destination) {
    z_stream& z = fZ.z;
    z.next_out = destination;
    z.avail_out = static_cast<uInt>(count);
    while (z.avail_out > 0) {
        // Empty IDAT chunks in the sequence carry nothing: each is checked and passed.
        while (fRemaining == 0 && z.avail_in == 0)
            nextChunk();
        if (z.avail_in == 0) {
            std::size_t want = std::min<std::size_t>(kInputBufferSize, fRemaining);
            std::size_t n = want ? fStream.Read(fInput.get(), want) : 0;
            if (n == 0)
                return count - z.avail_out;
            fCrc = updateCrc(fCrc, fInput.get(), n);
            fRemaining -= static_cast<std::uint32_t>(n);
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

// Its unread data (for example the end of the zlib stream past the last row)
// is consumed first, so the CRC is read where it stands.
void ImageDataReader::FinishLastChunk() {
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
