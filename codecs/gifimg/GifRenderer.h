// The renderers that step through the frames of an image, compose them with
// their disposal and play them on the message-loop timer.
#pragma once

#include <memory>

#include "base/gdi/TimerService.h"
#include "base/rtl/Object.h"
#include "codecs/gifimg/GifTypes.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "graphics/Colors.h"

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
