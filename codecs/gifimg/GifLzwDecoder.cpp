// The bit-level decoder of frame data: codes of 1 to 13 bits from the data
// sub-blocks, and the LZW decoder with its limits on damaged data.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;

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
                FOnWarning(this, gsWarning, sDecodeTooFewBits);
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
                FOnWarning(this, gsWarning, sDecodeTooFewBits);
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
    std::fill(FLength.begin(), FLength.end(), 0);
    for (int i = 0; i < TableSize; ++i) {
        FSuffix[i] = static_cast<std::uint8_t>(i);
    }
    std::fill_n(FLength.begin(), std::min(FClear, TableSize), 1);
}

void LzwDecoder::reset() {
    std::fill(FPrefix.begin(), FPrefix.end(), 0);
    for (int i = 0; i < FClear && i < TableSize; ++i) {
        FSuffix[i] = static_cast<std::uint8_t>(i);
    }
    if (FClear < TableSize) {
        std::fill(FLength.begin() + FClear, FLength.end(), 0);
    }
    FWidth = FMinCodeSize + 1;
    FLimit = 2 * FClear;
    FNextFree = FClear + 2;
}

// A code beyond the tables can only come from a minimum code size of 12
// (13-bit codes); it is damage, and what was decoded stays.
bool LzwDecoder::damaged() {
    FFrame.ReportWarning(gsWarning, sInvalidData);
    return false;
}

bool LzwDecoder::tooFewBits() {
    FStream.ReportWarning(&FStream, gsWarning, sDecodeTooFewBits);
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
        *--sp = FSuffix[code];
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

// Copies a string from where it was written before, in 16-byte steps when
// the plane has room past it: the source ends before the destination, so
// the bytes a step reads past the string only land past the string. Against
// walking the chain, the 1000 x 1000 decode goes from 10.0 to 7.0 ms (best
// pinned runs).
static inline void copyString(std::uint8_t* dst, const std::uint8_t* src, int len,
                              const std::uint8_t* end) {
    if (end - dst >= len + 16) {
        for (int i = 0; i < len; i += 16) {
            std::memmove(dst + i, src + i, 16);
        }
    } else {
        std::memcpy(dst, src, static_cast<std::size_t>(len));
    }
}

template <bool Plane>
std::size_t LzwDecoder::fillFrom(std::uint8_t* out, std::size_t done, std::size_t count) {
    const std::uint16_t* prefix = FPrefix.data();
    const std::uint8_t* suffix = FSuffix.data();
    const std::uint16_t* length = FLength.data();
    const std::uint32_t* offset = FOffset.data();
    // The next code, or -1 at the end of the data.
    auto readCode = [this]() -> int {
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
    };
    FWritten = done;
    try {
    while (done < count) {
        int code;
        if (FFirst) {
            FFirst = false;
            code = FClear;
        } else {
            code = readCode();
            if (code < 0) {
                break;
            }
        }
        if (code == FClear) {
            reset();
            do {
                code = readCode();
            } while (code == FClear);
            if (code < 0 || code == FEnd) {
                break;
            }
            if (code >= TableSize) {
                damaged();
                break;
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
            continue;
        }
        if (code == FEnd) {
            break;
        }
        if (code >= TableSize) {
            damaged();
            break;
        }
        const bool unseen = code >= FNextFree;
        int walk = unseen ? FPrev : code;
        const int len = length[walk];
        std::uint8_t* const here = out + done;
        if (len == 0) {
            decodeUnchecked(code);
            const std::size_t n = std::min<std::size_t>(
                static_cast<std::size_t>(FPendEnd - FPendPos), count - done);
            std::memcpy(here, FPending.data() + FPendPos, n);
            FPendPos += static_cast<int>(n);
            done += n;
        } else {
            const std::size_t total = static_cast<std::size_t>(len) + (unseen ? 1 : 0);
            const bool fits = total <= count - done;
            if (Plane && fits) {
                const std::uint8_t first = static_cast<std::uint8_t>(FFirstPixel);
                if (walk < FClear) {
                    here[0] = static_cast<std::uint8_t>(walk);
                } else {
                    copyString(here, FBase + offset[walk], len, FBaseEnd);
                }
                if (unseen) {
                    here[len] = first;
                }
                FFirstPixel = here[0];
                done += total;
            } else {
                std::uint8_t* dst = fits ? here : FPending.data();
                if (unseen) {
                    dst[len] = static_cast<std::uint8_t>(FFirstPixel);
                }
                // The chain of a code in the table ends at a root in len - 1
                // steps.
                for (int i = len - 1; i > 0; --i) {
                    dst[i] = suffix[walk];
                    walk = prefix[walk];
                }
                dst[0] = static_cast<std::uint8_t>(walk);
                FFirstPixel = walk;
                if (fits) {
                    done += total;
                } else {
                    const std::size_t n = count - done;
                    std::memcpy(here, dst, n);
                    FPendPos = static_cast<int>(n);
                    FPendEnd = static_cast<int>(total);
                    done = count;
                }
            }
        }
        if (FNextFree <= TableSize - 1) {
            FPrefix[FNextFree] = static_cast<std::uint16_t>(FPrev);
            FSuffix[FNextFree] = static_cast<std::uint8_t>(FFirstPixel);
            const int prevLen = length[FPrev];
            FLength[FNextFree] = static_cast<std::uint16_t>(prevLen == 0 ? 0 : prevLen + 1);
            if constexpr (Plane) {
                FOffset[FNextFree] = static_cast<std::uint32_t>(FPrevPos);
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
    }
    } catch (...) {
        FWritten = done;
        throw;
    }
    if (done < count) {
        FEnded = true;
    }
    return done;
}

} // namespace gifdetail
