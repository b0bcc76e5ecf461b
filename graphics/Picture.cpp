// TPicture: the extension-driven load, assignment and class forcing, the
// forwarding of change and progress reports, and the stored "Data" form.
#include "graphics/Picture.h"

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"

namespace {
// Manages the one graphic a picture owns. Loading, assignment, class forcing and stored-data
// reading each build a new graphic on the side and hand it to installGraphic, the one place where
// FGraphic is replaced. Because the swap comes last, an exception while the new graphic is created
// or filled leaves the old one in place. The class of the new graphic comes from the file-format
// or clipboard-format registry, from the source object or from the typed accessor called.
constexpr const char* unknownExtension = "拡張子 .%s の画像形式は処理できません";
constexpr const char* unknownClipboardFormat = "サポートされていないクリップボード形式です";

// The characters after the last "." of the file-name part; a "." in a
// directory name does not count.
std::string pictureExtension(const std::string& fileName) {
    // The directory part goes first, so "shots.v2/photo" gives an empty string, not "v2/photo";
    // "a.tar.gz" gives "gz" and "photo." gives an empty string.
    const std::string name = ExtractFileName(fileName);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
} // namespace

RTL_IMPLEMENT_CLASS(TPicture, TInterfacedPersistent)

TPicture::TPicture() {
    GetFileFormats();
    GetClipboardFormats();
}

TPicture::~TPicture() = default;

// Both handlers capture this picture, which owns the graphic. Progress passes the graphic on as
// sender, while Changed replaces it with the picture.
void TPicture::connect(TGraphic& graphic) {
    graphic.SetOnChange([this](TObject* sender) { Changed(sender); });
    graphic.SetOnProgress([this](TObject* sender, TProgressStage stage, std::uint8_t percent,
                                 bool redraw, const TRect& r, const std::string& msg) {
        Progress(sender, stage, percent, redraw, r, msg);
    });
}

// Takes ownership; null empties the picture and is still reported as a change.
void TPicture::installGraphic(std::unique_ptr<TGraphic> graphic) {
    if (graphic)
        connect(*graphic);
    // The previous graphic is destroyed here, so pointers obtained earlier from Graphic() or
    // Bitmap() dangle afterwards.
    FGraphic = std::move(graphic);
    // Comes after the move so that handlers already see the new graphic.
    Changed(this);
}

void TPicture::LoadFromFile(const std::string& fileName) {
    const std::string ext = pictureExtension(fileName);
    const TGraphicClass cls = GetFileFormats().FindExt(ext);
    if (cls == nullptr)
        throw EInvalidGraphic(Format(unknownExtension, {ext}));
    std::unique_ptr<TGraphic> graphic(CreateGraphic(cls));
    // Progress reaches the picture during the load; changes only after installation.
    graphic->SetOnProgress([this](TObject* sender, TProgressStage stage, std::uint8_t percent,
                                  bool redraw, const TRect& r, const std::string& msg) {
        Progress(sender, stage, percent, redraw, r, msg);
    });
    graphic->LoadFromFile(fileName);
    // Connecting here replaces the temporary progress handler and adds the change handler.
    installGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
    if (FGraphic)
        FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) {
    const TGraphicClass cls = GetClipboardFormats().FindFormat(format);
    if (cls == nullptr)
        throw EInvalidGraphic(unknownClipboardFormat);
    // Unlike in LoadFromFile, no progress handler is attached before the load, so progress during
    // it does not reach the picture.
    std::unique_ptr<TGraphic> graphic(CreateGraphic(cls));
    graphic->LoadFromClipboardFormat(format, data, palette);
    installGraphic(std::move(graphic));
}

void TPicture::SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) {
    // Without a graphic the three reference arguments keep the caller's values.
    if (FGraphic)
        FGraphic->SaveToClipboardFormat(format, data, palette);
}

void TPicture::Assign(TPersistent* source) {
    if (source == nullptr)
        SetGraphic(nullptr);
    else if (auto* picture = dynamic_cast<TPicture*>(source))
        SetGraphic(picture->Graphic());
    else if (auto* graphic = dynamic_cast<TGraphic*>(source))
        SetGraphic(graphic);
    else
        TInterfacedPersistent::Assign(source);
}

void TPicture::SetGraphic(TGraphic* value) {
    std::unique_ptr<TGraphic> graphic;
    if (value != nullptr) {
        // The runtime class of the source is used, so a descendant passed through SetBitmap keeps
        // its own class. `value` may be the picture's own graphic: the copy is complete before
        // installGraphic destroys the original.
        graphic.reset(CreateGraphic(value->ClassType()));
        graphic->Assign(value);
    }
    installGraphic(std::move(graphic));
}

void TPicture::forceGraphicClass(TGraphicClass cls) {
    // A descendant of the wanted class is kept, which is enough for the static_casts in the
    // accessors.
    if (FGraphic && FGraphic->InheritsFrom(cls))
        return;
    installGraphic(std::unique_ptr<TGraphic>(CreateGraphic(cls)));
}

// Not a plain getter: when the picture is empty or holds another kind of graphic, the call
// discards that content and fires the change handlers. Icon and Metafile behave the same way.
TBitmap* TPicture::Bitmap() {
    forceGraphicClass(TBitmap::ClassInfo());
    return static_cast<TBitmap*>(FGraphic.get());
}
TIcon* TPicture::Icon() {
    forceGraphicClass(TIcon::ClassInfo());
    return static_cast<TIcon*>(FGraphic.get());
}
TMetafile* TPicture::Metafile() {
    forceGraphicClass(TMetafile::ClassInfo());
    return static_cast<TMetafile*>(FGraphic.get());
}
void TPicture::SetBitmap(TBitmap* value) {
    SetGraphic(value);
}
void TPicture::SetIcon(TIcon* value) {
    SetGraphic(value);
}
void TPicture::SetMetafile(TMetafile* value) {
    SetGraphic(value);
}

int TPicture::Width() const {
    return FGraphic ? FGraphic->Width() : 0;
}
int TPicture::Height() const {
    return FGraphic ? FGraphic->Height() : 0;
}

void TPicture::ReadData(TStream& stream) {
    std::uint8_t length = 0;
    stream.ReadBuffer(&length, 1);
    std::string className(length, '\0');
    if (length > 0)
        stream.ReadBuffer(className.data(), length);
    std::unique_ptr<TGraphic> graphic;
    // For an unknown name the graphic's data stays unread, with the stream positioned just after
    // the name.
    if (const TGraphicClass cls = GetFileFormats().FindClassName(className)) {
        graphic.reset(CreateGraphic(cls));
        graphic->ReadStoredData(stream);
    }
    installGraphic(std::move(graphic));
}

void TPicture::WriteData(TStream& stream) {
    // An empty picture is stored as an empty class name, which reads back empty.
    const std::string className = FGraphic ? FGraphic->ClassName() : "";
    // The length must fit one byte: 256 would be cast to 0 and the name bytes then read as graphic
    // data. Checked before the first write, so a refused name leaves the stream untouched.
    if (className.size() > 255)
        throw EWriteError(rtlmsg::WriteError);
    const auto length = static_cast<std::uint8_t>(className.size());
    stream.WriteBuffer(&length, 1);
    stream.WriteBuffer(className.data(), className.size());
    if (FGraphic)
        FGraphic->WriteStoredData(stream);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass) {
    // A row takes its description as text or as a resource ID; here the ID is 0, while
    // RegisterFileFormatRes passes an empty text.
    GetFileFormats().Add(extension, description, 0, graphicClass);
}

void TPicture::RegisterFileFormatRes(const std::string& extension, int descriptionResID,
                                     TGraphicClass graphicClass) {
    GetFileFormats().Add(extension, "", descriptionResID, graphicClass);
}

void TPicture::RegisterClipboardFormat(std::uint16_t format, TGraphicClass graphicClass) {
    GetClipboardFormats().Add(format, graphicClass);
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    // Asking first avoids creating a registry merely to remove a class from it.
    if (FileFormatsCreated())
        GetFileFormats().Remove(graphicClass);
    if (ClipboardFormatsCreated())
        GetClipboardFormats().Remove(graphicClass);
}

bool TPicture::SupportsClipboardFormat(std::uint16_t format) {
    return GetClipboardFormats().FindFormat(format) != nullptr;
}

void TPicture::Changed(TObject*) {
    if (FOnChange)
        FOnChange(this);
    if (FNotify)
        FNotify->Changed();
}

void TPicture::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                        bool redrawNow, const TRect& r, const std::string& msg) {
    if (FOnProgress)
        FOnProgress(sender, stage, percentDone, redrawNow, r, msg);
}
