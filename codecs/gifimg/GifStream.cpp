// Stream structure of a GIF: signature and screen descriptor, the block loop
// up to the trailer, and the reader of data sub-blocks.
#include <algorithm>
#include <cstring>

#include "base/rtl/Strings.h"
#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"
#include "graphics/GdiObjects.h"

using namespace gifconsts;

namespace gifdetail {

// False means that the stream had no byte left, and value must not be used then.
bool readByte(TStream& stream, std::uint8_t& value) {
    return ReadUpTo(stream, &value, 1) == 1;
}

// Skips stray zero bytes between blocks: from 00 00 2C it returns 0x2C, with the stream just
// behind it. False means the stream ended first.
bool readNonZeroByte(TStream& stream, std::uint8_t& value) {
    while (readByte(stream, value)) {
        if (value != 0) {
            return true;
        }
    }
    return false;
}

// Needs a seekable stream, since bytes are put back by moving the position.
void stepBack(TStream& stream, std::int64_t bytes) {
    stream.Seek(-bytes, soCurrent);
}

BufferedInput::BufferedInput(TStream& source)
    : FSource(source), FBuffer(std::size_t(1) << 16), FSize(source.Size()),
      FPosition(source.Position()) {}

std::size_t BufferedInput::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t offset = FPosition - FBufferStart;
        if (offset >= 0 && offset < static_cast<std::int64_t>(FBufferCount)) {
            const std::size_t n =
                std::min(count - done, FBufferCount - static_cast<std::size_t>(offset));
            std::memcpy(out + done, FBuffer.data() + offset, n);
            FPosition += static_cast<std::int64_t>(n);
            done += n;
            continue;
        }
        if (FPosition >= FSize) {
            break;
        }
        FSource.SetPosition(FPosition);
        FBufferStart = FPosition;
        FBufferCount = ReadUpTo(FSource, FBuffer.data(), FBuffer.size());
        if (FBufferCount == 0) {
            break;
        }
    }
    return done;
}

std::size_t BufferedInput::Write(const void*, std::size_t) {
    RaiseGIFError(sInvalidStream);
}

std::int64_t BufferedInput::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
}

} // namespace gifdetail

using namespace gifdetail;

// ---------------------------------------------------------------- unit functions

void ReadExact(TStream& stream, void* buffer, std::size_t size) {
    // A short read raises an exception, so callers never go on with a half-filled buffer.
    if (ReadUpTo(stream, buffer, size) != size) {
        RaiseGIFError(sOutOfData);
    }
}

// End of stream also gives 0, so a caller that must tell it from a real zero byte needs readByte.
std::uint8_t ReadOneByte(TStream& stream) {
    std::uint8_t b = 0;
    if (!readByte(stream, b)) {
        return 0;
    }
    return b;
}

void WriteOneByte(TStream& stream, std::uint8_t value) {
    stream.WriteBuffer(&value, 1);
}

void ReadTextBlocks(TStream& stream, TStringList& strings) {
    // Cleared first and filled last, so a block cut short, which raises in ReadExact, leaves the
    // list empty.
    strings.Clear();
    std::string text;
    std::uint8_t size = 0;
    if (!readByte(stream, size)) {
        return;
    }
    // A size byte cannot exceed 255, so each block fits.
    std::uint8_t block[255];
    while (size != 0) {
        ReadExact(stream, block, size);
        // Text stops at the first NUL of a block, but later blocks are still appended: a 5-byte
        // block "ab", NUL, "cd" adds "ab".
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(block, 0, size));
        text.append(reinterpret_cast<const char*>(block),
                    end ? static_cast<std::size_t>(end - block) : size);
        if (!readByte(stream, size)) {
            break;
        }
    }
    // The system code page is UTF-8 here.
    strings.SetText(text);
}

void WriteTextBlocks(TStream& stream, const TStringList& strings) {
    const std::string text = strings.Text();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A size byte holds at most 255, so 600 bytes go out as blocks of 255, 255 and 90. Empty
        // text writes just the terminator below.
        const std::size_t n = std::min<std::size_t>(255, text.size() - pos);
        WriteOneByte(stream, static_cast<std::uint8_t>(n));
        stream.WriteBuffer(text.data() + pos, n);
        pos += n;
    }
    WriteOneByte(stream, 0);
}

// Smallest width whose power of two covers the colors, and at least 1 for any positive count: 1
// and 2 give 1, 3 gives 2, 256 gives 8.
int BitsForColors(int colors) {
    if (colors <= 0) {
        return 0;
    }
    int bits = 1;
    while ((1 << bits) < colors) {
        ++bits;
    }
    return bits;
}

void RaiseGIFError(const std::string& msg) {
    throw GIFException(msg);
}

// Passes a valid handle through, so it can wrap the call that creates one. It has to run right
// after that call, before another one changes the last error; with no error code, a null handle is
// reported as lack of resources.
void* CheckGDIHandleValue(void* handle) {
    if (handle == nullptr) {
        const DWORD error = GetLastError();
        if (error != 0) {
            RaiseLastOSError(static_cast<int>(error));
        }
        throw EOutOfResources(rtlmsg::OutOfResources);
    }
    return handle;
}

HPALETTE CreateWebPalette() {
    std::vector<PALETTEENTRY> entries;
    entries.reserve(216);
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                // Six levels, 0 to 255 in steps of 51, for each channel. The entry index is 36r +
                // 6g + b: r 1, g 2, b 3 gives entry 51 with the color 51, 102, 153.
                entries.push_back(PALETTEENTRY{static_cast<BYTE>(51 * r), static_cast<BYTE>(51 * g),
                                               static_cast<BYTE>(51 * b), 0});
            }
        }
    }
    return CreatePaletteFromEntries(entries);
}

// ---------------------------------------------------------------- items and lists

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFItem, TPersistent)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFList, TPersistent)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFImageList, TGIFList)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFHeader, TGIFItem)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFTrailer, TGIFItem)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFStream, TStream)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFReader, TGIFStream)

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGIFItem::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TGIFItem::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    // An item without an image has nobody to tell, so the warning is dropped.
    if (FImage) {
        FImage->Warning(this, severity, msg);
    }
}

TGIFList::~TGIFList() {
    Clear();
}

// An item already in the list keeps its index. The list deletes its items, so a second entry would
// be deleted twice.
int TGIFList::Add(TGIFItem* item) {
    const int index = FItems.IndexOf(item);
    return index >= 0 ? index : FItems.Add(item);
}

void TGIFList::Delete(int index) {
    auto* item = static_cast<TGIFItem*>(FItems.Get(index));
    FItems.Delete(index);
    TGIFItem* const outer = FUnlinked;
    FUnlinked = item;
    delete item;
    FUnlinked = outer;
}

// Items leave mostly from the end (the block loop's empty frame, Delete of the last), so
// the search starts there.
void TGIFList::Remove(TGIFItem* item) {
    if (item == FUnlinked) {
        return;
    }
    for (int i = FItems.Count() - 1; i >= 0; --i) {
        if (FItems.Get(i) == item) {
            FItems.Delete(i);
            return;
        }
    }
}

// The items are freed from the first on; they are unlinked all at once first, as
// deleting each from the front would move all the others every time.
void TGIFList::Clear() {
    std::vector<TGIFItem*> items;
    items.reserve(static_cast<std::size_t>(FItems.Count()));
    for (int i = 0; i < FItems.Count(); ++i) {
        items.push_back(ItemAt(i));
    }
    FItems.Clear();
    for (TGIFItem* item : items) {
        delete item;
    }
}

void TGIFList::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    if (TGIFImage* image = Image()) {
        image->Warning(this, severity, msg);
    }
}

void TGIFList::SaveToStream(TStream& stream) {
    for (int i = 0; i < Count(); ++i) {
        ItemAt(i)->SaveToStream(stream);
    }
}

TGIFFrame* TGIFImageList::FrameAt(int index) const {
    // The cast is unchecked and relies on this list holding nothing but frames.
    return static_cast<TGIFFrame*>(ItemAt(index));
}

void TGIFImageList::SaveToStream(TStream& stream) {
    const int count = Count();
    // One look over all frames' tables, not one per frame.
    const int bits = FImage ? FImage->BitsPerPixel() : 8;
    for (int i = 0; i < count; ++i) {
        FrameAt(i)->SaveToStream(stream, bits);
        if (FImage) {
            const auto percent = static_cast<std::uint8_t>((200 * (i + 1) + count) / (2 * count));
            FImage->Progress(this, psRunning, percent, false, TRect{}, sProgressSaving);
        }
    }
}

void TGIFImageList::LoadFromStream(TStream& stream) {
    std::uint8_t b = 0;
    if (!readNonZeroByte(stream, b)) {
        return;
    }
    const std::int64_t size = stream.Size();
    while (b != 0x3B) {
        stepBack(stream);
        if (b != 0x21 && b != 0x2C) {
            ReportWarning(gsWarning, lenientMessage(LenientRule::UnknownBlock));
            break;
        }
        auto* frame = new TGIFFrame(FImage);
        try {
            frame->LoadFromStream(stream);
            const std::int64_t pos = stream.Position();
            const auto percent =
                size > 0
                    ? static_cast<std::uint8_t>(std::clamp<std::int64_t>(pos * 100 / size, 0, 100))
                    : std::uint8_t(0);
            FImage->Progress(this, psRunning, percent, RenderOnLoad, TRect{}, sProgressLoading);
            if (frame->Empty() && frame->Extensions()->Count() == 0) {
                delete frame;
            }
        } catch (...) {
            delete frame;
            throw;
        }
        if (!readNonZeroByte(stream, b)) {
            return;
        }
    }
    stepBack(stream);
}

// ---------------------------------------------------------------- header

TGIFHeader::TGIFHeader(TGIFImage* image)
    : TGIFItem(image), FColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() = default;

// A header source brings its colors and screen descriptor. A bare color map replaces the colors
// and resets the descriptor, including screen size and background index.
void TGIFHeader::Assign(TPersistent* source) {
    if (auto* header = dynamic_cast<TGIFHeader*>(source)) {
        FColorMap->Assign(header->ColorMap());
        FLogicalScreenDescriptor = header->FLogicalScreenDescriptor;
        return;
    }
    if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
        Clear();
        FColorMap->Assign(map);
        return;
    }
    TGIFItem::Assign(source);
}

TGIFVersion TGIFHeader::Version() const {
    // A sorted color map and a pixel aspect ratio are features of 89a, so either one rules out
    // 87a.
    return (FColorMap->Optimized() || FLogicalScreenDescriptor.AspectRatio != 0) ? gv89a : gv87a;
}

void TGIFHeader::Clear() {
    FColorMap->Clear();
    FLogicalScreenDescriptor = TLogicalScreenDescriptor{};
}

// Rebuilds the packed byte from the current color map. With a color resolution of 7, 8 bits per
// pixel and an unsorted map it is 0x80 | 0x70 | 0x07 = 0xF7.
void TGIFHeader::Prepare() {
    std::uint8_t packed = 0;
    if (FColorMap->Count() > 0) {
        packed |= 0x80;
        if (FColorMap->Optimized()) {
            packed |= 0x08;
        }
    }
    packed |= static_cast<std::uint8_t>((ColorResolution() & 7) << 4);
    packed |= static_cast<std::uint8_t>((BitsPerPixel() - 1) & 7);
    FLogicalScreenDescriptor.PackedFields = packed;
}

void TGIFHeader::LoadFromStream(TStream& stream) {
    const std::int64_t start = stream.Position();
    char signature[6];
    ReadExact(stream, signature, 6);
    // Only the three letters are compared, in either case; the version digits are read but not
    // checked.
    auto isGif = [&signature] {
        return (signature[0] == 'G' || signature[0] == 'g') &&
               (signature[1] == 'I' || signature[1] == 'i') &&
               (signature[2] == 'F' || signature[2] == 'f');
    };
    if (!isGif()) {
        // A 4-byte prefix before the signature is tolerated.
        stream.SetPosition(start + 4);
        ReadExact(stream, signature, 6);
        if (!isGif()) {
            RaiseGIFError(sBadSignature);
        }
    }
    // Read straight into the structure, so its fields must match the file's byte layout without
    // padding.
    ReadExact(stream, &FLogicalScreenDescriptor, sizeof(FLogicalScreenDescriptor));
    if (FLogicalScreenDescriptor.PackedFields & 0x80) {
        // The low three bits give the map size as a power of two: 0 means 2 colors and 7 means
        // 256.
        const int count = 2 << (FLogicalScreenDescriptor.PackedFields & 7);
        if (count < 2 || count > 256) {
            RaiseGIFError(sBadScreenDescriptor);
        }
        FColorMap->LoadFromStream(stream, count);
    } else {
        FColorMap->Clear();
    }
}

void TGIFHeader::SaveToStream(TStream& stream) {
    const TGIFVersion version = FImage ? FImage->Version() : Version();
    // Checked before the first write, so an empty image leaves the stream untouched.
    if (version == gvUnknown) {
        RaiseGIFError(sEmptyGIF);
    }
    // Must precede the write: the descriptor goes out with this byte, and its top bit decides
    // whether a color map follows.
    Prepare();
    stream.WriteBuffer(version == gv87a ? "GIF87a" : "GIF89a", 6);
    stream.WriteBuffer(&FLogicalScreenDescriptor, sizeof(FLogicalScreenDescriptor));
    if (FLogicalScreenDescriptor.PackedFields & 0x80) {
        FColorMap->SaveToStream(stream);
    }
}

void TGIFHeader::SetBackgroundColorIndex(std::uint8_t value) {
    if (value >= FColorMap->Count() && FColorMap->Count() > 0) {
        FColorMap->ReportWarning(gsWarning,
                                 lenientMessage(LenientRule::BackgroundIndexBeyondTable));
        value = 0;
    }
    FLogicalScreenDescriptor.BackgroundColorIndex = value;
    if (FImage) {
        FImage->Changed(FImage);
    }
}

TColor TGIFHeader::BackgroundColor() {
    return FColorMap->ColorAt(FLogicalScreenDescriptor.BackgroundColorIndex);
}

void TGIFHeader::SetBackgroundColor(TColor color) {
    SetBackgroundColorIndex(static_cast<std::uint8_t>(FColorMap->AddUnique(color)));
}

// ---------------------------------------------------------------- streams

std::size_t TGIFStream::Read(void*, std::size_t) {
    // The three base operations refuse to work; TGIFReader supplies a real Read.
    RaiseGIFError(sInvalidStream);
}
std::size_t TGIFStream::Write(const void*, std::size_t) {
    RaiseGIFError(sInvalidStream);
}
std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin) {
    RaiseGIFError(sInvalidStream);
}

void TGIFStream::ReportWarning(TObject* sender, TGIFSeverity severity, const std::string& msg) {
    if (FOnWarning) {
        FOnWarning(sender, severity, msg);
    }
}

// Presents a chain of sub-blocks as continuous data without the size bytes. The buffer must hold
// at least 255 bytes, because FillBuffer takes in whole blocks only and the largest would
// otherwise never fit.
TGIFReader::TGIFReader(TStream& stream, std::size_t bufferSize)
    : TGIFStream(stream), FBuffer(bufferSize), FBufferSize(bufferSize) {}

void TGIFReader::FillBuffer() {
    if (FBufferCount > 0 && FData > 0) {
        std::memmove(FBuffer.data(), FBuffer.data() + FData, FBufferCount);
    }
    FData = 0;
    while (!FEOF && FBufferCount < FBufferSize) {
        std::uint8_t size = 0;
        if (!readByte(*FStream, size) || size == 0) {
            FEOF = true;
            break;
        }
        if (size > FBufferSize - FBufferCount) {
            // Read again at the next fill.
            stepBack(*FStream);
            break;
        }
        const std::size_t n = ReadUpTo(*FStream, FBuffer.data() + FBufferCount, size);
        FBufferCount += n;
        if (n < size) {
            ReportWarning(this, gsWarning, lenientMessage(LenientRule::SubBlocksCut));
            FEOF = true;
            break;
        }
    }
}

// FData is the offset of the next unread byte and FBufferCount the number of unread ones. The
// result is smaller than count only when the chain has ended.
std::size_t TGIFReader::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (FBufferCount > 0) {
            const std::size_t n = std::min(count - done, FBufferCount);
            std::memcpy(out + done, FBuffer.data() + FData, n);
            FData += n;
            FBufferCount -= n;
            done += n;
        } else {
            if (FEOF) {
                break;
            }
            FillBuffer();
        }
    }
    return done;
}

void TGIFReader::SkipData() {
    FBufferCount = 0;
    FData = 0;
    // Once FEOF is set by the terminator, that byte is already consumed, and reading on would take
    // bytes of the next block for sizes.
    if (!FEOF) {
        const std::int64_t end = FStream->Size();
        std::uint8_t size = 0;
        while (readByte(*FStream, size) && size != 0) {
            const std::int64_t pos = FStream->Position();
            // A block reaching past the end of the stream leaves the position at the end instead
            // of beyond it.
            if (pos + size > end) {
                FStream->Seek(0, soEnd);
                break;
            }
            FStream->Seek(size, soCurrent);
        }
    }
    FEOF = true;
}

// ---------------------------------------------------------------- trailer

void TGIFTrailer::LoadFromStream(TStream& stream) {
    std::uint8_t b = 0;
    if (readByte(stream, b) && b != 0x3B) {
        if (FImage) {
            FImage->Warning(this, gsWarning, lenientMessage(LenientRule::MissingTrailer));
        }
    }
}

void TGIFTrailer::SaveToStream(TStream& stream) {
    WriteOneByte(stream, 0x3B);
}
