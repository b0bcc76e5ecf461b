// Animation: stepping through the frames with loop counting, composing each
// frame into an off-screen buffer after the previous frame's disposal, and
// the timer that advances playback by the frames' delays.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codecs/gifimg/GifPrivate.h"

// Plays a GIF on a canvas: a repaint composes the current frame into a buffer and stretches it
// onto the target, and a one-shot timer armed by that repaint steps to the next frame and asks the
// image to repaint. The base class picks frames and counts passes, while the derived class extends
// the same calls with disposal, delays, buffers and the timer. Changing a setting only marks the
// state as invalid, and the next composition then starts again at the first frame. FNeedRender
// keeps a frame from being composed twice, and FNeedTimer keeps a repaint from arming the timer
// twice.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TCustomGIFRenderer, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TGIFRenderer, TCustomGIFRenderer)

int DefaultFrameDelay = 10;
// Both limits apply to the raw delay, before DelayUnitMs turns it into milliseconds: at speed 100,
// 3 gives 36 ms and 1000 gives 12000 ms.
int MinimumFrameDelay = 3;
int MaximumFrameDelay = 1000;
int DelayUnitMs = 12;
bool ClearAtLoopStart = true;

namespace {

void fillWithColor(TCanvas* canvas, const TRect& rect, TColor color) {
    canvas->Brush()->SetColor(color);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(rect);
}

// A bitmap of the buffer's size holding what the target shows in its rectangle.
void copyTarget(TBitmap& into, TCanvas* target, const TRect& targetRect) {
    into.Canvas()->SetCopyMode(cmSrcCopy);
    into.Canvas()->CopyRect(Rect(0, 0, into.Width(), into.Height()), target, targetRect);
}

// Disposal values 4 to 7 have no meaning and are played as "no disposal".
TDisposalMethod disposalOf(const TGIFGraphicControlExtension& gce) {
    // Bits 2 to 4 of the packed byte hold the method: 0x0C >> 2 is 3, dmPrevious, while 0x14 >> 2
    // is 5 and falls back to dmNoDisposal.
    const int value = (gce.Record().PackedFields >> 2) & 7;
    return value <= dmPrevious ? static_cast<TDisposalMethod>(value) : dmNoDisposal;
}

// The palette of a frame selected into a device context for one drawing,
// and the one before it put back on every path.
class SelectedPalette {
public:
    SelectedPalette(HDC dc, HPALETTE palette) : FDC(dc) {
        // A frame without a palette is drawn with the stock one, which belongs to the system and
        // needs no deleting.
        if (!palette) {
            palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        }
        FOld = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    ~SelectedPalette() {
        // SelectPalette returns null when it fails, and then there is nothing to put back.
        if (FOld) {
            SelectPalette(FDC, FOld, FALSE);
        }
    }
    // A copy would put the old palette back a second time, at a moment of its own.
    SelectedPalette(const SelectedPalette&) = delete;
    SelectedPalette& operator=(const SelectedPalette&) = delete;

private:
    HDC FDC;
    HPALETTE FOld = nullptr;
};

} // namespace

// ---------------------------------------------------------------- stepping

TCustomGIFRenderer::TCustomGIFRenderer(TGIFImage* image) : FImage(image) {
    FSpeed = 100;
    // During base construction this reaches the base StopAnimation, so no timer member of the
    // derived class is touched.
    Invalidate();
}

// Like the setters below, this acts only on a real change, so assigning the current value does not
// throw playback back to the first frame.
void TCustomGIFRenderer::SetAnimate(bool value) {
    if (value != FAnimate) {
        FAnimate = value;
        Invalidate();
    }
}

void TCustomGIFRenderer::SetBackgroundColor(TColor value) {
    if (value != FBackgroundColor) {
        FBackgroundColor = value;
        Invalidate();
    }
}

void TCustomGIFRenderer::SetSpeed(int value) {
    if (value != FSpeed) {
        FSpeed = value;
        Invalidate();
    }
}

void TCustomGIFRenderer::SetTransparent(bool value) {
    if (value != FTransparent) {
        FTransparent = value;
        Invalidate();
    }
}

// Moves FFrame and FFrameIndex together without invalidating, which lets the stepping code use it
// during playback. Index -1 stands for "no frame" and gives a null FFrame.
void TCustomGIFRenderer::PlaceFrameIndex(int value) {
    if (value != FFrameIndex) {
        FFrame = value == -1 ? nullptr : FImage->Images()->FrameAt(value);
        FFrameIndex = value;
    }
}

void TCustomGIFRenderer::SetFrameIndex(int value) {
    if (value != FFrameIndex) {
        PlaceFrameIndex(value);
        Invalidate();
    }
}

void TCustomGIFRenderer::Invalidate() {
    // The restart itself waits for RestartIfInvalid, so several settings changed in a row cost one
    // restart.
    StopAnimation();
    FChanged = true;
}

void TCustomGIFRenderer::RestartIfInvalid() {
    if (FChanged) {
        FChanged = false;
        Restart();
    }
}

void TCustomGIFRenderer::Restart() {
    StopAnimation();
    FLoopCount = 0;
    // From -1 the step in NextFrame lands on index 0, so the first frame goes through the same
    // path as the others.
    PlaceFrameIndex(-1);
    NextFrame();
    FChanged = false;
}

void TCustomGIFRenderer::LoopStarted() {}

// Needs at least one frame, which NextFrame checks; with none, the wrap would ask the list for
// frame 0.
void TCustomGIFRenderer::AdvanceFrame() {
    const int count = FImage->Images()->Count();
    const int rememberedIndex = FFrameIndex;
    TGIFFrame* remembered = FFrame;
    int index = FFrameIndex;
    bool halt = false;
    // Frames without a picture are skipped. When the search comes back to
    // where it started, or a whole pass and the wrap find no picture (and no
    // loop limit ends the search), playback halts instead of going on without end.
    for (int steps = 0;; ++steps) {
        if (index < count - 1) {
            ++index;
        } else {
            ++FLoopCount;
            // FLoopCount counts finished passes and FLoopMax 0 means no limit. With FLoopMax 3 the
            // third wrap halts, after three full passes, and the last frame stays current.
            if (FLoopMax != 0 && FLoopCount >= FLoopMax) {
                halt = true;
                break;
            }
            index = 0;
            LoopStarted();
        }
        PlaceFrameIndex(index);
        if (!FFrame->Empty()) {
            break;
        }
        if (index == rememberedIndex || steps > count) {
            halt = true;
            break;
        }
    }
    if (halt) {
        HaltAnimation();
        // The search may end on a frame without a picture. With pictures in frames 0 and 1, an
        // empty frame 2 and one pass allowed, the step from 1 reaches 2, halts at the wrap and
        // goes back to 1.
        if (FFrame && FFrame->Empty() && remembered && !remembered->Empty()) {
            PlaceFrameIndex(rememberedIndex);
        }
    }
}

void TCustomGIFRenderer::SetupTarget() {
    SetBackgroundColor(FImage->EffectiveBackgroundColor());
    // One pass is the default, and a loop extension found by the derived class replaces it.
    FLoopMax = 1;
    Invalidate();
}

void TCustomGIFRenderer::Draw(TCanvas* canvas, const TRect& rect) {
    // Buffers and snapshots fit one canvas and rectangle, so a change of either sets them up anew.
    // Both fields are stored before SetupTarget, which reads them.
    if (canvas != FCanvas || rect != FDestRect) {
        Restart();
        FCanvas = canvas;
        FDestRect = rect;
        SetupTarget();
    }
    canvas->StretchDraw(rect, Bitmap());
}

void TCustomGIFRenderer::NextFrame() {
    if (FImage->Images()->Count() == 0) {
        PlaceFrameIndex(-1);
    } else {
        AdvanceFrame();
    }
}

void TCustomGIFRenderer::StartAnimation() {
    FAnimating = true;
}

void TCustomGIFRenderer::StopAnimation() {
    FAnimating = false;
}

void TCustomGIFRenderer::HaltAnimation() {}

// ---------------------------------------------------------------- composing

TGIFRenderer::TGIFRenderer(TGIFImage* image)
    : TCustomGIFRenderer(image), FBuffer(std::make_unique<TBitmap>()) {}

TGIFRenderer::~TGIFRenderer() {
    // The timer's callback holds a pointer to this object, so playback has to be stopped while the
    // derived part still exists.
    ReleaseBuffers();
    FBuffer.reset();
}

void TGIFRenderer::ReleaseBuffers() {
    StopAnimation();
    FBackground.reset();
    FPreviousBuffer.reset();
}

void TGIFRenderer::Restart() {
    TCustomGIFRenderer::Restart();
    // This must follow the base call, which already steps to the first frame and in doing so
    // copies the disposal left over from the earlier run into FPrevDisposal.
    FPrevDisposal = dmNoDisposal;
}

void TGIFRenderer::LoopStarted() {
    if (ClearAtLoopStart) {
        // Overrides the last frame's own disposal, which AdvanceFrame stored just before the wrap,
        // so that frame's area is erased before the new pass draws.
        FPrevDisposal = dmBackground;
    }
}

void TGIFRenderer::AdvanceFrame() {
    // Taken before the base call moves FFrame and before FDisposal is overwritten: ComposeFrame
    // needs to know which frame to remove and how.
    FPrevDisposal = FDisposal;
    FPrevFrame = FFrame;
    TCustomGIFRenderer::AdvanceFrame();
    FNeedRender = true;
    int delay = DefaultFrameDelay;
    FDisposal = dmNoDisposal;
    if (TGIFGraphicControlExtension* gce = FFrame ? FFrame->GraphicControlExtension() : nullptr) {
        FDisposal = disposalOf(*gce);
        // A delay of 0 counts as unspecified and keeps the default.
        if (gce->Delay() != 0) {
            delay = gce->Delay();
        }
    }
    delay = std::clamp(delay, MinimumFrameDelay, MaximumFrameDelay);
    // Speed 0 or less plays at the slowest delay, at the file's own pace.
    const int speed = FSpeed > 0 ? FSpeed : 100;
    if (FSpeed <= 0) {
        delay = MaximumFrameDelay;
    }
    // With delay 10 and speed 200 this is 10 * 12 * 100 / 200 = 60 ms; speed 100 gives 120 ms.
    FFrameDelay =
        static_cast<int>(std::lround(double(delay) * double(DelayUnitMs) * 100.0 / double(speed)));
}

void TGIFRenderer::SetupTarget() {
    TCustomGIFRenderer::SetupTarget();
    // A mirrored target rectangle gets an upright buffer; the final stretch mirrors it.
    const int w = static_cast<int>(std::llabs(std::int64_t(FDestRect.Right) - FDestRect.Left));
    // The subtraction is done in 64 bits, so far-apart coordinates cannot overflow: Bottom 10 and
    // Top 110 give 100.
    const int h = static_cast<int>(std::llabs(std::int64_t(FDestRect.Bottom) - FDestRect.Top));
    FBuffer->SetSize(w, h);
    FBuffer->Canvas()->SetCopyMode(cmSrcCopy);

    TGIFImageList* frames = FImage->Images();
    bool loopFound = false;
    for (int i = 0; i < frames->Count() && !loopFound; ++i) {
        TGIFExtensionList* extensions = frames->FrameAt(i)->Extensions();
        for (int j = 0; j < extensions->Count(); ++j) {
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extensions->ExtensionAt(j))) {
                // The first loop extension in any frame decides, and its 0 means endless play in
                // AdvanceFrame.
                FLoopMax = loop->Loops();
                loopFound = true;
                break;
            }
        }
    }

    const bool showThrough = FTransparent && FImage->IsTransparent();
    if (FAnimate) {
        // One slot for each value of the 3-bit field, so the meaningless values 4 to 7 stay in
        // range too. Only snapshots that some frame's disposal needs are allocated.
        bool used[8] = {};
        for (int i = 0; i < frames->Count(); ++i) {
            if (TGIFGraphicControlExtension* gce = frames->FrameAt(i)->GraphicControlExtension()) {
                used[(gce->Record().PackedFields >> 2) & 7] = true;
            }
        }
        if (ClearAtLoopStart) {
            // LoopStarted forces this disposal at each wrap, even if no frame asks for it.
            used[dmBackground] = true;
        }
        if (used[dmBackground] && FTransparent) {
            FBackground = std::make_unique<TBitmap>();
            FBackground->SetSize(w, h);
            if (showThrough) {
                // The target is copied here, before the stretch in Draw paints over it; later the
                // canvas would show the animation itself.
                copyTarget(*FBackground, FCanvas, FDestRect);
            } else {
                fillWithColor(FBackground->Canvas(), Rect(0, 0, w, h), FBackgroundColor);
            }
        } else {
            FBackground.reset();
        }
        if (used[dmPrevious]) {
            FPreviousBuffer = std::make_unique<TBitmap>();
            FPreviousBuffer->SetSize(w, h);
            copyTarget(*FPreviousBuffer, FCanvas, FDestRect);
        } else {
            FPreviousBuffer.reset();
        }
    }
    if (showThrough) {
        copyTarget(*FBuffer, FCanvas, FDestRect);
    } else {
        fillWithColor(FBuffer->Canvas(), Rect(0, 0, w, h), FBackgroundColor);
    }
}

void TGIFRenderer::EraseFrameArea() {
    // The first frame after a restart has no predecessor, so nothing is erased.
    if (!FPrevFrame) {
        return;
    }
    const TRect area = FPrevFrame->ScaleRect(Rect(0, 0, FBuffer->Width(), FBuffer->Height()));
    // Without a background snapshot (one is taken only while animating) the
    // area is filled, as for an opaque image.
    if (FTransparent && FImage->IsTransparent() && FBackground) {
        FBuffer->Canvas()->SetCopyMode(cmSrcCopy);
        FBuffer->Canvas()->CopyRect(area, FBackground->Canvas(), area);
    } else {
        fillWithColor(FBuffer->Canvas(), area, FBackgroundColor);
    }
}

void TGIFRenderer::ComposeFrame() {
    RestartIfInvalid();
    // Repaints between two steps reuse the buffer. Drawing the frame again would also apply the
    // previous disposal a second time.
    if (!FNeedRender || !FFrame) {
        return;
    }
    const TRect whole = Rect(0, 0, FBuffer->Width(), FBuffer->Height());
    // Saved before the previous frame's disposal, so it still holds that frame.
    if (FDisposal == dmPrevious && FPrevDisposal != dmPrevious && FPreviousBuffer) {
        copyTarget(*FPreviousBuffer, FBuffer->Canvas(), whole);
    }
    if (FPrevDisposal == dmBackground) {
        EraseFrameArea();
    } else if (FPrevDisposal == dmPrevious && FPreviousBuffer) {
        copyTarget(*FBuffer, FPreviousBuffer->Canvas(), whole);
    }
    {
        SelectedPalette palette(FBuffer->Canvas()->Handle(), FFrame->Palette());
        FFrame->Draw(FBuffer->Canvas(), whole, true, false);
    }
    FNeedRender = false;
}

// The renderer keeps ownership of the bitmap, and the next step changes its contents.
TBitmap* TGIFRenderer::Bitmap() {
    ComposeFrame();
    return FBuffer.get();
}

void TGIFRenderer::Draw(TCanvas* canvas, const TRect& rect) {
    TimerService& clock = CurrentTimerService();
    // Read before the base call so that composing and stretching count as spent time.
    const std::uint64_t start = clock.Now();
    TCustomGIFRenderer::Draw(canvas, rect);
    if (FAnimate && FImage->Images()->Count() > 0) {
        if (!Animating()) {
            StartAnimation();
        }
        if (Animating() && FNeedTimer) {
            // The repaint's own time comes off the delay, so slow repaints do
            // not slow the animation down.
            const std::uint64_t spent = clock.Now() - start;
            // With a 120 ms delay and 15 ms spent, 105 ms remain. After 200 ms the rest is
            // negative and the timer gets the minimum of 1 ms.
            const std::int64_t left = std::int64_t(FFrameDelay) - std::int64_t(spent);
            ArmTimer(static_cast<int>(std::max<std::int64_t>(left, 1)));
        }
    }
}

// ---------------------------------------------------------------- timer

void TGIFRenderer::StartAnimation() {
    if (!Animating()) {
        TCustomGIFRenderer::StartAnimation();
        FAnimationTimer = std::make_unique<OneShotTimer>([this] { TimerFired(); });
        FNeedTimer = true;
    }
}

void TGIFRenderer::StopAnimation() {
    if (Animating()) {
        // The timer must be disarmed before the base call clears the animating state, because
        // DisarmTimer skips it otherwise.
        DisarmTimer();
        FAnimationTimer.reset();
        TCustomGIFRenderer::StopAnimation();
    }
}

void TGIFRenderer::HaltAnimation() {
    // The state stays "animating" with FNeedTimer false, so later repaints neither start playback
    // again nor arm the timer.
    DisarmTimer();
}

void TGIFRenderer::ArmTimer(int delay) {
    if (Animating()) {
        FAnimationTimer->Arm(static_cast<std::uint32_t>(std::max(delay, 1)));
        FNeedTimer = false;
    }
}

void TGIFRenderer::DisarmTimer() {
    // The timer object exists only while animating.
    if (Animating()) {
        FAnimationTimer->Disarm();
    }
    FNeedTimer = false;
}

void TGIFRenderer::TimerFired() {
    DisarmTimer();
    // Set after DisarmTimer, which clears it, and before NextFrame, which may halt and clear it
    // again. In the other order a finished animation would go on arming the timer.
    FNeedTimer = true;
    NextFrame();
    // Last: the repaint this asks for may free the renderer.
    FImage->Changed(this);
}

// ---------------------------------------------------------------- the image's renderer

std::unique_ptr<TCustomGIFRenderer> TGIFImage::NewRenderer() {
    // The caller owns the renderer, which keeps a plain pointer to this image and so must not
    // outlive it. FAnimate is set before the first Draw because SetupTarget decides by it which
    // snapshots to take.
    auto renderer = std::make_unique<TGIFRenderer>(this);
    renderer->SetSpeed(FAnimationSpeed);
    renderer->SetTransparent(Transparent());
    renderer->SetBackgroundColor(EffectiveBackgroundColor());
    renderer->SetAnimate(FAnimate);
    return renderer;
}
