// The base behaviours of TGraphic: assignment errors, equality through the
// stored bytes, notifications, and file loading and saving through streams.
#include "graphics/Graphic.h"

#include <vector>

#include "base/rtl/Exceptions.h"

RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGraphic, TInterfacedPersistent)

TGraphic* CreateGraphic(TGraphicClass cls) {
    // The null test must come first, since the other two tests call through cls. The InheritsFrom
    // test is also what makes the static_cast below valid.
    if (cls == nullptr || !cls->InheritsFrom(TGraphic::ClassInfo()) || !cls->CanCreate())
        throw EInvalidGraphicOperation(std::string("グラフィック クラスを作成できません: ") +
                                       (cls ? cls->ClassName() : "nil"));
    return static_cast<TGraphic*>(cls->CreateInstance());
}

void TGraphic::Assign(TPersistent* source) {
    if (source == nullptr)
        RaiseAssignError("nil", ClassName());
    TInterfacedPersistent::Assign(source);
}

void TGraphic::AssignTo(TPersistent* dest) {
    RaiseAssignError(ClassName(), dest ? dest->ClassName() : "nil");
}

void TGraphic::DrawWithOpacity(TCanvas* canvas, const TRect& rect, std::uint8_t) {
    // The opacity is ignored here; a class that can blend has to override this.
    Draw(canvas, rect);
}

namespace {
std::vector<std::uint8_t> storedBytes(TGraphic& graphic) {
    TMemoryStream stream;
    graphic.WriteStoredData(stream);
    const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
    return std::vector<std::uint8_t>(p, p + stream.Size());
}
} // namespace

bool TGraphic::Equals(TGraphic* graphic) {
    // Deciding emptiness first makes two empty graphics of different classes equal, and keeps
    // storedBytes from running on an empty one.
    if (Empty() || graphic->Empty())
        return Empty() && graphic->Empty();
    if (ClassType() != graphic->ClassType())
        return false;
    return storedBytes(*this) == storedBytes(*graphic);
}

void TGraphic::SetSize(int width, int height) {
    // Between the two calls the graphic has the new width and the old height. A class that needs
    // both values together overrides this, as TIcon does.
    SetWidth(width);
    SetHeight(height);
}

void TGraphic::SetTransparent(bool value) {
    // Setting the current value again neither marks the graphic modified nor calls the handler.
    if (value == FTransparent)
        return;
    FTransparent = value;
    NotifyChange(this);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

bool TGraphic::StoredDataWanted(TGraphic* ancestor) {
    if (ancestor != nullptr)
        return !Equals(ancestor);
    return !Empty();
}

void TGraphic::SetModified(bool value) {
    // Setting true notifies even if the flag was already set; setting false clears it silently.
    if (value)
        NotifyChange(this);
    else
        FModified = false;
}

void TGraphic::ReportProgress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                              bool redrawNow, const TRect& r, const std::string& msg) {
    if (FOnProgress)
        FOnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TGraphic::NotifyChange(TObject*) {
    // The flag is set before the handler runs, so a handler that asks Modified() sees true. The
    // handler receives this graphic, not the sender passed in.
    FModified = true;
    if (FOnChange)
        FOnChange(this);
}
