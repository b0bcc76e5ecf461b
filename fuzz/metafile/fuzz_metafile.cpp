// Fuzz target for metafiles: TMetafile loads and draws the bytes, and both
// players also run over them unchecked, into a small canvas.
#include <cstddef>
#include <cstdint>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"
#include "graphics/MetafilePlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
    static TBitmap* target = [] {
        auto* b = new TBitmap;
        b->SetPixelFormat(pf24bit);
        b->SetSize(40, 30);
        return b;
    }();
    try {
        TReadOnlyMemoryStream in(data, size);
        TMetafile metafile;
        metafile.LoadFromStream(in);
        target->Canvas()->StretchDraw(Rect(2, 3, 38, 27), &metafile);
        TMemoryStream out;
        metafile.SaveToStream(out);
    } catch (const Exception&) {
        // Bad input is reported by exceptions; anything else is a crash.
    }
    // The players themselves never throw and never trust the bytes.
    HDC dc = target->Canvas()->Handle();
    metafiledetail::PlayEnhancedMetafile(dc, data, size, RECT{-5, 0, 45, 30});
    RECT window{0, 0, 100, 100};
    metafiledetail::FindBoundsOfWmf(data, size, window);
    metafiledetail::PlayWindowsMetafile(dc, data, size, window, RECT{0, 0, 40, 30});
    return 0;
}
