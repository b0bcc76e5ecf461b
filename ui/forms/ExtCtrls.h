// Panels, the image control and timers.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/Picture.h"
#include "ui/forms/Controls.h"

class QTimer;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A container with an optional bevel and a centred caption.
class TPanel : public TCustomControl {
    RTL_DECLARE_CLASS(TPanel)
public:
    explicit TPanel(TComponent* owner = nullptr);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    // The caption is shown unless this is false.
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool value);

protected:
    void Paint() override;
    void CaptionChanged() override { Invalidate(); }

private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    bool FShowCaption = true;
};

// Shows a picture. The destination rectangle is recomputed at every paint;
// the parent's colour is painted first unless the control counts as opaque.
class TImage : public TGraphicControl {
    RTL_DECLARE_CLASS(TImage)
public:
    explicit TImage(TComponent* owner = nullptr);
    ~TImage() override;

    TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(TPicture* value) { FPicture->Assign(value); }
    // Puts `picture` (not null; one loaded elsewhere, on another thread, say)
    // in place of the picture, as is, and reacts as to a picture change.
    void TakePicture(std::unique_ptr<TPicture> picture);

    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    bool IncrementalDisplay() const { return FIncrementalDisplay; }
    void SetIncrementalDisplay(bool value) { FIncrementalDisplay = value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    // The rectangle the graphic is drawn into, in canvas (device) pixels.
    TRect DestRect() const;
    // True when the parent's background need not be painted under the image.
    bool Opaque() const { return FOpaque; }

    const TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }

protected:
    void Paint() override;
    // The steps after every picture change: the graphic's Transparent, the
    // opaque state, palette realisation, invalidation.
    virtual void PictureChanged(TObject* sender);
    virtual void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                          bool redrawNow, const TRect& r, const std::string& msg);
    void Resize() override;

private:
    void connectPicture();
    void updateOpaque();
    bool realisePalette();

    std::unique_ptr<TPicture> FPicture;
    bool FStretch = false;
    bool FCenter = false;
    bool FProportional = false;
    bool FTransparent = false;
    bool FIncrementalDisplay = false;
    bool FAutoSize = false;
    bool FOpaque = false;
    bool FDrawing = false;
    TProgressEvent FOnProgress;
};

// Runs OnTimer every Interval milliseconds while Enabled (and OnTimer is set).
class TTimer : public TComponent {
    RTL_DECLARE_CLASS(TTimer)
public:
    explicit TTimer(TComponent* owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent handler);

protected:
    virtual void Timer();

private:
    void updateTimer();
    std::unique_ptr<QTimer> FTimer;
    bool FEnabled = true;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
};
