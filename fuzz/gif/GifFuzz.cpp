// Fuzz target of the GIF reader: load with a warning handler, build the
// first frames' bitmaps, draw frame 0 into a small canvas, take the composite
// bitmap and copy the image, and play a few animation steps. The last byte
// chooses Transparent, Dithering, a second, clipped draw and speed 0. Then
// the writer: what loaded is saved and loaded again (any difference between
// the two is a finding, reported by abort), and Optimize with every option
// runs before a second save. Three bits of the last byte choose which of
// these rounds run beyond the first draw. All of it runs on pictures of up to
// SmallPixels pixels in all; of a larger one only the first frame's bitmap
// is built: the other rounds cost seconds a picture of a million
// pixels under the sanitizers, and a small picture reaches the same code
// (full code tables and clears take 4096 pixels).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/gdi/TimerService.h"
#include "base/rtl/AllocationLimit.h"
#include "codecs/gifimg/GIFImg.h"

namespace {

constexpr std::uint64_t SmallPixels = 1 << 12;

std::uint64_t pixelsOf(TGIFImage& image) {
    std::uint64_t total = 0;
    for (int i = 0; i < image.Images()->Count(); ++i) {
        total += static_cast<std::uint64_t>(image.Images()->FrameAt(i)->DataSize());
    }
    return total;
}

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

// What a frame with pixels shows: geometry, indices, active table, control.
std::vector<std::uint8_t> frameSummary(TGIFFrame* f) {
    std::vector<std::uint8_t> out;
    auto put16 = [&out](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(f->Left());
    put16(f->Top());
    put16(f->Width());
    put16(f->Height());
    out.push_back(f->Interlaced() ? 1 : 0);
    out.insert(out.end(), f->Data(), f->Data() + f->DataSize());
    TGIFColorMap* map = f->ActiveColorMap();
    const int count = map ? map->Count() : 0;
    put16(count);
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), {map->Data()[i].Red, map->Data()[i].Green, map->Data()[i].Blue});
    }
    if (TGIFGraphicControlExtension* gce = f->GraphicControlExtension()) {
        const TGIFGCERec& r = gce->Record();
        out.insert(out.end(), {1, r.PackedFields, r.TransparentColorIndex});
        put16(r.DelayTime);
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> pictureSummary(TGIFImage& image) {
    std::vector<std::vector<std::uint8_t>> out;
    for (int i = 0; i < image.Images()->Count(); ++i) {
        if (!image.Images()->FrameAt(i)->Empty()) {
            out.push_back(frameSummary(image.Images()->FrameAt(i)));
        }
    }
    return out;
}

// Saves `image`; false when the writer refuses it (no frames, a pixel
// beyond its table, a table that cannot grow).
bool saveTo(TGIFImage& image, TMemoryStream& out) {
    try {
        image.SaveToStream(out);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The writer's steps over what loaded; the renderer's steps can join here.
void writeAndOptimize(TGIFImage& image) {
    TMemoryStream saved;
    if (!saveTo(image, saved)) {
        // Pixels beyond their tables: grown to them, the tables let any
        // picture that has frames be written.
        image.ExtendTablesToPixels();
        TMemoryStream grown;
        if (image.Images()->Count() > 0 && !saveTo(image, grown)) {
            std::abort();
        }
        return;
    }
    TGIFImage reloaded;
    reloaded.SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
    saved.SetPosition(0);
    try {
        reloaded.LoadFromStream(saved);
    } catch (const Exception&) {
        std::abort(); // what we wrote does not load
    }
    if (pictureSummary(reloaded) != pictureSummary(image)) {
        std::abort(); // the second decode differs from the first
    }
    try {
        reloaded.Optimize(AllOptimizeOptions, rmNone, dmNearest, 8);
    } catch (const Exception&) {
        return;
    }
    TMemoryStream optimized;
    saveTo(reloaded, optimized);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = [] {
        // Enough for every corpus frame (the largest has 1 million pixels);
        // a bigger frame, or the frames past 2 million pixels in all, fail at
        // once instead of spending the instrumented build's time on decoding
        // them.
        SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
        return true;
    }();
    (void)limited;
    const std::uint8_t options = size > 0 ? data[size - 1] : 0;
    TGIFImage image;
    image.SetOnWarning([](TObject*, TGIFSeverity, const std::string&) {});
    image.SetTransparent((options & 1) != 0);
    TReadOnlyMemoryStream stream(data, size);
    try {
        image.LoadFromStream(stream);
    } catch (const Exception&) {
        // Damaged data may fail; the frames read so far remain.
    }
    // Of a large picture only the first frame's bitmap is built (without
    // dithering): drawing it into the small canvas goes through a copy of
    // the whole frame. Bits 4 to 6 choose the rounds beyond that on a
    // small one (the other frames' bitmaps and the animation; the writer's
    // round; the composite bitmap, a copy and a clipped draw), so that one
    // run walks a part of the code.
    const bool small = pixelsOf(image) <= SmallPixels;
    const int rounds = small ? (options >> 4) & 7 : 0;
    image.SetDithering(small && (options & 2) ? gdEnabled : gdDisabled);
    try {
        for (int i = 0; i < image.Images()->Count() && i < ((rounds & 1) ? 8 : 1); ++i) {
            image.Images()->FrameAt(i)->Bitmap();
        }
        TBitmap canvas;
        canvas.SetPixelFormat(pf24bit);
        canvas.SetSize(32, 24);
        if (small) {
            image.Draw(canvas.Canvas(), Rect(0, 0, 32, 24));
        }
        if (rounds & 4) {
            if (options & 4) {
                image.Draw(canvas.Canvas(), Rect(-5, -5, 70, 9));
            }
            image.Bitmap();
            TGIFImage copy;
            copy.Assign(&image);
        }
    } catch (const Exception&) {
        // Bitmap building reports missing tables and oversized frames.
    }
    if (rounds & 1) {
        playAnimationSteps(image, options);
    }
    if (rounds & 2) {
        writeAndOptimize(image);
    }
    return 0;
}
