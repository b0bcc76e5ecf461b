// Fuzz target of the GIF reader: load with a warning handler, build the
// first frames' bitmaps, draw frame 0 into a small canvas, take the composite
// bitmap, copy the image and play a few animation steps. The last byte
// chooses Transparent, Dithering, a second, clipped draw and speed 0.
#include <cstddef>
#include <cstdint>

#include "base/gdi/TimerService.h"
#include "codecs/gifimg/GIFImg.h"
#include "base/rtl/AllocationLimit.h"

namespace {

// A few animation steps on a manual clock: the renderer composes frames with
// their disposal into a small target, then into a mirrored one (a restart).
void playAnimationSteps(TGIFImage& image, std::uint8_t options) {
    ManualTimerService clock;
    ScopedTimerService installed(clock);
    image.SetAnimate(true);
    image.SetAnimationSpeed((options & 8) ? 0 : 100);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(16, 12);
    try {
        image.Draw(target.Canvas(), Rect(0, 0, 16, 12));
        for (int step = 0; step < 12 && clock.FireNext(); ++step) {
            image.Draw(target.Canvas(), step == 6 ? Rect(16, 0, 0, 12) : Rect(0, 0, 16, 12));
        }
    } catch (const Exception&) {
        // Building a frame's bitmap can fail as in a still draw.
    }
    image.SetAnimate(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = [] {
        // Enough for every corpus file (the largest frame has 1 million
        // pixels); a bigger frame fails at once instead of spending the
        // instrumented build's seconds on dithering it.
        SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
        return true;
    }();
    (void)limited;
    const std::uint8_t options = size > 0 ? data[size - 1] : 0;
    TGIFImage image;
    image.SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
    image.SetTransparent((options & 1) != 0);
    image.SetDithering((options & 2) ? gdEnabled : gdDisabled);
    TReadOnlyMemoryStream stream(data, size);
    try {
        image.LoadFromStream(stream);
    } catch (const Exception&) {
        // Damaged data may fail; the frames read so far remain.
    }
    try {
        for (int i = 0; i < image.Images()->Count() && i < 8; ++i) {
            image.Images()->FrameAt(i)->Bitmap();
        }
        TBitmap canvas;
        canvas.SetPixelFormat(pf24bit);
        canvas.SetSize(32, 24);
        image.Draw(canvas.Canvas(), Rect(0, 0, 32, 24));
        if (options & 4) {
            image.Draw(canvas.Canvas(), Rect(-5, -5, 70, 9));
        }
        image.Bitmap();
        TGIFImage copy;
        copy.Assign(&image);
    } catch (const Exception&) {
        // Bitmap building reports missing tables and oversized frames.
    }
    playAnimationSteps(image, options);
    return 0;
}
