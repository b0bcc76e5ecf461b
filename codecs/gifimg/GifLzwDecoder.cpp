// The bit-level decoder of frame data: codes of 1 to 13 bits from the data
// sub-blocks, and the LZW decoder with its limits on damaged data.
#include <algorithm>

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

LzwDecoder::LzwDecoder(TGIFBitReader& reader, int minCodeSize, TGIFFrame& frame)
    : FReader(reader), FFrame(frame), FMinCodeSize(minCodeSize), FClear(1 << minCodeSize),
      FEnd(FClear + 1) {
    FWidth = FMinCodeSize + 1;
    FLimit = 2 * FClear;
    FNextFree = FClear + 2;
    std::fill(FPrefix.begin(), FPrefix.end(), 0);
    for (int i = 0; i < TableSize; ++i) {
        FSuffix[i] = static_cast<std::uint8_t>(i);
    }
}

std::size_t LzwDecoder::fill(std::uint8_t* __restrict out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (FSp == 0 && (FEnded || !decodeCode())) {
            FEnded = true;
            break;
        }
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(FSp), count - done);
        const std::uint8_t* __restrict top = FStack.data() + FSp;
        std::uint8_t* __restrict dst = out + done;
        for (std::size_t k = 0; k < n; ++k) {
            dst[k] = *--top;
        }
        FSp -= static_cast<int>(n);
        done += n;
    }
    return done;
}

void LzwDecoder::push(int value) {
    if (FSp >= StackSize) {
        RaiseGIFError(sInvalidData);
    }
    FStack[FSp++] = static_cast<std::uint8_t>(value);
}

void LzwDecoder::reset() {
    std::fill(FPrefix.begin(), FPrefix.end(), 0);
    for (int i = 0; i < FClear && i < TableSize; ++i) {
        FSuffix[i] = static_cast<std::uint8_t>(i);
    }
    FWidth = FMinCodeSize + 1;
    FLimit = 2 * FClear;
    FNextFree = FClear + 2;
    FSp = 0;
}

// A code beyond the tables can only come from a minimum code size of 12
// (13-bit codes); it is damage, and what was decoded stays.
bool LzwDecoder::damaged() {
    FFrame.ReportWarning(gsWarning, sInvalidData);
    return false;
}

// Pushes the string of the next code; false at the end of the data.
bool LzwDecoder::decodeCode() {
    int code;
    if (FFirst) {
        FFirst = false;
        code = FClear;
    } else {
        code = FReader.ReadBits(FWidth);
        if (code < 0) {
            return false;
        }
    }
    if (code == FClear) {
        reset();
        do {
            code = FReader.ReadBits(FWidth);
            if (code < 0) {
                return false;
            }
        } while (code == FClear);
        if (code == FEnd) {
            return false;
        }
        if (code >= TableSize) {
            return damaged();
        }
        FPrev = code;
        FFirstPixel = code;
        push(code);
        // At minimum code sizes 0 and 1 the first free code (3 or 4) already
        // needs one more bit, so the width grows right after the first code,
        // not after the first new entry (as giflib reads them).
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
    const int incoming = code;
    // The stack is empty here; a chain longer than the stack can only
    // come from a table that loops.
    std::uint8_t* __restrict sp = FStack.data() + FSp;
    std::uint8_t* const limit = FStack.data() + StackSize;
    const std::uint16_t* __restrict prefix = FPrefix.data();
    const std::uint8_t* __restrict suffix = FSuffix.data();
    if (code >= FNextFree) {
        *sp++ = static_cast<std::uint8_t>(FFirstPixel);
        code = FPrev;
    }
    while (code >= FClear) {
        if (sp == limit) {
            RaiseGIFError(sInvalidData);
        }
        *sp++ = suffix[code];
        const int next = prefix[code];
        if (next == code) {
            RaiseGIFError(sDecodeCircular);
        }
        code = next;
    }
    if (sp == limit) {
        RaiseGIFError(sInvalidData);
    }
    *sp++ = static_cast<std::uint8_t>(code);
    FSp = static_cast<int>(sp - FStack.data());
    FFirstPixel = code;
    if (FNextFree <= TableSize - 1) {
        FPrefix[FNextFree] = static_cast<std::uint16_t>(FPrev);
        FSuffix[FNextFree] = static_cast<std::uint8_t>(FFirstPixel);
        ++FNextFree;
        if (FNextFree >= FLimit && FLimit <= TableSize - 1) {
            FLimit *= 2;
            ++FWidth;
        }
    }
    FPrev = incoming;
    return true;
}

} // namespace gifdetail
