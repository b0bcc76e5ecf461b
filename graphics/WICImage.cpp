// TWICImage: the first page of a TIFF read through libtiff from memory into
// a 32-bit bitmap. libtiff is C: its handlers only record the message, and
// the exception is raised after the library call has returned.
#include "graphics/WICImage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/rtl/AllocationLimit.h"
#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"
#include "graphics/Bitmap.h"
#include "graphics/TiffLibrary.h"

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
    TIFFOpenOptions* options = Tiff().OpenOptionsAlloc();
    ~OptionsHolder() { Tiff().OpenOptionsFree(options); }
};
struct TiffHolder {
    TIFF* tif = nullptr;
    ~TiffHolder() {
        if (tif)
            Tiff().Close(tif);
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

// The tags that decide how the samples are read and shown.
struct TiffLayout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t photometric = 0, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t extraCount = 0;
    bool alpha = false; // the first extra sample is associated or unassociated alpha
    bool associated = false;
};

TiffLayout layoutOf(TIFF* tif) {
    TiffLayout l;
    std::uint16_t* extraTypes = nullptr;
    Tiff().GetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    Tiff().GetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    Tiff().GetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    Tiff().GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    Tiff().GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    Tiff().GetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
    Tiff().GetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &extraTypes);
    if (l.extraCount > 0 && extraTypes) {
        l.alpha =
            extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
        l.associated = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    if (l.orientation < ORIENTATION_TOPLEFT || l.orientation > ORIENTATION_LEFTBOT)
        l.orientation = ORIENTATION_TOPLEFT;
    return l;
}

// The kinds libtiff's RGBA reader refuses or draws opaque that are read
// here: a palette of 1 to 8 bits with an alpha sample (strips or tiles), a
// palette of 16 bits, and grey of 1, 2 or 4 bits with an alpha sample.
bool readsOwnSamples(const TiffLayout& l) {
    if (l.planar != PLANARCONFIG_CONTIG || l.sampleFormat == SAMPLEFORMAT_IEEEFP)
        return false;
    const bool small = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8;
    if (l.photometric == PHOTOMETRIC_PALETTE)
        return (small && l.alpha && l.samples >= 2) || l.bits == 16;
    const bool grey =
        l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    return grey && l.alpha && l.samples >= 2 && l.bits <= 4 && small;
}

// The first sample and the alpha sample of `n` pixels of packed `bits`-bit
// samples, `samples` per pixel (16-bit samples in the host's order).
void unpackFirstTwo(const std::uint8_t* row, std::uint32_t n, const TiffLayout& l,
                    std::uint16_t* first, std::uint16_t* alpha) {
    const std::size_t stride = l.samples;
    if (l.bits == 16) {
        for (std::uint32_t x = 0; x < n; ++x) {
            std::memcpy(&first[x], row + 2 * (x * stride), 2);
            if (alpha)
                std::memcpy(&alpha[x], row + 2 * (x * stride + 1), 2);
        }
        return;
    }
    // Bit depths 1, 2, 4 and 8 never let a sample cross a byte.
    const unsigned mask = (1u << l.bits) - 1;
    auto sampleOf = [&](std::size_t k) {
        const std::size_t bit = k * l.bits;
        return std::uint16_t((row[bit / 8] >> (8 - l.bits - bit % 8)) & mask);
    };
    for (std::uint32_t x = 0; x < n; ++x) {
        first[x] = sampleOf(x * stride);
        if (alpha)
            alpha[x] = sampleOf(x * stride + 1);
    }
}

// Calls `row(x0, y, bytes, n)` with the packed samples of `n` stored pixels
// from (x0, y), for every part of a row that the strips or tiles hold.
template <class RowFn> bool forEachStoredRow(TIFF* tif, const TiffLayout& l, RowFn&& row) {
    if (!Tiff().IsTiled(tif)) {
        const tmsize_t lineBytes = Tiff().ScanlineSize(tif);
        if (lineBytes <= 0)
            return false;
        CheckPixelAllocation(static_cast<std::uint64_t>(lineBytes));
        std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
        for (std::uint32_t y = 0; y < l.height; ++y) {
            if (Tiff().ReadScanline(tif, line.data(), y, 0) < 0)
                return false;
            row(0u, y, line.data(), l.width);
        }
        return true;
    }
    std::uint32_t tileW = 0, tileH = 0;
    Tiff().GetField(tif, TIFFTAG_TILEWIDTH, &tileW);
    Tiff().GetField(tif, TIFFTAG_TILELENGTH, &tileH);
    const tmsize_t tileBytes = Tiff().TileSize(tif), tileRowBytes = Tiff().TileRowSize(tif);
    if (tileW == 0 || tileH == 0 || tileBytes <= 0 || tileRowBytes <= 0 ||
        static_cast<std::uint64_t>(tileRowBytes) * tileH > static_cast<std::uint64_t>(tileBytes))
        return false;
    CheckPixelAllocation(static_cast<std::uint64_t>(tileBytes));
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    // Tiles at the right and bottom edges reach past the image: only their
    // part inside it is used.
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += std::min(tileH, l.height - y0)) {
        const std::uint32_t rows = std::min(tileH, l.height - y0);
        for (std::uint32_t x0 = 0; x0 < l.width; x0 += std::min(tileW, l.width - x0)) {
            const std::uint32_t n = std::min(tileW, l.width - x0);
            if (Tiff().ReadEncodedTile(tif, Tiff().ComputeTile(tif, x0, y0, 0, 0), tile.data(),
                                       tileBytes) < 0)
                return false;
            for (std::uint32_t r = 0; r < rows; ++r)
                row(x0, y0 + r, tile.data() + std::size_t(r) * std::size_t(tileRowBytes), n);
        }
    }
    return true;
}

// The kinds of readsOwnSamples into rows top first, premultiplied R, G, B, A.
bool readOwnSamples(TIFF* tif, const TiffLayout& l, std::vector<std::uint32_t>& out) {
    const std::uint32_t top = l.bits == 16 ? 0xFFFF : (1u << l.bits) - 1;
    // Grey levels and alpha as 8-bit values, for every sample value.
    std::vector<std::uint8_t> level8(std::size_t(top) + 1);
    for (std::uint32_t v = 0; v <= top; ++v)
        level8[v] = std::uint8_t((v * 255 + top / 2) / top);
    // The colour of every first-sample value, R in the low byte.
    std::vector<std::uint32_t> colors(std::size_t(top) + 1);
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!Tiff().GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
            return false;
        // Old writers store 8-bit maps; libtiff's reader makes the same guess.
        bool eightBit = true;
        for (std::size_t i = 0; i < colors.size(); ++i)
            eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
        auto to8 = [&](std::uint16_t v) { return std::uint32_t(eightBit ? v : v >> 8); };
        for (std::size_t i = 0; i < colors.size(); ++i)
            colors[i] = to8(red[i]) | (to8(green[i]) << 8) | (to8(blue[i]) << 16);
    } else {
        const bool inverted = l.photometric == PHOTOMETRIC_MINISWHITE;
        for (std::uint32_t v = 0; v <= top; ++v)
            colors[v] = std::uint32_t(level8[inverted ? top - v : v]) * 0x010101u;
    }
    const bool withAlpha = l.alpha && l.samples >= 2;
    std::vector<std::uint16_t> first(l.width), alpha(withAlpha ? l.width : 0);
    return forEachStoredRow(
        tif, l, [&](std::uint32_t x0, std::uint32_t y, const std::uint8_t* bytes, std::uint32_t n) {
            unpackFirstTwo(bytes, n, l, first.data(), withAlpha ? alpha.data() : nullptr);
            std::uint32_t* dst = out.data() + std::size_t(y) * l.width + x0;
            if (!withAlpha) {
                for (std::uint32_t x = 0; x < n; ++x)
                    dst[x] = colors[first[x]] | 0xFF000000u;
                return;
            }
            for (std::uint32_t x = 0; x < n; ++x) {
                const std::uint32_t a = level8[alpha[x]], c = colors[first[x]];
                std::uint32_t px = a << 24;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const std::uint32_t v = (c >> shift) & 0xFF;
                    px |= (l.associated ? std::min(v, a) : (v * a + 127) / 255) << shift;
                }
                dst[x] = px;
            }
        });
}

// The stored rows through libtiff's RGBA reader, top row first and unflipped.
bool readStoredRgba(TIFF* tif, std::vector<std::uint32_t>& out, const TiffLayout& l,
                    std::string& why) {
    TIFFRGBAImage img;
    char text[1024] = "";
    if (!Tiff().RGBAImageBegin(&img, tif, 0, text)) {
        why = text;
        return false;
    }
    img.orientation = ORIENTATION_TOPLEFT;
    img.req_orientation = ORIENTATION_TOPLEFT;
    const int ok = Tiff().RGBAImageGet(&img, out.data(), l.width, l.height);
    Tiff().RGBAImageEnd(&img);
    return ok != 0;
}

// Stored pixel (column c, row r) of a w x h image shown where its orientation
// puts it; 5 to 8 exchange rows and columns.
void placeOriented(const std::uint32_t* stored, std::uint32_t w, std::uint32_t h, int orientation,
                   TBitmap& bitmap) {
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c) {
            std::uint32_t x = c, y = r;
            switch (orientation) {
            case ORIENTATION_TOPRIGHT:
                x = w - 1 - c;
                break;
            case ORIENTATION_BOTRIGHT:
                x = w - 1 - c;
                y = h - 1 - r;
                break;
            case ORIENTATION_BOTLEFT:
                y = h - 1 - r;
                break;
            case ORIENTATION_LEFTTOP:
                x = r;
                y = c;
                break;
            case ORIENTATION_RIGHTTOP:
                x = h - 1 - r;
                y = c;
                break;
            case ORIENTATION_RIGHTBOT:
                x = h - 1 - r;
                y = w - 1 - c;
                break;
            case ORIENTATION_LEFTBOT:
                x = r;
                y = w - 1 - c;
                break;
            default:
                break;
            }
            static_cast<std::uint32_t*>(bitmap.ScanLine(int(y)))[x] =
                stored[std::size_t(r) * w + c];
        }
}

// Decodes the first page into a new 32-bit bitmap with premultiplied alpha.
std::unique_ptr<TBitmap> decodeTiff(const std::vector<std::uint8_t>& data) {
    TiffSource src{data.data(), data.size(), 0, {}};
    OptionsHolder opts;
    Tiff().OpenOptionsSetErrorHandlerExtR(opts.options, errorHandler, &src);
    Tiff().OpenOptionsSetWarningHandlerExtR(opts.options, warningHandler, &src);
    // libtiff's own buffers stay within the pixel limit as well.
    Tiff().OpenOptionsSetMaxSingleMemAlloc(
        opts.options,
        static_cast<tmsize_t>(std::min<std::uint64_t>(PixelAllocationLimit(), INT64_MAX)));
    TiffHolder holder;
    holder.tif = Tiff().ClientOpenExt("memory", "r", &src, readProc, writeProc, seekProc, closeProc,
                                      sizeProc, mapProc, unmapProc, opts.options);
    if (holder.tif == nullptr)
        failTiff(src.error);
    const TiffLayout l = layoutOf(holder.tif);
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFF || l.height > 0x7FFFFFFF)
        failTiff(src.error);
    const bool ownSamples = readsOwnSamples(l);
    const bool signedSamples = l.sampleFormat == SAMPLEFORMAT_INT;
    // Signed samples are shown offset to the unsigned range; that means
    // nothing for palette indices or alpha.
    if (signedSamples &&
        (l.photometric == PHOTOMETRIC_PALETTE || l.alpha || (l.bits != 8 && l.bits != 16)))
        failTiff("signed samples are shown only as 8- or 16-bit grey or colour without alpha");
    // Orientations 1 to 4 libtiff applies itself, straight into the bitmap;
    // the others and the kinds read here go through a copy of the stored rows.
    const bool throughCopy = l.orientation > ORIENTATION_BOTLEFT || ownSamples;
    auto bytes = AlignedImageBytes(l.width, l.height, 32);
    if (bytes && throughCopy)
        bytes = CheckedMul(*bytes, 2);
    CheckPixelAllocation(bytes);

    char why[1024] = "";
    if (!ownSamples && !Tiff().RGBAImageOK(holder.tif, why))
        failTiff(src.error.empty() ? why : src.error);
    const bool transposed = l.orientation > ORIENTATION_BOTLEFT;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(static_cast<int>(transposed ? l.height : l.width),
                    static_cast<int>(transposed ? l.width : l.height));
    // The DIB is bottom-up with unpadded 32-bit rows: one block, bottom row first.
    auto* raster = static_cast<std::uint32_t*>(bitmap->ScanLine(bitmap->Height() - 1));
    const std::size_t count = static_cast<std::size_t>(l.width) * l.height;
    if (throughCopy) {
        std::vector<std::uint32_t> stored(count);
        std::string reason;
        const bool ok = ownSamples ? readOwnSamples(holder.tif, l, stored)
                                   : readStoredRgba(holder.tif, stored, l, reason);
        if (!ok)
            failTiff(src.error.empty() ? reason : src.error);
        placeOriented(stored.data(), l.width, l.height, l.orientation, *bitmap);
    } else if (!Tiff().ReadRGBAImageOriented(holder.tif, l.width, l.height, raster,
                                             ORIENTATION_BOTLEFT, 0)) {
        failTiff(src.error);
    }
    // libtiff gives R, G, B, A bytes with the colours premultiplied; a DIB wants
    // B, G, R, A. Extra samples that are not alpha leave the picture opaque.
    auto* p = reinterpret_cast<std::uint8_t*>(raster);
    const std::uint8_t offset = signedSamples ? 0x80 : 0;
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[2]);
        if (offset) {
            p[0] ^= offset;
            p[1] ^= offset;
            p[2] ^= offset;
        }
        if (!l.alpha)
            p[3] = 255;
    }
    if (l.alpha)
        bitmap->SetAlphaFormat(afDefined);
    return bitmap;
}

// Pages: the directories of the file, counted without reading their pixels.
int countTiffPages(const std::vector<std::uint8_t>& data) {
    TiffSource src{data.data(), data.size(), 0, {}};
    OptionsHolder opts;
    Tiff().OpenOptionsSetErrorHandlerExtR(opts.options, errorHandler, &src);
    Tiff().OpenOptionsSetWarningHandlerExtR(opts.options, warningHandler, &src);
    TiffHolder holder;
    holder.tif = Tiff().ClientOpenExt("memory", "r", &src, readProc, writeProc, seekProc, closeProc,
                                      sizeProc, mapProc, unmapProc, opts.options);
    if (holder.tif == nullptr)
        return 0;
    return static_cast<int>(std::min<tdir_t>(Tiff().NumberOfDirectories(holder.tif), INT32_MAX));
}
} // namespace

RTL_IMPLEMENT_CLASS(TWICImage, TGraphic)

TWICImage::TWICImage() = default;
TWICImage::~TWICImage() = default;

bool TWICImage::Empty() const {
    return FBitmap == nullptr;
}
int TWICImage::Width() const {
    return FBitmap ? FBitmap->Width() : 0;
}
int TWICImage::Height() const {
    return FBitmap ? FBitmap->Height() : 0;
}

void TWICImage::SetWidth(int) {
    throw EInvalidGraphicOperation(imageSizeFixed);
}
void TWICImage::SetHeight(int) {
    throw EInvalidGraphicOperation(imageSizeFixed);
}

void TWICImage::Draw(TCanvas* canvas, const TRect& rect) {
    if (FBitmap)
        FBitmap->Draw(canvas, rect);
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
    FPageCount = countTiffPages(data);
    FData = std::move(data);
    FBitmap = std::move(bitmap);
    FImageFormat = wifTiff;
    NotifyChange(this);
}

void TWICImage::SaveToStream(TStream& stream) {
    if (!FData.empty())
        stream.WriteBuffer(FData.data(), FData.size());
}

void TWICImage::Assign(TPersistent* source) {
    if (source == nullptr) {
        FData.clear();
        FBitmap.reset();
        FPageCount = 0;
        NotifyChange(this);
        return;
    }
    if (auto* image = dynamic_cast<TWICImage*>(source)) {
        if (image == this)
            return;
        std::unique_ptr<TBitmap> bitmap;
        if (image->FBitmap) {
            bitmap = std::make_unique<TBitmap>();
            bitmap->Assign(image->FBitmap.get());
        }
        FData = image->FData;
        FBitmap = std::move(bitmap);
        FPageCount = image->FPageCount;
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
    if (!FBitmap)
        throw EInvalidGraphic(unknownClipboardFormat);
    FBitmap->SaveToClipboardFormat(format, data, palette);
}
