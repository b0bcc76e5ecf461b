// Fuzz target: LoadFromStream, Draw into a small canvas and SaveToStream of
// whatever loaded. The last input byte chooses the draw size, the interlace
// method and the filters of the save.
#include <cstddef>
#include <cstdint>

#include "base/rtl/AllocationLimit.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        PngImageInitialize();
        // Bounded memory: a few dozen bytes must not claim more than this.
        SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
        return true;
    }();
    (void)ready;
    std::uint8_t options = size ? data[size - 1] : 0;
    TPngImage png;
    try {
        TReadOnlyMemoryStream in(data, size);
        png.LoadFromStream(in);
    } catch (const Exception&) {
        return 0; // bad input: a clean exception is the expected outcome
    }
    try {
        TBitmap target;
        target.SetPixelFormat((options & 1) ? pf32bit : pf24bit);
        int w = 1 + (options >> 1 & 7) * 5, h = 1 + (options >> 4 & 3) * 7;
        target.SetSize(w, h);
        png.Draw(target.Canvas(), TRect{0, 0, w, h});
        if (options & 0x40)
            png.Draw(target.Canvas(), TRect{w, 0, 0, h});
    } catch (const Exception&) {
    }
    png.SetInterlaceMethod((options & 0x80) ? imAdam7 : imNone);
    png.SetFilters(TFilters::FromBits(static_cast<std::uint8_t>(options * 7)));
    TMemoryStream out;
    png.SaveToStream(out);
    TPngImage back;
    try {
        out.SetPosition(0);
        back.LoadFromStream(out);
    } catch (const Exception&) {
    }
    return 0;
}
