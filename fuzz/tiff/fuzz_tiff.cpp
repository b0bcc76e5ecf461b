// Fuzz target for TWICImage: TIFF bytes through libtiff, then drawn.
#include <cstddef>
#include <cstdint>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/Bitmap.h"
#include "graphics/WICImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures cover every path; big ones would only slow the search.
    SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
    try {
        TReadOnlyMemoryStream in(data, size);
        TWICImage image;
        image.LoadFromStream(in);
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(8, 8);
        target.Canvas()->StretchDraw(Rect(0, 0, 8, 8), &image);
    } catch (const Exception&) {
    }
    return 0;
}
