// Stream structure of a GIF: signature and screen descriptor, colour tables,
// the block loop up to the trailer, and the reader of data sub-blocks.
#include <algorithm>
#include <cstring>

#include "codecs/gifimg/GifPrivate.h"
#include "base/rtl/Strings.h"

using namespace gifconsts;

namespace gifdetail {

std::size_t readUpTo(TStream& stream, void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = stream.Read(p + done, count - done);
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

bool readByte(TStream& stream, std::uint8_t& value) {
    return readUpTo(stream, &value, 1) == 1;
}

bool readNonZeroByte(TStream& stream, std::uint8_t& value) {
    while (readByte(stream, value)) {
        if (value != 0) {
            return true;
        }
    }
    return false;
}

void stepBack(TStream& stream, std::int64_t bytes) {
    stream.Seek(-bytes, soCurrent);
}

} // namespace gifdetail

using namespace gifdetail;

// ---------------------------------------------------------------- unit functions

void ReadExact(TStream& stream, void* buffer, std::size_t size) {
    if (readUpTo(stream, buffer, size) != size) {
        RaiseGIFError(sOutOfData);
    }
}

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
    strings.Clear();
    std::string text;
    std::uint8_t size = 0;
    if (!readByte(stream, size)) {
        return;
    }
    std::uint8_t block[255];
    while (size != 0) {
        ReadExact(stream, block, size);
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
        const std::size_t n = std::min<std::size_t>(255, text.size() - pos);
        WriteOneByte(stream, static_cast<std::uint8_t>(n));
        stream.WriteBuffer(text.data() + pos, n);
        pos += n;
    }
    WriteOneByte(stream, 0);
}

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
    std::vector<std::uint8_t> buffer(sizeof(LOGPALETTE) + 216 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 216;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                PALETTEENTRY& e = lp->palPalEntry[36 * r + 6 * g + b];
                e.peRed = static_cast<BYTE>(51 * r);
                e.peGreen = static_cast<BYTE>(51 * g);
                e.peBlue = static_cast<BYTE>(51 * b);
                e.peFlags = 0;
            }
        }
    }
    return CheckGDIHandle(CreatePalette(lp));
}

// ---------------------------------------------------------------- items and lists

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFItem, TPersistent)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFList, TPersistent)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFImageList, TGIFList)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFHeader, TGIFItem)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFTrailer, TGIFItem)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFStream, TStream)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFReader, TGIFStream)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFColorMap, TPersistent)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFGlobalColorMap, TGIFColorMap)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFLocalColorMap, TGIFColorMap)

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGIFItem::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TGIFItem::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    if (FImage) {
        FImage->Warning(this, severity, msg);
    }
}

TGIFList::~TGIFList() {
    Clear();
}

int TGIFList::Add(TGIFItem* item) {
    const int index = FItems.IndexOf(item);
    return index >= 0 ? index : FItems.Add(item);
}

void TGIFList::Delete(int index) {
    auto* item = static_cast<TGIFItem*>(FItems.Get(index));
    FItems.Delete(index);
    delete item;
}

void TGIFList::Clear() {
    while (FItems.Count() > 0) {
        Delete(0);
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
    return static_cast<TGIFFrame*>(ItemAt(index));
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
            ReportWarning(gsWarning, sBadBlock);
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

// ---------------------------------------------------------------- colour maps

TGIFColorMap::TGIFColorMap() : FColorMap(256, TGIFColor{0, 0, 0}) {}

void TGIFColorMap::Assign(TPersistent* source) {
    if (auto* map = dynamic_cast<TGIFColorMap*>(source)) {
        ImportColorMap(map->Data(), map->Count());
        FOptimized = map->Optimized();
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TGIFColorMap::Clear() {
    FCount = 0;
    FOptimized = false;
}

void TGIFColorMap::setCount(int count) {
    FCount = std::clamp(count, 0, 256);
}

TGIFColor TGIFColorMap::Color2RGB(TColor color) {
    return TGIFColor{static_cast<std::uint8_t>(color & 0xFF),
                     static_cast<std::uint8_t>((color >> 8) & 0xFF),
                     static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

TColor TGIFColorMap::RGB2Color(TGIFColor color) {
    return static_cast<TColor>(color.Red + color.Green * 256 + color.Blue * 65536);
}

int TGIFColorMap::IndexOf(TColor color) const {
    const TGIFColor c = Color2RGB(color);
    if (FOptimized) {
        for (int i = 0; i < FCount; ++i) {
            if (FColorMap[i] == c) {
                return i;
            }
        }
    } else {
        for (int i = FCount - 1; i >= 0; --i) {
            if (FColorMap[i] == c) {
                return i;
            }
        }
    }
    return -1;
}

int TGIFColorMap::Add(TColor color) {
    if (FCount >= 256) {
        RaiseGIFError(sTooManyColors);
    }
    FColorMap[FCount] = Color2RGB(color);
    ++FCount;
    FOptimized = false;
    Changed();
    return FCount - 1;
}

int TGIFColorMap::AddUnique(TColor color) {
    const int index = IndexOf(color);
    return index >= 0 ? index : Add(color);
}

void TGIFColorMap::Delete(int index) {
    if (index < 0 || index >= FCount) {
        RaiseGIFError(sBadColorIndex);
    }
    std::copy(FColorMap.begin() + index + 1, FColorMap.begin() + FCount, FColorMap.begin() + index);
    --FCount;
    FOptimized = false;
    Changed();
}

TColor TGIFColorMap::ColorAt(int index) {
    if (index < 0 || index >= FCount) {
        ReportWarning(gsWarning, sBadColorIndex);
        if (FCount == 0) {
            RaiseGIFError(sEmptyColorMap);
        }
        index = 0;
    }
    return RGB2Color(FColorMap[index]);
}

void TGIFColorMap::SetColorAt(int index, TColor color) {
    if (index < 0 || index >= FCount) {
        RaiseGIFError(sBadColorIndex);
    }
    FColorMap[index] = Color2RGB(color);
    Changed();
}

void TGIFColorMap::ImportPalette(HPALETTE palette) {
    Clear();
    if (palette) {
        PALETTEENTRY entries[256];
        const UINT total = GetPaletteEntries(palette, 0, 0, nullptr);
        const UINT n = GetPaletteEntries(palette, 0, std::min<UINT>(total, 256), entries);
        for (UINT i = 0; i < n; ++i) {
            FColorMap[i] = TGIFColor{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
        }
        FCount = static_cast<int>(n);
    }
    Changed();
}

void TGIFColorMap::ImportColorMap(const TGIFColor* map, int count) {
    Clear();
    count = std::clamp(count, 0, 256);
    if (count == 0) {
        return;
    }
    std::copy(map, map + count, FColorMap.begin());
    FCount = count;
    Changed();
}

void TGIFColorMap::ImportColorTable(const void* table, int count) {
    Clear();
    count = std::clamp(count, 0, 256);
    const auto* quads = static_cast<const RGBQUAD*>(table);
    for (int i = 0; i < count; ++i) {
        FColorMap[i] = TGIFColor{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue};
    }
    FCount = count;
    Changed();
}

void TGIFColorMap::ImportDIBColors(HDC handle) {
    RGBQUAD table[256];
    const UINT n = GetDIBColorTable(handle, 0, 256, table);
    ImportColorTable(table, static_cast<int>(n));
}

HPALETTE TGIFColorMap::ExportPalette() const {
    if (FCount == 0) {
        return nullptr;
    }
    std::vector<std::uint8_t> buffer(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(FCount);
    for (int i = 0; i < FCount; ++i) {
        lp->palPalEntry[i] =
            PALETTEENTRY{FColorMap[i].Red, FColorMap[i].Green, FColorMap[i].Blue, PC_NOCOLLAPSE};
    }
    return CheckGDIHandle(CreatePalette(lp));
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
    Clear();
    count = std::clamp(count, 0, 256);
    ReadExact(stream, FColorMap.data(), static_cast<std::size_t>(count) * 3);
    FCount = count;
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (FCount == 0) {
        return;
    }
    const int total = 1 << BitsPerPixel();
    stream.WriteBuffer(FColorMap.data(), static_cast<std::size_t>(FCount) * 3);
    const TGIFColor zero{0, 0, 0};
    for (int i = FCount; i < total; ++i) {
        stream.WriteBuffer(&zero, 3);
    }
}

bool TGIFColorMap::DoOptimize() {
    if (FCount < 2) {
        return false;
    }
    FOptimized = true;
    TColormapHistogram pairs;
    for (int i = 0; i < 256; ++i) {
        pairs[i] = TUsageCount{0, i};
    }
    CountUsage(pairs);
    // Quicksort by decreasing count around the middle element.
    auto sort = [&pairs](auto&& self, int lo, int hi) -> void {
        int i = lo, j = hi;
        const int pivot = pairs[(lo + hi) / 2].Count;
        while (i <= j) {
            while (pairs[i].Count > pivot) {
                ++i;
            }
            while (pairs[j].Count < pivot) {
                --j;
            }
            if (i <= j) {
                std::swap(pairs[i], pairs[j]);
                ++i;
                --j;
            }
        }
        if (lo < j) {
            self(self, lo, j);
        }
        if (i < hi) {
            self(self, i, hi);
        }
    };
    sort(sort, 0, FCount - 1);
    bool changed = false;
    for (int i = 0; i < FCount; ++i) {
        if (pairs[i].Index != i) {
            changed = true;
            break;
        }
    }
    if (!changed) {
        return true;
    }
    TColormapReverse reverse{};
    for (int i = 0; i < FCount; ++i) {
        reverse[pairs[i].Index] = static_cast<std::uint8_t>(i);
    }
    RemapPixels(reverse);
    TColorMap sorted(256, TGIFColor{0, 0, 0});
    int newCount = FCount;
    for (int i = 0; i < FCount; ++i) {
        sorted[i] = FColorMap[pairs[i].Index];
        if (pairs[i].Count == 0 && newCount == FCount) {
            newCount = i;
        }
    }
    FColorMap = std::move(sorted);
    FCount = newCount;
    Changed();
    return true;
}

void TGIFGlobalColorMap::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    if (FHeader && FHeader->Image()) {
        FHeader->Image()->Warning(this, severity, msg);
    }
}

namespace {
void countFrameUsage(TGIFFrame* frame, TColormapHistogram& count) {
    const std::uint8_t* p = frame->Data();
    if (!p) {
        return;
    }
    for (int i = 0, n = frame->DataSize(); i < n; ++i) {
        ++count[p[i]].Count;
    }
}

void remapFrame(TGIFFrame* frame, const TColormapReverse& map) {
    std::uint8_t* p = frame->Data();
    if (p) {
        for (int i = 0, n = frame->DataSize(); i < n; ++i) {
            p[i] = map[p[i]];
        }
    }
    if (frame->Transparent()) {
        auto* gce = frame->GraphicControlExtension();
        // Stored directly: the index stays valid for the remapped table.
        gce->StoreTransparentColorIndex(map[gce->TransparentColorIndex()]);
    }
    frame->ReleaseBitmap();
}
} // namespace

void TGIFGlobalColorMap::CountUsage(TColormapHistogram& count) {
    TGIFImage* image = FHeader->Image();
    for (int i = 0; i < image->Images()->Count(); ++i) {
        TGIFFrame* frame = image->Images()->FrameAt(i);
        if (frame->ActiveColorMap() == this) {
            countFrameUsage(frame, count);
        }
    }
}

void TGIFGlobalColorMap::RemapPixels(const TColormapReverse& map) {
    TGIFImage* image = FHeader->Image();
    for (int i = 0; i < image->Images()->Count(); ++i) {
        TGIFFrame* frame = image->Images()->FrameAt(i);
        if (frame->ActiveColorMap() == this) {
            remapFrame(frame, map);
        }
    }
}

bool TGIFGlobalColorMap::Optimize() {
    if (FHeader->Image()->Images()->Count() == 0) {
        return false;
    }
    return DoOptimize();
}

void TGIFGlobalColorMap::Changed() {
    if (FHeader && FHeader->Image()) {
        FHeader->Image()->SetPalette(nullptr);
    }
}

void TGIFLocalColorMap::ReportWarning(TGIFSeverity severity, const std::string& msg) {
    if (FFrame && FFrame->Image()) {
        FFrame->Image()->Warning(this, severity, msg);
    }
}

void TGIFLocalColorMap::CountUsage(TColormapHistogram& count) {
    countFrameUsage(FFrame, count);
}

void TGIFLocalColorMap::RemapPixels(const TColormapReverse& map) {
    remapFrame(FFrame, map);
}

bool TGIFLocalColorMap::Optimize() {
    return DoOptimize();
}

void TGIFLocalColorMap::Changed() {
    if (FFrame) {
        FFrame->SetPalette(nullptr);
    }
}

// ---------------------------------------------------------------- header

TGIFHeader::TGIFHeader(TGIFImage* image)
    : TGIFItem(image), FColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() = default;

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
    return (FColorMap->Optimized() || FLogicalScreenDescriptor.AspectRatio != 0) ? gv89a : gv87a;
}

void TGIFHeader::Clear() {
    FColorMap->Clear();
    FLogicalScreenDescriptor = TLogicalScreenDescriptor{};
}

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
    ReadExact(stream, &FLogicalScreenDescriptor, sizeof(FLogicalScreenDescriptor));
    if (FLogicalScreenDescriptor.PackedFields & 0x80) {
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
    if (version == gvUnknown) {
        RaiseGIFError(sEmptyGIF);
    }
    Prepare();
    stream.WriteBuffer(version == gv87a ? "GIF87a" : "GIF89a", 6);
    stream.WriteBuffer(&FLogicalScreenDescriptor, sizeof(FLogicalScreenDescriptor));
    if (FLogicalScreenDescriptor.PackedFields & 0x80) {
        FColorMap->SaveToStream(stream);
    }
}

void TGIFHeader::SetBackgroundColorIndex(std::uint8_t value) {
    if (value >= FColorMap->Count() && FColorMap->Count() > 0) {
        FColorMap->ReportWarning(gsWarning, sBadColorIndex);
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
        const std::size_t n = readUpTo(*FStream, FBuffer.data() + FBufferCount, size);
        FBufferCount += n;
        if (n < size) {
            ReportWarning(this, gsWarning, sOutOfData);
            FEOF = true;
            break;
        }
    }
}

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
    if (!FEOF) {
        const std::int64_t end = FStream->Size();
        std::uint8_t size = 0;
        while (readByte(*FStream, size) && size != 0) {
            const std::int64_t pos = FStream->Position();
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
            FImage->Warning(this, gsWarning, sBadTrailer);
        }
    }
}

void TGIFTrailer::SaveToStream(TStream& stream) {
    WriteOneByte(stream, 0x3B);
}
