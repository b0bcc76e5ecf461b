// Fuzz target for TBitmap.LoadFromStream: whatever loads is also drawn,
// written, read back and converted; the last byte picks the conversion. A
// bitmap with alpha must read back exactly as it was written.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "graphics/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small pictures cover every path; big ones would only slow the search.
    SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT);
    static const TPixelFormat formats[] = {pf1bit,  pf4bit,  pf8bit, pf15bit,
                                           pf16bit, pf24bit, pf32bit};
    try {
        TReadOnlyMemoryStream in(data, size);
        TBitmap bitmap;
        bitmap.LoadFromStream(in);
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(16, 16);
        target.Canvas()->StretchDraw(Rect(0, 0, 16, 16), &bitmap);
        TMemoryStream out;
        bitmap.SaveToStream(out);
        out.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(out);
        if (bitmap.AlphaFormat() != afIgnored) {
            if (back.AlphaFormat() == afIgnored || back.Width() != bitmap.Width() ||
                back.Height() != bitmap.Height())
                __builtin_trap();
            for (int y = 0; y < bitmap.Height(); ++y)
                if (std::memcmp(bitmap.ScanLine(y), back.ScanLine(y),
                                4 * static_cast<std::size_t>(bitmap.Width())) != 0)
                    __builtin_trap();
        }
        if (size > 0)
            back.SetPixelFormat(formats[data[size - 1] % 7]);
    } catch (const Exception&) {
        // Bad input is reported by exceptions; anything else is a crash.
    }
    return 0;
}
