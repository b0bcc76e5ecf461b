// The extension blocks of a frame: graphic control, plain text, comment and
// application blocks, their list and the registries that find their classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/Lists.h"
#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifObjectTree.h"
#include "codecs/gifimg/GifTypes.h"
#include "graphics/Colors.h"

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
