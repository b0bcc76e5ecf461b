// The bit-level decoder of frame data: codes of 1 to 13 bits from the data
// sub-blocks, and the LZW decoder with its limits on damaged data.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;
using gifdetail::lenientMessage;
using gifdetail::LenientRule;

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFBitReader, TObject)

TGIFBitReader::TGIFBitReader(TStream& stream)
    : FStream(std::make_unique<TGIFReader>(stream, SubBlockBufferSize)) {}

void TGIFBitReader::SetOnWarning(TGIFWarning handler) {
    FOnWarning = std::move(handler);
    FStream->SetOnWarning(FOnWarning);
}

// A request for exactly the bits that remain succeeds: a stream whose last
// code ends on a byte boundary without an end code still yields that code.
int TGIFBitReader::readBitsRefill(int bits) {
    if (bits > FLastBit - FStartBit) {
        if (FEOF) {
            if (FOnWarning) {
                FOnWarning(this, gsWarning, lenientMessage(LenientRule::DataEndsEarly));
            }
            return -1;
        }
        FBuffer[0] = FBuffer[FLastByte - 2];
        FBuffer[1] = FBuffer[FLastByte - 1];
        const int n = static_cast<int>(FStream->Read(FBuffer.data() + 2, 254));
        FLastByte = n + 2;
        FStartBit = FStartBit - FLastBit + 16;
        FLastBit = 8 * n + 16;
        FEOF = FStream->Eof();
        if (bits > FLastBit - FStartBit) {
            FEOF = true;
            if (FOnWarning) {
                FOnWarning(this, gsWarning, lenientMessage(LenientRule::DataEndsEarly));
            }
            return -1;
        }
    }
    return take(bits);
}

void TGIFBitReader::SkipData() {
    FStream->SkipData();
    FEOF = true;
}

namespace gifdetail {

namespace {

// The pixel of every root code (its low byte), with room for a 16-byte copy
// from the last one.
constexpr auto RootPixels = [] {
    std::array<std::uint8_t, LzwDecoder::TableSize + 16> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<std::uint8_t>(i);
    }
    return t;
}();

} // namespace

LzwDecoder::LzwDecoder(TStream& stream, int minCodeSize, TGIFFrame& frame)
    : FStream(stream, SubBlockBufferSize), FFrame(frame), FMinCodeSize(minCodeSize),
      FClear(1 << minCodeSize), FEnd(FClear + 1) {
    FStream.SetOnWarning([&frame](TObject* sender, TGIFSeverity severity, const std::string& msg) {
        if (TGIFImage* image = frame.Image()) {
            image->Warning(sender, severity, msg);
        }
    });
    FWidth = FMinCodeSize + 1;
    FLimit = 2 * FClear;
    FNextFree = FClear + 2;
    std::fill(FPrefix.begin(), FPrefix.end(), 0);
    for (int i = 0; i < TableSize; ++i) {
        const auto low = static_cast<std::uint8_t>(i);
        FEntry[i] = {static_cast<std::uint32_t>(i), std::uint16_t(i < FClear ? 1 : 0), low, low};
    }
}

void LzwDecoder::reset() {
    std::fill(FPrefix.begin(), FPrefix.end(), 0);
    for (int i = 0; i < FClear && i < TableSize; ++i) {
        FEntry[i].Suffix = static_cast<std::uint8_t>(i);
    }
    // Only the suffixes above the roots outlive a clear; the rest of an
    // entry counts only with a length. Whole words, which vectorise, take
    // far fewer instructions than the lengths cleared one by one.
    static_assert(sizeof(Entry) == 8 && offsetof(Entry, Suffix) == 7);
    const std::uint64_t keep =
        std::endian::native == std::endian::little ? 0xFF00000000000000u : 0x00000000000000FFu;
    for (int i = FClear; i < TableSize; ++i) {
        std::uint64_t v;
        std::memcpy(&v, &FEntry[i], 8);
        v &= keep;
        std::memcpy(&FEntry[i], &v, 8);
    }
    FWidth = FMinCodeSize + 1;
    FLimit = 2 * FClear;
    FNextFree = FClear + 2;
}

// A code beyond the tables can only come from a minimum code size of 12
// (13-bit codes); it is damage, and what was decoded stays.
bool LzwDecoder::damaged() {
    FFrame.ReportWarning(gsWarning, lenientMessage(LenientRule::CodeBeyondTable));
    return false;
}

bool LzwDecoder::tooFewBits() {
    FStream.ReportWarning(&FStream, gsWarning, lenientMessage(LenientRule::DataEndsEarly));
    return false;
}

namespace {

// Tops the bit buffer up to at least 57 bits from the chunk, or takes what
// the chunk has left. A whole word is loaded while eight bytes remain: the
// bits above the count are those of the next bytes, which the next load
// puts in the same place again.
inline void loadBits(std::uint64_t& bits, int& count, const std::uint8_t*& in,
                     const std::uint8_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            bits |= word << count;
            const int n = (63 - count) >> 3;
            in += n;
            count += 8 * n;
            return;
        }
    }
    while (count <= 56 && in < end) {
        bits |= std::uint64_t(*in++) << count;
        count += 8;
    }
}

// Copies a string of `len` pixels from an earlier place, in 16-byte steps:
// the source ends before the destination, so the bytes a step reads past
// the string only land past the string, where later strings overwrite
// them. The caller leaves 15 bytes of room past the string.
inline void copyString16(std::uint8_t* dst, const std::uint8_t* src, int len) {
    int i = 0;
    do {
        std::memmove(dst + i, src + i, 16);
        i += 16;
    } while (i < len);
}

} // namespace

// A request for exactly the bits that remain succeeds: a stream whose last
// code ends on a byte boundary without an end code still yields that code.
bool LzwDecoder::refill(int bits) {
    loadBits(FBits, FBitCount, FIn, FInEnd);
    if (FBitCount >= bits) {
        return true;
    }
    if (FEOF) {
        return tooFewBits();
    }
    const std::size_t n = FStream.Read(FChunk.data(), ChunkSize);
    FIn = FChunk.data();
    FInEnd = FIn + n;
    FEOF = FStream.Eof();
    loadBits(FBits, FBitCount, FIn, FInEnd);
    if (FBitCount < bits) {
        FEOF = true;
        return tooFewBits();
    }
    return true;
}

inline int LzwDecoder::readCode() {
    if (FBitCount < FWidth) {
        if (FInEnd - FIn >= 8) {
            loadBits(FBits, FBitCount, FIn, FInEnd);
        }
        if (FBitCount < FWidth && !refill(FWidth)) {
            return -1;
        }
    }
    const int code = static_cast<int>(FBits & ((1u << FWidth) - 1));
    FBits >>= FWidth;
    FBitCount -= FWidth;
    return code;
}

// The string of `code` (the previous code's string and its first pixel
// when `code` is not in the table yet) pushed in reverse below the end of
// the pending buffer. A chain longer than the buffer can only come from a
// table that loops.
void LzwDecoder::decodeUnchecked(int code) {
    std::uint8_t* const base = FPending.data();
    std::uint8_t* sp = base + StackSize;
    if (code >= FNextFree) {
        *--sp = static_cast<std::uint8_t>(FFirstPixel);
        code = FPrev;
    }
    while (code >= FClear) {
        if (sp == base) {
            RaiseGIFError(sInvalidData);
        }
        *--sp = FEntry[code].Suffix;
        const int next = FPrefix[code];
        if (next == code) {
            RaiseGIFError(sDecodeCircular);
        }
        code = next;
    }
    if (sp == base) {
        RaiseGIFError(sInvalidData);
    }
    *--sp = static_cast<std::uint8_t>(code);
    FFirstPixel = code;
    FPendPos = static_cast<int>(sp - base);
    FPendEnd = StackSize;
}

std::size_t LzwDecoder::fill(std::uint8_t* __restrict out, std::size_t count) {
    std::size_t done = 0;
    if (FPendPos < FPendEnd) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(FPendEnd - FPendPos), count);
        std::memcpy(out, FPending.data() + FPendPos, n);
        FPendPos += static_cast<int>(n);
        done = n;
    }
    if (FEnded) {
        return done;
    }
    return FBase ? fillFrom<true>(out, done, count) : fillFrom<false>(out, done, count);
}

// The run of plain codes between the others, with the whole state in
// registers: a code in the table whose string is known, or the code being
// defined, when the string ends before `count` and 15 bytes before the end
// of the plane. The string is copied from where it was written before, its
// first pixel comes from the table rather than from the copy, and the new
// entry is the previous string's place with one pixel more. The same loop
// over the decoder's fields (which every byte store may alias), with the
// first pixel read back from the copy, was markedly slower (bench_gif).
std::size_t LzwDecoder::copyRun(std::uint8_t* out, std::size_t done, std::size_t count) {
    // Codes of 13 bits reach past the tables: all go the checked way.
    if (FClear >= TableSize) {
        return done;
    }
    std::uint8_t* const base = FBase;
    std::uint8_t* here = out + done;
    // What strings may take from here; a length of 0 (no string known)
    // fails the same unsigned test as one beyond it.
    const std::ptrdiff_t room =
        std::min(static_cast<std::ptrdiff_t>(count - done), (FBaseEnd - here) - std::ptrdiff_t(15));
    std::size_t left = room > 0 ? static_cast<std::size_t>(room) : 0;
    std::uint64_t bits = FBits;
    int bitCount = FBitCount;
    const std::uint8_t* in = FIn;
    const std::uint8_t* const inEnd = FInEnd;
    int width = FWidth;
    std::uint32_t mask = (1u << width) - 1;
    int limit = FLimit;
    int nextFree = FNextFree;
    int prev = FPrev;
    std::size_t prevLen = FEntry[static_cast<std::size_t>(prev)].Length;
    const std::uint8_t* prevSrc = (prev < FClear ? RootPixels.data() : base) + FEntry[prev].Offset;
    std::uint8_t prevFirst = static_cast<std::uint8_t>(FFirstPixel);
    std::uint32_t prevPos = static_cast<std::uint32_t>(FPrevPos);
    const int clear = FClear;
    Entry* const entry = FEntry.data();
    for (;;) {
        if (bitCount < width) {
            loadBits(bits, bitCount, in, inEnd);
            if (bitCount < width) {
                break;
            }
        }
        const int code = static_cast<int>(bits & mask);
        const Entry e = entry[code];
        std::size_t len = e.Length;
        std::uint8_t first = e.First;
        const std::uint8_t* src = (code < clear ? RootPixels.data() : base) + e.Offset;
        if (len - 1 < left) {
            copyString16(here, src, static_cast<int>(len));
        } else {
            // The code being defined: the previous string and its first
            // pixel. The clear and end codes have no length.
            len = prevLen + 1;
            if (code != nextFree || prevLen == 0 || prevLen >= left) {
                break;
            }
            first = prevFirst;
            copyString16(here, prevSrc, static_cast<int>(prevLen));
            here[prevLen] = prevFirst;
            // Its string lies where the previous one starts.
            src = base + prevPos;
        }
        bits >>= width;
        bitCount -= width;
        if (nextFree < TableSize) {
            FPrefix[static_cast<std::size_t>(nextFree)] = static_cast<std::uint16_t>(prev);
            entry[nextFree] = {prevPos, static_cast<std::uint16_t>(prevLen == 0 ? 0 : prevLen + 1),
                               prevFirst, first};
            ++nextFree;
            if (nextFree >= limit && limit <= TableSize - 1) {
                limit *= 2;
                ++width;
                mask = (1u << width) - 1;
            }
        }
        prevPos = static_cast<std::uint32_t>(here - base);
        prevSrc = src;
        here += len;
        left -= len;
        prev = code;
        prevLen = len;
        prevFirst = first;
    }
    FBits = bits;
    FBitCount = bitCount;
    FIn = in;
    FWidth = width;
    FLimit = limit;
    FNextFree = nextFree;
    FPrev = prev;
    FFirstPixel = prevFirst;
    FPrevPos = prevPos;
    return static_cast<std::size_t>(here - out);
}

template <bool Plane>
bool LzwDecoder::step(std::uint8_t* out, std::size_t& done, std::size_t count) {
    int code;
    if (FFirst) {
        FFirst = false;
        code = FClear;
    } else {
        code = readCode();
        if (code < 0) {
            return false;
        }
    }
    if (code == FClear) {
        reset();
        do {
            code = readCode();
        } while (code == FClear);
        if (code < 0 || code == FEnd) {
            return false;
        }
        if (code >= TableSize) {
            return damaged();
        }
        FPrev = code;
        FFirstPixel = code;
        if constexpr (Plane) {
            FPrevPos = static_cast<std::size_t>(out + done - FBase);
        }
        out[done++] = static_cast<std::uint8_t>(code);
        // At minimum code sizes 0 and 1 the first free code (3 or 4)
        // already needs one more bit, so the width grows right after the
        // first code, not after the first new entry (as giflib reads them).
        if (FNextFree >= FLimit) {
            FLimit *= 2;
            ++FWidth;
        }
        return true;
    }
    if (code == FEnd) {
        return false;
    }
    if (code >= TableSize) {
        return damaged();
    }
    const std::uint8_t prevFirst = static_cast<std::uint8_t>(FFirstPixel);
    const bool unseen = code >= FNextFree;
    int walk = unseen ? FPrev : code;
    const int len = FEntry[walk].Length;
    std::uint8_t* const here = out + done;
    if (len == 0) {
        decodeUnchecked(code);
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(FPendEnd - FPendPos), count - done);
        std::memcpy(here, FPending.data() + FPendPos, n);
        FPendPos += static_cast<int>(n);
        done += n;
    } else {
        const std::size_t total = static_cast<std::size_t>(len) + (unseen ? 1 : 0);
        std::uint8_t* dst = total <= count - done ? here : FPending.data();
        if (unseen) {
            dst[len] = prevFirst;
        }
        // The chain of a code in the table ends at a root in len - 1
        // steps.
        for (int i = len - 1; i > 0; --i) {
            dst[i] = FEntry[walk].Suffix;
            walk = FPrefix[walk];
        }
        dst[0] = static_cast<std::uint8_t>(walk);
        FFirstPixel = walk;
        if (dst == here) {
            done += total;
        } else {
            const std::size_t n = count - done;
            std::memcpy(here, dst, n);
            FPendPos = static_cast<int>(n);
            FPendEnd = static_cast<int>(total);
            done = count;
        }
    }
    if (FNextFree <= TableSize - 1) {
        FPrefix[FNextFree] = static_cast<std::uint16_t>(FPrev);
        const int prevLen = FEntry[FPrev].Length;
        Entry& e = FEntry[FNextFree];
        e.Suffix = static_cast<std::uint8_t>(FFirstPixel);
        e.Length = static_cast<std::uint16_t>(prevLen == 0 ? 0 : prevLen + 1);
        e.First = prevFirst;
        if constexpr (Plane) {
            e.Offset = static_cast<std::uint32_t>(FPrevPos);
        }
        ++FNextFree;
        if (FNextFree >= FLimit && FLimit <= TableSize - 1) {
            FLimit *= 2;
            ++FWidth;
        }
    }
    if constexpr (Plane) {
        FPrevPos = static_cast<std::size_t>(here - FBase);
    }
    FPrev = code;
    return true;
}

template <bool Plane>
std::size_t LzwDecoder::fillFrom(std::uint8_t* out, std::size_t done, std::size_t count) {
    FWritten = done;
    try {
        while (done < count) {
            if constexpr (Plane) {
                if (!FFirst) {
                    done = copyRun(out, done, count);
                    if (done >= count) {
                        break;
                    }
                }
            }
            if (!step<Plane>(out, done, count)) {
                FEnded = true;
                break;
            }
        }
    } catch (...) {
        FWritten = done;
        throw;
    }
    return done;
}

} // namespace gifdetail
