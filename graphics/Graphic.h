// The abstract graphic every image class derives from: loading and saving
// through streams and files, drawing into a rectangle of a canvas, size,
// palette, transparency, change and progress notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/gdi/gdi.h"
#include "base/rtl/Persistent.h"
#include "base/rtl/Streams.h"
#include "base/rtl/Types.h"

class TCanvas;
class TFiler;

enum TProgressStage { psStarting = 0, psRunning = 1, psEnding = 2 };

using TProgressEvent =
    std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                       bool redrawNow, const TRect& r, const std::string& msg)>;

class TGraphic;
// A class reference to a graphic class; created through its virtual constructor.
using TGraphicClass = const TClass*;

// Creates an empty graphic of `cls` (which must be a creatable graphic class).
TGraphic* CreateGraphic(TGraphicClass cls);

class TGraphic : public TInterfacedPersistent {
    RTL_DECLARE_CLASS(TGraphic)
public:
    TGraphic() = default;
    ~TGraphic() override = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    // Assign: a null source raises EConvertError with "nil"; otherwise
    // source->AssignTo(this). AssignTo raises EConvertError.
    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;

    // Draw: paint the image into `rect` of the canvas, scaled to it.
    virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
    virtual void DrawWithOpacity(TCanvas* canvas, const TRect& rect, std::uint8_t opacity);
    // If either is Empty: equal exactly when both are; otherwise same class and
    // identical WriteStoredData bytes.
    virtual bool Equals(TGraphic* graphic);

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual void SetSize(int width, int height);

    virtual HPALETTE Palette() const { return nullptr; }
    virtual void SetPalette(HPALETTE value) {}
    virtual bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);
    virtual bool SupportsPartialTransparency() const { return false; }

    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Clipboard data: a clipboard format number, a global-memory or GDI handle
    // and a palette handle (all in-out for saving).
    virtual void LoadFromClipboardFormat(std::uint16_t format, HANDLE data, HPALETTE palette) = 0;
    virtual void SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) = 0;

    // The stored "Data" property of a form description.
    virtual void ReadStoredData(TStream& stream) { LoadFromStream(stream); }
    virtual void WriteStoredData(TStream& stream) { SaveToStream(stream); }
    // Whether "Data" is stored: not Empty, or (with an ancestor) not equal to it.
    bool StoredDataWanted(TGraphic* ancestor);

    bool Modified() const { return FModified; }
    void SetModified(bool value);
    bool PaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool value) { FPaletteModified = value; }

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }

    // Calls OnProgress with the same arguments when it is assigned.
    virtual void ReportProgress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                                bool redrawNow, const TRect& r, const std::string& msg);

protected:
    // Sets Modified, then calls OnChange(this) when assigned.
    virtual void NotifyChange(TObject* sender);

    TNotifyEvent FOnChange;
    TProgressEvent FOnProgress;
    bool FModified = false;
    bool FTransparent = false;
    bool FPaletteModified = false;
};
