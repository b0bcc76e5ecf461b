// TPicture: holds at most one graphic, creates it from a file's extension
// through the format registry and forwards its change and progress reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/Graphic.h"

class TBitmap;
class TIcon;
class TMetafile;

// The optional second change listener of a picture.
class IChangeNotifier {
public:
    virtual ~IChangeNotifier() = default;
    virtual void Changed() = 0;
};

class TPicture : public TInterfacedPersistent {
    RTL_DECLARE_CLASS(TPicture)
public:
    // Makes sure both registries exist.
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Chooses the class by the extension after the last "." of the file-name
    // part; EInvalidGraphic when no row has it. A failed load leaves the
    // picture as it was; a successful one fires the change handler once.
    void LoadFromFile(const std::string& fileName);
    // Through the graphic's SaveToFile; nothing when there is none.
    void SaveToFile(const std::string& fileName);
    // The class registered for `format` loads the clipboard data; an unknown
    // format raises EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette);
    void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette);

    // From a TPicture (its graphic), a TGraphic or null (empties the picture);
    // anything else: the persistence base.
    void Assign(TPersistent* source) override;

    // The graphic owned by the picture, or null.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Installs a copy of `value` (a new graphic of its class, Assign); null empties.
    void SetGraphic(TGraphic* value);

    // The graphic forced to that class: a graphic of another class is replaced
    // by an empty one.
    TBitmap* Bitmap();
    void SetBitmap(TBitmap* value);
    TIcon* Icon();
    void SetIcon(TIcon* value);
    TMetafile* Metafile();
    void SetMetafile(TMetafile* value);

    int Width() const;
    int Height() const;

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }
    // The optional second change listener (not owned).
    IChangeNotifier* Notify() const { return FNotify; }
    void SetNotify(IChangeNotifier* value) { FNotify = value; }

    // The stored "Data" property: one length byte, the class name in UTF-8,
    // then the graphic's WriteStoredData. Reading finds the class through
    // FindClassName; an unknown name leaves the picture empty.
    void ReadData(TStream& stream);
    void WriteData(TStream& stream);

    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicClass graphicClass);
    static void RegisterFileFormatRes(const std::string& extension, int descriptionResID,
                                      TGraphicClass graphicClass);
    static void RegisterClipboardFormat(std::uint16_t format, TGraphicClass graphicClass);
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    static bool SupportsClipboardFormat(std::uint16_t format);

protected:
    // The change handler: OnChange(this), then FNotify->Changed(), each if set.
    virtual void Changed(TObject* sender);
    // The progress forwarder: every report unchanged to OnProgress.
    virtual void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                          bool redrawNow, const TRect& r, const std::string& msg);

private:
    void installGraphic(std::unique_ptr<TGraphic> graphic);
    void forceGraphicClass(TGraphicClass cls);
    void connect(TGraphic& graphic);

    std::unique_ptr<TGraphic> FGraphic;
    TNotifyEvent FOnChange;
    IChangeNotifier* FNotify = nullptr;
    TProgressEvent FOnProgress;
};
