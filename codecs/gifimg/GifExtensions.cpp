// Extension blocks: the label and application-identifier registries, the
// extension list of a frame, and each extension class with its stream form.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/gifimg/GifLenientRules.h"
#include "codecs/gifimg/GifPrivate.h"

using namespace gifconsts;
using namespace gifdetail;

// Finds, reads and writes the extension blocks that stand in front of a GIF picture. The list
// loader sees an introducer, asks FindExtension for a class, creates an object on the frame and
// lets it read itself, introducer included. Class choice goes through two lazily built registries,
// one keyed by label byte and one by application identifier, and both are searched from the newest
// entry back. Extensions enter their frame's list on construction and leave it on destruction, so
// creating or deleting one is enough to keep the list right. Saving mirrors loading, and Assign
// relies on that by copying through a memory stream.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFExtension, TGIFItem)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFExtensionList, TGIFList)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFGraphicControlExtension, TGIFExtension)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFTextExtension, TGIFExtension)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFCommentExtension, TGIFExtension)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFApplicationExtension, TGIFExtension)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFAppExtNSLoop, TGIFApplicationExtension)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFUnknownAppExtension, TGIFApplicationExtension)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFBlock, TObject)

namespace {

struct LabelEntry {
    std::uint8_t Label;
    TGIFExtensionClass Class;
};
struct IdentEntry {
    TGIFApplicationRec Ident;
    TGIFExtensionClass Class;
};

// The vector sits behind a pointer in a function-local static, so it exists from the first call
// on, even one made during static initialization, and FreeExtensionRegistries can drop it before
// the program ends.
std::unique_ptr<std::vector<LabelEntry>>& labelRegistrySlot() {
    static std::unique_ptr<std::vector<LabelEntry>> registry;
    return registry;
}
std::unique_ptr<std::vector<IdentEntry>>& identRegistrySlot() {
    static std::unique_ptr<std::vector<IdentEntry>> registry;
    return registry;
}

// Copies sizeof(rec) bytes with no regard for a terminator, so the text must be at least that
// long. The 11 characters of "NETSCAPE2.0" fill the identifier and authentication fields in one
// go.
TGIFApplicationRec makeIdent(const char* text) {
    TGIFApplicationRec rec{};
    std::memcpy(&rec, text, sizeof(rec));
    return rec;
}

// Builds the table with the built-in classes on first use and again after FreeExtensionRegistries.
// The built-ins go in first, so a class registered later for the same label is found before them.
std::vector<LabelEntry>& labelRegistry() {
    auto& slot = labelRegistrySlot();
    if (!slot) {
        slot = std::make_unique<std::vector<LabelEntry>>();
        slot->push_back({0x01, TGIFTextExtension::ClassRef()});
        slot->push_back({0xF9, TGIFGraphicControlExtension::ClassRef()});
        slot->push_back({0xFE, TGIFCommentExtension::ClassRef()});
        slot->push_back({0xFF, TGIFApplicationExtension::ClassRef()});
    }
    return *slot;
}

std::vector<IdentEntry>& identRegistry() {
    auto& slot = identRegistrySlot();
    if (!slot) {
        slot = std::make_unique<std::vector<IdentEntry>>();
        // Two identifiers lead to the same loop class. The one read from the stream replaces the
        // constructor's default in LoadFromStream, so a block is saved under the name it came
        // with.
        slot->push_back({makeIdent("NETSCAPE2.0"), TGIFAppExtNSLoop::ClassRef()});
        slot->push_back({makeIdent("ANIMEXTS1.0"), TGIFAppExtNSLoop::ClassRef()});
    }
    return *slot;
}

// Reads and drops up to `count` bytes; the end of the data ends it quietly.
void skipBytes(TStream& stream, std::size_t count) {
    std::uint8_t scratch[256];
    while (count > 0) {
        const std::size_t want = std::min(count, sizeof(scratch));
        const std::size_t n = ReadUpTo(stream, scratch, want);
        if (n < want) {
            return;
        }
        count -= n;
    }
}

// Skips `count` bytes of the current block, then the sub-blocks after it up
// to and including the terminator; false when the data ends first.
bool skipSubBlocks(TStream& stream, std::size_t count) {
    std::uint8_t scratch[256];
    std::uint8_t size = 0;
    do {
        if (ReadUpTo(stream, scratch, count) < count || !readByte(stream, size)) {
            return false;
        }
        count = size;
    } while (size != 0);
    return true;
}

// A class with no subclasses to choose from answers with itself, which ends the search loop in
// FindExtension.
TGIFExtensionClass findSelf(TGIFExtensionClass self) {
    return self;
}

} // namespace

// Registrations made at run time are lost here; the next lookup or registration starts again from
// the built-in entries. References obtained from the registries earlier dangle after this call.
void FreeExtensionRegistries() {
    labelRegistrySlot().reset();
    identRegistrySlot().reset();
}

// ---------------------------------------------------------------- class references

#define GIF_EXTENSION_CLASS_REF(Name, FindSub)                                                     \
    TGIFExtensionClass Name::ClassRef() {                                                          \
        static const TGIFExtensionClassInfo info{                                                  \
            Name::ClassInfo(), [](TGIFFrame* frame) -> TGIFExtension* { return new Name(frame); }, \
            FindSub};                                                                              \
        return &info;                                                                              \
    }

// Each ClassRef returns the address of one static record, so classes can be compared by pointer.
// The lambdas call ClassRef when they run, not while the record is being built, since entering
// that initialization a second time would be undefined.
GIF_EXTENSION_CLASS_REF(TGIFGraphicControlExtension,
                        [](TStream&) { return findSelf(TGIFGraphicControlExtension::ClassRef()); })
GIF_EXTENSION_CLASS_REF(TGIFTextExtension,
                        [](TStream&) { return findSelf(TGIFTextExtension::ClassRef()); })
GIF_EXTENSION_CLASS_REF(TGIFCommentExtension,
                        [](TStream&) { return findSelf(TGIFCommentExtension::ClassRef()); })
GIF_EXTENSION_CLASS_REF(TGIFApplicationExtension, &TGIFApplicationExtension::FindSubExtension)
GIF_EXTENSION_CLASS_REF(TGIFAppExtNSLoop, &TGIFApplicationExtension::FindSubExtension)
GIF_EXTENSION_CLASS_REF(TGIFUnknownAppExtension, &TGIFApplicationExtension::FindSubExtension)

// ---------------------------------------------------------------- base and list

TGIFExtension::TGIFExtension(TGIFFrame* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), FFrame(frame) {
    if (FFrame) {
        FFrame->Extensions()->Append(this);
    }
}

TGIFExtension::~TGIFExtension() {
    // Deleting a half-loaded extension, as the list does when a load throws, thereby leaves no
    // dangling entry in the frame.
    if (FFrame) {
        FFrame->Extensions()->Remove(this);
    }
}

// Copies by saving the source and loading the result, so what a class does not write is not
// copied. The labels must match: ReadIntroducer raises sBadExtensionInstance when a comment is
// assigned to a text extension.
void TGIFExtension::Assign(TPersistent* source) {
    if (auto* ext = dynamic_cast<TGIFExtension*>(source)) {
        TMemoryStream stream;
        ext->SaveToStream(stream);
        // Saving leaves the position at the end, so without this rewind the load would find no
        // data.
        stream.SetPosition(0);
        LoadFromStream(stream);
        return;
    }
    TGIFItem::Assign(source);
}

// Consumes the 0x21 byte and the label, so the stream must stand on the introducer and not behind
// it. The list loader steps back one byte for this reason.
void TGIFExtension::ReadIntroducer(TStream& stream) {
    std::uint8_t bytes[2];
    ReadExact(stream, bytes, 2);
    if (bytes[0] != 0x21) {
        RaiseGIFError(sBadExtensionLabel);
    }
    if (bytes[1] != ExtensionType()) {
        RaiseGIFError(sBadExtensionInstance);
    }
}

void TGIFExtension::RegisterExtension(std::uint8_t label, TGIFExtensionClass cls) {
    labelRegistry().push_back({label, cls});
}

// Removes the class under each label it was registered for. An older entry for the same label, a
// built-in one included, then becomes visible again.
void TGIFExtension::UnregisterExtension(TGIFExtensionClass cls) {
    auto& registry = labelRegistry();
    std::erase_if(registry, [cls](const LabelEntry& e) { return e.Class == cls; });
}

// Expects the stream just behind the 0x21 byte and returns it to that place once a label could be
// read. Null means that the data ended or that the label is not registered.
TGIFExtensionClass TGIFExtension::FindExtension(TStream& stream) {
    const std::int64_t start = stream.Position();
    std::uint8_t label = 0;
    if (!readByte(stream, label)) {
        return nullptr;
    }
    TGIFExtensionClass cls = nullptr;
    const auto& registry = labelRegistry();
    // Searching from the back lets the latest registration for a label win.
    for (auto it = registry.rbegin(); it != registry.rend(); ++it) {
        if (it->Label == label) {
            cls = it->Class;
            break;
        }
    }
    // Each step either settles on a class or moves to a registered one; the
    // registry is finite, so a handful of rounds settles it.
    for (int round = 0; cls && round < 8; ++round) {
        // The probe may read ahead, and the next round must see the same bytes. For label 0xFF
        // with "NETSCAPE2.0", round one moves from the application class to the loop class; round
        // two gets the loop class again and stops.
        const std::int64_t pos = stream.Position();
        TGIFExtensionClass sub = cls->FindSubExtension(stream);
        stream.SetPosition(pos);
        if (!sub || sub == cls) {
            break;
        }
        cls = sub;
    }
    stream.SetPosition(start);
    return cls;
}

TGIFExtensionList::TGIFExtensionList(TGIFFrame* frame)
    : TGIFList(frame ? frame->Image() : nullptr), FFrame(frame) {}

TGIFImage* TGIFExtensionList::Image() const {
    return FFrame ? FFrame->Image() : FImage;
}

// Appends copies to what the list already holds; TGIFFrame::Assign clears it beforehand.
void TGIFExtensionList::Assign(TPersistent* source) {
    if (auto* list = dynamic_cast<TGIFExtensionList*>(source)) {
        for (int i = 0; i < list->Count(); ++i) {
            TGIFExtension* src = list->ExtensionAt(i);
            // The copy has the exact class of its source and enters the list through its
            // constructor, so no Add follows. On failure its destructor takes it out again.
            TGIFExtension* copy = src->ExtensionClass()->Create(FFrame);
            try {
                copy->Assign(src);
            } catch (...) {
                delete copy;
                throw;
            }
        }
        return;
    }
    TGIFList::Assign(source);
}

void TGIFExtensionList::LoadFromStream(TStream& stream) {
    std::uint8_t b = 0;
    if (!readByte(stream, b)) {
        return;
    }
    while (b != 0x2C && b != 0x3B) {
        if (b != 0x21) {
            ReportWarning(gsWarning, lenientMessage(LenientRule::BadExtensionIntroducer));
            break;
        }
        TGIFExtensionClass cls = TGIFExtension::FindExtension(stream);
        if (!cls) {
            RaiseGIFError(sUnknownExtension);
        }
        stepBack(stream);
        TGIFExtension* ext = cls->Create(FFrame);
        try {
            ext->LoadFromStream(stream);
        } catch (...) {
            delete ext;
            throw;
        }
        if (!readByte(stream, b)) {
            return;
        }
    }
    stepBack(stream);
}

// ---------------------------------------------------------------- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFFrame* frame) : TGIFExtension(frame) {
    // Tells the frame which block governs its picture. GCECreated keeps the first one, so a second
    // block stays in the list without taking effect.
    if (FFrame) {
        FFrame->GCECreated(this);
    }
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (FFrame) {
        FFrame->GCEDestroyed(this);
    }
}

// The block is read by its own length and whatever sub-blocks follow it are
// skipped up to the terminator, as other readers do: a block of another
// size than 4 would otherwise leave the reader in its data. Its fields are
// its first 4 bytes (none when it is shorter); it is kept as a block of 4.
void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    FGCExtension = TGIFGCERec{4, 0, 0, 0, 0};
    std::uint8_t size = 0;
    std::uint8_t fields[4] = {};
    if (!readByte(stream, size) || (size >= 4 && ReadUpTo(stream, fields, 4) < 4)) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::GraphicControlCut));
    } else if (!skipSubBlocks(stream, size >= 4 ? size - 4u : size)) {
        ReportWarning(gsWarning, lenientMessage(LenientRule::GraphicControlCut));
    }
    FGCExtension.PackedFields = fields[0];
    FGCExtension.DelayTime = static_cast<std::uint16_t>(fields[1] | (fields[2] << 8));
    FGCExtension.TransparentColorIndex = fields[3];
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
    WriteOneByte(stream, 0x21);
    WriteOneByte(stream, 0xF9);
    stream.WriteBuffer(&FGCExtension, sizeof(FGCExtension));
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(std::uint8_t value) {
    TGIFColorMap* map = FFrame ? FFrame->ActiveColorMap() : nullptr;
    if (map && map->Count() > 0 && value >= map->Count()) {
        if (value == map->Count() && map->Count() < 256) {
            map->Add(FallbackTransparentColor);
            ReportWarning(gsWarning, lenientMessage(LenientRule::TransparentIndexJustBeyond));
        } else {
            ReportWarning(gsWarning, lenientMessage(LenientRule::TransparentIndexBeyond));
            value = 0;
        }
    }
    FGCExtension.TransparentColorIndex = value;
}

// Stores the index without the table check and without adding a colour, unlike
// SetTransparentColorIndex.
void TGIFGraphicControlExtension::StoreTransparentColorIndex(std::uint8_t value) {
    FGCExtension.TransparentColorIndex = value;
}

void TGIFGraphicControlExtension::SetTransparent(bool value) {
    if (value) {
        FGCExtension.PackedFields |= 0x01;
        // The stored index may predate the present table, so it goes through the checking setter
        // when it starts to matter. Switching transparency off leaves the index alone.
        SetTransparentColorIndex(FGCExtension.TransparentColorIndex);
    } else {
        FGCExtension.PackedFields &= static_cast<std::uint8_t>(~0x01);
    }
}

TColor TGIFGraphicControlExtension::TransparentColor() {
    return FFrame->ActiveColorMap()->ColorAt(FGCExtension.TransparentColorIndex);
}

// Needs a frame. The colour is looked up in the active table and added if absent, so the table can
// grow; the transparent flag is not touched.
void TGIFGraphicControlExtension::SetTransparentColor(TColor color) {
    FGCExtension.TransparentColorIndex =
        static_cast<std::uint8_t>(FFrame->ActiveColorMap()->AddUnique(color));
}

void TGIFGraphicControlExtension::SetUserInput(bool value) {
    if (value) {
        FGCExtension.PackedFields |= 0x02;
    } else {
        FGCExtension.PackedFields &= static_cast<std::uint8_t>(~0x02);
    }
}

// The method occupies bits 2 to 4. With packed fields 0x05 and value 2, clearing 0x1C leaves 0x01
// and 2 << 2 adds 0x08, giving 0x09; the transparent and user input bits survive.
void TGIFGraphicControlExtension::SetDisposal(TDisposalMethod value) {
    FGCExtension.PackedFields = static_cast<std::uint8_t>((FGCExtension.PackedFields & ~0x1C) |
                                                          ((static_cast<int>(value) & 7) << 2));
}

// ---------------------------------------------------------------- text and comment

TGIFTextExtension::TGIFTextExtension(TGIFFrame* frame) : TGIFExtension(frame) {}

// The header block is read by its own length, as the graphic control is:
// its fields are its first 12 bytes, and the text follows whatever it holds beyond.
void TGIFTextExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    std::uint8_t size = 0;
    ReadExact(stream, &size, 1);
    FPlainTextExtension = TGIFPlainTextExtensionRec{12, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::size_t fields = std::min<std::size_t>(size, sizeof(FPlainTextExtension) - 1);
    ReadExact(stream, reinterpret_cast<std::uint8_t*>(&FPlainTextExtension) + 1, fields);
    std::uint8_t rest[255];
    ReadExact(stream, rest, size - fields);
    ReadTextBlocks(stream, FText);
}

void TGIFTextExtension::SaveToStream(TStream& stream) {
    WriteOneByte(stream, 0x21);
    WriteOneByte(stream, 0x01);
    stream.WriteBuffer(&FPlainTextExtension, sizeof(FPlainTextExtension));
    WriteTextBlocks(stream, FText);
}

// The foreground takes the same active table as the background: a frame
// that uses the global table has no local one to look in.
TColor TGIFTextExtension::ForegroundColor() {
    return FFrame->ActiveColorMap()->ColorAt(FPlainTextExtension.TextFGColorIndex);
}

TColor TGIFTextExtension::BackgroundColor() {
    return FFrame->ActiveColorMap()->ColorAt(FPlainTextExtension.TextBGColorIndex);
}

void TGIFTextExtension::SetText(const TStringList& text) {
    FText.SetText(text.Text());
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    ReadTextBlocks(stream, FText);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) {
    WriteOneByte(stream, 0x21);
    WriteOneByte(stream, 0xFE);
    WriteTextBlocks(stream, FText);
}

// ---------------------------------------------------------------- application

TGIFApplicationExtension::TGIFApplicationExtension(TGIFFrame* frame) : TGIFExtension(frame) {}

TGIFApplicationExtension::TGIFApplicationExtension(TGIFFrame* frame,
                                                   const TGIFApplicationRec& ident)
    : TGIFExtension(frame), FIdent(ident) {}

void TGIFApplicationExtension::RegisterExtension(const TGIFApplicationRec& ident,
                                                 TGIFExtensionClass cls) {
    identRegistry().push_back({ident, cls});
}

void TGIFApplicationExtension::UnregisterExtension(TGIFExtensionClass cls) {
    auto& registry = identRegistry();
    std::erase_if(registry, [cls](const IdentEntry& e) { return e.Class == cls; });
}

TGIFExtensionClass TGIFApplicationExtension::FindSubExtension(TStream& stream) {
    const std::int64_t start = stream.Position();
    std::uint8_t size = 0;
    if (!readByte(stream, size)) {
        return nullptr;
    }
    TGIFExtensionClass result = ClassRef();
    std::uint8_t ident[11];
    if (size < 11) {
        result =
            ReadUpTo(stream, ident, size) == size ? TGIFUnknownAppExtension::ClassRef() : nullptr;
    } else if (ReadUpTo(stream, ident, 11) == 11) {
        result = TGIFUnknownAppExtension::ClassRef();
        // Identification blocks of other lengths are kept as unknown
        // extensions: the base class has no reader for the sub-blocks that follow.
        if (size == 11) {
            const auto& registry = identRegistry();
            for (auto it = registry.rbegin(); it != registry.rend(); ++it) {
                if (std::memcmp(&it->Ident, ident, 11) == 0) {
                    result = it->Class;
                    break;
                }
            }
        }
    }
    stream.SetPosition(start);
    return result;
}

// Reads the identification and hands the rest to the virtual ReadSubBlocks. A size of 14 puts 11
// bytes into FIdent and 3 into FIdentExtra; a size of 8 fills 8 bytes and leaves 3 zero, and such
// a block is written back with a size of 11.
void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    ReadIntroducer(stream);
    std::uint8_t size = 0;
    ReadExact(stream, &size, 1);
    FIdentExtra.clear();
    if (size < 11) {
        // A short identification: what it holds, the rest zero.
        std::memset(&FIdent, 0, sizeof(FIdent));
        ReadExact(stream, &FIdent, size);
    } else {
        ReadExact(stream, &FIdent, 11);
        FIdentExtra.resize(size - 11u);
        ReadExact(stream, FIdentExtra.data(), FIdentExtra.size());
    }
    ReadSubBlocks(stream);
}

// A longer identification is written whole: cut to 11 bytes it could read
// back as a registered extension (a loop block) with data that is not its own.
void TGIFApplicationExtension::SaveToStream(TStream& stream) {
    WriteOneByte(stream, 0x21);
    WriteOneByte(stream, 0xFF);
    // FIdentExtra holds at most 255 - 11 = 244 bytes after a load, so the sum fits the size byte.
    WriteOneByte(stream, static_cast<std::uint8_t>(11 + FIdentExtra.size()));
    stream.WriteBuffer(&FIdent, sizeof(FIdent));
    if (!FIdentExtra.empty()) {
        stream.WriteBuffer(FIdentExtra.data(), FIdentExtra.size());
    }
    WriteSubBlocks(stream);
}

void TGIFApplicationExtension::WriteSubBlocks(TStream& stream) {
    // Without this terminator the written block would swallow what follows.
    WriteOneByte(stream, 0);
}

// The base class drops the data but still consumes it up to the terminator, so that the next block
// is found. Subclasses override this to keep what they understand.
void TGIFApplicationExtension::ReadSubBlocks(TStream& stream) {
    std::uint8_t size = 0;
    while ((size = ReadOneByte(stream)) != 0) {
        skipBytes(stream, size);
    }
}

namespace {
// The fields are fixed arrays with no guaranteed terminator, so the text ends at the first zero
// byte or at the field's length.
std::string fieldText(const char* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0) {
        ++len;
    }
    return std::string(p, len);
}
// Cuts a longer value to the field and fills a shorter one with spaces. Those spaces are part of
// what the getters return afterwards.
void copyPadded(char* dest, std::size_t n, const std::string& value) {
    std::memset(dest, ' ', n);
    std::memcpy(dest, value.data(), std::min(n, value.size()));
}
} // namespace

std::string TGIFApplicationExtension::Identifier() const {
    return fieldText(FIdent.Identifier, sizeof(FIdent.Identifier));
}
void TGIFApplicationExtension::SetIdentifier(const std::string& value) {
    copyPadded(FIdent.Identifier, sizeof(FIdent.Identifier), value);
}
std::string TGIFApplicationExtension::Authentication() const {
    return fieldText(FIdent.Authentication, sizeof(FIdent.Authentication));
}
void TGIFApplicationExtension::SetAuthentication(const std::string& value) {
    copyPadded(FIdent.Authentication, sizeof(FIdent.Authentication), value);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFFrame* frame)
    : TGIFApplicationExtension(frame, makeIdent("NETSCAPE2.0")) {}

// The sub-block size counts the id byte, hence the minimum of 3 for a loop count and 5 for a
// buffer size. Bytes 3, 1, 0x2C, 0x01 give 0x2C + 256 = 300 loops. Surplus bytes and sub-blocks
// with other ids are skipped, so the next size byte is read from the right place.
void TGIFAppExtNSLoop::ReadSubBlocks(TStream& stream) {
    // ReadOneByte gives 0 at the end of the data, which ends the loop.
    std::uint8_t size = 0;
    while ((size = ReadOneByte(stream)) != 0) {
        const std::uint8_t id = ReadOneByte(stream);
        if ((id & 7) == 1) {
            if (size < 3) {
                RaiseGIFError(sInvalidData);
            }
            std::uint8_t loops[2];
            ReadExact(stream, loops, 2);
            FLoops = static_cast<std::uint16_t>(loops[0] | (loops[1] << 8));
            skipBytes(stream, size - 3u);
        } else if ((id & 7) == 2) {
            if (size < 5) {
                RaiseGIFError(sInvalidData);
            }
            std::uint8_t buffer[4];
            ReadExact(stream, buffer, 4);
            FBufferSize = static_cast<std::uint32_t>(buffer[0] | (buffer[1] << 8) |
                                                     (buffer[2] << 16) | (buffer[3] << 24));
            skipBytes(stream, size - 5u);
        } else {
            skipBytes(stream, size - 1u);
        }
    }
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& stream) {
    const std::uint8_t loops[4] = {3, 1, static_cast<std::uint8_t>(FLoops & 0xFF),
                                   static_cast<std::uint8_t>(FLoops >> 8)};
    stream.WriteBuffer(loops, 4);
    // A buffer size of 0 stands for none and writes no sub-block, so it reads back as unset in a
    // new object.
    if (FBufferSize != 0) {
        const std::uint8_t buffer[6] = {5,
                                        2,
                                        static_cast<std::uint8_t>(FBufferSize),
                                        static_cast<std::uint8_t>(FBufferSize >> 8),
                                        static_cast<std::uint8_t>(FBufferSize >> 16),
                                        static_cast<std::uint8_t>(FBufferSize >> 24)};
        stream.WriteBuffer(buffer, 6);
    }
    WriteOneByte(stream, 0);
}

void TGIFBlock::SaveToStream(TStream& stream) {
    WriteOneByte(stream, FSize);
    stream.WriteBuffer(FData.data(), FSize);
}

// Keeps the sub-blocks as raw bytes, cut as they were in the file, so that an application block
// this code does not interpret survives a load and save. Old blocks go first, since the object may
// be loaded twice. The end of the data counts as the terminator.
void TGIFUnknownAppExtension::ReadSubBlocks(TStream& stream) {
    FBlocks.clear();
    std::uint8_t size = 0;
    while (readByte(stream, size) && size != 0) {
        auto block = std::make_unique<TGIFBlock>(size);
        block->LoadFromStream(stream);
        FBlocks.push_back(std::move(block));
    }
}

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& stream) {
    for (auto& block : FBlocks) {
        block->SaveToStream(stream);
    }
    WriteOneByte(stream, 0);
}
