// TWICImage: the first page of a TIFF read through libtiff from memory into
// a 32-bit bitmap. libtiff is C: its handlers only record the message, and
// the exception is raised after the library call has returned.
#include "graphics/WICImage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <tiffio.h>

#include "graphics/Bitmap.h"
#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"

namespace {
constexpr const char* invalidTiff = "TIFF 画像は有効ではありません";
constexpr const char* unknownClipboardFormat = "サポートされていないクリップボード形式です";
constexpr const char* imageSizeFixed = "画像のサイズは変更できません";

// The bytes libtiff reads, and the first error it reported.
struct TiffSource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    std::string error;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* src = static_cast<TiffSource*>(handle);
    if (count <= 0 || src->position >= src->size)
        return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(count), src->size - src->position);
    std::memcpy(buffer, src->data + src->position, n);
    src->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* src = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = src->position;
    else if (whence == SEEK_END)
        base = src->size;
    const std::uint64_t target = base + offset;
    if (target < base)
        return static_cast<toff_t>(-1);
    // Positions past the end are allowed; reads there return nothing.
    src->position = static_cast<std::size_t>(std::min<std::uint64_t>(target, SIZE_MAX));
    return target;
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->size;
}
// The bytes are in memory already: handing them over as a mapping lets
// libtiff take its mapped path, which also reads tiles larger than the image.
int mapProc(thandle_t handle, void** base, toff_t* size) {
    auto* src = static_cast<TiffSource*>(handle);
    *base = const_cast<std::uint8_t*>(src->data);
    *size = src->size;
    return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* src = static_cast<TiffSource*>(user);
    if (src->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        src->error = module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}
int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsHolder {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    ~OptionsHolder() { TIFFOpenOptionsFree(options); }
};
struct TiffHolder {
    TIFF* tif = nullptr;
    ~TiffHolder() {
        if (tif)
            TIFFClose(tif);
    }
};

[[noreturn]] void failTiff(const std::string& reason) {
    throw EInvalidGraphic(reason.empty() ? std::string(invalidTiff)
                                         : std::string(invalidTiff) + " (" + reason + ")");
}

bool isTiff(const std::vector<std::uint8_t>& d) {
    return d.size() >= 4 &&
           ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
            (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
}

// Decodes the first page into a new 32-bit bitmap with premultiplied alpha.
std::unique_ptr<TBitmap> decodeTiff(const std::vector<std::uint8_t>& data) {
    TiffSource src{data.data(), data.size(), 0, {}};
    OptionsHolder opts;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.options, errorHandler, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.options, warningHandler, &src);
    // libtiff's own buffers stay within the pixel limit as well.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.options, static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                          PixelAllocationLimit(), INT64_MAX)));
    TiffHolder holder;
    holder.tif = TIFFClientOpenExt("memory", "r", &src, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, mapProc, unmapProc, opts.options);
    if (holder.tif == nullptr)
        failTiff(src.error);
    std::uint32_t width = 0, height = 0;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetField(holder.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(holder.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(holder.tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        failTiff(src.error);
    const auto bytes = AlignedImageBytes(width, height, 32);
    if (!bytes)
        throw EOutOfMemory(rtlmsg::OutOfMemory);
    CheckPixelAllocation(*bytes);

    char why[1024] = "";
    if (!TIFFRGBAImageOK(holder.tif, why))
        failTiff(src.error.empty() ? why : src.error);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(static_cast<int>(width), static_cast<int>(height));
    // The DIB is bottom-up with unpadded 32-bit rows: one block that libtiff
    // fills bottom row first.
    auto* raster = static_cast<std::uint32_t*>(bitmap->ScanLine(static_cast<int>(height) - 1));
    const int ok =
        TIFFReadRGBAImageOriented(holder.tif, width, height, raster, ORIENTATION_BOTLEFT, 0);
    if (!ok)
        failTiff(src.error);
    // libtiff gives R, G, B, A bytes with the colours premultiplied; a DIB wants B, G, R, A.
    auto* p = reinterpret_cast<std::uint8_t*>(raster);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i, p += 4)
        std::swap(p[0], p[2]);
    if (extraCount > 0)
        bitmap->SetAlphaFormat(afDefined);
    return bitmap;
}
} // namespace

RTL_IMPLEMENT_CLASS(TWICImage, TGraphic)

TWICImage::TWICImage() = default;
TWICImage::~TWICImage() = default;

bool TWICImage::Empty() const {
    return fBitmap == nullptr;
}
int TWICImage::Width() const {
    return fBitmap ? fBitmap->Width() : 0;
}
int TWICImage::Height() const {
    return fBitmap ? fBitmap->Height() : 0;
}

void TWICImage::SetWidth(int) {
    throw EInvalidGraphicOperation(imageSizeFixed);
}
void TWICImage::SetHeight(int) {
    throw EInvalidGraphicOperation(imageSizeFixed);
}

void TWICImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (fBitmap)
        fBitmap->Draw(canvas, rect);
}

void TWICImage::LoadFromStream(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    if (left <= 0)
        failTiff({});
    CheckPixelAllocation(static_cast<std::uint64_t>(left));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(left));
    stream.ReadBuffer(data.data(), data.size());
    if (!isTiff(data))
        failTiff({});
    std::unique_ptr<TBitmap> bitmap = decodeTiff(data);
    fData = std::move(data);
    fBitmap = std::move(bitmap);
    FImageFormat = wifTiff;
    NotifyChange(this);
}

void TWICImage::SaveToStream(TStream& stream) {
    if (!fData.empty())
        stream.WriteBuffer(fData.data(), fData.size());
}

void TWICImage::Assign(TPersistent* source) {
    if (source == nullptr) {
        fData.clear();
        fBitmap.reset();
        NotifyChange(this);
        return;
    }
    if (auto* image = dynamic_cast<TWICImage*>(source)) {
        if (image == this)
            return;
        std::unique_ptr<TBitmap> bitmap;
        if (image->fBitmap) {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(image->fBitmap.get());
        }
        fData = image->fData;
        fBitmap = std::move(bitmap);
        FImageFormat = image->FImageFormat;
        NotifyChange(this);
        return;
    }
    TGraphic::Assign(source);
}

void TWICImage::LoadFromClipboardFormat(std::uint16_t, HANDLE, HPALETTE) {
    throw EInvalidGraphic(unknownClipboardFormat);
}

void TWICImage::SaveToClipboardFormat(std::uint16_t& format, HANDLE& data, HPALETTE& palette) {
    if (!fBitmap)
        throw EInvalidGraphic(unknownClipboardFormat);
    fBitmap->SaveToClipboardFormat(format, data, palette);
}
