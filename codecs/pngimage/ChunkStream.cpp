// The container layer: signature, chunk framing with CRC, the chunk-class
// registry, the chunk list and its placement rules, the reading and writing loops.
#include <isa-l/crc.h>

#include <algorithm>
#include <vector>

#include "codecs/pngimage/PngPrivate.h"
#include "graphics/Picture.h"

using namespace pngdetail;

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Pairs a class with the function that constructs it, so that a chunk can be made with its owner
// from a class reference alone.
struct ChunkClassEntry {
    TChunkClass cls;
    TChunk* (*create)(TPngImage*);
};

template <class T> TChunk* makeChunk(TPngImage* owner) {
    return new T(owner);
}

// Every class the codec can create; the registry is the start-up subset in order.
const ChunkClassEntry kKnownClasses[] = {
    {TChunkIEND::ClassInfo(), makeChunk<TChunkIEND>},
    {TChunkIHDR::ClassInfo(), makeChunk<TChunkIHDR>},
    {TChunkIDAT::ClassInfo(), makeChunk<TChunkIDAT>},
    {TChunkPLTE::ClassInfo(), makeChunk<TChunkPLTE>},
    {TChunkgAMA::ClassInfo(), makeChunk<TChunkgAMA>},
    {TChunktRNS::ClassInfo(), makeChunk<TChunktRNS>},
    {TChunkpHYs::ClassInfo(), makeChunk<TChunkpHYs>},
    {TChunktIME::ClassInfo(), makeChunk<TChunktIME>},
    {TChunktEXt::ClassInfo(), makeChunk<TChunktEXt>},
    {TChunkzTXt::ClassInfo(), makeChunk<TChunkzTXt>},
};

// The four type letters are kept beside the class so that a lookup need not derive them from the
// class name each time.
struct RegistryEntry {
    TChunkClass cls;
    std::string typeName;
};
// Being a function-local static, the list is built on first use, whatever the order of start-up.
// An empty list is the signal to fill it.
std::vector<RegistryEntry>& chunkClassRegistry() {
    static std::vector<RegistryEntry> registry;
    return registry;
}

void AddChunkClass(TChunkClass cls) {
    chunkClassRegistry().push_back({cls, TChunk::ChunkTypeName(cls)});
}

// Appends without looking for duplicates, so callers test for an empty registry first.
void fillChunkClassRegistry() {
    for (TChunkClass cls :
         {TChunkIEND::ClassInfo(), TChunkIHDR::ClassInfo(), TChunkIDAT::ClassInfo(),
          TChunkPLTE::ClassInfo(), TChunkgAMA::ClassInfo(), TChunktRNS::ClassInfo(),
          TChunkpHYs::ClassInfo(), TChunktIME::ClassInfo(), TChunktEXt::ClassInfo(),
          TChunkzTXt::ClassInfo()})
        AddChunkClass(cls);
}

// A chunk name is four raw bytes without a terminator. The copy stops at the first zero byte, so a
// damaged name may give a shorter string, which then matches none of the four-letter registry
// entries.
std::string nameAsString(const TChunkName& name) {
    std::size_t n = 0;
    while (n < 4 && name[n] != 0)
        ++n;
    return std::string(name.data(), n);
}

// `text` must have at least four characters; letter case counts, since it carries meaning in PNG
// type names.
bool sameName(const TChunkName& name, const char* text) {
    return std::memcmp(name.data(), text, 4) == 0;
}

} // namespace

namespace pngdetail {

// Takes and returns the running CRC without the complements, so the result for one block can be
// passed in as the start for the next. The two inversions here cancel those the library applies.
std::uint32_t updateCrc(std::uint32_t crc, const void* data, std::size_t length) {
    // ISA-L's crc32_gzip_refl is zlib's crc32 (this CRC with the complement
    // applied on both ends), folded with carry-less multiplication: on a large
    // image about a sixth of the decode went into zlib's table-driven CRC.
    return ~crc32_gzip_refl(~crc, static_cast<const unsigned char*>(data), length);
}

// A stream may deliver less than asked, so reading goes on until the count is met or a read
// returns 0. A result below `count` therefore means the stream ended.
std::size_t readFully(TStream& stream, void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        std::size_t n = stream.Read(p + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::string zlibMessage(int code) {
    if (code < -6 || code > 2)
        return std::string("(") + std::to_string(code) + ")";
    // zlib's codes run from -6 to 2, so adding 6 makes them table indices: -6 becomes 0, Z_OK
    // becomes 6. A code outside that range is shown as its number, for example "(-7)".
    return pnglang::ZLibErrorTexts[code + 6];
}

Inflater::Inflater() {
    if (inflateInit(&z) != Z_OK)
        TPngImage::RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    // Switches off zlib's check of the Adler-32 trailer when checksums are not to be verified. It
    // has to follow inflateInit, which creates the state it changes.
    if constexpr (!kVerifyChecksums)
        inflateValidate(&z, 0);
}
Deflater::Deflater(int level) {
    if (deflateInit(&z, level) != Z_OK)
        TPngImage::RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
}

// The caller owns the result. A class not in kKnownClasses yields a plain TChunk whose name is
// left unset, so whoever needs a name must store it. For a known class the letters come from the
// class name.
TChunk* createChunkOfClass(TChunkClass cls, TPngImage* owner) {
    TChunk* chunk = nullptr;
    for (const auto& e : kKnownClasses)
        if (e.cls == cls)
            chunk = e.create(owner);
    if (!chunk)
        return new TChunk(owner);
    std::string type = TChunk::ChunkTypeName(cls);
    TChunkName name{};
    std::memcpy(name.data(), type.data(), 4);
    chunk->SetRawName(name);
    return chunk;
}

// Unregistered types become plain TChunk objects holding the bytes as read. The name from the file
// is stored in either case, which lets such a chunk be written back under its own type.
TChunk* CreateChunkForType(TPngImage* image, const TChunkName& chunkName) {
    if (chunkClassRegistry().empty())
        fillChunkClassRegistry();
    std::string name = nameAsString(chunkName);
    TChunkClass cls = TChunk::ClassInfo();
    for (const auto& e : chunkClassRegistry())
        if (e.typeName == name) {
            cls = e.cls;
            break;
        }
    TChunk* chunk = createChunkOfClass(cls, image);
    chunk->SetRawName(chunkName);
    return chunk;
}

} // namespace pngdetail

// ---- TChunk

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunk, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TChunkIEND, TChunk)

// The type letters of a derived class are stored by createChunkOfClass, since
// the class is not yet known inside the base constructor.
TChunk::TChunk(TPngImage* owner) : fData(1, 0), fOwner(owner) {}

TChunk::~TChunk() = default;

// Strips the prefix only at the start of the name: TChunkgAMA gives "gAMA", while the base class
// itself gives an empty string.
std::string TChunk::ChunkTypeName(TChunkClass cls) {
    std::string name = cls->ClassName();
    if (name.rfind("TChunk", 0) == 0)
        return name.substr(6);
    return name;
}

// Searches the owner's list, so the answer changes as chunks are inserted or removed. A chunk not
// yet in the list gets -1.
int TChunk::Index() const {
    TPNGList* list = fOwner->Chunks();
    for (std::uint32_t i = 0; i < list->Count(); ++i)
        if (list->Item(i) == this)
            return static_cast<int>(i);
    return -1;
}

// Relies on the header being the first chunk, which loading enforces and TPNGList::Add arranges.
// Callers must be ready for null.
TChunkIHDR* TChunk::Header() const {
    TChunk* first = fOwner->Chunks()->Item(0);
    return first && first->InheritsFrom(TChunkIHDR::ClassInfo()) ? static_cast<TChunkIHDR*>(first)
                                                                 : nullptr;
}

std::string TChunk::Name() const {
    return nameAsString(fName);
}

// The buffer holds one byte more than fDataSize says, so it is never empty. Widening before the
// addition keeps the largest 32-bit size from wrapping to 0 where size_t has 64 bits.
void TChunk::ResizeData(std::uint32_t newSize) {
    fDataSize = newSize;
    fData.resize(std::size_t(newSize) + 1);
}

// Copies the name and the bytes; the owner stays the same, so a chunk can be copied between
// images.
void TChunk::Assign(TChunk* source) {
    fName = source->fName;
    ResizeData(source->fDataSize);
    if (fDataSize)
        std::memcpy(fData.data(), source->fData.data(), fDataSize);
}

bool TChunk::LoadFromStream(TStream& stream, const TChunkName& chunkName, std::uint32_t size) {
    // The buffer grows with the bytes that actually arrive, so a length far
    // beyond the end of the file costs no more memory than the file itself.
    fDataSize = 0;
    fData.assign(1, 0);
    std::size_t got = 0;
    while (got < size) {
        // Asks for at least 64 KB and otherwise for as much as has already arrived, so the buffer
        // roughly doubles. A chunk of 200000 bytes is read as 65536, 65536 and 68928.
        std::size_t want = std::min<std::size_t>(size - got, std::max<std::size_t>(got, 1u << 16));
        fData.resize(got + want + 1);
        std::size_t n = readFully(stream, fData.data() + got, want);
        got += n;
        if (n < want)
            break;
    }
    // A short read is left to the CRC comparison, which then fails.
    fData.resize(got + 1);
    fDataSize = static_cast<std::uint32_t>(got);
    std::uint8_t crcBytes[4] = {0, 0, 0, 0};
    readFully(stream, crcBytes, 4);
    std::uint32_t stored = readBE32(crcBytes);
    // The checksum covers the type and the data but not the length field.
    std::uint32_t computed = chunkCrc(chunkName, fData.data(), got);
    // The length test stands apart from the checksum test so that cut-off data raises even when
    // kVerifyChecksums is off.
    if (got < size || (kVerifyChecksums && stored != computed))
        TPngImage::RaiseError<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
    return true;
}

// The CRC is computed from the present name and data at each write, so code that edits a chunk has
// no stored checksum to keep up to date.
bool TChunk::SaveData(TStream& stream) {
    std::uint8_t head[8];
    writeBE32(head, fDataSize);
    std::memcpy(head + 4, fName.data(), 4);
    stream.WriteBuffer(head, 8);
    if (fDataSize)
        stream.WriteBuffer(fData.data(), fDataSize);
    std::uint8_t crc[4];
    writeBE32(crc, chunkCrc(fName, fData.data(), fDataSize));
    stream.WriteBuffer(crc, 4);
    return true;
}

bool TChunk::SaveToStream(TStream& stream) {
    return SaveData(stream);
}

// ---- lists

void TPNGPointerList::InsertItem(TChunk* item, std::uint32_t position) {
    if (position < fMemory.size() || fMemory.empty())
        fMemory.insert(fMemory.begin() + std::min<std::size_t>(position, fMemory.size()), item);
}

// Only unlinks the chunk; freeing it is up to the caller. Null means it was not in the list.
TChunk* TPNGPointerList::RemoveItem(TChunk* item) {
    for (std::size_t i = fMemory.size(); i-- > 0;)
        if (fMemory[i] == item) {
            fMemory.erase(fMemory.begin() + i);
            return item;
        }
    return nullptr;
}

// Returns the first match in list order and accepts derived classes too.
TChunk* TPNGList::ItemFromClass(TChunkClass chunkClass) const {
    for (TChunk* c : fMemory)
        if (c && c->InheritsFrom(chunkClass))
            return c;
    return nullptr;
}

// A chunk that is not in this list is left alone rather than deleted.
void TPNGList::RemoveChunk(TChunk* chunk) {
    if (RemoveItem(chunk))
        delete chunk;
}

TChunk* TPNGList::Add(TChunkClass chunkClass) {
    bool creating = fOwner->BeingCreated;
    if ((chunkClass == TChunkIHDR::ClassInfo() || chunkClass == TChunkIDAT::ClassInfo() ||
         chunkClass == TChunkPLTE::ClassInfo() || chunkClass == TChunkIEND::ClassInfo()) &&
        !creating)
        TPngImage::RaiseError<EPngError>(pnglang::EPNGCannotAddChunkText);
    if ((chunkClass == TChunkgAMA::ClassInfo() || chunkClass == TChunktRNS::ClassInfo() ||
         chunkClass == TChunkpHYs::ClassInfo()) &&
        ItemFromClass(chunkClass))
        TPngImage::RaiseError<EPngError>(pnglang::EPNGCannotAddChunkText);
    // The end chunk closes the list: looked for from the end, it is found at once.
    int iend = -1;
    for (std::size_t i = fMemory.size(); i-- > 0 && iend < 0;)
        if (fMemory[i] && fMemory[i]->InheritsFrom(TChunkIEND::ClassInfo()))
            iend = static_cast<int>(i);
    if ((iend < 0 || !ItemFromClass(TChunkIHDR::ClassInfo())) && !creating)
        TPngImage::RaiseError<EPngError>(pnglang::EPNGCannotAddInvalidImageText);

    TChunk* chunk = createChunkOfClass(chunkClass, fOwner);
    auto indexOf = [&](TChunkClass cls) -> int {
        TChunk* c = ItemFromClass(cls);
        return c ? c->Index() : -1;
    };
    auto insertAt = [&](int position) {
        if (position < 0 || std::size_t(position) >= fMemory.size())
            fMemory.push_back(chunk);
        else
            fMemory.insert(fMemory.begin() + position, chunk);
    };
    if (chunkClass == TChunkgAMA::ClassInfo() || chunkClass == TChunkpHYs::ClassInfo() ||
        chunkClass == TChunkPLTE::ClassInfo()) {
        insertAt(indexOf(TChunkIHDR::ClassInfo()) + 1);
    } else if (chunkClass == TChunkIEND::ClassInfo()) {
        fMemory.push_back(chunk);
    } else if (chunkClass == TChunkIHDR::ClassInfo()) {
        fMemory.insert(fMemory.begin(), chunk);
    } else if (chunkClass == TChunktRNS::ClassInfo()) {
        int plte = indexOf(TChunkPLTE::ClassInfo());
        int idat = indexOf(TChunkIDAT::ClassInfo());
        if (plte >= 0)
            insertAt(plte + 1);
        else if (idat >= 0)
            insertAt(idat);
        else
            insertAt(indexOf(TChunkIHDR::ClassInfo()) + 1);
    } else {
        insertAt(iend >= 0 ? iend : int(fMemory.size()));
    }
    return chunk;
}

// ---- TPngImage: life cycle, reading and writing loops

RTL_IMPLEMENT_CLASS(TPngImage, TGraphic)

TPngImage::TPngImage()
    : fCanvas(std::make_unique<TCanvas>()), fChunkList(std::make_unique<TPNGList>(this)) {
    // Identity tables: until a chunk changes them, gamma correction leaves values as they are.
    for (int i = 0; i < 256; ++i)
        GammaTable[i] = InverseGamma[i] = std::uint8_t(i);
}

TPngImage::~TPngImage() {
    ResetChunks();
    fCanvas->SetHandle(nullptr);
}

void TPngImage::ResetChunks() {
    for (int i = 0; i < 256; ++i)
        GammaTable[i] = InverseGamma[i] = std::uint8_t(i);
    // Chunks are freed last to first so the header (first) outlives the rest.
    for (std::uint32_t i = fChunkList->Count(); i-- > 0;)
        delete fChunkList->Item(i);
    // The list still holds the freed pointers until this call drops them.
    fChunkList->SetCount(0);
}

void TPngImage::LoadFromStream(TStream& stream) {
    ResetChunks();
    fTextBytesRead = 0;
    std::uint8_t signature[8];
    if (readFully(stream, signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
        RaiseError<EPNGInvalidFileHeader>(pnglang::EPNGInvalidFileHeaderText);

    bool hasIdat = false;
    fIdatLoaded = 0;
    struct LoadEnds {
        int& state;
        ~LoadEnds() { state = -1; }
    } loadEnds{fIdatLoaded};
    for (;;) {
        std::uint8_t head[8];
        std::size_t n = readFully(stream, head, 4);
        if (n == 0)
            RaiseError<EPngUnexpectedEnd>(pnglang::EPNGUnexpectedEndText);
        std::uint32_t length = n == 4 ? readBE32(head) : 0;
        TChunkName name{};
        std::size_t t = readFully(stream, name.data(), 4);
        if (n < 4 || t < 4) {
            // Cut inside the length or the type: the chunk cannot be verified.
            if (fChunkList->Count() == 0 && !sameName(name, "IHDR"))
                RaiseError<EPNGIHDRNotFirst>(pnglang::EPNGIHDRNotFirstText);
            RaiseError<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
        }
        if (fChunkList->Count() == 0 && !sameName(name, "IHDR"))
            RaiseError<EPNGIHDRNotFirst>(pnglang::EPNGIHDRNotFirstText);
        // One header per image: a second one would allocate planes of its own.
        if (fChunkList->Count() > 0 && sameName(name, "IHDR"))
            RaiseError<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
        // Lengths of 2^31 and more are invalid and would run past any stream we
        // support: the file ends, as far as this decoder can tell, inside it.
        if (length >= 0x80000000u)
            RaiseError<EPngUnexpectedEnd>(pnglang::EPNGUnexpectedEndText);

        if ((sameName(name, "IDAT") && hasIdat) || sameName(name, "cHRM")) {
            stream.Seek(std::int64_t(length) + 4, soCurrent);
            continue;
        }
        TChunk* chunk = CreateChunkForType(this, name);
        fChunkList->AppendItem(chunk);
        if (sameName(name, "IDAT"))
            hasIdat = true, fIdatLoaded = 1;
        if (chunk->ClassType() == TChunk::ClassInfo() && (name[0] & 0x20) == 0 && name[0] != 0)
            RaiseError<EPNGUnknownCriticalChunk>(pnglang::EPNGUnknownCriticalChunkText);
        if (!chunk->LoadFromStream(stream, name, length))
            break;
        if (sameName(name, "IEND"))
            break;
    }
    if (!hasIdat)
        RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
}

// List order is file order, so the placement done by TPNGList::Add decides the layout of the
// result.
void TPngImage::SaveToStream(TStream& stream) {
    stream.WriteBuffer(kSignature, 8);
    for (std::uint32_t i = 0; i < fChunkList->Count(); ++i)
        fChunkList->Item(i)->SaveToStream(stream);
}

void PngImageInitialize() {
    // Loading a chunk may already have filled the registry; a second fill would list each class
    // twice.
    if (chunkClassRegistry().empty())
        fillChunkClassRegistry();
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", TPngImage::ClassInfo());
}

void PngImageFinalize() {
    TPicture::UnregisterGraphicClass(TPngImage::ClassInfo());
    chunkClassRegistry().clear();
}
