// Loads a JPEG, decodes it (DIBNeeded) with options taken from the last
// input byte, and compresses small results again and reads them back.
#include <cstddef>
#include <cstdint>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Streams.h"
#include "codecs/jpeg/jpeg.h"
#include "graphics/Bitmap.h"

namespace {

void decodeAndRecompress(const std::uint8_t* data, std::size_t size, std::uint8_t options) {
    TJPEGImage image;
    image.SetScale(static_cast<TJPEGScale>(options & 3));
    image.SetPixelFormat(options & 4 ? jf8Bit : jf24Bit);
    image.SetSmoothing((options & 8) == 0);
    image.SetPerformance(options & 16 ? jpBestSpeed : jpBestQuality);
    image.SetProgressiveDisplay((options & 32) != 0);
    image.SetGrayscale((options & 64) != 0);
    TReadOnlyMemoryStream in(data, size);
    image.LoadFromStream(in);
    (void)image.Width();
    image.DIBNeeded();
    TBitmap* bitmap = image.Bitmap();
    if (bitmap == nullptr || bitmap->Empty() || bitmap->Width() * bitmap->Height() > 128 * 128)
        return;
    TJPEGImage again;
    again.Assign(bitmap);
    again.SetProgressiveEncoding((options & 128) != 0);
    TMemoryStream out;
    again.SaveToStream(out);
    out.SetPosition(0);
    TJPEGImage back;
    back.LoadFromStream(out);
    back.DIBNeeded();
    if (back.Width() != bitmap->Width() || back.Height() != bitmap->Height())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Keeps one input well inside the fuzzer's memory limit.
    static const bool limited = (SetPixelAllocationLimit(PICTOR_FUZZ_ALLOC_LIMIT), true);
    (void)limited;
    const std::uint8_t options = size > 0 ? data[size - 1] : 0;
    try {
        decodeAndRecompress(data, size > 0 ? size - 1 : 0, options);
    } catch (const Exception&) {
        // Bad input: a clear exception is the expected outcome.
    }
    return 0;
}
