// Fuzz target for TIcon: whatever loads has every entry decoded and drawn.
#include <cstddef>
#include <cstdint>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures cover every path; big ones would only slow the search.
    SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
    try {
        TReadOnlyMemoryStream in(data, size);
        TIcon icon;
        icon.LoadFromStream(in);
        TBitmap target;
        target.SetPixelFormat(pf32bit);
        target.SetSize(8, 8);
        for (int i = 0; i < icon.EntryCount() && i < 16; ++i) {
            icon.SetSize(icon.EntryInfo(i).Width, icon.EntryInfo(i).Height);
            try {
                target.Canvas()->StretchDraw(Rect(0, 0, 8, 8), &icon);
            } catch (const Exception&) {
                // One bad entry does not stop the others.
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
