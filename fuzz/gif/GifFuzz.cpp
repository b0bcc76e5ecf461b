// Fuzz target of the GIF reader: load with a warning handler, build the
// first frames' bitmaps, draw frame 0 into a small canvas, take the composite
// bitmap and copy the image. The last byte chooses Transparent, Dithering
// and a second, clipped draw.
#include <cstddef>
#include <cstdint>

#include "codecs/gifimg/GIFImg.h"
#include "base/rtl/AllocationLimit.h"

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
    return 0;
}
