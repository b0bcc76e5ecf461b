// TGIFImage: the GIF graphic. In memory a header with the global colour table
// and a list of frames, each with its extensions, local table and pixel indices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/gdi/TimerService.h"
#include "base/gdi/gdi.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Lists.h"
#include "base/rtl/Persistent.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GIFConsts.h"
#include "codecs/gifimg/GifReduce.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Colors.h"
#include "graphics/Graphic.h"

RTL_DECLARE_EXCEPTION(GIFException, EInvalidGraphic)

enum TGIFVersion { gvUnknown = 0, gv87a = 1, gv89a = 2 };
enum TGIFSeverity { gsInfo = 0, gsWarning = 1, gsError = 2 };

enum TGIFAnimationLoop { glDisabled = 0, glEnabled = 1, glContinously = 2 };
enum TGIFDithering { gdDisabled = 0, gdEnabled = 1, gdAuto = 2 };
enum TGIFOptimizeOption { ooCrop = 0, ooMerge = 1, ooCleanup = 2, ooColorMap = 3 };
// A set of optimize options: bit n for the option of ordinal n.
using TGIFOptimizeOptions = unsigned;
constexpr TGIFOptimizeOptions OptimizeOptionBit(TGIFOptimizeOption option) {
    return 1u << option;
}
inline constexpr TGIFOptimizeOptions AllOptimizeOptions =
    OptimizeOptionBit(ooCrop) | OptimizeOptionBit(ooMerge) | OptimizeOptionBit(ooCleanup) |
    OptimizeOptionBit(ooColorMap);
enum TDisposalMethod { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

class TGIFImage;
class TGIFFrame;
class TGIFExtension;
class TGIFExtensionList;
class TGIFGraphicControlExtension;

using TGIFWarning =
    std::function<void(TObject* sender, TGIFSeverity severity, const std::string& msg)>;

// ---------------------------------------------------------------- unit functions

// Reads `size` bytes or raises "途中でデータの終わりに達しました".
void ReadExact(TStream& stream, void* buffer, std::size_t size);
// One byte; at the end of the data it gives 0, which every sub-block loop
// reads as its terminator, so no loop can spin there.
std::uint8_t ReadOneByte(TStream& stream);
void WriteOneByte(TStream& stream, std::uint8_t value);
void ReadTextBlocks(TStream& stream, TStringList& strings);
void WriteTextBlocks(TStream& stream, const TStringList& strings);
int BitsForColors(int colors);
[[noreturn]] void RaiseGIFError(const std::string& msg);
// Returns `handle` unless it is null; else raises EOutOfResources.
template <class H> H CheckGDIHandle(H handle);
void* CheckGDIHandleValue(void* handle);
template <class H> H CheckGDIHandle(H handle) {
    return static_cast<H>(CheckGDIHandleValue(handle));
}
HPALETTE CreateWebPalette();

// ---------------------------------------------------------------- object tree

class TGIFItem : public TPersistent {
    RTL_DECLARE_CLASS(TGIFItem)
public:
    explicit TGIFItem(TGIFImage* image = nullptr) : FImage(image) {}
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;
    virtual TGIFVersion Version() const { return gv87a; }
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    TGIFImage* Image() const { return FImage; }
    void ReportWarning(TGIFSeverity severity, const std::string& msg);

protected:
    TGIFImage* FImage;
};

// An owning list of items; items join and leave it themselves.
class TGIFList : public TPersistent {
    RTL_DECLARE_CLASS(TGIFList)
public:
    explicit TGIFList(TGIFImage* image) : FImage(image) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;
    int Add(TGIFItem* item);
    // An item joining on its creation, so not in the list yet: appended
    // without the search Add makes.
    int Append(TGIFItem* item) { return FItems.Add(item); }
    void Insert(int index, TGIFItem* item) { FItems.Insert(index, item); }
    void Exchange(int a, int b) { FItems.Exchange(a, b); }
    void Move(int cur, int dest) { FItems.Move(cur, dest); }
    int IndexOf(const TGIFItem* item) const { return FItems.IndexOf(item); }
    TGIFItem* First() const { return static_cast<TGIFItem*>(FItems.First()); }
    TGIFItem* Last() const { return static_cast<TGIFItem*>(FItems.Last()); }
    // Unlinks and frees the item.
    void Delete(int index);
    void Clear();
    // Only unlinks.
    void Remove(TGIFItem* item);
    int Count() const { return FItems.Count(); }
    TList& List() { return FItems; }
    TGIFItem* ItemAt(int index) const { return static_cast<TGIFItem*>(FItems.Get(index)); }
    virtual void ReportWarning(TGIFSeverity severity, const std::string& msg);
    virtual TGIFImage* Image() const { return FImage; }
    virtual void SaveToStream(TStream& stream);
    virtual void LoadFromStream(TStream& stream) = 0;

protected:
    TList FItems;
    TGIFImage* FImage;

private:
    // The item Delete has unlinked and is freeing: its own Remove has nothing to do.
    TGIFItem* FUnlinked = nullptr;
};

class TGIFImageList : public TGIFList {
    RTL_DECLARE_CLASS(TGIFImageList)
public:
    using TGIFList::TGIFList;
    TGIFFrame* FrameAt(int index) const;
    TGIFFrame* operator[](int index) const { return FrameAt(index); }
    // The block loop, right after the header.
    void LoadFromStream(TStream& stream) override;
    // Every frame in order, with a progress report after each.
    void SaveToStream(TStream& stream) override;
};

struct TGIFColor {
    std::uint8_t Red;
    std::uint8_t Green;
    std::uint8_t Blue;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};
static_assert(sizeof(TGIFColor) == 3);
using TColorMap = std::vector<TGIFColor>;

// Index-count pairs filled by CountUsage.
struct TUsageCount {
    int Count;
    int Index;
};
using TColormapHistogram = std::array<TUsageCount, 256>;
using TColormapReverse = std::array<std::uint8_t, 256>;

class TGIFColorMap : public TPersistent {
    RTL_DECLARE_CLASS(TGIFColorMap)
public:
    TGIFColorMap();
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;
    void Assign(TPersistent* source) override;
    void Clear();
    static TGIFColor Color2RGB(TColor color);
    static TColor RGB2Color(TGIFColor color);
    int IndexOf(TColor color) const;
    int Add(TColor color);
    int AddUnique(TColor color);
    void Delete(int index);
    TColor ColorAt(int index);
    void SetColorAt(int index, TColor color);
    void ImportPalette(HPALETTE palette);
    void ImportColorMap(const TGIFColor* map, int count);
    void ImportColorTable(const void* table, int count);
    void ImportDIBColors(HDC handle);
    HPALETTE ExportPalette() const;
    void LoadFromStream(TStream& stream, int count);
    void SaveToStream(TStream& stream) const;
    const TGIFColor* Data() const { return FColorMap.data(); }
    TGIFColor* Data() { return FColorMap.data(); }
    int Count() const { return FCount; }
    bool Optimized() const { return FOptimized; }
    void SetOptimized(bool value) { FOptimized = value; }
    int BitsPerPixel() const { return BitsForColors(FCount); }

    virtual void ReportWarning(TGIFSeverity severity, const std::string& msg) = 0;
    virtual void CountUsage(TColormapHistogram& count) = 0;
    virtual void RemapPixels(const TColormapReverse& map) = 0;
    // Sorts the table by decreasing use.
    virtual bool Optimize() = 0;
    virtual void Changed() = 0;

protected:
    bool DoOptimize();
    void setCount(int count);
    TColorMap FColorMap;
    int FCount = 0;
    bool FOptimized = false;
};

class TGIFHeader;

class TGIFGlobalColorMap : public TGIFColorMap {
    RTL_DECLARE_CLASS(TGIFGlobalColorMap)
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header) : FHeader(header) {}
    void ReportWarning(TGIFSeverity severity, const std::string& msg) override;
    void CountUsage(TColormapHistogram& count) override;
    void RemapPixels(const TColormapReverse& map) override;
    bool Optimize() override;
    void Changed() override;

private:
    TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
    RTL_DECLARE_CLASS(TGIFLocalColorMap)
public:
    explicit TGIFLocalColorMap(TGIFFrame* frame) : FFrame(frame) {}
    void ReportWarning(TGIFSeverity severity, const std::string& msg) override;
    void CountUsage(TColormapHistogram& count) override;
    void RemapPixels(const TColormapReverse& map) override;
    bool Optimize() override;
    void Changed() override;
    TGIFFrame* Frame() const { return FFrame; }

private:
    TGIFFrame* FFrame;
};

#pragma pack(push, 1)
struct TLogicalScreenDescriptor {
    std::uint16_t ScreenWidth;
    std::uint16_t ScreenHeight;
    std::uint8_t PackedFields;
    std::uint8_t BackgroundColorIndex;
    std::uint8_t AspectRatio;
};
struct TImageDescriptor {
    std::uint8_t Separator;
    std::uint16_t Left;
    std::uint16_t Top;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint8_t PackedFields;
};
struct TGIFGCERec {
    std::uint8_t BlockSize;
    std::uint8_t PackedFields;
    std::uint16_t DelayTime;
    std::uint8_t TransparentColorIndex;
    std::uint8_t Terminator;
};
struct TGIFPlainTextExtensionRec {
    std::uint8_t BlockSize;
    std::uint16_t Left;
    std::uint16_t Top;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint8_t CellWidth;
    std::uint8_t CellHeight;
    std::uint8_t TextFGColorIndex;
    std::uint8_t TextBGColorIndex;
};
struct TGIFApplicationRec {
    char Identifier[8];
    char Authentication[3];
};
#pragma pack(pop)
static_assert(sizeof(TLogicalScreenDescriptor) == 7);
static_assert(sizeof(TImageDescriptor) == 10);
static_assert(sizeof(TGIFGCERec) == 6);
static_assert(sizeof(TGIFPlainTextExtensionRec) == 13);
static_assert(sizeof(TGIFApplicationRec) == 11);

class TGIFHeader : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFHeader)
public:
    explicit TGIFHeader(TGIFImage* image);
    ~TGIFHeader() override;
    void Assign(TPersistent* source) override;
    TGIFVersion Version() const override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Prepare();
    void Clear();
    int Width() const { return FLogicalScreenDescriptor.ScreenWidth; }
    void SetWidth(int value) {
        FLogicalScreenDescriptor.ScreenWidth = static_cast<std::uint16_t>(value);
    }
    int Height() const { return FLogicalScreenDescriptor.ScreenHeight; }
    void SetHeight(int value) {
        FLogicalScreenDescriptor.ScreenHeight = static_cast<std::uint16_t>(value);
    }
    std::uint8_t BackgroundColorIndex() const {
        return FLogicalScreenDescriptor.BackgroundColorIndex;
    }
    void SetBackgroundColorIndex(std::uint8_t value);
    TColor BackgroundColor();
    void SetBackgroundColor(TColor color);
    std::uint8_t AspectRatio() const { return FLogicalScreenDescriptor.AspectRatio; }
    void SetAspectRatio(std::uint8_t value) { FLogicalScreenDescriptor.AspectRatio = value; }
    TGIFColorMap* ColorMap() const { return FColorMap.get(); }
    int BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
    int ColorResolution() const { return BitsPerPixel() - 1; }
    const TLogicalScreenDescriptor& LogicalScreenDescriptor() const {
        return FLogicalScreenDescriptor;
    }

private:
    TLogicalScreenDescriptor FLogicalScreenDescriptor{};
    std::unique_ptr<TGIFGlobalColorMap> FColorMap;
};

// Adapter base over another stream: its own transfers are refused.
class TGIFStream : public TStream {
    RTL_DECLARE_CLASS(TGIFStream)
public:
    explicit TGIFStream(TStream& stream) : FStream(&stream) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    TStream& Stream() const { return *FStream; }
    const TGIFWarning& OnWarning() const { return FOnWarning; }
    void SetOnWarning(TGIFWarning handler) { FOnWarning = std::move(handler); }
    virtual void ReportWarning(TObject* sender, TGIFSeverity severity, const std::string& msg);

protected:
    TGIFWarning FOnWarning;
    TStream* FStream;
    TNotifyEvent FOnProgress;
};

// The payload of a chain of data sub-blocks as one byte stream.
class TGIFReader : public TGIFStream {
    RTL_DECLARE_CLASS(TGIFReader)
public:
    TGIFReader(TStream& stream, std::size_t bufferSize);
    std::size_t Read(void* buffer, std::size_t count) override;
    void SkipData();
    bool Eof() const { return FEOF && FBufferCount == 0; }

private:
    void FillBuffer();
    std::vector<std::uint8_t> FBuffer;
    std::size_t FData = 0; // offset of the next unread byte
    std::size_t FBufferSize;
    std::size_t FBufferCount = 0;
    bool FEOF = false;
};

inline constexpr std::size_t SubBlockBufferSize = 4096;

class TGIFTrailer : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFTrailer)
public:
    using TGIFItem::TGIFItem;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
};

// ---------------------------------------------------------------- extensions

class TGIFExtensionClassInfo;
// A class reference to an extension class: its runtime class, its creator and
// its second look-up.
using TGIFExtensionClass = const TGIFExtensionClassInfo*;
class TGIFExtensionClassInfo {
public:
    const TClass* Class;
    TGIFExtension* (*Create)(TGIFFrame* frame);
    TGIFExtensionClass (*FindSubExtension)(TStream& stream);
};

class TGIFExtension : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFExtension)
public:
    explicit TGIFExtension(TGIFFrame* frame);
    ~TGIFExtension() override;
    // From an extension of the same class: through its stream form.
    void Assign(TPersistent* source) override;
    TGIFVersion Version() const override { return gv89a; }
    virtual std::uint8_t ExtensionType() const = 0;
    virtual TGIFExtensionClass ExtensionClass() const = 0;
    TGIFFrame* Frame() const { return FFrame; }
    static TGIFExtensionClass FindExtension(TStream& stream);
    // The label registry: a later registration for a label wins; removing a
    // class drops all its entries.
    static void RegisterExtension(std::uint8_t label, TGIFExtensionClass cls);
    static void UnregisterExtension(TGIFExtensionClass cls);
    static TGIFExtensionClass FindSubExtensionBase(TStream& stream);
    // Unlinks from the frame without freeing (the frame is going away).
    void DetachFromFrame() { FFrame = nullptr; }

protected:
    void ReadIntroducer(TStream& stream);
    TGIFFrame* FFrame;
};

class TGIFExtensionList : public TGIFList {
    RTL_DECLARE_CLASS(TGIFExtensionList)
public:
    explicit TGIFExtensionList(TGIFFrame* frame);
    void Assign(TPersistent* source) override;
    void LoadFromStream(TStream& stream) override;
    TGIFExtension* ExtensionAt(int index) const {
        return static_cast<TGIFExtension*>(ItemAt(index));
    }
    TGIFFrame* Frame() const { return FFrame; }
    TGIFImage* Image() const override;

private:
    TGIFFrame* FFrame;
};

class TGIFGraphicControlExtension : public TGIFExtension {
    RTL_DECLARE_CLASS(TGIFGraphicControlExtension)
public:
    explicit TGIFGraphicControlExtension(TGIFFrame* frame);
    ~TGIFGraphicControlExtension() override;
    static TGIFExtensionClass ClassRef();
    TGIFExtensionClass ExtensionClass() const override { return ClassRef(); }
    std::uint8_t ExtensionType() const override { return 0xF9; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    std::uint16_t Delay() const { return FGCExtension.DelayTime; }
    void SetDelay(std::uint16_t value) { FGCExtension.DelayTime = value; }
    bool Transparent() const { return (FGCExtension.PackedFields & 0x01) != 0; }
    void SetTransparent(bool value);
    std::uint8_t TransparentColorIndex() const { return FGCExtension.TransparentColorIndex; }
    // With the repair rules for an index beyond the active table.
    void SetTransparentColorIndex(std::uint8_t value);
    // As loading stores it: no checks.
    void StoreTransparentColorIndex(std::uint8_t value);
    TColor TransparentColor();
    void SetTransparentColor(TColor color);
    bool UserInput() const { return (FGCExtension.PackedFields & 0x02) != 0; }
    void SetUserInput(bool value);
    TDisposalMethod Disposal() const {
        return static_cast<TDisposalMethod>((FGCExtension.PackedFields >> 2) & 7);
    }
    void SetDisposal(TDisposalMethod value);
    const TGIFGCERec& Record() const { return FGCExtension; }

private:
    TGIFGCERec FGCExtension{4, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
    RTL_DECLARE_CLASS(TGIFTextExtension)
public:
    explicit TGIFTextExtension(TGIFFrame* frame);
    static TGIFExtensionClass ClassRef();
    TGIFExtensionClass ExtensionClass() const override { return ClassRef(); }
    std::uint8_t ExtensionType() const override { return 0x01; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    int Left() const { return FPlainTextExtension.Left; }
    void SetLeft(int v) { FPlainTextExtension.Left = static_cast<std::uint16_t>(v); }
    int Top() const { return FPlainTextExtension.Top; }
    void SetTop(int v) { FPlainTextExtension.Top = static_cast<std::uint16_t>(v); }
    int GridWidth() const { return FPlainTextExtension.Width; }
    void SetGridWidth(int v) { FPlainTextExtension.Width = static_cast<std::uint16_t>(v); }
    int GridHeight() const { return FPlainTextExtension.Height; }
    void SetGridHeight(int v) { FPlainTextExtension.Height = static_cast<std::uint16_t>(v); }
    int CharWidth() const { return FPlainTextExtension.CellWidth; }
    void SetCharWidth(int v) { FPlainTextExtension.CellWidth = static_cast<std::uint8_t>(v); }
    int CharHeight() const { return FPlainTextExtension.CellHeight; }
    void SetCharHeight(int v) { FPlainTextExtension.CellHeight = static_cast<std::uint8_t>(v); }
    std::uint8_t ForegroundColorIndex() const { return FPlainTextExtension.TextFGColorIndex; }
    void SetForegroundColorIndex(std::uint8_t v) { FPlainTextExtension.TextFGColorIndex = v; }
    // Both colours come from the frame's active table.
    TColor ForegroundColor();
    std::uint8_t BackgroundColorIndex() const { return FPlainTextExtension.TextBGColorIndex; }
    void SetBackgroundColorIndex(std::uint8_t v) { FPlainTextExtension.TextBGColorIndex = v; }
    TColor BackgroundColor();
    TStringList& Text() { return FText; }
    void SetText(const TStringList& text);

private:
    TStringList FText;
    TGIFPlainTextExtensionRec FPlainTextExtension{12, 0, 0, 0, 0, 0, 0, 0, 0};
};

class TGIFCommentExtension : public TGIFExtension {
    RTL_DECLARE_CLASS(TGIFCommentExtension)
public:
    explicit TGIFCommentExtension(TGIFFrame* frame) : TGIFExtension(frame) {}
    static TGIFExtensionClass ClassRef();
    TGIFExtensionClass ExtensionClass() const override { return ClassRef(); }
    std::uint8_t ExtensionType() const override { return 0xFE; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    TStringList& Text() { return FText; }

private:
    TStringList FText;
};

class TGIFApplicationExtension : public TGIFExtension {
    RTL_DECLARE_CLASS(TGIFApplicationExtension)
public:
    explicit TGIFApplicationExtension(TGIFFrame* frame);
    TGIFApplicationExtension(TGIFFrame* frame, const TGIFApplicationRec& ident);
    static TGIFExtensionClass ClassRef();
    TGIFExtensionClass ExtensionClass() const override { return ClassRef(); }
    std::uint8_t ExtensionType() const override { return 0xFF; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    std::string Identifier() const;
    void SetIdentifier(const std::string& value);
    std::string Authentication() const;
    void SetAuthentication(const std::string& value);
    const TGIFApplicationRec& Ident() const { return FIdent; }
    static TGIFExtensionClass FindSubExtension(TStream& stream);
    // The identifier registry, compared over all 11 bytes.
    static void RegisterExtension(const TGIFApplicationRec& ident, TGIFExtensionClass cls);
    static void UnregisterExtension(TGIFExtensionClass cls);

protected:
    virtual void WriteSubBlocks(TStream& stream);
    virtual void ReadSubBlocks(TStream& stream);
    TGIFApplicationRec FIdent{};
    // Identification bytes past the 11 of FIdent, kept to be written back.
    std::vector<std::uint8_t> FIdentExtra;
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
    RTL_DECLARE_CLASS(TGIFAppExtNSLoop)
public:
    explicit TGIFAppExtNSLoop(TGIFFrame* frame);
    static TGIFExtensionClass ClassRef();
    TGIFExtensionClass ExtensionClass() const override { return ClassRef(); }
    std::uint16_t Loops() const { return FLoops; }
    void SetLoops(std::uint16_t v) { FLoops = v; }
    std::uint32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(std::uint32_t v) { FBufferSize = v; }

protected:
    void WriteSubBlocks(TStream& stream) override;
    void ReadSubBlocks(TStream& stream) override;

private:
    std::uint16_t FLoops = 0;
    std::uint32_t FBufferSize = 0;
};

class TGIFBlock : public TObject {
    RTL_DECLARE_CLASS(TGIFBlock)
public:
    explicit TGIFBlock(int size) : FSize(static_cast<std::uint8_t>(size)), FData(FSize, 0) {}
    int Size() const { return FSize; }
    std::uint8_t* Data() { return FData.data(); }
    void LoadFromStream(TStream& stream) { ReadExact(stream, FData.data(), FSize); }
    void SaveToStream(TStream& stream);

private:
    std::uint8_t FSize;
    std::vector<std::uint8_t> FData;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
    RTL_DECLARE_CLASS(TGIFUnknownAppExtension)
public:
    explicit TGIFUnknownAppExtension(TGIFFrame* frame) : TGIFApplicationExtension(frame) {}
    static TGIFExtensionClass ClassRef();
    TGIFExtensionClass ExtensionClass() const override { return ClassRef(); }
    std::vector<std::unique_ptr<TGIFBlock>>& Blocks() { return FBlocks; }

protected:
    void WriteSubBlocks(TStream& stream) override;
    void ReadSubBlocks(TStream& stream) override;

private:
    std::vector<std::unique_ptr<TGIFBlock>> FBlocks;
};

// Frees both extension registries (the codec's shutdown); the next use
// builds them again with their initial entries.
void FreeExtensionRegistries();

// ---------------------------------------------------------------- frames

class TGIFFrame : public TGIFItem {
    RTL_DECLARE_CLASS(TGIFFrame)
public:
    explicit TGIFFrame(TGIFImage* image);
    ~TGIFFrame() override;
    // From another frame: a copy of its descriptor, pixels, active table,
    // extensions and cached bitmap. From a bitmap or any other graphic (or a
    // picture holding one): its pixels with a local table, and its
    // transparency as a transparent index.
    void Assign(TPersistent* source) override;
    TGIFVersion Version() const override;
    void LoadFromStream(TStream& stream) override;
    // The extensions, then (unless the frame is empty) the descriptor, the
    // local table and the image data.
    void SaveToStream(TStream& stream) override;
    // The same with the image's BitsPerPixel (the code size of a frame without a
    // local table) worked out once by the caller for all frames.
    void SaveToStream(TStream& stream, int imageBitsPerPixel);

    void Clear();
    void Dormant();
    void AllocatePixels();
    void ResetPixels();
    void ReleasePixels();
    void EnsurePixels();
    void ApplyBounds(int left, int top, int width, int height);
    static void CheckExtent(int value);
    std::uint8_t PixelAt(int x, int y);
    std::uint8_t* RowAt(int y);

    int Left() const { return FImageDescriptor.Left; }
    void SetLeft(int v) { ApplyBounds(v, Top(), Width(), Height()); }
    int Top() const { return FImageDescriptor.Top; }
    void SetTop(int v) { ApplyBounds(Left(), v, Width(), Height()); }
    int Width() const { return FImageDescriptor.Width; }
    void SetWidth(int v) { ApplyBounds(Left(), Top(), v, Height()); }
    int Height() const { return FImageDescriptor.Height; }
    void SetHeight(int v) { ApplyBounds(Left(), Top(), Width(), v); }
    TRect BoundsRect() const;
    // Right and bottom inclusive.
    void SetBoundsRect(const TRect& r);
    TRect ClientRect() const { return Rect(0, 0, Width(), Height()); }
    bool Interlaced() const { return (FImageDescriptor.PackedFields & 0x40) != 0; }
    void SetInterlaced(bool value);
    TGIFColorMap* ColorMap() const { return FColorMap.get(); }
    TGIFColorMap* ActiveColorMap() const;
    std::uint8_t* Data() const { return FData.get(); }
    int DataSize() const { return FDataSize; }
    TGIFExtensionList* Extensions() const { return FExtensions.get(); }
    int ColorResolution() const { return BitsPerPixel() - 1; }
    int BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
    bool Empty() const;
    bool Transparent() const;
    TGIFGraphicControlExtension* GraphicControlExtension() const { return FGCE; }
    const TImageDescriptor& ImageDescriptor() const { return FImageDescriptor; }

    // Optimization. Crop shrinks a transparent frame to its opaque pixels;
    // Merge makes pixels transparent where they repeat what `previous`
    // leaves on the screen.
    void Crop();
    void Merge(TGIFFrame* previous);

    // Drawing.
    void Draw(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile);
    TRect ScaleRect(const TRect& destRect) const;
    void StretchDraw(TCanvas* canvas, const TRect& rect, bool doTransparent, bool doTile);
    TBitmap* Bitmap();
    void SetBitmap(TBitmap* value);
    bool HasBitmap() const { return FBitmap != nullptr; }
    void SetHasBitmap(bool value);
    HBITMAP Mask() const { return FMask; }
    HPALETTE Palette();
    void SetPalette(HPALETTE value);
    bool MaskReady();
    void ReleaseBitmap();
    void ReleaseMask();
    void ReleasePalette();

    // Graphic control bookkeeping (the extensions call these).
    void GCECreated(TGIFGraphicControlExtension* gce);
    void GCEDestroyed(TGIFGraphicControlExtension* gce);

protected:
    void AssignTo(TPersistent* dest) override;

private:
    friend class TGIFImage;
    void DecodeImageData(TStream& stream);
    void PrepareDescriptor();
    void EncodeImageData(TStream& stream, int imageBitsPerPixel);
    void BuildBitmap();
    void BuildDitheredBitmap();
    void buildMask(const std::vector<std::uint8_t>& maskBits, bool sawTransparent);
    void ImportBitmap(TBitmap* source);
    void ImportGraphic(TGraphic* graphic);
    void ImportBitmapPixels(TDIB& dib);
    // Pixels where the mask is not black become a transparent colour appended to the table.
    void AddMaskFromBitmap(TBitmap* mask);
    void makeTransparent(std::uint8_t index);

    std::unique_ptr<TBitmap> FBitmap;
    HBITMAP FMask = nullptr;
    bool FNeedMask = true;
    HPALETTE FLocalPalette = nullptr;
    std::unique_ptr<std::uint8_t[]> FData;
    int FDataSize = 0;
    std::unique_ptr<TGIFLocalColorMap> FColorMap;
    TImageDescriptor FImageDescriptor{0x2C, 0, 0, 0, 0, 0};
    std::unique_ptr<TGIFExtensionList> FExtensions;
    TGIFGraphicControlExtension* FGCE = nullptr;
};

// Codes of 1 to 13 bits, least significant bit first, from a sub-block chain.
class TGIFBitReader : public TObject {
    RTL_DECLARE_CLASS(TGIFBitReader)
public:
    explicit TGIFBitReader(TStream& stream);
    // The code, or -1 when the data is exhausted (after an underrun warning).
    int ReadBits(int bits) {
        if (bits < FLastBit - FStartBit) {
            return take(bits);
        }
        return readBitsRefill(bits);
    }
    void SkipData();
    bool Eof() const { return FEOF; }
    const TGIFWarning& OnWarning() const { return FOnWarning; }
    void SetOnWarning(TGIFWarning handler);

private:
    int take(int bits) {
        const int byte = FStartBit >> 3;
        std::uint32_t v = std::uint32_t(FBuffer[byte]) | (std::uint32_t(FBuffer[byte + 1]) << 8) |
                          (std::uint32_t(FBuffer[byte + 2]) << 16);
        v >>= (FStartBit & 7);
        FStartBit += bits;
        return static_cast<int>(v & ((1u << bits) - 1));
    }
    int readBitsRefill(int bits);
    TGIFWarning FOnWarning;
    std::unique_ptr<TGIFReader> FStream;
    // Two spare bytes past the end keep the three-byte read inside the buffer.
    std::array<std::uint8_t, 256 + 2> FBuffer{};
    int FStartBit = 0;
    int FLastBit = 0;
    int FLastByte = 2;
    bool FEOF = false;
};

// Packs what is written through it into data sub-blocks on the underlying
// stream: every block of a chain but the last holds 255 bytes. The user
// writes the terminating empty block.
class TGIFWriter : public TGIFStream {
    RTL_DECLARE_CLASS(TGIFWriter)
public:
    explicit TGIFWriter(TStream& stream) : TGIFStream(stream) {}
    // Writes what is pending; a failure of the stream is not raised here
    // (the user flushes explicitly on the normal path).
    ~TGIFWriter() override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    void WriteByte(std::uint8_t value) {
        FNeedsFlush = true;
        FBuffer[static_cast<std::size_t>(FBufferCount++)] = value;
        if (FBufferCount == 256) {
            FlushBlock();
        }
    }
    // Writes the pending bytes as one sub-block.
    void FlushBlock();

private:
    std::array<std::uint8_t, 256> FBuffer{};
    int FBufferCount = 1;
    bool FNeedsFlush = false;
};

// The string table of the LZW encoder: 20-bit keys (prefix code and pixel)
// with their 12-bit codes, open addressing over a prime number of entries.
class THashTable {
public:
    static constexpr int HashSize = 8009;
    static constexpr int Absent = -1;
    THashTable() : HashTable(HashSize) { Clear(); }
    void Clear();
    // False when the probe finds no free entry (the table is then treated as full).
    bool Insert(std::uint32_t key, int code);
    // The code, or Absent.
    int Lookup(std::uint32_t key) const;
    // Lookup that also gives the free slot where it stopped (-1 after a full
    // cycle), for an Insert of the same key right after it.
    struct Probe {
        int Code;
        int FreeSlot;
    };
    Probe Find(std::uint32_t key) const {
        const int start = HashSlot(key);
        int h = start;
        const std::uint32_t* table = HashTable.data();
        do {
            const std::uint32_t entry = table[h];
            if ((entry >> 12) == 0xFFFFFu) {
                return {Absent, h};
            }
            if ((entry >> 12) == key) {
                return {static_cast<int>(entry & 0xFFFu), -1};
            }
            h = NextHashSlot(h);
        } while (h != start);
        return {Absent, -1};
    }
    void Store(int slot, std::uint32_t key, int code) {
        HashTable[static_cast<std::size_t>(slot)] =
            (key << 12) | (static_cast<std::uint32_t>(code) & 0xFFFu);
    }

private:
    static int HashSlot(std::uint32_t key) {
        return static_cast<int>(((key >> 4) ^ key) % HashSize);
    }
    static int NextHashSlot(int h) {
        if (h == 0) {
            return HashSize - 1;
        }
        return 2 * h >= HashSize ? 2 * h - HashSize : 2 * h;
    }
    std::vector<std::uint32_t> HashTable;
};

// The bit-level part of the encoder: code packing, least significant bit
// first, and the row order of the pixels (plain or the four interlace passes).
class TGIFEncoder : public TObject {
    RTL_DECLARE_CLASS(TGIFEncoder)
public:
    TGIFEncoder() = default;
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;
    // Writes the minimum code size, the codes in sub-blocks and the terminator.
    void Compress(TStream& stream, int bitsPerPixel, int width, int height, bool interlace,
                  const std::uint8_t* data, int maxColor);
    const TGIFWarning& Warning() const { return FOnWarning; }
    void SetWarning(TGIFWarning handler) { FOnWarning = std::move(handler); }

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    virtual void CompressPixels() = 0;
    // Moves Pixel to the next pixel in writing order; false after the last.
    bool NextPixel();

    TGIFWarning FOnWarning;
    int MaxColor = 0;
    std::uint8_t BitsPerPixel = 0;
    TStream* Stream = nullptr;
    int Width = 0;
    int Height = 0;
    bool Interlace = false;
    const std::uint8_t* Data = nullptr;
    TGIFWriter* GIFStream = nullptr;
    std::uint32_t OutputBucket = 0;
    int OutputBits = 0;
    bool ClearFlag = false;
    int BitsPerCode = 0;
    int InitialBitsPerCode = 0;
    std::int16_t MaxCode = 0;
    std::int16_t ClearCode = 0;
    std::int16_t EOFCode = 0;
    std::int16_t BaseCode = 0;
    const std::uint8_t* Pixel = nullptr;
    std::int64_t cX = 0;
    int Y = 0;
    int Pass = 0;
};

class TLZWEncoder final : public TGIFEncoder {
    RTL_DECLARE_CLASS(TLZWEncoder)
public:
    TLZWEncoder() = default;

protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void CompressPixels() override;

private:
    std::int16_t Prefix = 0;
    std::int16_t FreeEntry = 0;
    std::unique_ptr<THashTable> HashTable;
};

// ---------------------------------------------------------------- the image

// Frame delays as files give them, in hundredths of a second, and the
// milliseconds one such unit lasts when played.
extern int DefaultFrameDelay;
extern int MinimumFrameDelay;
extern int MaximumFrameDelay;
extern int DelayUnitMs;
// When playback wraps to frame 0, the last frame's area is erased to the background.
extern bool ClearAtLoopStart;

// Steps through the frames of an image: the current frame, loop counting and
// the settings that restart playback when they change.
class TCustomGIFRenderer : public TObject {
    RTL_DECLARE_CLASS(TCustomGIFRenderer)
public:
    explicit TCustomGIFRenderer(TGIFImage* image);
    TCustomGIFRenderer(const TCustomGIFRenderer&) = delete;
    TCustomGIFRenderer& operator=(const TCustomGIFRenderer&) = delete;

    bool Animate() const { return FAnimate; }
    virtual void SetAnimate(bool value);
    TColor BackgroundColor() const { return FBackgroundColor; }
    virtual void SetBackgroundColor(TColor value);
    int Speed() const { return FSpeed; }
    virtual void SetSpeed(int value);
    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);

protected:
    virtual void PlaceFrameIndex(int value);

public:
    int FrameIndex() const { return FFrameIndex; }
    virtual void SetFrameIndex(int value);
    // The composed picture.
    virtual TBitmap* Bitmap() = 0;
    // Stops and marks a restart as pending.
    virtual void Invalidate();

protected:
    virtual void RestartIfInvalid();

public:
    virtual void Restart();

protected:
    virtual void LoopStarted();
    virtual void AdvanceFrame();
    // Takes the new target: colours, loop count, buffers.
    virtual void SetupTarget();

public:
    virtual void Draw(TCanvas* canvas, const TRect& rect);
    virtual void NextFrame();
    virtual void StartAnimation();
    virtual void StopAnimation();
    // The last frame stays; no step follows.
    virtual void HaltAnimation();

    TGIFImage* Image() const { return FImage; }
    TCanvas* TargetCanvas() const { return FCanvas; }
    const TRect& TargetRect() const { return FDestRect; }
    TGIFFrame* Frame() const { return FFrame; }
    int LoopMax() const { return FLoopMax; }
    void SetLoopMax(int value) { FLoopMax = value; }
    int LoopCount() const { return FLoopCount; }
    bool Animating() const { return FAnimating; }

protected:
    bool FTransparent = false;
    bool FAnimate = false;
    TGIFImage* FImage;
    TCanvas* FCanvas = nullptr;
    TRect FDestRect{};
    TColor FBackgroundColor = clNone;
    int FSpeed = 100;
    TGIFFrame* FFrame = nullptr;
    int FFrameIndex = -1;
    bool FChanged = false;
    int FLoopMax = 0;
    int FLoopCount = 0;
    bool FAnimating = false;
};

// Composes the frames into an off-screen buffer with their disposal and
// plays them on the message-loop timer.
class TGIFRenderer : public TCustomGIFRenderer {
    RTL_DECLARE_CLASS(TGIFRenderer)
public:
    explicit TGIFRenderer(TGIFImage* image);
    ~TGIFRenderer() override;

    TBitmap* Bitmap() override;
    void Restart() override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    void StartAnimation() override;
    void StopAnimation() override;
    void HaltAnimation() override;

    TBitmap* Background() const { return FBackground.get(); }
    TDisposalMethod Disposal() const { return FDisposal; }
    TDisposalMethod PrevDisposal() const { return FPrevDisposal; }
    TGIFFrame* PrevFrame() const { return FPrevFrame; }
    // Milliseconds until the next frame.
    int FrameDelay() const { return FFrameDelay; }

protected:
    void LoopStarted() override;
    void AdvanceFrame() override;
    void SetupTarget() override;
    void TimerFired();
    void ArmTimer(int delay);
    void DisarmTimer();
    void EraseFrameArea();
    void ComposeFrame();
    void ReleaseBuffers();

private:
    std::unique_ptr<TBitmap> FBackground;
    TDisposalMethod FDisposal = dmNoDisposal;
    TDisposalMethod FPrevDisposal = dmNoDisposal;
    TGIFFrame* FPrevFrame = nullptr;
    std::unique_ptr<TBitmap> FPreviousBuffer;
    std::unique_ptr<TBitmap> FBuffer;
    int FFrameDelay = 0;
    bool FNeedRender = false;
    std::unique_ptr<OneShotTimer> FAnimationTimer;
    bool FNeedTimer = false;
};

// Process-wide option defaults; a new image copies the first seven.
extern bool DefaultAnimate;
extern TGIFAnimationLoop DefaultAnimateLoop;
extern TGIFDithering DefaultDithering;
extern TColorReduction DefaultColorReduction;
extern int DefaultReductionBits;
extern TDitherMode DefaultDitherMode;
extern int DefaultAnimationSpeed;
extern bool RenderOnLoad;
extern bool LowColorDisplay;
extern int LargeBitmapPixels;
extern bool OptimizeWhenStreamed;
extern std::uint16_t CF_GIF;
inline constexpr TColor FallbackTransparentColor = clBlack;

class TGIFImage : public TGraphic {
    RTL_DECLARE_CLASS(TGIFImage)
public:
    TGIFImage();
    ~TGIFImage() override;

    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool Equals(TGraphic* graphic) override { return graphic == this; }
    bool Empty() const override { return FImages->Count() == 0; }
    int Width() const override { return FHeader->Width(); }
    int Height() const override { return FHeader->Height(); }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE value) override;
    void SetTransparent(bool value) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;
    // With OptimizeWhenStreamed, optimizes with every option first.
    void WriteStoredData(TStream& stream) override;
    // A TGIFRenderer with the image's speed, transparency, background and Animate.
    virtual std::unique_ptr<TCustomGIFRenderer> NewRenderer();
    virtual void Warning(TObject* sender, TGIFSeverity severity, const std::string& msg);

    void ClearContent();
    void Clear();
    bool IsTransparent() const;
    bool ShouldDither() const;
    TColor EffectiveBackgroundColor();
    TBitmap* Bitmap();
    TGIFVersion Version() const;
    int ColorResolution() const;
    int BitsPerPixel() const;
    TGIFColorMap* GlobalColorMap() const { return FHeader->ColorMap(); }
    TGIFImageList* Images() const { return FImages.get(); }
    TGIFHeader* Header() const { return FHeader.get(); }
    std::uint8_t BackgroundColorIndex() const { return FHeader->BackgroundColorIndex(); }
    void SetBackgroundColorIndex(std::uint8_t value);
    TColor BackgroundColor() const { return FHeader->BackgroundColor(); }
    void SetBackgroundColor(TColor value);
    std::uint8_t AspectRatio() const { return FHeader->AspectRatio(); }
    void SetAspectRatio(std::uint8_t value);
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool value);
    TGIFAnimationLoop AnimateLoop() const { return FAnimateLoop; }
    void SetAnimateLoop(TGIFAnimationLoop value);
    TGIFDithering Dithering() const { return FDithering; }
    void SetDithering(TGIFDithering value);
    int AnimationSpeed() const { return FAnimationSpeed; }
    void SetAnimationSpeed(int value);
    int ReductionBits() const { return FReductionBits; }
    void SetReductionBits(int value);
    TColorReduction ColorReduction() const { return FColorReduction; }
    void SetColorReduction(TColorReduction v) { FColorReduction = v; }
    TDitherMode DitherMode() const { return FDitherMode; }
    void SetDitherMode(TDitherMode v) { FDitherMode = v; }
    TColor DrawBackgroundColor() const { return FDrawBackgroundColor; }
    void SetDrawBackgroundColor(TColor v) { FDrawBackgroundColor = v; }
    const TGIFWarning& OnWarning() const { return FOnWarning; }
    void SetOnWarning(TGIFWarning handler) { FOnWarning = std::move(handler); }
    const TNotifyEvent& OnStartPaint() const { return FOnStartPaint; }
    void SetOnStartPaint(TNotifyEvent h) { FOnStartPaint = std::move(h); }
    const TNotifyEvent& OnPaint() const { return FOnPaint; }
    void SetOnPaint(TNotifyEvent h) { FOnPaint = std::move(h); }
    const TNotifyEvent& OnAfterPaint() const { return FOnAfterPaint; }
    void SetOnAfterPaint(TNotifyEvent h) { FOnAfterPaint = std::move(h); }
    const TNotifyEvent& OnLoop() const { return FOnLoop; }
    void SetOnLoop(TNotifyEvent h) { FOnLoop = std::move(h); }
    const TNotifyEvent& OnEndPaint() const { return FOnEndPaint; }
    void SetOnEndPaint(TNotifyEvent h) { FOnEndPaint = std::move(h); }
    TCustomGIFRenderer* Renderer() const { return FRenderer.get(); }

    void StopDraw();
    void SuspendDraw();
    void ResumeDraw();
    void Dormant();
    void ReleaseBitmap();
    void ReleasePalette();
    // Drops cached bitmaps and palettes; a lone frame's local table becomes global.
    void Pack();
    // Gives every colour table black entries (what drawing shows for an index
    // beyond its table) up to the highest index its frames' pixels use, so
    // that an image loaded with such pixels can be written again.
    void ExtendTablesToPixels();
    // A copy of a GIF image's frames or of a frame, or a frame made from another graphic.
    TGIFFrame* Add(TPersistent* source);
    // One global table for all frames, sorted by use; the local tables go.
    void OptimizeColorMap();
    // The cleanup steps chosen by `options`; the reduction settings are
    // accepted and not used.
    void Optimize(TGIFOptimizeOptions options, TColorReduction colorReduction,
                  TDitherMode ditherMode, int reductionBits);

    // Notifications from the object tree.
    void Changed(TObject* sender) { NotifyChange(sender); }
    // A frame reaching past the screen widens it to that frame's edges. Unlike
    // SetWidth and SetHeight it looks at no other frame: every frame that
    // holds pixels lies within the screen already.
    void GrowScreen(int right, int bottom);
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                  const TRect& r, const std::string& msg) {
        ReportProgress(sender, stage, percent, redrawNow, r, msg);
    }

    // The pixel bytes of all frames held now, counted against one budget.
    std::uint64_t PixelBudgetUsed() const { return FPixelBytes; }
    void ClaimPixels(std::uint64_t bytes);
    void ReturnPixels(std::uint64_t bytes) { FPixelBytes -= bytes; }

protected:
    void NotifyChange(TObject* sender) override { TGraphic::NotifyChange(sender); }

private:
    void assignThroughPicture(TPersistent* source);

private:
    bool FAnimate;
    TGIFAnimationLoop FAnimateLoop;
    TGIFDithering FDithering;
    bool IsDrawing = false;
    mutable bool IsInsideGetPalette = false;
    std::unique_ptr<TGIFImageList> FImages;
    std::unique_ptr<TGIFHeader> FHeader;
    mutable HPALETTE FGlobalPalette = nullptr;
    TColorReduction FColorReduction;
    int FReductionBits;
    TGIFWarning FOnWarning;
    std::unique_ptr<TBitmap> FBitmap;
    int FAnimationSpeed;
    TColor FDrawBackgroundColor = clNone;
    TNotifyEvent FOnStartPaint, FOnPaint, FOnAfterPaint, FOnLoop, FOnEndPaint;
    std::unique_ptr<TCustomGIFRenderer> FRenderer;
    TDitherMode FDitherMode;
    int FDrawSuspendCount = 0;
    bool FSuspendedAnimation = false;
    std::uint64_t FPixelBytes = 0;
};

// Sizes `bitmap` to `graphic` at 24 bits per pixel and draws the graphic into it.
void DrawGraphicToBitmap(TBitmap* bitmap, TGraphic* graphic);

// The masked transfer that the frames draw with: mask bit 1 keeps the destination.
void MaskedStretchBlt(HDC destination, int dstX, int dstY, int dstW, int dstH, HDC source, int srcX,
                      int srcY, int srcW, int srcH, HDC mask, int maskX, int maskY);

// Registration with the picture registry, and its removal.
void GifImageInitialize();
void GifImageFinalize();
