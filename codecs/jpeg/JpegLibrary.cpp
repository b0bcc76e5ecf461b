// The glue between libjpeg and the image object: error manager, progress
// manager, the memory data source and the stream data destination.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/gdi/Time.h"
#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Streams.h"
#include "base/rtl/Strings.h"
#include "codecs/jpeg/JConsts.h"
#include "codecs/jpeg/JpegPrivate.h"

std::uint32_t DefaultTickCount() {
    return GetTickCount();
}

// Progress timing reads the clock through this pointer at each call, so another tick source can
// take its place.
TickSource JpegTickCount = DefaultTickCount;

namespace {

// The library knows only the jpeg_error_mgr part. The cast back works because that part stands at
// the start of LibraryErrorManager, and must stay there.
LibraryErrorManager& errorManager(j_common_ptr cinfo) {
    return *reinterpret_cast<LibraryErrorManager*>(cinfo->err);
}

// Leaves the library back to the guarded call that entered it.
[[noreturn]] void RaiseJPEGError(j_common_ptr cinfo) {
    // The jump runs no destructors, so the frames between here and the guarded call must hold no
    // C++ objects that need one.
    std::jmp_buf* jump = errorManager(cinfo).jump;
    if (jump == nullptr)
        std::abort(); // a library call outside callLibrary: our own fault
    std::longjmp(*jump, 1);
}

// Warnings and trace messages are dropped; no text is ever formatted.
void dropMessage(j_common_ptr, int) {}
void dropOutput(j_common_ptr) {}
void dropFormat(j_common_ptr, char* buffer) {
    // A caller that asks for the text still gets a terminated string. The user's message is built
    // in RaiseFailure from the code alone.
    buffer[0] = '\0';
}

void ResetJPEGErrorState(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

// A callback's C++ part; false (with the exception kept) when it raised.
template <typename Body> bool runCallback(j_common_ptr cinfo, Body body) noexcept {
    // A C++ exception must not travel through the library's C frames. It is caught here and kept
    // in pending, and RaiseFailure throws it again on the far side.
    try {
        body();
        return true;
    } catch (...) {
        errorManager(cinfo).pending = std::current_exception();
        return false;
    }
}

void reportLibraryProgress(j_common_ptr cinfo) {
    auto& pm = *reinterpret_cast<LibraryProgressManager*>(cinfo->progress);
    const std::uint32_t now = JpegTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (now - pm.lastTick < kProgressIntervalMs)
        return;
    const std::uint32_t previous = pm.lastTick;
    pm.lastTick = now;
    // The first call only starts the clock, as InstallProgress sets lastTick to 0. Quick work
    // therefore ends without a running report.
    if (previous == 0)
        return;

    TRect r{0, 0, 0, 0};
    j_decompress_ptr d = nullptr;
    if (cinfo->is_decompressor) {
        d = reinterpret_cast<j_decompress_ptr>(cinfo);
        r.Top = pm.firstUnreportedRow;
        r.Right = static_cast<int>(d->output_width);
        r.Bottom = static_cast<int>(d->output_scanline);
        // A new pass has started again from the top, so the rest of the previous one is reported:
        // with 80 as the first unreported row, scanline 20 and height 100, the rows are 80 to 100.
        if (r.Bottom < r.Top)
            r.Bottom = static_cast<int>(d->output_height);
    }
    const jpeg_progress_mgr& p = pm.pub;
    // Completed passes and the part done of the current one are spread over all passes: one of two
    // done and 50 of 100 steps gives (0.5 + 1) * 100 / 2 = 75. The zero checks cover totals that
    // are not known yet.
    double fraction = p.pass_limit > 0 ? double(p.pass_counter) / double(p.pass_limit) : 0.0;
    int percent = p.total_passes > 0
                      ? static_cast<int>((fraction + p.completed_passes) * 100.0 / p.total_passes)
                      : 0;
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    // An unchanged percentage is not reported, and firstUnreportedRow stays, so its rows join the
    // next report. lastPercent starts at -1, which lets 0 through.
    if (percent == pm.lastPercent)
        return;
    pm.lastPercent = percent;
    if (d != nullptr)
        pm.firstUnreportedRow = static_cast<int>(d->output_scanline);
    // The flag is set only for four or more new rows. While compressing, the rectangle is empty,
    // so it stays false.
    pm.owner->ReportProgress(pm.owner, psRunning, static_cast<std::uint8_t>(percent),
                             r.Bottom - r.Top >= 4, r, std::string());
}

} // namespace

void FillErrorManager(jpeg_error_mgr& err) {
    // Stands in for jpeg_std_error. The message tables stay null, which works because dropFormat
    // never looks at them.
    std::memset(&err, 0, sizeof err);
    err.error_exit = RaiseJPEGError;
    err.emit_message = dropMessage;
    err.output_message = dropOutput;
    err.format_message = dropFormat;
    err.reset_error_mgr = ResetJPEGErrorState;
}

void LibraryProgressMonitor(j_common_ptr cinfo) {
    auto* pm = reinterpret_cast<LibraryProgressManager*>(cinfo->progress);
    if (pm == nullptr || pm->owner == nullptr)
        return;
    // Stands in for the dropped warnings of endless progressive files.
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        ERREXIT(cinfo, JERR_BAD_PROGRESSION);
    // The jump is made only after runCallback has returned, when its C++ objects are gone. An
    // EAbort raised by a progress handler takes this way out of the library.
    if (!runCallback(cinfo, [cinfo] { reportLibraryProgress(cinfo); }))
        RaiseJPEGError(cinfo);
}

// The stored bytes are handed over at once; past their end the library gets
// end-of-image markers, so a truncated file decodes as far as it goes.
struct TJPEGCodecContext::MemorySource {
    // Must stay the first member: the library holds a pointer to it, and fill casts that pointer
    // back to the whole source.
    jpeg_source_mgr pub;
    const JOCTET* data;
    std::size_t size;
    // Tells the first fill, which hands over the real bytes, from later ones, which mean that the
    // data has run out.
    bool started;

    static constexpr JOCTET fakeEOI[2] = {0xFF, JPEG_EOI};

    static void init(j_decompress_ptr) {}
    static void term(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr cinfo) {
        auto& src = *reinterpret_cast<MemorySource*>(cinfo->src);
        if (!src.started && src.size > 0) {
            src.started = true;
            src.pub.next_input_byte = src.data;
            src.pub.bytes_in_buffer = src.size;
            return TRUE;
        }
        if (!src.started)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src.pub.next_input_byte = fakeEOI;
        src.pub.bytes_in_buffer = 2;
        return TRUE;
    }
    static void skip(j_decompress_ptr cinfo, long count) {
        if (count <= 0)
            return;
        auto& pub = *cinfo->src;
        // A skip may run past the stored bytes. With 10 left and 12 to skip, the 10 are dropped,
        // fill supplies the two marker bytes, and those are skipped as well.
        while (count > static_cast<long>(pub.bytes_in_buffer)) {
            count -= static_cast<long>(pub.bytes_in_buffer);
            fill(cinfo);
        }
        pub.next_input_byte += count;
        pub.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
};

// The library's 4096-byte output buffer goes to the stream whenever it fills
// and once at the end; a short write is the library's file-write error.
struct TJPEGCodecContext::StreamDestination {
    static constexpr std::size_t bufferSize = 4096;
    // Must stay the first member, since of() casts the library's pointer to it back to the whole
    // destination.
    jpeg_destination_mgr pub;
    TStream* stream;
    JOCTET buffer[bufferSize];

    static StreamDestination& of(j_compress_ptr cinfo) {
        return *reinterpret_cast<StreamDestination*>(cinfo->dest);
    }
    // Writes `count` bytes of the buffer: false for a short write, and
    // leaves the library when the stream raised.
    static bool write(j_compress_ptr cinfo, std::size_t count) {
        StreamDestination& dest = of(cinfo);
        bool complete = false;
        if (!runCallback(reinterpret_cast<j_common_ptr>(cinfo), [&dest, count, &complete] {
                complete = dest.stream->Write(dest.buffer, count) == count;
            }))
            RaiseJPEGError(reinterpret_cast<j_common_ptr>(cinfo));
        return complete;
    }
    static void init(j_compress_ptr cinfo) {
        StreamDestination& dest = of(cinfo);
        dest.pub.next_output_byte = dest.buffer;
        dest.pub.free_in_buffer = bufferSize;
    }
    static boolean empty(j_compress_ptr cinfo) {
        // Writes the whole buffer without looking at free_in_buffer, which the library does not
        // keep up to date when it makes this call. init then makes the buffer empty again.
        if (!write(cinfo, bufferSize))
            ERREXIT(cinfo, JERR_FILE_WRITE);
        init(cinfo);
        return TRUE;
    }
    static void term(j_compress_ptr cinfo) {
        // Only the used part is written: with 4000 bytes free, 96 go out. An empty buffer writes
        // nothing.
        const std::size_t count = bufferSize - of(cinfo).pub.free_in_buffer;
        if (count > 0 && !write(cinfo, count))
            ERREXIT(cinfo, JERR_FILE_WRITE);
    }
};

TJPEGCodecContext::TJPEGCodecContext() {
    std::memset(&progress, 0, sizeof progress);
    std::memset(&d, 0, sizeof d);
    std::memset(&c, 0, sizeof c);
    FillErrorManager(err.pub);
    // Until a guarded call sets it, an error has nowhere to jump to, and RaiseJPEGError ends the
    // program.
    err.jump = nullptr;
    SavedDCTMethod = JDCT_FLOAT;
    SavedTwoPassQuantize = false;
    SavedDitherMode = JDITHER_FS;
}

TJPEGCodecContext::~TJPEGCodecContext() {
    // The library object goes first, while the source and destination it points to still exist.
    Release();
    delete source;
    delete destination;
}

// The error manager is set before creation because creating can already fail, and kind is set so
// that Release also cleans up a half-made object. Creation clears the other fields, so the source
// and progress must be attached afterwards.
void TJPEGCodecContext::CreateDecompress() {
    d.err = &err.pub;
    kind = Kind::decompress;
    jpeg_decompress_struct* cinfo = &d;
    Run([cinfo] { jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo); });
    // The library may use memory up to the platform's limit, not beyond.
    d.mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(PixelAllocationLimit(), std::uint64_t(LONG_MAX)));
}

void TJPEGCodecContext::CreateCompress() {
    c.err = &err.pub;
    kind = Kind::compress;
    jpeg_compress_struct* cinfo = &c;
    Run([cinfo] { jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo); });
    // The limit is cut to what a long can hold: where long has 32 bits, 4 GiB becomes 2147483647.
    c.mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(PixelAllocationLimit(), std::uint64_t(LONG_MAX)));
}

void TJPEGCodecContext::Release() {
    if (kind != Kind::none)
        jpeg_destroy(common());
    // Makes a second Release do nothing.
    kind = Kind::none;
    d.err = nullptr;
}

// Call after the library object is created, as it is hooked in through common(). The owner is not
// kept alive from here and must outlast the work.
void TJPEGCodecContext::InstallProgress(TJPEGImage* owner) {
    std::memset(&progress, 0, sizeof progress);
    progress.pub.progress_monitor = LibraryProgressMonitor;
    progress.owner = owner;
    progress.lastPercent = -1;
    common()->progress = &progress.pub;
}

void TJPEGCodecContext::RaiseFailure() {
    // An exception kept from a callback goes before the library's code, so a cancel or stream
    // failure reaches the caller as itself. It is cleared first, so that a later failure is not
    // taken for it.
    if (err.pending) {
        std::exception_ptr pending = err.pending;
        err.pending = nullptr;
        std::rethrow_exception(pending);
    }
    throw EJPEG(Format(jconsts::sJPEGError, {err.pub.msg_code}));
}

// The bytes are not copied and must stay in place until decoding ends. Clearing the struct leaves
// the buffer empty, which makes the library call fill for its first byte.
void TJPEGCodecContext::AttachSource(const std::uint8_t* data, std::size_t size) {
    if (source == nullptr)
        source = new MemorySource();
    std::memset(source, 0, sizeof *source);
    source->pub.init_source = MemorySource::init;
    source->pub.fill_input_buffer = MemorySource::fill;
    source->pub.skip_input_data = MemorySource::skip;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = MemorySource::term;
    source->data = data;
    source->size = size;
    d.src = &source->pub;
}

// Only the stream's address is kept, so it must outlive the compression. The buffer pointers are
// set by init when the library starts writing.
void TJPEGCodecContext::AttachDestination(TStream& stream) {
    if (destination == nullptr)
        destination = new StreamDestination();
    destination->pub.init_destination = StreamDestination::init;
    destination->pub.empty_output_buffer = StreamDestination::empty;
    destination->pub.term_destination = StreamDestination::term;
    destination->stream = &stream;
    c.dest = &destination->pub;
}
