// What the stages of the JPEG codec share: the per-operation library context
// with its error and progress managers, the guarded library calls, and the
// pixel and palette conversions.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <type_traits>

#include <jerror.h>
#include <jpeglib.h>

#include "codecs/jpeg/jpeg.h"
#include "graphics/Bitmap.h"

class TStream;

#if JPEG_LIB_VERSION != 62 || !defined(LIBJPEG_TURBO_VERSION) || !defined(JCS_EXTENSIONS)
#error "the JPEG codec is written for libjpeg-turbo's libjpeg.so.62 interface"
#endif

// Beyond this many scans a decode stops: a real file needs far fewer, and
// each scan can cost a whole pass over the coefficients.
inline constexpr int kMaxScans = 500;
// Progress reports come at most this often.
inline constexpr std::uint32_t kProgressIntervalMs = 500;

// The millisecond clock of the progress reports; tests replace it.
using TickSource = std::uint32_t (*)();
std::uint32_t DefaultTickCount();
extern TickSource JpegTickCount;

// The error manager: libjpeg's routines and the jump target of the guarded
// call under way. A callback that raised keeps its exception here until the
// guard has returned to C++.
struct LibraryErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf* jump;
    std::exception_ptr pending;
};

struct LibraryProgressManager {
    jpeg_progress_mgr pub;
    TJPEGImage* owner;
    int lastPercent;
    std::uint32_t lastTick;
    int firstUnreportedRow;
};

// The fatal-error exit and the message routines of every library object.
void FillErrorManager(jpeg_error_mgr& err);
void LibraryProgressMonitor(j_common_ptr cinfo);

// Runs one library call. Returns false when the library left it through its
// error exit; nothing in this frame or in `call` has a destructor, so the
// jump skips nothing.
template <typename Call> [[nodiscard]] bool callLibrary(LibraryErrorManager& err, Call call) {
    static_assert(std::is_trivially_destructible_v<Call>);
    std::jmp_buf jump;
    std::jmp_buf* outer = err.jump;
    err.jump = &jump;
    if (setjmp(jump) != 0) {
        err.jump = outer;
        return false;
    }
    call();
    err.jump = outer;
    return true;
}

// One library operation: decompression or compression, released on every
// exit path.
class TJPEGCodecContext {
public:
    TJPEGCodecContext();
    ~TJPEGCodecContext();
    TJPEGCodecContext(const TJPEGCodecContext&) = delete;
    TJPEGCodecContext& operator=(const TJPEGCodecContext&) = delete;

    void CreateDecompress();
    void CreateCompress();
    // jpeg_destroy when a library object exists.
    void Release();
    void InstallProgress(TJPEGImage* owner);

    // Raises what made the last guarded call fail: a callback's exception,
    // or EJPEG with the library's message code.
    [[noreturn]] void RaiseFailure();
    template <typename Call> void Run(Call call) {
        if (!callLibrary(err, call))
            RaiseFailure();
    }

    // The data source over `size` bytes at `data` (kept alive by the caller).
    void AttachSource(const std::uint8_t* data, std::size_t size);
    // The data destination into `stream`.
    void AttachDestination(TStream& stream);

    j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&d); }

    LibraryErrorManager err;
    LibraryProgressManager progress;
    J_DCT_METHOD SavedDCTMethod;
    bool SavedTwoPassQuantize;
    J_DITHER_MODE SavedDitherMode;
    union {
        jpeg_decompress_struct d;
        jpeg_compress_struct c;
    };

private:
    enum class Kind { none, decompress, compress };
    Kind kind = Kind::none;
    struct MemorySource;
    struct StreamDestination;
    MemorySource* source = nullptr;
    StreamDestination* destination = nullptr;
};

// Header, options and the library's decompression parameters for `image`
// (Scale, Smoothing, Grayscale, PixelFormat, Performance, ProgressiveDisplay).
void PrepareDecompressor(const TJPEGImage& image, TJPEGCodecContext& context,
                         bool withProgress = true);

// The bitmap's rows from the library's next row (`position`) to `height`, in
// batches of up to `batch` for one scanline call each; bottom-up rows
// (negative stride) go one at a time. `transfer`(rows, count) gives how
// many rows it moved: none ends the walk, so it never spins.
template <typename Transfer>
void TransferRowBatches(TBitmap& bitmap, JDIMENSION height, JDIMENSION batch,
                        const JDIMENSION& position, Transfer transfer) {
    if (height == 0)
        return;
    auto* row0 = static_cast<std::uint8_t*>(bitmap.ScanLine(0));
    const std::ptrdiff_t stride =
        height >= 2 ? static_cast<std::uint8_t*>(bitmap.ScanLine(1)) - row0 : 0;
    const JDIMENSION perCall = stride > 0 && stride % 4 == 0 ? std::min<JDIMENSION>(batch, 16) : 1;
    JSAMPROW rows[16];
    while (position < height) {
        const JDIMENSION first = position;
        const JDIMENSION count = std::min<JDIMENSION>(perCall, height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = row0 + stride * std::ptrdiff_t(first + i);
        if (transfer(static_cast<JSAMPARRAY>(rows), count) == 0)
            break;
    }
}

// One pixel as the library delivers CMYK: C, M, Y, K in, B, G, R, 255 out.
inline void ConvertCMYKPixel(std::uint8_t* pixel) {
    const unsigned c = pixel[0], m = pixel[1], y = pixel[2], k = pixel[3];
    pixel[0] = static_cast<std::uint8_t>(y * k / 255u);
    pixel[1] = static_cast<std::uint8_t>(m * k / 255u);
    pixel[2] = static_cast<std::uint8_t>(c * k / 255u);
    pixel[3] = 255;
}

// The library's colour map as a logical palette (grey from plane 0, or red
// from plane 2, green from 1, blue from 0).
HPALETTE ColorMapToPalette(const jpeg_decompress_struct& d);
// Imposes the palette's colours as the library's colour map; false when the
// palette has no entries.
bool PaletteToColorMap(HPALETTE palette, TJPEGCodecContext& context);
// A new palette with the entries of `palette`.
HPALETTE CopyPalette(HPALETTE palette);
// Bits per pixel times planes of the screen.
int ScreenColorDepth();
