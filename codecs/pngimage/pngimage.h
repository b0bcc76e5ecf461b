// TPngImage: the PNG graphic. In memory an ordered list of chunk objects that
// mirrors the file; the header chunk owns the decoded bitmap and its planes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/gdi/gdi.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

// Declares the codec's error types, the family of chunk classes, the list that holds chunks and
// the image class that ties them together. The image reaches its chunks through the list, looking
// them up by class object, and each chunk points back through fOwner to reach settings and
// counters kept in the image. Loading fills a chunk's data bytes and a subclass may parse them
// into fields; saving turns fields back into bytes. Size, depth and colour type sit in the header
// chunk, so code that needs pixel geometry first has to make sure that a header exists.
RTL_DECLARE_EXCEPTION(EPNGOutMemory, Exception)
RTL_DECLARE_EXCEPTION(EPngError, Exception)
RTL_DECLARE_EXCEPTION(EPngUnexpectedEnd, Exception)
RTL_DECLARE_EXCEPTION(EPngInvalidCRC, Exception)
RTL_DECLARE_EXCEPTION(EPngInvalidIHDR, Exception)
RTL_DECLARE_EXCEPTION(EPNGMissingMultipleIDAT, Exception)
RTL_DECLARE_EXCEPTION(EPNGZLIBError, Exception)
RTL_DECLARE_EXCEPTION(EPNGInvalidPalette, Exception)
RTL_DECLARE_EXCEPTION(EPNGInvalidFileHeader, Exception)
RTL_DECLARE_EXCEPTION(EPNGIHDRNotFirst, Exception)
RTL_DECLARE_EXCEPTION(EPNGSizeExceeds, Exception)
RTL_DECLARE_EXCEPTION(EPNGUnknownCriticalChunk, Exception)
RTL_DECLARE_EXCEPTION(EPNGUnknownCompression, Exception)
RTL_DECLARE_EXCEPTION(EPNGUnknownInterlace, Exception)
RTL_DECLARE_EXCEPTION(EPNGNoImageData, Exception)
RTL_DECLARE_EXCEPTION(EPNGCouldNotLoadResource, Exception)
RTL_DECLARE_EXCEPTION(EPNGCannotChangeTransparent, Exception)
RTL_DECLARE_EXCEPTION(EPNGHeaderNotPresent, Exception)
RTL_DECLARE_EXCEPTION(EPNGInvalidNewSize, Exception)
RTL_DECLARE_EXCEPTION(EPNGInvalidSpec, Exception)

enum TFilter : std::uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };

// A set of TFilter: bit n for ordinal n.
class TFilters {
public:
    constexpr TFilters() = default;
    // Each filter sets the bit of its ordinal, so {pfSub, pfPaeth} becomes 2 + 16 = 18; naming a
    // filter twice changes nothing.
    constexpr TFilters(std::initializer_list<TFilter> filters) {
        for (TFilter f : filters)
            fBits = static_cast<std::uint8_t>(fBits | (1u << f));
    }
    // Bits 5 to 7 match no filter and are dropped, so 0xFF becomes 0x1F. Otherwise two sets with
    // the same filters could compare unequal and IsEmpty could miss an empty one.
    static constexpr TFilters FromBits(std::uint8_t bits) {
        TFilters s;
        s.fBits = static_cast<std::uint8_t>(bits & 0x1F);
        return s;
    }
    constexpr bool Contains(TFilter f) const { return (fBits >> f) & 1u; }
    constexpr bool IsEmpty() const { return fBits == 0; }
    constexpr std::uint8_t Bits() const { return fBits; }
    friend constexpr bool operator==(TFilters, TFilters) = default;

private:
    std::uint8_t fBits = 0;
};

// The values are those of the interlace byte in the PNG header.
enum TInterlaceMethod : std::uint8_t { imNone = 0, imAdam7 = 1 };
using TCompressionLevel = std::uint8_t;
enum TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };
// The fixed underlying type lets the loader cast the file's byte directly, so a variable can hold
// a value other than these two; a switch over it needs a default.
enum TUnitType : std::uint8_t { utUnknown = 0, utMeter = 1 };
using TChunkName = std::array<char, 4>;

// Colour types of the header.
inline constexpr std::uint8_t COLOR_GRAYSCALE = 0;
// The decoder table in RowConversion.cpp lists colour types as plain numbers, so these constants
// and that table have to agree.
inline constexpr std::uint8_t COLOR_RGB = 2;
// Despite the value 3, a pixel is a single index into the colour table, and RowLayout counts one
// sample for it.
inline constexpr std::uint8_t COLOR_PALETTE = 3;
inline constexpr std::uint8_t COLOR_GRAYSCALEALPHA = 4;
// Four samples per pixel, alpha last: 4 bytes at depth 8, and 8 bytes at depth 16.
inline constexpr std::uint8_t COLOR_RGBALPHA = 6;

class TPngImage;
class TChunkIHDR;
using TChunkClass = const TClass*;

// The root of every chunk class: the data bytes as read, written back as they are.
class TChunk : public TObject {
    RTL_DECLARE_CLASS(TChunk)
public:
    explicit TChunk(TPngImage* owner);
    ~TChunk() override;
    // Content passes from one chunk to another through the virtual Assign instead, which leaves
    // each object with its own owner.
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The type letters a class stands for: its name without "TChunk".
    static std::string ChunkTypeName(TChunkClass cls);

    // A subclass with parsed fields overrides this to copy them. The text, time and density chunks
    // copy only those fields, since their data bytes are rebuilt on saving.
    virtual void Assign(TChunk* source);
    // Reads the data and CRC of a chunk whose length and type are already read.
    virtual bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size);
    // Subclasses that keep parsed fields override this to refresh fData first. One without an
    // override, such as TChunkgAMA, is saved from its data bytes alone.
    virtual bool SaveToStream(TStream& stream);
    bool SaveData(TStream& stream);
    // Overriding saves call this first, then fill fData, then call SaveData. Writing before the
    // resize could run past the end of the vector.
    void ResizeData(std::uint32_t newSize);

    int Index() const;
    TChunkIHDR* Header() const;
    // Points into fData, so it must be fetched again after anything that may reallocate the
    // vector.
    std::uint8_t* Data() { return fData.data(); }
    const std::uint8_t* Data() const { return fData.data(); }
    std::uint32_t DataSize() const { return fDataSize; }
    TPngImage* Owner() const { return fOwner; }
    std::string Name() const;
    const TChunkName& RawName() const { return fName; }
    void SetRawName(const TChunkName& name) { fName = name; }

protected:
    std::vector<std::uint8_t> fData;
    // A count kept apart from fData.size(). The parsers test this one before indexing fData, so
    // resizing the vector directly would put the two out of step.
    std::uint32_t fDataSize = 0;
    // A plain back pointer. The compressed text chunk follows it during load and save with no null
    // test, so the image must exist for as long as its chunks are used.
    TPngImage* fOwner;
    TChunkName fName{};
};

// Adds no fields or overrides, so it loads and saves exactly as the base class does.
class TChunkIEND : public TChunk {
    RTL_DECLARE_CLASS(TChunkIEND)
public:
    using TChunk::TChunk;
};

#pragma pack(push, 1)
// Packed to 4 + 4 + 5 = 13 bytes, the length of the header chunk's data in a PNG file. Normal
// alignment would pad the struct to 16.
struct TIHDRData {
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint8_t BitDepth;
    std::uint8_t ColorType;
    std::uint8_t CompressionMethod;
    std::uint8_t FilterMethod;
    std::uint8_t InterlaceMethod;
};
#pragma pack(pop)

// Aligned so that the packed header's fields sit at their natural alignment.
struct alignas(4) TMAXBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Room for 256 colours, so any index of up to 8 bits has an entry. The standard BITMAPINFO
    // declares only one.
    RGBQUAD bmiColors[256];
};

// Keeps the header record and the pixel storage built from it in one object. The record can be
// edited on its own, so the two agree only once AllocateImage has run for the current values.
class TChunkIHDR : public TChunk {
    RTL_DECLARE_CLASS(TChunkIHDR)
public:
    explicit TChunkIHDR(TPngImage* owner);
    ~TChunkIHDR() override;

    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;

    // Builds the bitmap, device context, palette and planes from IHDRData.
    void AllocateImage();
    void ReleaseImage();
    void CopyPaletteToColorTable(HPALETTE palette);

    HBITMAP ImageHandleValue() const { return ImageHandle; }
    std::uint32_t Width() const { return IHDRData.Width; }
    // Like the other setters here, this changes only the header record. The bitmap and planes keep
    // the shape they were built with until they are allocated again.
    void SetWidth(std::uint32_t v) { IHDRData.Width = v; }
    std::uint32_t Height() const { return IHDRData.Height; }
    void SetHeight(std::uint32_t v) { IHDRData.Height = v; }
    std::uint8_t BitDepth() const { return IHDRData.BitDepth; }
    void SetBitDepth(std::uint8_t v) { IHDRData.BitDepth = v; }
    std::uint8_t ColorType() const { return IHDRData.ColorType; }
    void SetColorType(std::uint8_t v) { IHDRData.ColorType = v; }
    std::uint8_t CompressionMethod() const { return IHDRData.CompressionMethod; }
    void SetCompressionMethod(std::uint8_t v) { IHDRData.CompressionMethod = v; }
    std::uint8_t FilterMethod() const { return IHDRData.FilterMethod; }
    void SetFilterMethod(std::uint8_t v) { IHDRData.FilterMethod = v; }
    std::uint8_t InterlaceMethod() const { return IHDRData.InterlaceMethod; }
    void SetInterlaceMethod(std::uint8_t v) { IHDRData.InterlaceMethod = v; }

    // Raw GDI handles: destroying these members releases nothing, so they need explicit clean-up,
    // unlike the planes held by unique_ptr below.
    HBITMAP ImageHandle = nullptr;
    HDC ImageDC = nullptr;
    HPALETTE ImagePalette = nullptr;
    bool HasPalette = false;
    TMAXBITMAPINFO BitmapInfo{};
    std::unique_ptr<std::uint8_t[]> ExtraImageData;
    // An untyped raw pointer that frees nothing itself and must not be used once the storage
    // behind it is gone.
    void* ImageData = nullptr;
    std::unique_ptr<std::uint8_t[]> ImageAlpha;
    TIHDRData IHDRData{};
    std::int32_t BytesPerRow = 0;

private:
    // The rest of the class is public, so this friendship matters only for the two private handles
    // below.
    friend class TPngImage;
    HGDIOBJ fOldBitmap = nullptr;
    HPALETTE fOldPalette = nullptr;
};

class TChunkPLTE : public TChunk {
    RTL_DECLARE_CLASS(TChunkPLTE)
public:
    using TChunk::TChunk;
    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
    // Colour-table entry: blue in the low byte, then green, then red.
    std::uint32_t PaletteEntry(int index) const;
    int Count() const { return fCount; }

    int fCount = 0;
};

class TChunktRNS : public TChunk {
    RTL_DECLARE_CLASS(TChunktRNS)
public:
    using TChunk::TChunk;
    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
    bool BitTransparency() const { return fBitTransparency; }
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);

    bool fBitTransparency = false;
    // One slot for each possible 8-bit index, so a lookup by a byte cannot leave the array. All
    // slots start at 0.
    std::array<std::uint8_t, 256> PaletteValues{};
};

// Has no fields of its own and inherits the save, so the value that reaches the file is whatever
// the data bytes hold.
class TChunkgAMA : public TChunk {
    RTL_DECLARE_CLASS(TChunkgAMA)
public:
    explicit TChunkgAMA(TPngImage* owner);
    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    std::uint32_t Gamma();
    void SetGamma(std::uint32_t value);
};

// Overrides loading and saving but not Assign, so assigning one uses the base class's version.
// Pixels are not kept in a field here, as the decoded image belongs to the header chunk.
class TChunkIDAT : public TChunk {
    RTL_DECLARE_CLASS(TChunkIDAT)
public:
    using TChunk::TChunk;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
};

class TChunktEXt : public TChunk {
    RTL_DECLARE_CLASS(TChunktEXt)
public:
    using TChunk::TChunk;
    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
    const std::string& Keyword() const { return fKeyword; }
    // Changes only the field. The bytes seen through Data() stay as they were until SaveToStream
    // builds them again.
    void SetKeyword(const std::string& v) { fKeyword = v; }
    const std::string& Text() const { return fText; }
    void SetText(const std::string& v) { fText = v; }

protected:
    // Protected because TChunkzTXt works on the same two fields; it reads the keyword that the
    // inherited load has parsed and then replaces the text.
    std::string fKeyword;
    std::string fText;
};

// Keeps its text uncompressed in memory, so Keyword, Text and Assign work as in the parent. Only
// the stored form differs, which is why just loading and saving are overridden.
class TChunkzTXt : public TChunktEXt {
    RTL_DECLARE_CLASS(TChunkzTXt)
public:
    using TChunktEXt::TChunktEXt;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
};

class TChunktIME : public TChunk {
    RTL_DECLARE_CLASS(TChunktIME)
public:
    using TChunk::TChunk;
    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
    std::uint16_t Year() const { return fYear; }
    // The setters of this class store what they are given without a range test, and saving writes
    // it unchanged.
    void SetYear(std::uint16_t v) { fYear = v; }
    std::uint8_t Month() const { return fMonth; }
    void SetMonth(std::uint8_t v) { fMonth = v; }
    std::uint8_t Day() const { return fDay; }
    void SetDay(std::uint8_t v) { fDay = v; }
    std::uint8_t Hour() const { return fHour; }
    void SetHour(std::uint8_t v) { fHour = v; }
    std::uint8_t Minute() const { return fMinute; }
    void SetMinute(std::uint8_t v) { fMinute = v; }
    std::uint8_t Second() const { return fSecond; }
    void SetSecond(std::uint8_t v) { fSecond = v; }

private:
    // All zero until loaded or set, which is not a real date, since months and days count from 1.
    std::uint16_t fYear = 0;
    std::uint8_t fMonth = 0, fDay = 0, fHour = 0, fMinute = 0, fSecond = 0;
};

class TChunkpHYs : public TChunk {
    RTL_DECLARE_CLASS(TChunkpHYs)
public:
    using TChunk::TChunk;
    void Assign(TChunk* source) override;
    bool LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(TStream& stream) override;
    std::uint32_t PPUnitX() const { return fPPUnitX; }
    void SetPPUnitX(std::uint32_t v) { fPPUnitX = v; }
    std::uint32_t PPUnitY() const { return fPPUnitY; }
    void SetPPUnitY(std::uint32_t v) { fPPUnitY = v; }
    TUnitType UnitType() const { return fUnit; }
    void SetUnitType(TUnitType v) { fUnit = v; }

private:
    // A density of 0 means not set: drawing at physical size then keeps the pixel size in that
    // direction, and the two directions are handled separately.
    std::uint32_t fPPUnitX = 0;
    std::uint32_t fPPUnitY = 0;
    // Unknown by default, but a chunk created through TPngImage::PixelInformation is switched to
    // metres at once.
    TUnitType fUnit = utUnknown;
};

// A growable array of chunk pointers; it does not own what it points to.
class TPNGPointerList {
public:
    explicit TPNGPointerList(TPngImage* owner) : fOwner(owner) {}
    // Frees the pointer array and none of the chunks, so whoever drops a list has to deal with its
    // chunks first.
    virtual ~TPNGPointerList() = default;

    std::uint32_t Count() const { return static_cast<std::uint32_t>(fMemory.size()); }
    // Growing fills the new slots with null. Shrinking forgets the pointers at the end without
    // deleting their chunks.
    void SetCount(std::uint32_t n) { fMemory.resize(n, nullptr); }
    // Gives null for an index past the end as well as for a slot that SetCount has padded, so the
    // result needs a test even when index is below Count().
    TChunk* Item(std::uint32_t index) const {
        return index < fMemory.size() ? fMemory[index] : nullptr;
    }
    // An index past the end is ignored and never grows the list; the chunk that was in the slot is
    // not deleted.
    void SetItem(std::uint32_t index, TChunk* value) {
        if (index < fMemory.size())
            fMemory[index] = value;
    }
    void AppendItem(TChunk* item) { fMemory.push_back(item); }
    void InsertItem(TChunk* item, std::uint32_t position);
    virtual TChunk* RemoveItem(TChunk* item);
    TPngImage* Owner() const { return fOwner; }

protected:
    TPngImage* fOwner;
    std::vector<TChunk*> fMemory;
};

class TPNGList : public TPNGPointerList {
public:
    using TPNGPointerList::TPNGPointerList;
    // Null means that no such chunk was found; HasPixelInformation and PixelInformation both rely
    // on this.
    TChunk* ItemFromClass(TChunkClass chunkClass) const;
    TChunk* FindChunk(TChunkClass chunkClass) const { return ItemFromClass(chunkClass); }
    void RemoveChunk(TChunk* chunk);
    TChunk* Add(TChunkClass chunkClass);
    // The cast is unchecked and correct only because the lookup is made with T's own class object.
    // A null result passes through as null.
    template <class T> T* Find() const { return static_cast<T*>(ItemFromClass(T::ClassInfo())); }
};

// Takes an image's rows as they are decoded, in place of its planes, so that
// what needs each row only once (a thumbnail) holds no copy of the whole image.
class PngRowSink {
public:
    virtual ~PngRowSink() = default;
    // At the image data, with header, palette and transparency known: true
    // takes the rows (the planes then stay blank), false fills the planes as
    // usual. Interlaced images always fill the planes.
    virtual bool TakeRows(TPngImage& image) = 0;
    // Image row y, top first, each once, as the planes would hold it: the
    // bitmap's row, the low-byte plane's and the alpha plane's (null where the
    // image has no such plane). Rows the data never reaches do not come.
    virtual void Row(std::uint32_t y, const std::uint8_t* bitmap, const std::uint8_t* lowBytes,
                     const std::uint8_t* alpha) = 0;
};

class TPngImage : public TGraphic {
    RTL_DECLARE_CLASS(TPngImage)
public:
    TPngImage();
    ~TPngImage() override;
    // A new image of the given kind and size (pixels zero, alpha zero).
    static std::unique_ptr<TPngImage> CreateBlank(unsigned colorType, unsigned bitDepth, int cx,
                                                  int cy);

    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;
    void Draw(TCanvas* canvas, const TRect& rect) override;
    // Empty means that there are no chunks at all; the pixel size plays no part.
    bool Empty() const override { return fChunkList->Count() == 0; }
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE value) override;
    bool Transparent() const override;
    bool SupportsPartialTransparency() const override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) override;
    virtual TColor ReadPixel(int x, int y);
    virtual void WritePixel(int x, int y, TColor color);

    TChunkIHDR* Header() const;
    // Ask this before using what Header() returns, as RowLayout does.
    bool HasHeader() const;
    TPNGList* Chunks() const { return fChunkList.get(); }
    std::string Version() const { return "1.564"; }
    TCanvas* Canvas() { return fCanvas.get(); }

    void ResetChunks();
    void InstallPalette(HPALETTE palette, bool updateColors);
    void CopyFromPng(TPngImage* source);
    void AssignHandle(HBITMAP handle, bool transparent, TColor transparentColor);
    void Resize(int cx, int cy);
    void CreateAlpha();
    void RemoveTransparency();
    void AddtEXt(const std::string& keyword, const std::string& text);
    void AddzTXt(const std::string& keyword, const std::string& text);
    bool HasPixelInformation() const;
    TChunkpHYs* PixelInformation();
    void DrawUsingPixelInformation(TCanvas* canvas, const TPoint& point);

    TPNGTransparencyMode TransparencyMode() const;
    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);

    // Row starts of image row y in the bitmap, alpha plane and low-byte plane.
    std::uint8_t* BitmapRow(int y);
    std::uint8_t* AlphaRow(int y);
    std::uint8_t* LowByteRow(int y);

    // Row length in bytes and bytes per complete pixel for a row of `width` pixels.
    void RowLayout(std::uint32_t width, std::int32_t& rowBytes, std::uint32_t& offset) const;

    TFilters Filters() const { return fFilters; }
    void SetFilters(TFilters value) { fFilters = value; }
    TCompressionLevel CompressionLevel() const { return fCompressionLevel; }
    void SetCompressionLevel(TCompressionLevel value) { fCompressionLevel = value > 9 ? 9 : value; }
    std::int32_t MaxIdatSize() const { return fMaxIdatSize; }
    void SetMaxIdatSize(std::int32_t value) { fMaxIdatSize = value < 65535 ? 65535 : value; }
    TInterlaceMethod InterlaceMethod() const { return fInterlaceMethod; }
    void SetInterlaceMethod(TInterlaceMethod value) { fInterlaceMethod = value; }
    // The sink the rows of the following loads are offered to; null: none.
    void SetRowSink(PngRowSink* sink) { fRowSink = sink; }

    // Every failure of the codec goes through here.
    template <class E> [[noreturn]] static void RaiseError(const std::string& text) {
        // E must be constructible from a string, as this is the only argument passed.
        throw E(text);
    }

    // One entry per 8-bit sample value. Both tables start at zero, so a lookup made before they
    // are filled turns every sample into 0.
    std::array<std::uint8_t, 256> InverseGamma{};
    std::array<std::uint8_t, 256> GammaTable{};
    bool BeingCreated = false;

private:
    friend class TChunkIHDR;
    friend class TChunkIDAT;
    friend class TChunkzTXt;
    friend class TChunkPLTE;
    void DrawOpaque(HDC dc, const TRect& rect);
    void DrawWithTransparentColor(HDC dc, const TRect& rect, COLORREF color);
    void DrawWithAlpha(HDC dc, const TRect& rect);

    std::unique_ptr<TCanvas> fCanvas;
    TFilters fFilters{pfSub};
    TCompressionLevel fCompressionLevel = 7;
    std::int32_t fMaxIdatSize = 65535;
    TInterlaceMethod fInterlaceMethod = imNone;
    std::unique_ptr<TPNGList> fChunkList;
    // Text inflated from zTXt chunks during the current load (capped).
    std::size_t fTextBytesRead = 0;
    // During a load: whether its IDAT has come yet (0 or 1), so that a chunk
    // need not search the list for it; -1 outside a load.
    int fIdatLoaded = -1;
    PngRowSink* fRowSink = nullptr;
};

// Registers "PNG" with the picture-format registry and fills the chunk-class
// registry; the finaliser undoes both. The programs call them explicitly.
void PngImageInitialize();
void PngImageFinalize();
